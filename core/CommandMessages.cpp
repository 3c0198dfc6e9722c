// The error messages of the commands beside tarnwick.
#include "core/CommandMessages.h"

#include <iostream>

namespace Tarnwick {

std::string commandMessage(const std::string& program, const std::string& text) {
    // Program "prog" and text "bad file" give "prog: bad file" and a line break.
    return program + ": " + text + "\n";
}

void reportError(std::ostream& err, const std::string& program, const std::string& text) {
    err << commandMessage(program, text) << std::flush;
}

void reportUsageError(std::ostream& err, const std::string& program, const std::string& text) {
    // The hint to run with --help follows the message on a line of its own.
    err << commandMessage(program, text) << "Try '" << program << " --help' for more information.\n"
        << std::flush;
}

Marrow::CommandEnding commandEnding(const std::string& program) {
    // The program is captured by value, so the handlers still have it after this returns.
    const auto reportRun = [program](const std::string& text) {
        // Standard output is flushed first, so that its buffered text comes out before the error.
        std::cout << std::flush;
        reportError(std::cerr, program, text);
    };
    // The handlers report a usage message with the --help hint, an exception's what() text, and a
    // fixed text for an error of unknown type.
    return {
        kStatusSuccess,
        kStatusUsageError,
        kStatusRunError,
        [program](const std::string& message) { reportUsageError(std::cerr, program, message); },
        [reportRun](const std::exception& error) { reportRun(error.what()); },
        [reportRun] { reportRun("the run ended with an unknown error"); }};
}

}  // namespace Tarnwick
