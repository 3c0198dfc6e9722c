// Messages of the commands beside tarnwick: the command's name first and
// exactly one line feed at the end, whatever the text brought.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "CommandMessages.h"

namespace {

struct MessageCase {
    const char* text;
    const char* expected;
};

TEST(CommandMessagesTest, NameFirstAndOneLineFeed) {
    const MessageCase cases[] = {
        {"no FILE given", "tool: no FILE given\n"},
        // Marrow::Exception messages end in a line feed already.
        {"Cannot open 'f': No such file or directory\n",
         "tool: Cannot open 'f': No such file or directory\n"},
        {"two\n\n", "tool: two\n"},
        // Lines inside the message stay.
        {"damaged:\n  offset 3\n", "tool: damaged:\n  offset 3\n"},
        {"", "tool: \n"},
    };
    for (const MessageCase& c : cases) {
        EXPECT_EQ(c.expected, Tarnwick::commandMessage("tool", c.text)) << c.text;
    }
}

TEST(CommandMessagesTest, UsageErrorsPointToHelp) {
    std::ostringstream err;
    Tarnwick::reportUsageError(err, "tool", "unrecognised option '--x'\n");
    EXPECT_EQ("tool: unrecognised option '--x'\nTry 'tool --help' for more information.\n",
              err.str());
}

}  // namespace
