// Messages of the commands beside tarnwick: the command's name first and
// one line feed at the end (messages of Marrow::Error end in none).

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/CommandMessages.h"
#include "lib/Exception.h"

namespace {

struct MessageCase {
    std::string text;
    const char* expected;
};

TEST(CommandMessagesTest, NameFirstAndOneLineFeed) {
    const MessageCase cases[] = {
        {"no FILE given", "tool: no FILE given\n"},
        {Marrow::Error("Cannot open 'f': ", "No such file or directory\n").what(),
         "tool: Cannot open 'f': No such file or directory\n"},
        {Marrow::Error("two\n\n").what(), "tool: two\n"},
        // Lines inside the message stay.
        {"damaged:\n  offset 3", "tool: damaged:\n  offset 3\n"},
        {"", "tool: \n"},
    };
    for (const MessageCase& c : cases) {
        EXPECT_EQ(c.expected, Tarnwick::commandMessage("tool", c.text)) << c.text;
    }
}

TEST(CommandMessagesTest, UsageErrorsPointToHelp) {
    std::ostringstream err;
    Tarnwick::reportUsageError(err, "tool", "unrecognised option '--x'");
    EXPECT_EQ("tool: unrecognised option '--x'\nTry 'tool --help' for more information.\n",
              err.str());
}

}  // namespace
