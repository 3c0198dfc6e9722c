// tarnwick-capture's settings: tarnwick-aquery's, how to run Bazel, and the Bazel arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cmd/tarnwick-capture/BazelArguments.h"
#include "core/graph/GraphSettings.h"
#include "lib/Command.h"

namespace Tarnwick::Capture {

// The settings of one tarnwick-capture run: tarnwick-aquery's (those shared
// with tarnwick, --aqueryFormat, --append and --includeToolConfigurations),
// how to run Bazel, and the Bazel arguments after "--". The aquery output is
// never a file here.
struct CaptureOptions : Graph::GraphSettings {
    std::string bazel = "bazel";              // looked up on PATH unless it holds a "/"
    std::vector<std::string> startupOptions;  // before Bazel's command, in every step
    bool noPrerequisites = false;
    bool quiet = false;
    std::optional<GraphFormat> requestedFormat;  // nothing: chosen for the Bazel in use
    std::vector<std::string> bazelArguments;     // everything after "--"
    // --route aspect: one bazel build with tarnwick's aspect (AspectRoute.h);
    // --withBuild adds the default outputs to it.
    bool aspectRoute = false;
    bool withBuild = false;
    // --fragmentsFrom: the build event file of a build with the aspect.
    std::string fragmentsFrom;
    // --affectedBy and --changedSince: records for the compiles that the
    // changed files can affect only (CaptureScope.h); --baseBdf: a BDF of
    // the base revision, whose records are compared with the new ones.
    std::vector<std::string> affectedBy;
    std::string changedSince;
    std::string baseBdf;
    bool scoped() const { return !affectedBy.empty() || !changedSince.empty(); }
    // No source gave a working directory (or project name): they come from
    // the execution root that Bazel reports.
    bool workingDirectoryFromBazel = false;
    bool projectNameFromBazel = false;
};

// Reads the environment, the command line, `defaultSettingsFile` and the
// --kvset files into `options` as tarnwick-aquery does. Returns what the
// command line asks for, a usage error included; prints nothing.
Marrow::CommandRequest parseCaptureOptions(int argc, char** argv,
                                           const std::string& defaultSettingsFile,
                                           CaptureOptions& options);

}  // namespace Tarnwick::Capture
