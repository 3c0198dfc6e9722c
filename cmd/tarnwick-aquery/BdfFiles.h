#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ActionGraph.h"
#include "Rewriter.h"
#include "Settings.h"

namespace Tarnwick::Aquery {

// The record subtype of a C/C++ compile action, as the listener writes it.
extern const char* const kCompileSubtype;

// The record of one compile action: the record header, then the body that
// the listener writes for the same arguments with exact arguments. Empty when
// the settings exclude the action. With splitByCompiler, sets compilerName.
std::string compileRecord(const CompileAction& action, const CompiledRules& rules,
                          const Settings& settings, std::string& compilerName);

// The BDF files of one run, by path, each with its records in graph order.
// Actions of tool configurations are left out unless includeToolConfigurations.
// Without splitByCompiler the one file is always there, empty when no action
// gives a record, so that replacing it leaves the complete BDF; with it, only
// the files of compilers that have records are. The debug line that names the
// output directory goes to debugOut.
std::map<std::string, std::string> bdfFiles(const std::vector<CompileAction>& actions,
                                            const Settings& settings,
                                            bool includeToolConfigurations, std::ostream& debugOut);

}  // namespace Tarnwick::Aquery
