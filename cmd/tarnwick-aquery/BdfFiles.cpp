/*
 * Builds the contents of the BDF files for the compile actions of an action graph, in memory. Each
 * action's arguments become a record body through the compiled rewrite rules, with a record header
 * in front, and bdfFiles appends each record to the file of its compiler, or to the single file.
 * The rules are compiled once per call and shared by every action, and each compiler's path is
 * worked out only once. Nothing is written to disk here; the caller gets a map from path to
 * contents.
 */
#include "BdfFiles.h"

#include <sstream>

#include "ExactArguments.h"
#include "Output.h"
#include "RecordLayout.h"

namespace Tarnwick::Aquery {

const char* const kCompileSubtype = "[blaze.CppCompileInfo.cpp_compile_info]";

std::string compileRecord(const CompileAction& action, const CompiledRules& rules,
                          const Settings& settings, std::string& compilerName) {
    const std::string body = commandBody(action.arguments, rules, settings, compilerName);
    // An empty body means the settings exclude the action, so no header is written for it either.
    if (body.empty()) return body;
    std::ostringstream record;
    writeRecordHeader(record, action.owner, "CppCompile", kCompileSubtype, settings);
    record << body;
    return record.str();
}

std::map<std::string, std::string> bdfFiles(const std::vector<CompileAction>& actions,
                                            const Settings& settings,
                                            bool includeToolConfigurations,
                                            std::ostream& debugOut) {
    std::map<std::string, std::string> files;
    // Each compiler's file is named once.
    std::map<std::string, std::string> pathOfCompiler;
    // pathFor returns a reference into `files`; operator[] creates the entry, empty, the first
    // time a path is used.
    auto pathFor = [&](const std::string& compilerName) -> std::string& {
        const auto known = pathOfCompiler.find(compilerName);
        if (known != pathOfCompiler.end()) return files[known->second];
        const std::string path = bdfFileName(settings, compilerName, debugOut);
        pathOfCompiler.emplace(compilerName, path);
        return files[path];
    };
    // Without splitting, the one file is created up front under the empty compiler name, so it is
    // in the map even when no action gives a record.
    if (!settings.splitByCompiler) pathFor(std::string());

    // The rules are compiled once for the whole graph.
    const CompiledRules rules = compileRules(settings);
    for (const CompileAction& action : actions) {
        // Actions of tool configurations are skipped unless the caller asks for them.
        if (action.toolConfiguration && !includeToolConfigurations) continue;
        std::string compilerName;
        const std::string record = compileRecord(action, rules, settings, compilerName);
        // With splitting, a compiler's file is created only once it has a record.
        if (!record.empty()) pathFor(compilerName) += record;
    }
    return files;
}

}  // namespace Tarnwick::Aquery
