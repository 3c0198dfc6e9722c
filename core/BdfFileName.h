// The name of the BDF file that a command's records go to.
#pragma once

#include <ostream>
#include <string>

#include "core/Settings.h"

namespace Tarnwick {

// <bdfOutputDir>/<projectName>[_<driver stem>] with its extension replaced by
// "bdf". With debug and an output directory, announces the directory on `debugOut`.
std::string bdfFileName(const Settings& settings, const std::string& compilerName,
                        std::ostream& debugOut);

}  // namespace Tarnwick
