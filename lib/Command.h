// The shell a command runs in: what its command line asks for, and the one
// place where a run's errors become messages and exit statuses.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace Marrow {

// What a command line asks for. Option parsers return it and print nothing;
// the command prints the screens and the message.
struct CommandRequest {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    // For UsageError: the text to show, why the command line or the settings
    // are wrong.
    std::string message;
    // For Help: the options as the help screen lists them.
    std::string optionTable;

    static CommandRequest usageError(std::string message) {
        return {Action::UsageError, std::move(message), {}};
    }
};

// Runs `read` and returns what it asks for; whatever it throws becomes a
// usage error with the exception's message.
CommandRequest requestFrom(const std::function<CommandRequest()>& read);

// How a command ends: the exit statuses, and how it prints the messages.
struct CommandEnding {
    int screenStatus;  // after the help or the version screen
    int usageStatus;   // a wrong command line or settings: nothing was done
    int runStatus;     // a run that ended with an error
    // Prints a usage error's text.
    std::function<void(const std::string& message)> reportUsage;
    // Prints the error that ended a run.
    std::function<void(const std::exception& error)> reportRun;
    // Prints the one line for an exception that is no std::exception.
    std::function<void()> reportUnknown;
};

// One command: reads its command line, prints a screen, or runs.
struct Command {
    std::function<CommandRequest()> parse;
    // Prints the screen that `request` asks for: Help or Version.
    std::function<void(const CommandRequest& request)> printScreen;
    // Returns the exit status; throws to end the run with an error. A
    // UsageError thrown here is reported as one.
    std::function<int()> run;
};

// parse(), then printScreen() or run(); every error ends with a message and
// its status from `ending`. Returns the exit status.
int runCommand(const CommandEnding& ending, const Command& command);

}  // namespace Marrow
