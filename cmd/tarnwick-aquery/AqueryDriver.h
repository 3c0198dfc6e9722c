// tarnwick-aquery's run: its options, then the action graph written into BDF files.
#pragma once

#include <string>

#include "cmd/tarnwick-aquery/AqueryOptions.h"
#include "core/CommandMessages.h"

namespace Tarnwick::Aquery {

// One run with settings already read: opens the input and hands it to the
// core's action-graph reader, which writes the BDF files. Throws on every failure.
void run(const AqueryOptions& options, const std::string& resourcesDir);

// Process entry: the options, then one run. Returns the exit status (see
// CommandMessages.h): kStatusUsageError for an option or settings error,
// kStatusRunError for a run that failed (input not an action graph, a BDF not
// written); every BDF is as it was after either.
int runMain(int argc, char** argv);

}  // namespace Tarnwick::Aquery
