#include "GeneratedInputs.h"

#include <boost/algorithm/string/predicate.hpp>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "lib/Exception.h"

namespace Tarnwick::Capture {

namespace {

using Json = nlohmann::json;
using Id = std::uint64_t;

Marrow::Error invalid(const std::string& what) {
    return Marrow::Error("bazel aquery's list of input files ", what);
}

const Json& listOf(const Json& graph, const char* name) {
    static const Json empty = Json::array();
    const auto found = graph.find(name);
    if (found == graph.end()) return empty;
    if (!found->is_array()) throw invalid(std::string("has a \"") + name + "\" that is no list");
    return *found;
}

std::vector<Id> idsOf(const Json& element, const char* name) {
    std::vector<Id> ids;
    const auto found = element.find(name);
    if (found != element.end()) {
        for (const Json& id : *found) ids.push_back(id.get<Id>());
    }
    return ids;
}

Id idOf(const Json& element, const char* name) { return element.value(name, Id{0}); }

class InputGraph {
  public:
    explicit InputGraph(const Json& graph) {
        for (const Json& f : listOf(graph, "pathFragments")) {
            m_fragments[idOf(f, "id")] = {f.value("label", std::string()), idOf(f, "parentId")};
        }
        for (const Json& a : listOf(graph, "artifacts")) {
            const Id id = idOf(a, "id");
            m_paths[id] = a.contains("execPath") ? a["execPath"].get<std::string>()
                                                 : pathOf(idOf(a, "pathFragmentId"));
        }
        for (const Json& d : listOf(graph, "depSetOfFiles")) {
            m_depSets[idOf(d, "id")] = {idsOf(d, "directArtifactIds"),
                                        idsOf(d, "transitiveDepSetIds")};
        }
        for (const Json& action : listOf(graph, "actions")) {
            if (action.value("mnemonic", std::string()) != "Middleman") continue;
            for (Id output : idsOf(action, "outputIds")) {
                m_middlemen[output] = idsOf(action, "inputDepSetIds");
            }
        }
    }

    // The generated files behind the dep sets, middlemen expanded.
    std::vector<std::string> generated(const std::vector<Id>& depSets) const {
        std::vector<std::string> files;
        std::unordered_set<Id> seenSets, seenArtifacts;
        std::vector<Id> todo(depSets.begin(), depSets.end());
        while (!todo.empty()) {
            const Id set = todo.back();
            todo.pop_back();
            if (!seenSets.insert(set).second) continue;
            const auto found = m_depSets.find(set);
            if (found == m_depSets.end()) throw invalid("refers to a missing file set");
            todo.insert(todo.end(), found->second.transitive.begin(),
                        found->second.transitive.end());
            for (Id artifact : found->second.direct) {
                if (!seenArtifacts.insert(artifact).second) continue;
                const auto middleman = m_middlemen.find(artifact);
                if (middleman != m_middlemen.end()) {
                    todo.insert(todo.end(), middleman->second.begin(), middleman->second.end());
                    continue;
                }
                const std::string& path = pathOfArtifact(artifact);
                if (boost::starts_with(path, "bazel-out/")) files.push_back(path);
            }
        }
        return files;
    }

    const std::string& pathOfArtifact(Id id) const {
        const auto found = m_paths.find(id);
        if (found == m_paths.end()) throw invalid("refers to a missing file");
        return found->second;
    }

  private:
    struct Fragment {
        std::string label;
        Id parent;
    };
    struct DepSet {
        std::vector<Id> direct, transitive;
    };

    std::string pathOf(Id fragment) const {
        std::string path;
        for (std::size_t depth = 0; fragment != 0; ++depth) {
            const auto found = m_fragments.find(fragment);
            if (found == m_fragments.end() || depth > m_fragments.size()) {
                throw invalid("refers to a missing path fragment");
            }
            path = path.empty() ? found->second.label : found->second.label + "/" + path;
            fragment = found->second.parent;
        }
        return path;
    }

    std::unordered_map<Id, Fragment> m_fragments;
    std::unordered_map<Id, std::string> m_paths;
    std::unordered_map<Id, DepSet> m_depSets;
    std::unordered_map<Id, std::vector<Id>> m_middlemen;
};

}  // namespace

std::string generatedInputsQuery(const std::string& compileQuery) {
    const std::string compiles = "mnemonic(\"CppCompile\"";
    if (!boost::starts_with(compileQuery, compiles)) return compileQuery;
    return "mnemonic(\"CppCompile|Middleman\"" + compileQuery.substr(compiles.size());
}

GeneratedInputs readGeneratedInputs(const std::string& jsonproto) {
    GeneratedInputs result;
    try {
        const Json graph = Json::parse(jsonproto);
        if (!graph.is_object()) throw invalid("is not a jsonproto action graph");
        const InputGraph inputs(graph);
        for (const Json& action : listOf(graph, "actions")) {
            if (action.value("mnemonic", std::string()) != "CppCompile") continue;
            const auto outputs = idsOf(action, "outputIds");
            const Id primary = action.contains("primaryOutputId")
                                   ? idOf(action, "primaryOutputId")
                                   : (outputs.empty() ? 0 : outputs.front());
            if (primary == 0) continue;
            std::vector<std::string> files = inputs.generated(idsOf(action, "inputDepSetIds"));
            result.files.insert(files.begin(), files.end());
            result.byOutput[inputs.pathOfArtifact(primary)] = std::move(files);
        }
    } catch (const Json::exception& error) {
        throw invalid(std::string("cannot be read: ") + error.what());
    }
    return result;
}

std::string compileOutput(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-o") return arguments[i + 1];
    }
    return {};
}

std::vector<std::string> GeneratedFileCheck::missingFor(const std::vector<std::string>& arguments) {
    std::vector<std::string> missing;
    const auto found = m_inputs.byOutput.find(compileOutput(arguments));
    if (found == m_inputs.byOutput.end()) return missing;
    for (const std::string& file : found->second) {
        auto known = m_known.find(file);
        if (known == m_known.end()) known = m_known.emplace(file, m_exists(file)).first;
        if (!known->second) missing.push_back(file);
    }
    return missing;
}

}  // namespace Tarnwick::Capture
