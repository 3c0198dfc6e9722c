// tokenizeCommandLine. Input lines are written exactly as protobuf's
// text form renders them (double quotes, single quotes and backslashes escaped
// with a backslash), and already trimmed, as the scanner hands them over.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Tokenizer.h"

namespace {

using Args = std::vector<std::string>;

// One parameterized case: a text-form line, the prefixes offered for trimming, and the arguments
// that must result.
struct TokenizerCase {
    const char* name;
    std::string line;
    // Prefixes are tried in list order and the first that matches wins, even an empty one that
    // trims nothing. The cases show they are consulted only when the value holds a single quote.
    // Putting "/bin/bash" before "/bin/bash -c" leaves "-c" as the first argument.
    std::vector<std::string> trimprefix;
    // Only the last non-empty quoted value counts, an unquoted value after the key is used as is,
    // and a word starting with '@' is dropped, so "gcc @foo.params -c foo.c" gives three
    // arguments.
    Args expected;
    // When set, tokenizeCommandLine must return false and leave the arguments empty.
    bool unreadable = false;  // a pass meets an escape that Boost does not take
};

// Test names come from the case; keep ctest from listing the raw bytes.
void PrintTo(const TokenizerCase& c, std::ostream* out) { *out << c.name; }

// The three shell wrappers, shortest first, so each ShellForm case finds its own wrapper in one
// shared list whichever of them the line starts with.
const std::vector<std::string> kShells = {"bash -c", "/bin/bash -c", "exec /bin/bash -c"};
// What every trimmed gcc line must give: six arguments, with the wrapper and its single quotes
// gone.
const Args kGccFoo = {"gcc", "-I.", "-o", "foo.o", "-c", "foo.c"};

// clang-format off
const std::vector<TokenizerCase> kCases = {
    {"PlainCommand", R"(type: "gcc -I. -o foo.o -c foo.c")", {}, kGccFoo},
    {"IncludeDirWithBlankInEscapedQuotes", R"(type: "gcc -I. -o foo.o -c foo.c -I \"my dir\"")", {},
     {"gcc", "-I.", "-o", "foo.o", "-c", "foo.c", "-I", "my dir"}},
    {"EscapedDoubleQuotesInsideArgumentAreRemoved", R"(compiler_option: "-D__DATE__=\"redacted\"")",
     {}, {"-D__DATE__=redacted"}},
    {"SingleOptionLine", R"(compiler_option: "-fstack-protector")", {}, {"-fstack-protector"}},
    {"BashWrapperWithTrimPrefix", R"(type: "bash -c \'gcc -I. -o foo.o -c foo.c\'")", {"bash -c"},
     kGccFoo},
    {"BashWrapperWithoutTrimPrefix", R"(type: "bash -c \'gcc -I. -o foo.o -c foo.c\'")", {},
     {"bash", "-c", "gcc", "-I.", "-o", "foo.o", "-c", "foo.c"}},
    {"BashWrapperNoMatchingPrefix", R"(type: "bash -c \'gcc -I. -o foo.o -c foo.c\'")",
     {"sh -c", "/bin/bash -c"}, {"bash", "-c", "gcc", "-I.", "-o", "foo.o", "-c", "foo.c"}},
    {"WrappedIncludeDirWithBlank", R"(type: "bash -c \'gcc -I\"my dir\" -c foo.c\'")", {"bash -c"},
     {"gcc", "-Imy dir", "-c", "foo.c"}},
    {"WrappedSeparateIncludeDirWithBlank", R"(type: "bash -c \'gcc -I \"my dir\" -c foo.c\'")",
     {"bash -c"}, {"gcc", "-I", "my dir", "-c", "foo.c"}},
    {"ShellFormBash", R"(type: "bash -c \'gcc -I. -o foo.o -c foo.c\'")", kShells, kGccFoo},
    {"ShellFormBinBash", R"(type: "/bin/bash -c \'gcc -I. -o foo.o -c foo.c\'")", kShells, kGccFoo},
    {"ShellFormExecBinBash", R"(type: "exec /bin/bash -c \'gcc -I. -o foo.o -c foo.c\'")", kShells,
     kGccFoo},
    {"ShorterPrefixFirstWins", R"(type: "/bin/bash -c \'gcc -c foo.c\'")",
     {"/bin/bash", "/bin/bash -c"}, {"-c", "gcc", "-c", "foo.c"}},
    {"LongerPrefixFirstWins", R"(type: "/bin/bash -c \'gcc -c foo.c\'")",
     {"/bin/bash -c", "/bin/bash"}, {"gcc", "-c", "foo.c"}},
    {"EmptyPrefixMatchesEverything", R"(type: "bash -c \'gcc -c foo.c\'")", {"", "bash -c"},
     {"bash", "-c", "gcc", "-c", "foo.c"}},
    {"PrefixOnlyConsultedWithSingleQuote", R"(type: "bash -c gcc -c foo.c")", {"bash -c"},
     {"bash", "-c", "gcc", "-c", "foo.c"}},
    // "it's ok" matches no prefix: cut to "it's o", then the quote goes.
    {"SingleQuoteNoPrefixLosesLastCharacter", R"(compiler_option: "it\'s ok")", {}, {"its", "o"}},
    {"SingleQuoteNoMatchingPrefixLosesLastCharacter", R"(compiler_option: "it\'s ok")",
     {"bash -c"}, {"its", "o"}},
    {"TwoSingleQuotesAlone", R"(type: "\'\'")", {}, {}},
    {"TwoSingleQuotesAloneWithPrefixes", R"(type: "\'\'")", kShells, {}},
    {"PrefixIsWholeValue", R"(type: "bash -c\'")", {"bash -c\'"}, {}},
    {"KeyAlone", "type:", {}, {}},
    {"KeyWithEmptyString", R"(type: "")", {}, {}},
    {"EmptyLine", "", {}, {}},
    {"OneUnquotedField", "tool", {}, {}},
    {"UnquotedValue", "kind: CPP", {}, {"CPP"}},
    {"LastNonEmptyValueWins", R"(type: "a b" "c d")", {}, {"c", "d"}},
    {"TrailingEmptyValueIgnored", R"(type: "a b" "")", {}, {"a", "b"}},
    {"ArgumentFileAlone", R"(type: "@bazel-out/k8/bin/foo.params")", {}, {}},
    {"ArgumentFileInsideCommand", R"(type: "gcc @foo.params -c foo.c")", {}, {"gcc", "-c", "foo.c"}},
    {"AtSignNotAtStartKept", R"(type: "-Wl,@foo")", {}, {"-Wl,@foo"}},
    {"RunsOfBlanks", R"(type: "gcc   -c    foo.c  ")", {}, {"gcc", "-c", "foo.c"}},
    {"RunsOfBlanksBetweenFields", R"(type:    "gcc -c")", {}, {"gcc", "-c"}},
    {"LineFeedEscape", R"(type: "a\nb")", {}, {"a\nb"}},
    // A backslash that survives pass 1 is an escape again in pass 3.
    {"EscapedBackslashBeforeBlank", R"(type: "my\\ file.c")", {}, {"my file.c"}},
    {"DoubledBackslash", R"(type: "C:\\\\dir")", {}, {"C:\\dir"}},
    {"TabEscapeFails", R"(type: "gcc\t-c foo.c")", {}, {}, true},
    {"CarriageReturnEscapeFails", R"(type: "gcc -c foo.c\r")", {}, {}, true},
    {"OctalEscapeFails", R"(type: "caf\303\251.c")", {}, {}, true},
    {"TrailingBackslashFails", R"(type: "gcc -c foo.c\)", {}, {}, true},
    {"SingleBackslashInArgumentFailsInPass3", R"(type: "a\\b")", {}, {}, true},
    {"EscapedDoubleQuoteFailsInPass2", R"(type: "bash -c \'gcc -DX=\\\"y\\\"\'")", {"bash -c"}, {},
     true},
    // Pass 2 has no separators, so an escaped blank that pass 3 would take fails there.
    {"EscapedBlankFailsInPass2", R"(type: "bash -c \'gcc my\\ file.c\'")", {"bash -c"}, {}, true},
    {"EscapedLineFeedInPass2", R"(type: "bash -c \'gcc -DA=\\nb\'")", {"bash -c"}, {"gcc", "-DA=\nb"}},
};
// clang-format on

class TokenizerTest : public ::testing::TestWithParam<TokenizerCase> {};

TEST_P(TokenizerTest, Tokenizes) {
    const TokenizerCase& c = GetParam();
    // Seeded with a word the tokenizer never produces, so each case proves that the call replaces
    // the vector instead of appending to it; failing cases are included, since their expected list
    // is empty.
    Args arguments = {"left over"};
    // The return value must be true exactly when the case is readable, and the line is printed on
    // a mismatch.
    EXPECT_EQ(!c.unreadable, Tarnwick::tokenizeCommandLine(c.line, c.trimprefix, arguments))
        << c.line;
    // Compared for every case, so a failing pass may not leave half-built arguments behind.
    EXPECT_EQ(c.expected, arguments) << c.line;
}

// Each test is named after its case, so case names must stay unique and limited to letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, TokenizerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TokenizerCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
