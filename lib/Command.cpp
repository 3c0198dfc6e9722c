// The command shell: what a command line asks for, and the one place where a
// run's errors become messages and exit statuses.
#include "lib/Command.h"

#include "lib/Exception.h"

namespace Marrow {

CommandRequest requestFrom(const std::function<CommandRequest()>& read) {
    try {
        return read();
    } catch (const std::exception& error) {
        return CommandRequest::usageError(error.what());
    }
}

int runCommand(const CommandEnding& ending, const Command& command) {
    const CommandRequest request = requestFrom(command.parse);
    switch (request.action) {
        case CommandRequest::Action::Help:
        case CommandRequest::Action::Version:
            command.printScreen(request);
            return ending.screenStatus;
        case CommandRequest::Action::UsageError:
            ending.reportUsage(request.message);
            return ending.usageStatus;
        case CommandRequest::Action::Run:
            break;
    }
    try {
        return command.run();
    } catch (const UsageError& error) {
        ending.reportUsage(error.what());
        return ending.usageStatus;
    } catch (const std::exception& error) {
        ending.reportRun(error);
        return ending.runStatus;
    } catch (...) {
        ending.reportUnknown();
        return ending.runStatus;
    }
}

}  // namespace Marrow
