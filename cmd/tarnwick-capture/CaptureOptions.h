#pragma once

#include <optional>
#include <string>
#include <vector>

#include "AqueryOptions.h"
#include "BazelArguments.h"

namespace Tarnwick::Capture {

// The settings of one tarnwick-capture run: tarnwick-aquery's (those shared
// with tarnwick, --append and --includeToolConfigurations), how to run Bazel,
// and the Bazel arguments after "--". The aquery output is never a file here.
struct CaptureOptions : Aquery::AqueryOptions {
    std::string bazel = "bazel";              // looked up on PATH unless it holds a "/"
    std::vector<std::string> startupOptions;  // before Bazel's command, in every step
    bool noPrerequisites = false;
    bool quiet = false;
    std::optional<GraphFormat> aqueryFormat;  // nothing: chosen for the Bazel in use
    std::vector<std::string> bazelArguments;  // everything after "--"
    // No source gave a working directory (or project name): they come from
    // the execution root that Bazel reports.
    bool workingDirectoryFromBazel = false;
    bool projectNameFromBazel = false;
};

// Reads the environment, the command line, `defaultSettingsFile` and the
// --kvset files into `options` as tarnwick-aquery does. `readable` lists the
// formats that --aqueryFormat accepts. Returns false after printing the help
// or version screen; throws on every error.
bool parseCaptureOptions(int argc, char** argv, const std::string& defaultSettingsFile,
                         const std::vector<GraphFormat>& readable, CaptureOptions& options);

}  // namespace Tarnwick::Capture
