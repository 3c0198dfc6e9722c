// tarnwick-capture's run: the Bazel steps, then the BDF files, and its exit statuses.
#pragma once

#include <stdexcept>
#include <string>

#include "CaptureOptions.h"
#include "CaptureProgress.h"
#include "CommandMessages.h"

namespace Tarnwick::Capture {

// Exit statuses: an option or settings error, and a run that failed (a Bazel
// step, the action graph, a BDF write), as every command beside tarnwick
// ends (CommandMessages.h). Every BDF is as it was after either.
constexpr int kSettingsFailureStatus = kStatusUsageError;
constexpr int kRunFailureStatus = kStatusRunError;
// With --keep_going among Bazel's options: a Bazel step failed or records
// were left out since files they read are missing, and the BDF holds the
// records of every other compile. 3, as Bazel's own status for a partial
// build.
constexpr int kPartialStatus = 3;

// A command line whose Bazel part names no target to capture.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The command line of one Bazel step: the program, the startup options, the
// command, then `arguments`.
std::vector<std::string> bazelCommand(const CaptureOptions& options, const std::string& command,
                                      const std::vector<std::string>& arguments);

// A command line as a shell would take it, for the status lines.
std::string shownCommand(const std::vector<std::string>& argv);

// One run with settings already read: the Bazel steps, then the BDF files.
// Fills in the working directory and project name from Bazel where no source
// set them. Returns 0, or kPartialStatus for a partial result with
// --keep_going. Throws on every failure.
int run(CaptureOptions& options, const std::string& resourcesDir, CaptureProgress& progress);

// Process entry: the options, then one run. Returns the exit status.
int runMain(int argc, char** argv);

}  // namespace Tarnwick::Capture
