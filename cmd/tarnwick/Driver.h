// tarnwick's run: start-up, then one action file turned into at most one BDF record.
#pragma once

#include <string>

#include "cmd/tarnwick/OptionParser.h"

namespace Tarnwick {

// The one option parser of the process; it holds the tool settings.
extern OptionParser optionParser;

// Process entry: start-up, then one run. Returns the exit status.
int runMain(int argc, char** argv);

// Checks the schema file in the install tree, then parses the options.
// Returns what the command line asks for; prints nothing.
Marrow::CommandRequest startUp(int argc, char** argv);

// One conversion of the action file into at most one BDF record. Returns the
// exit status; throws when the record cannot be made or written.
int run();

// <resourcesDir>/integration/bazel/extra_actions_base.proto
std::string definitionsPath();

// The whole schema file, or the empty string when it cannot be read.
std::string readDefinitions();

// tarnwick's exit statuses: after the help or version screen and after a
// wrong command line or settings, and of a run that ended with an error.
constexpr int kScreenStatus = 1;
constexpr int kUsageErrorStatus = 1;
constexpr int kRunFailureStatus = 2;

}  // namespace Tarnwick
