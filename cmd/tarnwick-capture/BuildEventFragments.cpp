// Reading the build event file for the fragments that a build made.
#include "cmd/tarnwick-capture/BuildEventFragments.h"

#include <cctype>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "cmd/tarnwick-capture/BazelProcess.h"
#include "lib/Exception.h"
#include "lib/Strings.h"

namespace Tarnwick::Capture {

// Reads a build event file of one JSON event per line and collects the execution root from
// workspaceInfo, plus the files of the fragment output group. Completed events name set ids for
// the group, while namedSetOfFiles events store each set's files and nested set ids by id. Only
// after the whole file is read are the wanted ids walked with a visited set, each file becoming a
// local path. The paths are kept in a std::set, so the fragment list comes out sorted and without
// duplicates. readBuildEventsFile throws StepFailure on a file it cannot open, whereas
// buildEventsExecutionRoot returns an empty root instead.
const char* const kFragmentsOutputGroup = "tarnwick_bdf";

namespace {

using nlohmann::json;

// The value of `key` in `object` when it is an object or array; null otherwise.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::string stringMember(const json& object, const char* key) {
    const json* value = member(object, key);
    // A missing or non-string member gives an empty string, so callers test for emptiness instead
    // of null.
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// The ids of a list of {"id": "..."} file sets.
void addSetIds(const json* sets, std::vector<std::string>& ids) {
    if (!sets || !sets->is_array()) return;
    for (const json& set : *sets) {
        const std::string id = stringMember(set, "id");
        if (!id.empty()) ids.push_back(id);
    }
}

// %XX escapes of a URI's path undone.
std::string uriPath(const std::string& text) {
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a "%" followed by two hex digits is decoded: "a%20b" gives "a b", while "%zz" or a
        // trailing "%2" pass through unchanged.
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            path += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += text[i];
        }
    }
    return path;
}

std::string filePath(const json& file, const std::string& executionRoot, const std::string& name) {
    const json* prefix = member(file, "pathPrefix");
    const std::string relative = stringMember(file, "name");
    if (prefix && prefix->is_array() && !executionRoot.empty() && !relative.empty()) {
        std::string path = executionRoot;
        for (const json& part : *prefix) {
            if (part.is_string()) path += "/" + part.get<std::string>();
        }
        return path + "/" + relative;
    }
    const std::string uri = stringMember(file, "uri");
    static const std::string kFileScheme = "file://";
    if (Marrow::startsWith(uri, kFileScheme)) {
        return uriPath(uri.substr(kFileScheme.size()));
    }
    throw Marrow::Error(name + " names the record fragment " + (relative.empty() ? uri : relative) +
                        " that is not on this machine (" + (uri.empty() ? "no file URI" : uri) +
                        "); build with --remote_download_outputs=toplevel or all");
}

// Calls `take` with each event of the file (one JSON object a line) until it
// returns false.
template <typename Take>
void readEvents(std::istream& events, const std::string& name, Take take) {
    std::string line;
    std::size_t number = 0;
    while (std::getline(events, line)) {
        ++number;
        // Blank lines are skipped but still counted, so error messages give the real line number.
        if (line.empty()) continue;
        // Parsing without exceptions yields a discarded value, so the error can name the file and
        // the line.
        const json event = json::parse(line, nullptr, false);
        if (event.is_discarded()) {
            throw Marrow::Error(name + ", line " + std::to_string(number) +
                                ": not a build event (JSON)");
        }
        if (!take(event)) return;
    }
}

// The execution root when `event` is the one naming it; null otherwise.
const json* workspaceInfo(const json& event) { return member(event, "workspaceInfo"); }

}  // namespace

BuildEventFragments readBuildEventFragments(std::istream& events, const std::string& name) {
    BuildEventFragments found;
    // Named sets: their files and the sets they include.
    std::map<std::string, std::pair<std::vector<json>, std::vector<std::string>>> sets;
    std::vector<std::string> wanted;
    readEvents(events, name, [&](const json& event) {
        if (const json* info = workspaceInfo(event)) {
            found.executionRoot = stringMember(*info, "localExecRoot");
        }
        if (const json* files = member(event, "namedSetOfFiles")) {
            const json* id = member(event, "id");
            const json* namedSet = id ? member(*id, "namedSet") : nullptr;
            const std::string setId = namedSet ? stringMember(*namedSet, "id") : std::string();
            auto& set = sets[setId];
            if (const json* list = member(*files, "files"); list && list->is_array()) {
                // assign replaces any earlier file list stored under the same id.
                set.first.assign(list->begin(), list->end());
            }
            addSetIds(member(*files, "fileSets"), set.second);
        }
        if (const json* completed = member(event, "completed")) {
            const json* groups = member(*completed, "outputGroup");
            // Returning true keeps reading the remaining events.
            if (!groups || !groups->is_array()) return true;
            for (const json& group : *groups) {
                if (stringMember(group, "name") == kFragmentsOutputGroup) {
                    addSetIds(member(group, "fileSets"), wanted);
                }
            }
        }
        return true;
    });
    std::set<std::string> visited;
    std::set<std::string> paths;
    while (!wanted.empty()) {
        const std::string id = wanted.back();
        wanted.pop_back();
        // The visited set stops a set reached twice, or through a cycle, from being expanded
        // again.
        if (!visited.insert(id).second) continue;
        const auto set = sets.find(id);
        // Ids that no namedSetOfFiles event defined are skipped.
        if (set == sets.end()) continue;
        for (const json& file : set->second.first) {
            // Paths are resolved only after the whole file is read, so an execution root that
            // appears in a later event still applies.
            paths.insert(filePath(file, found.executionRoot, name));
        }
        wanted.insert(wanted.end(), set->second.second.begin(), set->second.second.end());
    }
    found.fragments.assign(paths.begin(), paths.end());
    return found;
}

std::string readBuildEventExecutionRoot(std::istream& events, const std::string& name) {
    std::string root;
    readEvents(events, name, [&](const json& event) {
        const json* info = workspaceInfo(event);
        if (info) root = stringMember(*info, "localExecRoot");
        // Returning false stops reading at the first workspaceInfo event.
        return !info;
    });
    return root;
}

BuildEventFragments readBuildEventsFile(const std::string& path) {
    std::ifstream events(path);
    if (!events) throw StepFailure("cannot read the build events '" + path + "'");
    return readBuildEventFragments(events, "the build events '" + path + "'");
}

std::string buildEventsExecutionRoot(const std::string& path) {
    std::ifstream events(path);
    if (!events) return {};
    try {
        return readBuildEventExecutionRoot(events, path);
    } catch (const std::runtime_error&) {
        return {};
    }
}

}  // namespace Tarnwick::Capture
