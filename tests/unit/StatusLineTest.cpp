// Marrow's status line: what --quiet and a terminal let through, lines of
// their own and the redrawn line, and the bar and times such lines hold.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "lib/StatusLine.h"

namespace {

using std::chrono::seconds;

// One row of the table: the inputs terminal and quiet, and the status and notes flags that
// verbosity must give for them.
struct VerbosityCase {
    bool terminal, quiet;
    bool status, notes;
};

// Status needs a terminal and no quiet; notes need only no quiet, so output that is not a terminal
// still gets notes unless quiet is set.
TEST(VerbosityTest, QuietMeansNoStatusAndNoNotes) {
    for (const VerbosityCase& c :
         {VerbosityCase{true, false, true, true}, VerbosityCase{true, true, false, false},
          VerbosityCase{false, false, false, true}, VerbosityCase{false, true, false, false}}) {
        const Marrow::Verbosity said = Marrow::verbosity(c.terminal, c.quiet);
        EXPECT_EQ(said.status, c.status) << "terminal " << c.terminal << ", quiet " << c.quiet;
        EXPECT_EQ(said.notes, c.notes) << "terminal " << c.terminal << ", quiet " << c.quiet;
    }
}

TEST(StatusLineTest, PrintsNothingWhenNotShown) {
    std::ostringstream out;
    {
        // With false as the second argument nothing is shown: every call below writes nothing, and
        // due(true) is false even when forced.
        Marrow::StatusLine line(out, false);
        line.print("a step");
        EXPECT_FALSE(line.due(true));
        line.redraw("1/2");
        line.clear();
    }
    EXPECT_EQ(out.str(), "");
}

TEST(StatusLineTest, TakesTheRedrawnLineAwayBeforeALineOfItsOwnAndAtTheEnd) {
    std::ostringstream out;
    {
        Marrow::StatusLine line(out, true);
        line.print("first");
        ASSERT_TRUE(line.due());
        line.redraw("1/2");
        line.redraw("2/2");
        line.print("second");
        line.clear();  // nothing drawn since
        line.redraw("3/3");
    }
    // A print writes its text and a newline, and first erases a redrawn line with "\r\033[K" if
    // one is up. Each redraw erases and then writes its text without a newline. clear after
    // "second" writes nothing because nothing is drawn, and the end of the scope erases the last
    // redraw, "3/3".
    EXPECT_EQ(out.str(), "first\n\r\033[K1/2\r\033[K2/2\r\033[Ksecond\n\r\033[K3/3\r\033[K");
}

// due() is true before the first redraw and again after clear; due(true) is true even straight
// after a redraw.
TEST(StatusLineTest, ForcedAndFirstRedrawsAreDueAtOnce) {
    std::ostringstream out;
    Marrow::StatusLine line(out, true);
    ASSERT_TRUE(line.due());
    line.redraw("1");
    EXPECT_TRUE(line.due(true));
    line.redraw("2");
    line.clear();
    EXPECT_TRUE(line.due()) << "after the line is taken away, the next one is drawn at once";
}

TEST(StatusLineTest, Bar) {
    // The default bar has 20 cells, and the filled count is rounded down from done*20/total:
    // 100/400 fills 5, 399/400 gives 19.95 and fills 19, and done past total fills all 20.
    EXPECT_EQ(Marrow::progressBar(0, 400), "[....................]");
    EXPECT_EQ(Marrow::progressBar(100, 400), "[#####...............]");
    EXPECT_EQ(Marrow::progressBar(399, 400), "[###################.]");
    EXPECT_EQ(Marrow::progressBar(400, 400), "[####################]");
    EXPECT_EQ(Marrow::progressBar(500, 400), "[####################]");
    // The third argument sets the width: 1 of 3 over 3 cells fills 1, and width 0 leaves only the
    // brackets.
    EXPECT_EQ(Marrow::progressBar(1, 3, 3), "[#..]");
    EXPECT_EQ(Marrow::progressBar(0, 1, 0), "[]");
}

TEST(StatusLineTest, Times) {
    // Below an hour the time reads m:ss and from 3600 on h:mm:ss; negative times show as 0:00, and
    // 36062 seconds reads 10:01:02.
    EXPECT_EQ(Marrow::clockTime(seconds(0)), "0:00");
    EXPECT_EQ(Marrow::clockTime(seconds(-5)), "0:00");
    EXPECT_EQ(Marrow::clockTime(seconds(59)), "0:59");
    EXPECT_EQ(Marrow::clockTime(seconds(3599)), "59:59");
    EXPECT_EQ(Marrow::clockTime(seconds(3600)), "1:00:00");
    EXPECT_EQ(Marrow::clockTime(seconds(36000 + 62)), "10:01:02");
    // secondsText keeps two decimals, so 0.005001 rounds up to 0.01.
    EXPECT_EQ(Marrow::secondsText(0), "0.00 s");
    EXPECT_EQ(Marrow::secondsText(12.344), "12.34 s");
    EXPECT_EQ(Marrow::secondsText(0.005001), "0.01 s");
    // Time left is elapsed*(total-done)/done: 42*300/100 gives 126, and 10*1/3 gives 3.33, kept as
    // 3 whole seconds.
    EXPECT_EQ(Marrow::timeLeft(seconds(42), 100, 400), seconds(126));
    EXPECT_EQ(Marrow::timeLeft(seconds(10), 3, 4), seconds(3));
    EXPECT_EQ(Marrow::timeLeft(seconds(10), 4, 4), seconds(0));
}

}  // namespace
