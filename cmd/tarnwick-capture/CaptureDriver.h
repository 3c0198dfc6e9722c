// tarnwick-capture's run: the Bazel steps, then the BDF files, and its exit statuses.
#pragma once

#include <string>
#include <vector>

#include "cmd/tarnwick-capture/CaptureOptions.h"
#include "cmd/tarnwick-capture/CaptureProgress.h"
#include "core/CommandMessages.h"
#include "lib/Command.h"

namespace Tarnwick::Capture {

// Exit statuses beside those of every command beside tarnwick
// (CommandMessages.h: kStatusUsageError for an option or settings error,
// kStatusRunError for a run that failed, a Bazel step, the action graph or a
// BDF write; every BDF is as it was after either).
// With --keep_going among Bazel's options: a Bazel step failed or records
// were left out since files they read are missing, and the BDF holds the
// records of every other compile. 3, as Bazel's own status for a partial
// build.
constexpr int kPartialStatus = 3;

// The command line of one Bazel step: the program, the startup options, the
// command, then `arguments`.
std::vector<std::string> bazelCommand(const CaptureOptions& options, const std::string& command,
                                      const std::vector<std::string>& arguments);

// A command line as a shell would take it, for the status lines.
std::string shownCommand(const std::vector<std::string>& argv);

// Takes the working directory and the project name (its last component)
// from Bazel's execution root where no source set them, then checks that
// neither holds a line break. Throws HeaderValueError.
void useExecutionRoot(CaptureOptions& options, const std::string& executionRoot);

// One run with settings already read: the Bazel steps, then the BDF files.
// Fills in the working directory and project name from Bazel where no source
// set them. Returns 0, or kPartialStatus for a partial result with
// --keep_going. Throws on every failure: Marrow::UsageError when the Bazel
// part of the command line names no target to capture.
int run(CaptureOptions& options, const std::string& resourcesDir, CaptureProgress& progress);

// Process entry: the options, then one run. Returns the exit status.
int runMain(int argc, char** argv);

// The version screen, and for a Help request the help screen after it, on
// standard output; `program` is the name the command was run by (null:
// tarnwick-capture). In CaptureScreens.cpp.
void printCaptureScreen(const Marrow::CommandRequest& screen, const char* program);

}  // namespace Tarnwick::Capture
