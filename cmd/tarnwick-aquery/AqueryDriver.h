// tarnwick-aquery's run: its options, then the action graph written into BDF files.
#pragma once

#include <string>

#include "AqueryOptions.h"
#include "CommandMessages.h"

namespace Tarnwick::Aquery {

// Exit statuses (see CommandMessages.h): an option or settings error, and a
// run that failed (input not an action graph, a BDF not written). Every BDF
// is as it was after either.
constexpr int kSettingsFailureStatus = kStatusUsageError;
constexpr int kRunFailureStatus = kStatusRunError;

// One run with settings already read: opens the input and hands it to the
// core's action-graph reader, which writes the BDF files. Throws on every failure.
void run(const AqueryOptions& options, const std::string& resourcesDir);

// Process entry: the options, then one run. Returns the exit status.
int runMain(int argc, char** argv);

}  // namespace Tarnwick::Aquery
