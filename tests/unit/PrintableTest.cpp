// Marrow::printable: text from a BDF made safe to print on a terminal.

#include <gtest/gtest.h>

#include <string>

#include "lib/Printable.h"

namespace {

// One input for printable and the exact text it must become.
struct PrintableCase {
    const char* name;
    std::string text;
    std::string shown;
};
// Only the name is printed for a failing case, so gtest never writes the raw control bytes to the
// terminal.
void PrintTo(const PrintableCase& c, std::ostream* out) { *out << c.name; }

using namespace std::string_literals;

// clang-format off
const PrintableCase kPrintableCases[] = {
    {"PlainAsciiStays", "//app:a b-c_d.cc ~!", "//app:a b-c_d.cc ~!"},
    {"BackslashStays", "a\\x1b", "a\\x1b"},
    {"EscapeSequence", "\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
    {"NamedControls", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
    {"NulAndDelete", "a\0b\x7f"s, "a\\x00b\\x7f"},
    {"ValidUtf8Stays", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
    {"C1ControlInUtf8", "a\xc2\x9b" "31m", "a\\xc2\\x9b31m"},
    {"FirstPrintableAfterC1", "\xc2\xa0", "\xc2\xa0"},
    {"StrayC1Byte", "a\x9b" "31m", "a\\x9b31m"},
    {"LoneLeadByteAtEnd", "a\xc3", "a\\xc3"},
    {"OverlongForm", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
    {"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"PastTheLastCodePoint", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"CutSequence", "\xe2\x82z", "\\xe2\\x82z"},
    {"Empty", "", ""},
};
// clang-format on

class PrintableTest : public ::testing::TestWithParam<PrintableCase> {};

// Each unsafe byte becomes lowercase \xNN, while tab, line feed and carriage return get their
// named escapes and a backslash is kept as it is. Well-formed multi-byte UTF-8 stays unchanged,
// but a sequence that decodes to a C1 control, or one that is overlong, a surrogate, above the
// last code point or cut short, is escaped byte by byte. "\xc2\xa0", the first code point after
// the C1 range, stays.
TEST_P(PrintableTest, EscapesWhatATerminalWouldActOn) {
    EXPECT_EQ(Marrow::printable(GetParam().text), GetParam().shown);
}

// Test names come from the case name.
INSTANTIATE_TEST_SUITE_P(Cases, PrintableTest, ::testing::ValuesIn(kPrintableCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
