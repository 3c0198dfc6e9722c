// Turning the text form of a decoded action into a record body of "arg=" lines.
#pragma once

#include <string>

#include "core/Rewriter.h"
#include "core/Settings.h"

namespace Tarnwick {

// Turns the text form of a decoded action into a record body ("arg=" lines and
// comment lines). An empty result means no record is to be written. Fills
// subtype (the first line whose trimmed text starts with "[", less its last
// two characters) and, with splitByCompiler, compilerName.
std::string scanTextForm(const std::string& text, std::string& subtype, std::string& compilerName,
                         const Settings& settings);

// The same with the rule lists of `settings` already compiled.
std::string scanTextForm(const std::string& text, const CompiledRules& rules, std::string& subtype,
                         std::string& compilerName, const Settings& settings);

}  // namespace Tarnwick
