// Marrow::runCommand: what a command line asks for, and how each way a run
// ends becomes a message and an exit status.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "lib/Command.h"
#include "lib/Exception.h"

namespace {

using Action = Marrow::CommandRequest::Action;

// What the command shell did, as one line per call.
struct Trace {
    // Markers from every callback, joined without separators and compared as one string with the
    // case's expected calls.
    std::string calls;
};

// The three statuses differ from each other and from the body's 3, so the returned status alone
// tells which way the run ended; each callback captures trace by reference, so trace must outlive
// the returned ending.
Marrow::CommandEnding tracingEnding(Trace& trace) {
    Marrow::CommandEnding ending;
    ending.screenStatus = 10;
    ending.usageStatus = 11;
    ending.runStatus = 12;
    ending.reportUsage = [&trace](const std::string& message) {
        trace.calls += "usage(" + message + ")";
    };
    ending.reportRun = [&trace](const std::exception& error) {
        trace.calls += std::string("run(") + error.what() + ")";
    };
    ending.reportUnknown = [&trace] { trace.calls += "unknown"; };
    return ending;
}

// One run: parse yields the request, run is the body, and status and calls are what runCommand
// must return and what the trace must read.
struct ShellCase {
    const char* name;
    std::function<Marrow::CommandRequest()> parse;
    std::function<int()> run;
    int status;
    const char* calls;
};

// A default request: cases built on it expect "body", so the default action runs the command.
Marrow::CommandRequest runRequest() { return {}; }
int succeed() { return 3; }

// Help and Version reach printScreen with their action as an int (1 and 2) and end with
// screenStatus 10 without the body; an exception from parse, or a UsageError from the body, goes
// to reportUsage with its what() and 11; any other exception goes to reportRun and a thrown int to
// reportUnknown, both ending with 12.
const ShellCase kShellCases[] = {
    {"RunReturnsItsStatus", runRequest, succeed, 3, "body"},
    {"Help",
     [] {
         return Marrow::CommandRequest{Action::Help, {}, "options"};
     },
     succeed, 10, "screen(1,options)"},
    {"Version",
     [] {
         return Marrow::CommandRequest{Action::Version, {}, {}};
     },
     succeed, 10, "screen(2,)"},
    {"UsageErrorRequest", [] { return Marrow::CommandRequest::usageError("bad word"); }, succeed,
     11, "usage(bad word)"},
    {"ParseThrows", []() -> Marrow::CommandRequest { throw std::runtime_error("no home"); },
     succeed, 11, "usage(no home)"},
    {"RunThrowsUsageError", runRequest, []() -> int { throw Marrow::UsageError("no target"); }, 11,
     "usage(no target)"},
    {"RunThrowsError", runRequest, []() -> int { MARROW_THROW("Cannot write 'f'"); }, 12,
     "run(Cannot write 'f')"},
    {"RunThrowsForeign", runRequest, []() -> int { throw std::out_of_range("range"); }, 12,
     "run(range)"},
    {"RunThrowsNoException", runRequest, []() -> int { throw 7; }, 12, "unknown"},
};

class ShellTest : public ::testing::TestWithParam<ShellCase> {};

TEST_P(ShellTest, EndsAsTheEndingSays) {
    const ShellCase& c = GetParam();
    Trace trace;
    Marrow::Command command;
    command.parse = c.parse;
    command.printScreen = [&trace](const Marrow::CommandRequest& screen) {
        trace.calls += "screen(" + std::to_string(static_cast<int>(screen.action)) + "," +
                       screen.optionTable + ")";
    };
    // "body" is appended only after c.run() returns, so a throwing body leaves no "body" in the
    // trace.
    command.run = [&trace, &c] {
        const int status = c.run();
        trace.calls += "body";
        return status;
    };
    EXPECT_EQ(Marrow::runCommand(tracingEnding(trace), command), c.status);
    EXPECT_EQ(trace.calls, c.calls);
}

// Each case is named by its name field, so the names must stay unique and valid as test names.
INSTANTIATE_TEST_SUITE_P(Cases, ShellTest, ::testing::ValuesIn(kShellCases),
                         [](const auto& info) { return std::string(info.param.name); });

// requestFrom turns an exception from the parse function into a UsageError request whose message
// is its what(); Error("a", 1) joins its parts into "a1". A request returned normally comes back
// with its action and option table intact.
TEST(RequestFromTest, ExceptionsBecomeUsageErrors) {
    const Marrow::CommandRequest thrown =
        Marrow::requestFrom([]() -> Marrow::CommandRequest { throw Marrow::Error("a", 1); });
    EXPECT_EQ(thrown.action, Action::UsageError);
    EXPECT_EQ(thrown.message, "a1");

    const Marrow::CommandRequest help = Marrow::requestFrom([] {
        return Marrow::CommandRequest{Action::Help, {}, "t"};
    });
    EXPECT_EQ(help.action, Action::Help);
    EXPECT_EQ(help.optionTable, "t");
}

}  // namespace
