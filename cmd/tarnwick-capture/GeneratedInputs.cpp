// Reading the generated inputs from aquery's or cquery's output, and looking for them on disk.
#include "cmd/tarnwick-capture/GeneratedInputs.h"

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "core/OutputOption.h"
#include "lib/Exception.h"

namespace Tarnwick::Capture {

namespace {

using Json = nlohmann::json;
using Id = std::uint64_t;

// Every error about reading the aquery output opens with these words, followed by `what`.
Marrow::Error invalid(const std::string& what) {
    return Marrow::Error("bazel aquery's list of input files ", what);
}

// A missing list reads as empty, so a graph without e.g. "depSetOfFiles" contributes nothing; a
// present one that is not an array throws. The empty array is static so the returned reference
// stays valid.
const Json& listOf(const Json& graph, const char* name) {
    static const Json empty = Json::array();
    const auto found = graph.find(name);
    if (found == graph.end()) return empty;
    if (!found->is_array()) throw invalid(std::string("has a \"") + name + "\" that is no list");
    return *found;
}

// A missing key gives no ids. An entry that is not an unsigned number throws a Json::exception,
// which readGeneratedInputs reports as unreadable.
std::vector<Id> idsOf(const Json& element, const char* name) {
    std::vector<Id> ids;
    const auto found = element.find(name);
    if (found != element.end()) {
        for (const Json& id : *found) ids.push_back(id.get<Id>());
    }
    return ids;
}

// An absent id reads as 0, which the rest of the code treats as none: pathOf stops at parent 0,
// and readGeneratedInputs skips a primary output of 0.
Id idOf(const Json& element, const char* name) { return element.value(name, Id{0}); }

class InputGraph {
  public:
    // Fragments must be indexed before artifacts, because an artifact without execPath builds its
    // path from them at once.
    explicit InputGraph(const Json& graph) {
        for (const Json& f : listOf(graph, "pathFragments")) {
            m_fragments[idOf(f, "id")] = {f.value("label", std::string()), idOf(f, "parentId")};
        }
        for (const Json& a : listOf(graph, "artifacts")) {
            const Id id = idOf(a, "id");
            // execPath, when given, wins over rebuilding the path from fragments.
            m_paths[id] = a.contains("execPath") ? a["execPath"].get<std::string>()
                                                 : pathOf(idOf(a, "pathFragmentId"));
        }
        for (const Json& d : listOf(graph, "depSetOfFiles")) {
            m_depSets[idOf(d, "id")] = {idsOf(d, "directArtifactIds"),
                                        idsOf(d, "transitiveDepSetIds")};
        }
        // Only Middleman actions are kept, each output mapped to its action's input dep sets, so
        // generated() can replace a middleman file with what stands behind it.
        for (const Json& action : listOf(graph, "actions")) {
            if (action.value("mnemonic", std::string()) != "Middleman") continue;
            for (Id output : idsOf(action, "outputIds")) {
                m_middlemen[output] = idsOf(action, "inputDepSetIds");
            }
        }
    }

    // The generated files behind the dep sets, middlemen expanded; the
    // others go to `sources` when it is given.
    std::vector<std::string> generated(const std::vector<Id>& depSets,
                                       std::vector<std::string>* sources) const {
        std::vector<std::string> files;
        std::unordered_set<Id> seenSets, seenArtifacts;
        // Walks the dep-set graph depth-first with an explicit stack. seenSets and seenArtifacts
        // stop shared sets, cycles and repeated middlemen from being walked twice, so each file is
        // listed at most once per call.
        std::vector<Id> todo(depSets.begin(), depSets.end());
        while (!todo.empty()) {
            const Id set = todo.back();
            todo.pop_back();
            if (!seenSets.insert(set).second) continue;
            const auto found = m_depSets.find(set);
            // A set id that the graph never defines makes the whole output unreadable rather than
            // being skipped.
            if (found == m_depSets.end()) throw invalid("refers to a missing file set");
            todo.insert(todo.end(), found->second.transitive.begin(),
                        found->second.transitive.end());
            for (Id artifact : found->second.direct) {
                if (!seenArtifacts.insert(artifact).second) continue;
                const auto middleman = m_middlemen.find(artifact);
                // A middleman's own file never exists on disk, so its action's input sets are
                // pushed in its place and the file itself is not listed.
                if (middleman != m_middlemen.end()) {
                    todo.insert(todo.end(), middleman->second.begin(), middleman->second.end());
                    continue;
                }
                const std::string& path = pathOfArtifact(artifact);
                // Generated means under "bazel-out/": "bazel-out/k8-fastbuild/bin/a/b.pb.h" goes
                // to files, while "a/b.h" goes to sources, or nowhere when sources is null.
                if (boost::starts_with(path, "bazel-out/")) {
                    files.push_back(path);
                } else if (sources) {
                    sources->push_back(path);
                }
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
        // Follows parent links up to id 0, prepending each label: fragment "b.h" with parent "a",
        // whose parent is 0, gives "a/b.h". Once a walk takes more steps than there are fragments,
        // a cycle ends with an error.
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

    // Fragment id to its label and parent, read only by pathOf while artifacts are indexed.
    std::unordered_map<Id, Fragment> m_fragments;
    std::unordered_map<Id, std::string> m_paths;
    std::unordered_map<Id, DepSet> m_depSets;
    // Middleman output artifact id to the input dep sets of the action that makes it.
    std::unordered_map<Id, std::vector<Id>> m_middlemen;
};

}  // namespace

// Widens only a query that opens with mnemonic("CppCompile": mnemonic("CppCompile", deps(//x))
// becomes mnemonic("CppCompile|Middleman", deps(//x)). Any other query comes back unchanged.
std::string generatedInputsQuery(const std::string& compileQuery) {
    const std::string compiles = "mnemonic(\"CppCompile\"";
    if (!boost::starts_with(compileQuery, compiles)) return compileQuery;
    return "mnemonic(\"CppCompile|Middleman\"" + compileQuery.substr(compiles.size());
}

GeneratedInputs readGeneratedInputs(const std::string& jsonproto, bool withSources) {
    GeneratedInputs result;
    try {
        const Json graph = Json::parse(jsonproto);
        // Text that parses as a JSON array or scalar is still no action graph.
        if (!graph.is_object()) throw invalid("is not a jsonproto action graph");
        const InputGraph inputs(graph);
        for (const Json& action : listOf(graph, "actions")) {
            if (action.value("mnemonic", std::string()) != "CppCompile") continue;
            const auto outputs = idsOf(action, "outputIds");
            // primaryOutputId comes first, then the first of outputIds; an action with neither
            // gets id 0 and is skipped.
            const Id primary = action.contains("primaryOutputId")
                                   ? idOf(action, "primaryOutputId")
                                   : (outputs.empty() ? 0 : outputs.front());
            if (primary == 0) continue;
            const std::string& output = inputs.pathOfArtifact(primary);
            std::vector<std::string> files =
                inputs.generated(idsOf(action, "inputDepSetIds"),
                                 withSources ? &result.sourcesByOutput[output] : nullptr);
            result.files.insert(files.begin(), files.end());
            // A later compile with the same output path replaces the earlier list in byOutput,
            // while files keeps the union of both.
            result.byOutput[output] = std::move(files);
        }
    } catch (const Json::exception& error) {
        // JSON parse errors and type errors both leave as the same Marrow::Error with the
        // library's message.
        throw invalid(std::string("cannot be read: ") + error.what());
    }
    return result;
}

namespace {

// The argument after `flag`; empty when there is none.
std::string argumentAfter(const std::vector<std::string>& arguments, const char* flag) {
    // The first match wins, and a flag in last place has no argument: {"-c"} gives "".
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == flag) return arguments[i + 1];
    }
    return {};
}

Marrow::Error invalidHeaders(const std::string& what) {
    return Marrow::Error("bazel cquery's list of generated headers " + what);
}

// One malformed entry rejects the whole output rather than being skipped.
std::vector<std::string> pathsOf(const Json& list) {
    if (!list.is_array()) throw invalidHeaders("holds a line whose files are no list");
    std::vector<std::string> paths;
    for (const Json& path : list) {
        if (!path.is_string()) throw invalidHeaders("holds a file that is no string");
        paths.push_back(path.get<std::string>());
    }
    return paths;
}

// "bazel-out/k8-fastbuild/bin/a/b.pb.cc" -> "bazel-out/k8-fastbuild/bin/a/b.pb.h".
std::string headerBeside(const std::string& source) {
    const std::size_t dot = source.rfind('.');
    const std::size_t slash = source.rfind('/');
    // A dot before the last slash belongs to a directory name, not an extension: "a.d/b" gives ""
    // rather than "a.h".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return source.substr(0, dot) + ".h";
}

}  // namespace

namespace {

// One line a configured target; the compilation context bound by a
// comprehension, since an expression names no variables.
std::string headersExpression(bool withSources) {
    // The one-element list comprehension binds the compilation context to c. A target without
    // CcInfo prints "", and "or {}" covers providers() giving nothing. Each line is [label,
    // generated headers, generated declared headers], plus the source headers when withSources is
    // set.
    return std::string(
               "\"\".join([json.encode([str(target.label), "
               "[f.path for f in c.headers.to_list() if not f.is_source], "
               "[f.path for f in c.direct_public_headers + c.direct_private_headers "
               "if not f.is_source]") +
           (withSources ? ", [f.path for f in c.headers.to_list() if f.is_source]" : "") +
           "]) for c in [providers(target)[\"CcInfo\"].compilation_context]]) "
           "if \"CcInfo\" in (providers(target) or {}) else \"\"";
}

}  // namespace

// Both are built during static initialization from the same text, differing only in the fourth
// list.
const std::string kGeneratedHeadersExpression = headersExpression(false);
const std::string kDeclaredHeadersExpression = headersExpression(true);

GeneratedInputs readGeneratedHeaders(const std::string& lines) {
    GeneratedInputs result;
    std::size_t start = 0;
    // Splits on '\n'; a last line without a newline is still read, and empty lines are skipped.
    while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        Json entry;
        try {
            entry = Json::parse(line);
        } catch (const Json::exception& error) {
            throw invalidHeaders(std::string("cannot be read: ") + error.what());
        }
        // The label and the headers list are required; the declared and source lists are optional,
        // so a three-element line from kGeneratedHeadersExpression reads as well.
        if (!entry.is_array() || entry.size() < 2 || !entry[0].is_string()) {
            throw invalidHeaders("holds a line that is no [label, files] list: " + line);
        }
        GeneratedInputs::HeaderSet set{pathsOf(entry[1]), {}, {}};
        if (entry.size() > 2) set.declared = pathsOf(entry[2]);
        if (entry.size() > 3) set.sources = pathsOf(entry[3]);
        // A target with no generated headers and no source headers is dropped, leaving no set,
        // owner entry or declared-header entry.
        if (set.headers.empty() && set.sources.empty()) continue;
        // The index is the set's position once pushed below, and both multimaps point at it. A
        // target seen in two configurations gets two indices under one owner key.
        const std::size_t index = result.headerSets.size();
        result.byOwner.emplace(ownerKey(entry[0].get<std::string>()), index);
        for (const std::string& header : set.declared) {
            result.byDeclaredHeader.emplace(header, index);
        }
        result.files.insert(set.headers.begin(), set.headers.end());
        result.headerSets.push_back(std::move(set));
    }
    return result;
}

// Strips every leading '@': "@@//a:b" and "//a:b" both give "//a:b", and "@@x~//:y" gives
// "x~//:y". A label made only of '@' gives "".
std::string ownerKey(const std::string& label) {
    const std::size_t at = label.find_first_not_of('@');
    return at == std::string::npos ? std::string() : label.substr(at);
}

std::string compileOutput(const std::vector<std::string>& arguments) {
    std::string output;
    // Tries every position so the last output option wins: "-o a.o -o b.o" gives "b.o".
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (const std::optional<std::string_view> named = outputOptionAt(arguments, i)) {
            output.assign(*named);
        }
    }
    return output;
}

std::string compileSource(const std::vector<std::string>& arguments) {
    return argumentAfter(arguments, "-c");
}

// m_known caches each file's existence, so m_exists runs once per file across all actions.
// `missing` gets each file once per call, even when forEachInput visits it repeatedly.
void GeneratedFileCheck::check(const std::string& file, std::vector<std::string>& missing) {
    auto known = m_known.find(file);
    if (known == m_known.end()) known = m_known.emplace(file, m_exists(file)).first;
    if (!known->second && std::find(missing.begin(), missing.end(), file) == missing.end()) {
        missing.push_back(file);
    }
}

void forEachInput(const GeneratedInputs& inputs, const Graph::CompileAction& action,
                  bool withSources, const std::function<void(const std::string&)>& visit) {
    // The output path ties the compile to the aquery lists; a compile whose output the aquery did
    // not list gets nothing from them.
    const std::string output = compileOutput(action.arguments);
    const auto listed = inputs.byOutput.find(output);
    if (listed != inputs.byOutput.end()) {
        for (const std::string& file : listed->second) visit(file);
    }
    const auto listedSources = inputs.sourcesByOutput.find(output);
    if (withSources && listedSources != inputs.sourcesByOutput.end()) {
        for (const std::string& file : listedSources->second) visit(file);
    }
    const auto visitSet = [&](std::size_t index) {
        const GeneratedInputs::HeaderSet& set = inputs.headerSets[index];
        for (const std::string& header : set.headers) visit(header);
        if (!withSources) return;
        for (const std::string& header : set.sources) visit(header);
    };

    // A target built in two configurations (as a tool and as a target) has a
    // set in each; the compile's own is the one with files under its
    // configuration's output directory.
    const auto owned = inputs.byOwner.equal_range(ownerKey(action.owner));
    const std::string home = "bazel-out/" + action.configuration + "/";
    // A set belongs to the configuration when any of its generated headers lies under its
    // directory: "k8-fastbuild" matches "bazel-out/k8-fastbuild/bin/a.h".
    const auto atHome = [&](std::size_t set) {
        const auto& headers = inputs.headerSets[set].headers;
        return std::any_of(headers.begin(), headers.end(), [&](const std::string& header) {
            return boost::starts_with(header, home);
        });
    };
    // With no configuration, or no set at home, every set of the owner is visited.
    const bool anyAtHome = !action.configuration.empty() &&
                           std::any_of(owned.first, owned.second,
                                       [&](const auto& entry) { return atHome(entry.second); });
    for (auto entry = owned.first; entry != owned.second; ++entry) {
        if (!anyAtHome || atHome(entry->second)) visitSet(entry->second);
    }

    const std::string source = compileSource(action.arguments);
    // A generated source is checked itself, and its header sets are found by the .h name beside
    // it: "bazel-out/k8/bin/a/b.pb.cc" looks up the sets declaring "bazel-out/k8/bin/a/b.pb.h".
    if (boost::starts_with(source, "bazel-out/")) {
        visit(source);
        const auto declaring = inputs.byDeclaredHeader.equal_range(headerBeside(source));
        for (auto entry = declaring.first; entry != declaring.second; ++entry) {
            visitSet(entry->second);
        }
    } else if (withSources && !source.empty()) {
        visit(source);
    }
}

std::vector<std::string> GeneratedFileCheck::missingFor(const Graph::CompileAction& action) {
    std::vector<std::string> missing;
    // Only generated files are checked here, since withSources is false; each one goes through
    // check() and its cache.
    forEachInput(m_inputs, action, false, [&](const std::string& file) { check(file, missing); });
    const std::string source = compileSource(action.arguments);
    // A generated source that no query listed is kept in m_sources, so generatedFiles() counts it
    // beside inputs.files.
    if (boost::starts_with(source, "bazel-out/") && m_inputs.files.count(source) == 0) {
        m_sources.insert(source);
    }
    return missing;
}

}  // namespace Tarnwick::Capture
