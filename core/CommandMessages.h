// How the commands beside tarnwick end and report: exit statuses and error messages.
#pragma once

#include <ostream>
#include <string>

#include "lib/Command.h"

namespace Tarnwick {

// How the commands beside tarnwick (tarnwick-aquery, tarnwick-bdf,
// tarnwick-capture) end and report. tarnwick keeps statuses of its own.

// Everything asked was done, and nothing wrong was found.
constexpr int kStatusSuccess = 0;
// The run went through and found problems in what it was given (a damaged
// BDF, for one); what it reports says which.
constexpr int kStatusProblemsFound = 1;
// The command line or the settings are wrong; nothing was done.
constexpr int kStatusUsageError = 2;
// The run failed: an input could not be read or used, or an output could not
// be written. Every BDF is left as it was.
constexpr int kStatusRunError = 2;

// "<program>: <text>" and a line feed.
std::string commandMessage(const std::string& program, const std::string& text);

// The message of an error that ends the run: commandMessage(), written and
// flushed.
void reportError(std::ostream& err, const std::string& program, const std::string& text);

// The same for a wrong command line or settings, followed by the line
// "Try '<program> --help' for more information.".
void reportUsageError(std::ostream& err, const std::string& program, const std::string& text);

// How the commands beside tarnwick end (Marrow::runCommand): the statuses
// above, and messages on standard error as reportError() and
// reportUsageError() write them, after what standard output holds.
Marrow::CommandEnding commandEnding(const std::string& program);

}  // namespace Tarnwick
