// Marrow's string helpers: prefixes, shell quoting, shortened text and
// terminal control sequences taken out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/Strings.h"

namespace {

using namespace std::string_literals;

// A named case; the PrintTo overload below makes gtest print only its name rather than the bytes
// of the struct.
struct PrefixCase {
    const char* name;
    std::string text;
    std::string prefix;
    bool starts;
};
void PrintTo(const PrefixCase& c, std::ostream* out) { *out << c.name; }

// An empty prefix matches anything, and a prefix longer than the text matches nothing. Case
// counts. The s literals keep the NUL inside the string, so "a\0b" and "a\0c" are compared past
// it. UTF-8 bytes are compared as plain bytes.
const PrefixCase kPrefixCases[] = {
    {"Prefix", "-isystem/usr/include", "-isystem", true},
    {"Whole", "-o", "-o", true},
    {"EmptyPrefix", "anything", "", true},
    {"EmptyBoth", "", "", true},
    {"LongerThanText", "-o", "-output", false},
    {"EmptyText", "", "-", false},
    {"DiffersAtTheEnd", "-isysten", "-isystem", false},
    {"CaseCounts", "-O2", "-o", false},
    {"ByteWiseAfterANul", "a\0b"s, "a\0c"s, false},
    {"HighBytes", "\xc3\xa9t\xc3\xa9", "\xc3\xa9", true},
};

class PrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixTest, StartsWith) {
    EXPECT_EQ(Marrow::startsWith(GetParam().text, GetParam().prefix), GetParam().starts);
    // The extra prefix "\x01" starts none of the texts, so startsWithAny must give exactly what
    // startsWith gives for the case's own prefix.
    EXPECT_EQ(Marrow::startsWithAny(GetParam().text, {"\x01", GetParam().prefix}),
              GetParam().starts);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrefixTest, ::testing::ValuesIn(kPrefixCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty list matches nothing; one matching prefix out of several is enough.
TEST(StartsWithAnyTest, NoneOrOne) {
    EXPECT_FALSE(Marrow::startsWithAny("gcc", {}));
    EXPECT_TRUE(Marrow::startsWithAny("/usr/bin/gcc", {"/opt/", "/usr/"}));
}

struct QuotedCase {
    const char* name;
    std::string word;
    std::string quoted;
};
void PrintTo(const QuotedCase& c, std::ostream* out) { *out << c.name; }

// A word made only of the characters in EveryPlainCharacter stays bare. Any other word, the empty
// one included, is put in single quotes, and a quote inside becomes '\'', which closes the quotes,
// adds an escaped quote and opens them again: it's becomes 'it'\''s'. A line feed stays raw inside
// the quotes.
const QuotedCase kQuotedCases[] = {
    {"PlainStays", "--output=jsonproto", "--output=jsonproto"},
    {"EveryPlainCharacter", "aZ09-_=/.,:@+%", "aZ09-_=/.,:@+%"},
    {"Empty", "", "''"},
    {"Blank", "/tmp/o b", "'/tmp/o b'"},
    {"SingleQuote", "it's", "'it'\\''s'"},
    {"OnlyAQuote", "'", "''\\'''"},
    {"DoubleQuotesAndParentheses", R"(deps("//..."))", R"('deps("//...")')"},
    {"Dollar", "$HOME", "'$HOME'"},
    {"Glob", "*.cc", "'*.cc'"},
    {"LineFeed", "a\nb", "'a\nb'"},
    {"Tilde", "~/x", "'~/x'"},
};

class QuotedTest : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedTest, AsAShellReadsItBack) {
    EXPECT_EQ(Marrow::shellQuoted(GetParam().word), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuotedTest, ::testing::ValuesIn(kQuotedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each word is quoted and the words are joined by single spaces; no words give an empty string,
// and an empty word gives ''.
TEST(ShellCommandLineTest, JoinsQuotedWords) {
    EXPECT_EQ(Marrow::shellCommandLine({}), "");
    EXPECT_EQ(Marrow::shellCommandLine({""}), "''");
    EXPECT_EQ(Marrow::shellCommandLine({"bazel", "", "a b"}), "bazel '' 'a b'");
}

// Text no longer than the limit comes back unchanged. Longer text keeps its first limit characters
// and gets "...", so "abcd" at 3 gives "abc..." and at 0 gives just "...".
TEST(ShortenedTest, CutsAfterTheLimitOnly) {
    EXPECT_EQ(Marrow::shortened("", 0), "");
    EXPECT_EQ(Marrow::shortened("abc", 3), "abc");
    EXPECT_EQ(Marrow::shortened("abcd", 3), "abc...");
    EXPECT_EQ(Marrow::shortened("abcd", 0), "...");
}

struct ControlsCase {
    const char* name;
    std::string text;
    std::string plain;
};
void PrintTo(const ControlsCase& c, std::ostream* out) { *out << c.name; }

// Only sequences opened by ESC and '[' are removed, with their parameters, intermediate bytes such
// as the space before q, and final byte, and also when they are cut off at the end. A lone ESC, an
// ESC not followed by '[', and the ESC ] title sequence all stay, and so does a carriage return.
const ControlsCase kControlsCases[] = {
    {"Plain", "a.cc:1: error", "a.cc:1: error"},
    {"Colours", "\033[1ma.cc:\033[0m\033[0;1;31merror:\033[0m x", "a.cc:error: x"},
    {"EraseLine", "\r\033[Kdone", "\rdone"},
    {"IntermediateBytes", "a\033[ qb", "ab"},
    {"CutOffAtTheEnd", "a\033[1;3", "a"},
    {"EscapeAndBracketOnly", "a\033[", "a"},
    {"LoneEscapeStays", "a\033b", "a\033b"},
    {"EscapeAtTheEndStays", "a\033", "a\033"},
    {"OtherSequenceKeepsItsText", "\033]0;t\007x", "\033]0;t\007x"},
    {"Empty", "", ""},
};

class ControlsTest : public ::testing::TestWithParam<ControlsCase> {};

TEST_P(ControlsTest, TakenOut) {
    EXPECT_EQ(Marrow::withoutTerminalControls(GetParam().text), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlsTest, ::testing::ValuesIn(kControlsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
