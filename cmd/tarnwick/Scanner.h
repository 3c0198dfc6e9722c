#pragma once

#include <string>

#include "Settings.h"

namespace Tarnwick {

// Turns the text form of a decoded action into a record body ("arg=" lines and
// comment lines). An empty result means no record is to be written. Fills
// subtype (the first line whose trimmed text starts with "[", less its last
// two characters) and, with splitByCompiler, compilerName.
std::string scanTextForm(const std::string& text, std::string& subtype, std::string& compilerName,
                         const Settings& settings);

}  // namespace Tarnwick
