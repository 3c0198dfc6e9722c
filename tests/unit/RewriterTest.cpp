// Argument rewriting rules. Most cases run whole text forms through
// scanTextForm (the pipeline state carries across lines); a few call the
// Rewriter functions directly.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/Rewriter.h"
#include "cmd/tarnwick/Scanner.h"
#include "core/Settings.h"

namespace {

using Tarnwick::Settings;

// One scan of a text form under settings built from the lists below. expected is the whole written
// text, and expectedCompiler is the driver name the scan sets.
struct RewriteCase {
    const char* name;
    std::vector<std::string> lines;  // text-form lines, each followed by a line feed
    std::vector<std::string> excludearguments;
    std::vector<std::string> removeinclude;
    std::vector<std::pair<std::string, std::string>> replacestring;  // (replacement, pattern)
    // Turns on recording of the compiler-driver name. With it off, as in
    // DriverNameEmptyWithFlagOff, compiler stays empty even after a replacement changes gcc.
    bool splitByCompiler;
    std::string expected;
    std::string expectedCompiler;
};

// Test names come from the case; keep ctest from listing the raw bytes.
void PrintTo(const RewriteCase& c, std::ostream* out) { *out << c.name; }

// searchvalue is fixed to "opt:", so only lines with that key give arguments. Lines such as other:
// or source_file: write nothing. An -isystem pending before them still pairs with the next opt:
// argument, as IsystemPendingAcrossSkippedLine shows.
Settings makeSettings(const RewriteCase& c) {
    Settings s;
    s.searchvalue = {"opt:"};
    s.excludearguments = c.excludearguments;
    s.removeinclude = c.removeinclude;
    s.replacestring = c.replacestring;
    s.splitByCompiler = c.splitByCompiler;
    return s;
}

// Every line gets a line feed, the last included, so the scanner sees only complete lines.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// Written in place of an -isystem whose directory is in removeinclude. The directory follows as a
// commented "# arg=" line, after any replacement comment, as SysrootExampleWithRemoveInclude
// shows.
const char kRemovedHeader[] =
    "# -isystem path found in removeinclude list\n"
    "# arg=-isystem\n";

// clang-format off
const std::vector<RewriteCase> kCases = {
    {"AllListsEmptyWritesUnchanged",
     {R"(opt: "gcc -c foo.c")"}, {}, {}, {}, false,
     "arg=gcc\narg=-c\narg=foo.c\n", ""},

    // Exclusion check.
    {"ExclusionPartialMatchDoesNotExclude",
     {R"(opt: "gcc -c foo.c")"}, {"foo", "gc"}, {}, {}, false,
     "arg=gcc\narg=-c\narg=foo.c\n", ""},
    {"ExclusionWholeMatchExcludes",
     {R"(opt: "gcc -c foo.c")"}, {"foo\\.c"}, {}, {}, false, "", ""},
    {"ExclusionAlternationWholeMatch",
     {R"(opt: "gcc -c foo.c")"}, {"foo|foo\\.c"}, {}, {}, false, "", ""},
    {"ExclusionInLastLineEmptiesResult",
     {R"(opt: "gcc")", R"(opt: "-c")", R"(opt: "conftest.c")"}, {"conftest\\..*"}, {}, {}, false,
     "", ""},
    {"ExclusionAfterFailedLineStillEmpties",
     {R"(opt: "gcc\tx")", R"(opt: "gcc")", R"(opt: "-E")"}, {"-E"}, {}, {}, false, "", ""},
    {"ExclusionTestsArgumentBeforeReplacement",
     {R"(opt: "foo.c")"}, {"bar\\.c"}, {}, {{"bar", "foo"}}, false,
     "# Origonal argument: foo.c\narg=bar.c\n", ""},
    {"ExclusionTestsJoinedIsystemWhole",
     {R"(opt: "-isystem/usr/include")"}, {"/usr/include"}, {}, {}, false,
     "arg=-isystem\narg=/usr/include\n", ""},
    {"InvalidExclusionPatternFailsEachLineWithArguments",
     {R"(opt: "gcc")", R"(opt: "")", "opt:", R"(other: "x")", R"(opt: "-c foo.c")"}, {"("}, {}, {},
     false,
     "# parse failed!\n# opt: \"gcc\"\n# parse failed!\n# opt: \"-c foo.c\"\n", ""},
    {"InvalidExclusionPatternAfterMatchingOneExcludes",
     {R"(opt: "gcc")"}, {"gcc", "("}, {}, {}, false, "", ""},
    {"InvalidExclusionPatternReachedBeforeMatchingOneFails",
     {R"(opt: "gcc")"}, {"(", "gcc"}, {}, {}, false, "# parse failed!\n# opt: \"gcc\"\n", ""},
    {"InvalidExclusionPatternReachedAtFirstArgument",
     {R"(opt: "cc gcc")"}, {"gcc", "("}, {}, {}, false,
     "# parse failed!\n# opt: \"cc gcc\"\n", ""},
    {"TooComplexExclusionMatchFailsLine",
     {R"(opt: "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")", R"(opt: "gcc")"}, {"(x+x+)+y"}, {}, {},
     false,
     "# parse failed!\n# opt: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"\narg=gcc\n", ""},

    // -isystem handling.
    {"IsystemSeparateOnOneLine",
     {R"(opt: "-isystem /usr/include")"}, {}, {}, {}, false,
     "arg=-isystem\narg=/usr/include\n", ""},
    {"IsystemSeparateAcrossLines",
     {R"(opt: "-isystem")", R"(opt: "/usr/include")"}, {}, {}, {}, false,
     "arg=-isystem\narg=/usr/include\n", ""},
    {"IsystemDoubled",
     {R"(opt: "-isystem")", R"(opt: "-isystem")", R"(opt: "/usr/include")"}, {}, {}, {}, false,
     "arg=-isystem\narg=/usr/include\n", ""},
    {"IsystemJoined",
     {R"(opt: "-isystem/usr/include")"}, {}, {}, {}, false,
     "arg=-isystem\narg=/usr/include\n", ""},
    {"IsystemPendingThenJoinedIsDirectory",
     {R"(opt: "-isystem")", R"(opt: "-isystemfoo")"}, {}, {}, {}, false,
     "arg=-isystem\narg=-isystemfoo\n", ""},
    {"IsystemLastArgumentOfText",
     {R"(opt: "gcc")", R"(opt: "-isystem")"}, {}, {}, {}, false, "arg=gcc\n", ""},
    {"IsystemPendingAcrossFailedLine",
     {R"(opt: "-isystem")", R"(opt: "bad\tline")", R"(opt: "/usr/include")"}, {}, {}, {}, false,
     "# parse failed!\n# opt: \"bad\\tline\"\narg=-isystem\narg=/usr/include\n", ""},
    {"IsystemPendingAcrossSkippedLine",
     {R"(opt: "-isystem")", R"(source_file: "x.c")", R"(opt: "/usr/include")"}, {}, {}, {}, false,
     "arg=-isystem\narg=/usr/include\n", ""},
    {"IsystemWithDirectoryFromNextCommandLine",
     {R"(opt: "gcc -isystem")", R"(opt: "inc -c foo.c")"}, {}, {}, {}, false,
     "arg=gcc\narg=-isystem\narg=inc\narg=-c\narg=foo.c\n", ""},

    // Remove-include list.
    {"RemoveIncludeSeparate",
     {R"(opt: "-isystem")", R"(opt: "/usr/include")", R"(opt: "-c")"}, {}, {"/usr/include"}, {},
     false, std::string(kRemovedHeader) + "# arg=/usr/include\narg=-c\n", ""},
    {"RemoveIncludeJoined",
     {R"(opt: "-isystem/usr/include")"}, {}, {"/usr/include"}, {}, false,
     std::string(kRemovedHeader) + "# arg=/usr/include\n", ""},
    {"RemoveIncludeTrailingSlashDoesNotMatch",
     {R"(opt: "-isystem /usr/include/")"}, {}, {"/usr/include"}, {}, false,
     "arg=-isystem\narg=/usr/include/\n", ""},
    {"RemoveIncludeEntryWithSlashDoesNotMatchDirWithout",
     {R"(opt: "-isystem /usr/include")"}, {}, {"/usr/include/"}, {}, false,
     "arg=-isystem\narg=/usr/include\n", ""},
    {"RemoveIncludeLeavesDashIUntouched",
     {R"(opt: "-I/usr/include -I /usr/include")"}, {}, {"/usr/include"}, {}, false,
     "arg=-I/usr/include\narg=-I\narg=/usr/include\n", ""},
    {"RemoveIncludeIsCaseSensitive",
     {R"(opt: "-isystem /USR/include")"}, {}, {"/usr/include"}, {}, false,
     "arg=-isystem\narg=/USR/include\n", ""},

    // Replacement rules.
    {"ReplacementEveryOccurrence",
     {R"(opt: "a/b/c")"}, {}, {}, {{"\\\\", "/"}}, false,
     "# Origonal argument: a/b/c\narg=a\\b\\c\n", ""},
    {"ReplacementTwoRulesTwoComments",
     {R"(opt: "foo.c")"}, {}, {}, {{"bar", "foo"}, {"baz", "bar"}}, false,
     "# Origonal argument: foo.c\n# Origonal argument: bar.c\narg=baz.c\n", ""},
    {"ReplacementUnchangedResultNoComment",
     {R"(opt: "foo.c")"}, {}, {}, {{"foo", "foo"}, {"x", "nomatch"}}, false, "arg=foo.c\n", ""},
    {"ReplacementToEmpty",
     {R"(opt: "-Werror -c")"}, {}, {}, {{"", "^-Werror$"}}, false,
     "# Origonal argument: -Werror\narg=\narg=-c\n", ""},
    {"ReplacementDollarGroups",
     {R"(opt: "-DA=B")"}, {}, {}, {{"-D$2=$1", "^-D(\\w+)=(\\w+)$"}}, false,
     "# Origonal argument: -DA=B\narg=-DB=A\n", ""},
    {"ReplacementDollarAmpersand",
     {R"(opt: "foo.c")"}, {}, {}, {{"[$&]", "o"}}, false,
     "# Origonal argument: foo.c\narg=f[o][o].c\n", ""},
    {"ReplacementNeverSeesBareIsystem",
     {R"(opt: "-isystem /usr/include")"}, {}, {}, {{"X", "-isystem"}}, false,
     "arg=-isystem\narg=/usr/include\n", ""},
    {"ReplacementSeesJoinedIsystemDirectoryAlone",
     {R"(opt: "-isystem/usr/include")"}, {}, {}, {{"<$&>", "^.*$"}}, false,
     "arg=-isystem\n# Origonal argument: /usr/include\narg=</usr/include>\n", ""},
    {"SysrootExample",
     {R"(opt: "-isystem")", R"(opt: "/usr/include")"}, {}, {}, {{"/sysroot/usr/", "^/usr/"}}, false,
     "arg=-isystem\n# Origonal argument: /usr/include\narg=/sysroot/usr/include\n", ""},
    {"SysrootExampleWithRemoveInclude",
     {R"(opt: "-isystem")", R"(opt: "/usr/include")"}, {}, {"/usr/include"},
     {{"/sysroot/usr/", "^/usr/"}}, false,
     std::string(kRemovedHeader) +
         "# Origonal argument: /usr/include\n# arg=/sysroot/usr/include\n",
     ""},
    {"RemoveIncludeComparesBeforeReplacement",
     {R"(opt: "-isystem /usr/include")"}, {}, {"/sysroot/usr/include"},
     {{"/sysroot/usr/", "^/usr/"}}, false,
     "arg=-isystem\n# Origonal argument: /usr/include\narg=/sysroot/usr/include\n", ""},

    // Compiler-driver name.
    {"DriverNameAfterReplacement",
     {R"(opt: "gcc -c foo.c")"}, {}, {}, {{"clang", "^gcc$"}}, true,
     "# Origonal argument: gcc\narg=clang\narg=-c\narg=foo.c\n", "clang"},
    {"DriverNameFirstArgumentOfScan",
     {R"(opt: "/usr/bin/gcc")", R"(opt: "-c")"}, {}, {}, {}, true, "arg=/usr/bin/gcc\narg=-c\n",
     "/usr/bin/gcc"},
    {"DriverNameSkipsFailedLineAndBareIsystem",
     {R"(opt: "bad\tline")", R"(opt: "-isystem")", R"(opt: "inc")", R"(opt: "gcc")"}, {}, {}, {},
     true, "# parse failed!\n# opt: \"bad\\tline\"\narg=-isystem\narg=inc\narg=gcc\n", "inc"},
    {"DriverNameEmptyWithFlagOff",
     {R"(opt: "gcc -c foo.c")"}, {}, {}, {{"clang", "^gcc$"}}, false,
     "# Origonal argument: gcc\narg=clang\narg=-c\narg=foo.c\n", ""},

    // An invalid replacement pattern is harmless while no argument reaches it.
    {"InvalidReplacementPatternUnusedWhenNothingEmitted",
     {R"(opt: "-isystem")", R"(other: "x")", R"(opt: "")"}, {}, {}, {{"x", "("}}, false, "", ""},
    {"InvalidReplacementPatternUnusedWhenExcluded",
     {R"(opt: "gcc")"}, {"gcc"}, {}, {{"x", "("}}, false, "", ""},
};
// clang-format on

class RewriteScanTest : public ::testing::TestWithParam<RewriteCase> {};

// An exclusion pattern must match a whole argument, so "gc" keeps gcc but "foo\\.c" empties the
// output. An exclusion hit on any line, even after a failed one, empties the whole result. A line
// that cannot be parsed or checked is written as "# parse failed!" and then the line after "# ",
// and scanning goes on. Empty or valueless opt: lines give nothing to check.
TEST_P(RewriteScanTest, Scans) {
    const RewriteCase& c = GetParam();
    const Settings settings = makeSettings(c);
    std::string subtype;
    std::string compiler;
    // A replacement that changes an argument writes "# Origonal argument: " with the text it
    // received, then the new argument. Two changing rules give two comments. A rule whose result
    // equals its input writes none, as in ReplacementUnchangedResultNoComment.
    EXPECT_EQ(c.expected, Tarnwick::scanTextForm(joinLines(c.lines), subtype, compiler, settings));
    // The driver name is the first argument written, so a failed line and a bare -isystem are
    // passed over and "inc" wins in DriverNameSkipsFailedLineAndBareIsystem. It is taken after
    // replacement, so gcc becomes clang.
    EXPECT_EQ(c.expectedCompiler, compiler);
    // No line in these cases sets a subtype, so it must stay empty.
    EXPECT_EQ("", subtype);
}

INSTANTIATE_TEST_SUITE_P(Cases, RewriteScanTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RewriteCase>& info) {
                             return std::string(info.param.name);
                         });

// Replacement patterns that cannot be applied end the scan with RewriteError.
struct RewriteErrorCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string>> replacestring;
    // Each string must occur somewhere in the message. Cases therefore check only the parts that
    // matter, such as the quoted pattern and the settings key.
    std::vector<std::string> expectedInMessage;
};

// Test names come from the case; keep ctest from listing the raw bytes.
void PrintTo(const RewriteErrorCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const std::vector<RewriteErrorCase> kErrorCases = {
    {"InvalidPattern",
     {R"(opt: "gcc")"},
     {{"x", "(unclosed"}},
     {"Invalid regular expression '(unclosed' in tarnwick.replacestring: "}},
    {"InvalidSecondPatternAfterValidFirst",
     {R"(opt: "gcc")"},
     {{"clang", "gcc"}, {"x", "[z-a]"}},
     {"Invalid regular expression '[z-a]' in tarnwick.replacestring: "}},
    {"InvalidPatternReachedByIsystemDirectory",
     {R"(opt: "-isystem")", R"(opt: "/usr/include")"},
     {{"x", "*"}},
     {"'*'", "tarnwick.replacestring"}},
    {"InvalidPatternAfterFailedLine",
     {R"(opt: "a\tb")", R"(opt: "gcc")"},
     {{"x", "a)"}},
     {"'a)'", "tarnwick.replacestring"}},
    {"TooComplexMatch",
     {R"(opt: "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")"},
     {{"z", "(x+x+)+y"}},
     {"'(x+x+)+y'", "tarnwick.replacestring", "too complex"}},
};
// clang-format on

class RewriteErrorTest : public ::testing::TestWithParam<RewriteErrorCase> {};

// Invalid exclusion patterns fail only their own lines, while an invalid replacement pattern
// throws once an argument reaches it. Only RewriteError is caught here, so any other exception
// fails the test.
TEST_P(RewriteErrorTest, Throws) {
    const RewriteErrorCase& c = GetParam();
    Settings settings;
    settings.searchvalue = {"opt:"};
    settings.replacestring = c.replacestring;
    std::string subtype;
    std::string compiler;
    try {
        Tarnwick::scanTextForm(joinLines(c.lines), subtype, compiler, settings);
        // Reached only when the scan returns normally.
        FAIL() << "expected Tarnwick::RewriteError";
    } catch (const Tarnwick::RewriteError& e) {
        const std::string message = e.what();
        for (const std::string& part : c.expectedInMessage) {
            EXPECT_NE(std::string::npos, message.find(part)) << message;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RewriteErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<RewriteErrorCase>& info) {
                             return std::string(info.param.name);
                         });

// Direct use of the Rewriter functions.

TEST(RewriterFunctions, RewriteErrorIsRuntimeError) {
    Settings settings;
    settings.replacestring = {{"x", "("}};
    // compileRules accepts the invalid pattern; the error comes only when applyReplacementRules
    // uses it. The check passes only if what it throws is a std::runtime_error.
    const Tarnwick::CompiledRules rules = Tarnwick::compileRules(settings);
    std::string argument = "abc";
    std::string out;
    EXPECT_THROW(Tarnwick::applyReplacementRules(argument, rules, out), std::runtime_error);
}

TEST(RewriterFunctions, IsRemovedIncludeExact) {
    // Matching is exact string equality. A trailing slash, a parent directory or the empty string
    // do not match, and an empty list removes nothing.
    Settings settings;
    settings.removeinclude = {"/usr/include", "/opt/x"};
    EXPECT_TRUE(Tarnwick::isRemovedInclude("/usr/include", settings));
    EXPECT_TRUE(Tarnwick::isRemovedInclude("/opt/x", settings));
    EXPECT_FALSE(Tarnwick::isRemovedInclude("/usr/include/", settings));
    EXPECT_FALSE(Tarnwick::isRemovedInclude("/usr", settings));
    EXPECT_FALSE(Tarnwick::isRemovedInclude("", settings));
    settings.removeinclude.clear();
    EXPECT_FALSE(Tarnwick::isRemovedInclude("/usr/include", settings));
}

TEST(RewriterFunctions, CheckExclusion) {
    using Tarnwick::ExclusionResult;
    Settings settings;
    // Each pattern must match a whole argument. "-Ex" and "x-E" are kept, while "-E" excludes and
    // "conftest.*" matches "conftest.c".
    settings.excludearguments = {"-E", "conftest.*"};
    const Tarnwick::CompiledRules rules = Tarnwick::compileRules(settings);
    EXPECT_EQ(ExclusionResult::Kept, Tarnwick::checkExclusion({}, rules));
    EXPECT_EQ(ExclusionResult::Kept, Tarnwick::checkExclusion({"gcc", "-Ex", "x-E"}, rules));
    EXPECT_EQ(ExclusionResult::Excluded, Tarnwick::checkExclusion({"gcc", "-E"}, rules));
    EXPECT_EQ(ExclusionResult::Excluded, Tarnwick::checkExclusion({"conftest.c"}, rules));

    // An invalid pattern is kept as an entry marked invalid, with its text. An empty argument list
    // is Kept without reaching it, while any argument gives Failed.
    settings.excludearguments = {"("};
    const Tarnwick::CompiledRules bad = Tarnwick::compileRules(settings);
    EXPECT_EQ(ExclusionResult::Kept, Tarnwick::checkExclusion({}, bad));
    EXPECT_EQ(ExclusionResult::Failed, Tarnwick::checkExclusion({"gcc"}, bad));
    ASSERT_EQ(1u, bad.exclusions.size());
    EXPECT_FALSE(bad.exclusions[0].valid);
    EXPECT_EQ("(", bad.exclusions[0].pattern);
}

TEST(RewriterFunctions, RewriteArgumentState) {
    Settings settings;
    settings.splitByCompiler = true;
    const Tarnwick::CompiledRules rules = Tarnwick::compileRules(settings);
    // Carries the pending -isystem, and whether an argument has been written yet, from one call to
    // the next.
    Tarnwick::PipelineState state;
    std::string out;
    std::string compiler;
    // A bare -isystem writes nothing and only sets pendingIsystem, so firstArgument stays true.
    Tarnwick::rewriteArgument("-isystem", rules, settings, state, out, compiler);
    EXPECT_TRUE(state.pendingIsystem);
    EXPECT_TRUE(state.firstArgument);
    EXPECT_EQ("", out);
    // The directory writes both lines. Because it is the first argument written, it becomes the
    // driver name, and the later gcc leaves it as inc.
    Tarnwick::rewriteArgument("inc", rules, settings, state, out, compiler);
    EXPECT_FALSE(state.pendingIsystem);
    EXPECT_FALSE(state.firstArgument);
    EXPECT_EQ("arg=-isystem\narg=inc\n", out);
    EXPECT_EQ("inc", compiler);
    Tarnwick::rewriteArgument("gcc", rules, settings, state, out, compiler);
    EXPECT_EQ("inc", compiler);
    EXPECT_EQ("arg=-isystem\narg=inc\narg=gcc\n", out);
}

// The arguments of one field are written all or not at all: one that would
// carry a line break into the record takes back what the others wrote, the
// compiler-driver name and the pending -isystem included.
TEST(RewriterFunctions, RewriteArgumentsWritesAllOrNothing) {
    Settings settings;
    settings.splitByCompiler = true;
    // The replacement gives "bad" a line break, so any field holding "bad" cannot be written.
    settings.replacestring = {{"b\\nd", "^bad$"}};
    const Tarnwick::CompiledRules rules = Tarnwick::compileRules(settings);
    Tarnwick::PipelineState state;
    std::string out = "before\n";
    std::string compiler;
    // All three arguments are taken back. out keeps its earlier text, compiler stays empty and
    // firstArgument is true again. The -isystem set by the second argument is no longer pending.
    EXPECT_FALSE(Tarnwick::rewriteArguments({"gcc", "-isystem", "bad"}, rules, settings, state, out,
                                            compiler));
    EXPECT_EQ("before\n", out);
    EXPECT_EQ("", compiler);
    EXPECT_TRUE(state.firstArgument);
    EXPECT_FALSE(state.pendingIsystem);

    // A field ending in a bare -isystem succeeds and leaves that -isystem pending for the next
    // call.
    EXPECT_TRUE(Tarnwick::rewriteArguments({"cc", "-isystem"}, rules, settings, state, out, compiler));
    EXPECT_EQ("before\narg=cc\n", out);
    EXPECT_EQ("cc", compiler);
    EXPECT_TRUE(state.pendingIsystem);

    // A failed directory leaves its -isystem pending.
    EXPECT_FALSE(Tarnwick::rewriteArgument("bad", rules, settings, state, out, compiler));
    EXPECT_EQ("before\narg=cc\n", out);
    EXPECT_TRUE(state.pendingIsystem);
}

}  // namespace
