// The choice of the compiles of a scoped capture: by owner, declared inputs and the base's records.
#include "cmd/tarnwick-capture/AffectedCompiles.h"

#include <boost/algorithm/string/predicate.hpp>
#include <cstring>

#include "cmd/tarnwick-capture/ScopeQuery.h"
#include "core/RecordLayout.h"
#include "core/graph/GraphBdfWriter.h"

namespace Tarnwick::Capture {

// "bazel-out/k8-opt/bin/a/gen.h" becomes "a/gen.h": the configuration is everything up to the
// slash after "bazel-out/", followed by /bin/ or /genfiles/. Any other path, such as
// "bazel-out/k8/other/x", comes back unchanged.
std::string inputWorkspacePath(const std::string& execPath) {
    if (!boost::starts_with(execPath, "bazel-out/")) return execPath;
    const std::size_t configuration = execPath.find('/', std::strlen("bazel-out/"));
    if (configuration == std::string::npos) return execPath;
    for (const char* root : {"/bin/", "/genfiles/"}) {
        if (execPath.compare(configuration, std::strlen(root), root) == 0) {
            return execPath.substr(configuration + std::strlen(root));
        }
    }
    return execPath;
}

bool isChangedInput(const std::string& execPath, const std::set<std::string>& changedPaths) {
    const std::string path = inputWorkspacePath(execPath);
    if (changedPaths.count(path)) return true;
    // An unchanged path is a source path, and sources cannot be generated protobuf code.
    if (path == execPath) return false;
    // "bazel-out/k8/bin/a/b.pb.h" counts as changed when "a/b.proto" is among the changed paths.
    for (const char* suffix : {".pb.h", ".pb.cc"}) {
        if (boost::ends_with(path, suffix) &&
            changedPaths.count(path.substr(0, path.size() - std::strlen(suffix)) + ".proto")) {
            return true;
        }
    }
    return false;
}

BaseRecords recordsByOutput(const std::string& bdf) {
    BaseRecords records;
    for (const ParsedRecord& record : parseBdf(bdf).records) {
        // When several records compile to the same target, the later record overwrites the earlier
        // one.
        records[compileTarget(record)] = bdf.substr(record.offset, record.length);
    }
    return records;
}

bool differsFromBase(const std::string& record, const BaseRecords& base) {
    const ParsedBdf parsed = parseBdf(record);
    // Anything that does not parse into exactly one record counts as different.
    if (parsed.records.size() != 1) return true;
    const auto found = base.find(compileTarget(parsed.records.front()));
    return found == base.end() || found->second != record;
}

KeptBecause keptBecause(const Graph::CompileAction& action, const ScopedChoice& choice) {
    // The checks run from cheapest to costliest: a non-candidate is never kept. Comparing against
    // the base is tried last, only when a base, rules and settings are all given, and an empty
    // record is never kept.
    if (!choice.scope.candidates.count(ownerKey(action.owner))) return KeptBecause::Not;
    const std::optional<std::string> package = labelPackage(ownerKey(action.owner));
    if (package && choice.scope.wholePackages.count(*package)) return KeptBecause::ChangedPackage;
    bool changed = false;
    forEachInput(choice.inputs, action, true, [&](const std::string& file) {
        changed = changed || isChangedInput(file, choice.scope.changedPaths);
    });
    if (changed) return KeptBecause::ChangedInput;
    if (!choice.base || !choice.rules || !choice.settings) return KeptBecause::Not;
    std::string compilerName;
    const std::string record =
        Graph::compileRecord(action, *choice.rules, *choice.settings, compilerName);
    if (!record.empty() && differsFromBase(record, *choice.base))
        return KeptBecause::DiffersFromBase;
    return KeptBecause::Not;
}

}  // namespace Tarnwick::Capture
