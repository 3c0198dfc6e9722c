// tarnwick-aquery's settings: tarnwick's, read the same way, and --aqueryOutput.
#pragma once

#include <string>

#include "core/graph/GraphSettings.h"
#include "lib/Command.h"

namespace Tarnwick::Aquery {

// The settings of one tarnwick-aquery run: those it shares with tarnwick, read
// from the same sources in the same order, and its own options.
struct AqueryOptions : Graph::GraphSettings {
    // The file holding aquery's output; "-" is standard input.
    std::string aqueryOutput;
};

// Reads the environment, the command line, `defaultSettingsFile` and the
// --kvset files into `options`, with tarnwick's precedence. Returns what the
// command line asks for, a usage error included; prints nothing.
Marrow::CommandRequest parseAqueryOptions(int argc, char** argv,
                                          const std::string& defaultSettingsFile,
                                          AqueryOptions& options);

}  // namespace Tarnwick::Aquery
