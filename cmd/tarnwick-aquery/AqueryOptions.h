#pragma once

#include <boost/program_options/options_description.hpp>
#include <string>

#include "Settings.h"

namespace Tarnwick::Aquery {

// The settings of one tarnwick-aquery run: those it shares with tarnwick, read
// from the same sources in the same order, and its own options.
struct AqueryOptions : Settings {
    // The file holding aquery's output; "-" is standard input.
    std::string aqueryOutput;
    // jsonproto, proto or streamed_proto; empty: told from the input.
    std::string aqueryFormat;
    // Append the run's records instead of replacing the BDF files.
    bool append = false;
    // Keep the actions of host and exec configurations (tools built for the build).
    bool includeToolConfigurations = false;
};

// Adds --append and --includeToolConfigurations, bound to `settings`: what
// every command that writes records from the action graph offers.
void addActionGraphOptions(boost::program_options::options_description& options,
                           AqueryOptions& settings);

// Reads the environment, the command line, `defaultSettingsFile` and the
// --kvset files into `options`, with tarnwick's precedence. Returns false
// after printing the help or version screen; throws on every error.
bool parseAqueryOptions(int argc, char** argv, const std::string& defaultSettingsFile,
                        AqueryOptions& options);

}  // namespace Tarnwick::Aquery
