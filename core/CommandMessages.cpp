#include "CommandMessages.h"

#include <iostream>

namespace Tarnwick {

std::string commandMessage(const std::string& program, const std::string& text) {
    return program + ": " + text + "\n";
}

void reportError(std::ostream& err, const std::string& program, const std::string& text) {
    err << commandMessage(program, text) << std::flush;
}

void reportUsageError(std::ostream& err, const std::string& program, const std::string& text) {
    err << commandMessage(program, text) << "Try '" << program
        << " --help' for more information.\n"
        << std::flush;
}

Marrow::CommandEnding commandEnding(const std::string& program) {
    Marrow::CommandEnding ending;
    ending.screenStatus = kStatusSuccess;
    ending.usageStatus = kStatusUsageError;
    ending.runStatus = kStatusRunError;
    ending.reportUsage = [program](const std::string& message) {
        reportUsageError(std::cerr, program, message);
    };
    ending.reportRun = [program](const std::exception& error) {
        std::cout << std::flush;
        reportError(std::cerr, program, error.what());
    };
    ending.reportUnknown = [program] {
        std::cout << std::flush;
        reportError(std::cerr, program, "the run ended with an unknown error");
    };
    return ending;
}

}  // namespace Tarnwick
