// The error messages of the commands beside tarnwick.
#include "CommandMessages.h"

namespace Tarnwick {

std::string commandMessage(const std::string& program, const std::string& text) {
    std::string::size_type end = text.size();
    while (end > 0 && text[end - 1] == '\n') --end;
    return program + ": " + text.substr(0, end) + "\n";
}

void reportError(std::ostream& err, const std::string& program, const std::string& text) {
    err << commandMessage(program, text) << std::flush;
}

void reportUsageError(std::ostream& err, const std::string& program, const std::string& text) {
    err << commandMessage(program, text) << "Try '" << program
        << " --help' for more information.\n"
        << std::flush;
}

}  // namespace Tarnwick
