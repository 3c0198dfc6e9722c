// Reading arguments exactly (tarnwick.exactarguments) against the shell-like
// reading, on text-form lines as protobuf's DebugString writes them; and the
// record body built from an argument vector, which must match the listener's.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/CommandBody.h"
#include "core/TextFormString.h"
#include "cmd/tarnwick/Scanner.h"
#include "core/Settings.h"

namespace {

using Tarnwick::Settings;

struct ExactCase {
    const char* name;
    std::string line;      // one text-form line, as DebugString writes it
    std::string exact;     // the body with exact arguments
    std::string shellLike; // the body without
};

void PrintTo(const ExactCase& c, std::ostream* out) { *out << c.name; }

Settings scanSettings(bool exact) {
    Settings settings;
    settings.searchvalue = {"tool:", "compiler_option:"};
    settings.trimprefix = {"/bin/bash -c", "bash -c"};
    settings.exactarguments = exact;
    return settings;
}

std::string scan(const std::string& line, bool exact) {
    std::string subtype;
    std::string compiler;
    return Tarnwick::scanTextForm("  " + line + "\n", subtype, compiler, scanSettings(exact));
}

// clang-format off
const std::vector<ExactCase> kCases = {
    {"StringDefine",
     "compiler_option: \"-DVERSION=\\\"1.2\\\"\"",
     "arg=-DVERSION=\"1.2\"\n",
     "arg=-DVERSION=1.2\n"},
    {"CharacterDefine",
     "compiler_option: \"-DCH=\\'c\\'\"",
     "arg=-DCH='c'\n",
     "arg=-DCH=c\n"},
    {"IncludeDirectoryWithBlank",
     "compiler_option: \"-Iinclude dir\"",
     "arg=-Iinclude dir\n",
     "arg=-Iinclude\narg=dir\n"},
    {"Utf8FileName",
     "compiler_option: \"src/\\303\\274n\\303\\257.cc\"",
     "arg=src/\xc3\xbcn\xc3\xaf.cc\n",
     "# parse failed!\n# compiler_option: \"src/\\303\\274n\\303\\257.cc\"\n"},
    {"Tab",
     "compiler_option: \"-DT=a\\tb\"",
     "arg=-DT=a\tb\n",
     "# parse failed!\n# compiler_option: \"-DT=a\\tb\"\n"},
    {"Backslash",
     "compiler_option: \"-DP=a\\\\b\"",
     "arg=-DP=a\\b\n",
     "# parse failed!\n# compiler_option: \"-DP=a\\\\b\"\n"},
    {"DoubleQuoteInsideSingleQuotes",
     "compiler_option: \"-DQ=\\'\\\"\\'\"",
     "arg=-DQ='\"'\n",
     "arg=-DQ=\n"},
    {"InvalidUtf8Bytes",
     "compiler_option: \"-DB=\\377\\376\"",
     "arg=-DB=\xff\xfe\n",
     "# parse failed!\n# compiler_option: \"-DB=\\377\\376\"\n"},
    {"OnlyBlanks",
     "compiler_option: \"   \"",
     "arg=   \n",
     ""},
    {"ParamsFile",
     "compiler_option: \"@bazel-out/k8-opt/bin/x.params\"",
     "arg=@bazel-out/k8-opt/bin/x.params\n",
     ""},
    {"EmptyString",
     "compiler_option: \"\"",
     "arg=\n",
     ""},
    {"LineFeed",
     "compiler_option: \"-DL=a\\nb\"",
     "# parse failed!\n# compiler_option: \"-DL=a\\nb\"\n",
     "# parse failed!\n# compiler_option: \"-DL=a\\nb\"\n"},
    {"CarriageReturn",
     "compiler_option: \"-DR=a\\rb\"",
     "# parse failed!\n# compiler_option: \"-DR=a\\rb\"\n",
     "# parse failed!\n# compiler_option: \"-DR=a\\rb\"\n"},
    {"HexAndOctalEscapes",
     "tool: \"\\x41\\101\\0\"",
     std::string("arg=AA\0\n", 8),
     "# parse failed!\n# tool: \"\\x41\\101\\0\"\n"},
    // A shell-wrapped command is still split into words.
    {"TrimPrefixedShellCommand",
     "compiler_option: \"bash -c \\'gcc -c \\\"a b.c\\\"\\'\"",
     "arg=gcc\narg=-c\narg=a b.c\n",
     "arg=gcc\narg=-c\narg=a b.c\n"},
    // Lines that are not one string literal keep the shell-like reading.
    {"TwoLiterals",
     "compiler_option: \"a\" \"b c\"",
     "arg=b\narg=c\n",
     "arg=b\narg=c\n"},
    {"NotAString",
     "compiler_option: 42",
     "arg=42\n",
     "arg=42\n"},
    {"UnterminatedLiteral",
     "compiler_option: \"a b",
     "arg=a\narg=b\n",
     "arg=a\narg=b\n"},
    {"TextAfterLiteral",
     "compiler_option: \"a\" x",
     "arg=x\n",
     "arg=x\n"},
};
// clang-format on

class ExactScanTest : public testing::TestWithParam<ExactCase> {};

TEST_P(ExactScanTest, ExactReading) { EXPECT_EQ(GetParam().exact, scan(GetParam().line, true)); }

TEST_P(ExactScanTest, ShellLikeReadingUnchanged) {
    EXPECT_EQ(GetParam().shellLike, scan(GetParam().line, false));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactScanTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ExactCase>& info) {
                             return std::string(info.param.name);
                         });

// A line break reaches a record only through an argument: the check sees each
// argument after the replacement rules, and every value the rules show in an
// "Origonal argument" comment, in both readings.
struct BreakCase {
    const char* name;
    std::vector<std::string> lines;  // text-form lines, without their indentation
    std::vector<std::pair<std::string, std::string>> replacestring;  // (replacement, pattern)
    std::string exact;
    std::string shellLike;
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const std::vector<BreakCase> kBreakCases = {
    {"RuleAddsLineFeed",
     {"tool: \"gcc\"", "compiler_option: \"-Wall\"", "compiler_option: \"-c\""},
     {{"-Wall\\nevil=1", "^-Wall$"}},
     "arg=gcc\n# parse failed!\n# compiler_option: \"-Wall\"\narg=-c\n",
     "arg=gcc\n# parse failed!\n# compiler_option: \"-Wall\"\narg=-c\n"},
    {"RuleAddsCarriageReturn",
     {"compiler_option: \"-Wall\""},
     {{"-Wall\\r", "^-Wall$"}},
     "# parse failed!\n# compiler_option: \"-Wall\"\n",
     "# parse failed!\n# compiler_option: \"-Wall\"\n"},
    // The comment of the second rule would show the first rule's line feed.
    {"LineFeedOnlyBetweenTwoRules",
     {"compiler_option: \"-Wall\""},
     {{"-Wall\\nx", "^-Wall$"}, {"-Wextra", "^-Wall\\nx$"}},
     "# parse failed!\n# compiler_option: \"-Wall\"\n",
     "# parse failed!\n# compiler_option: \"-Wall\"\n"},
    // The comment of the rule would show the line feed it removes.
    {"RuleRemovesALineFeedOfTheAction",
     {"compiler_option: \"-DL=a\\nb\""},
     {{"_", "\\n"}},
     "# parse failed!\n# compiler_option: \"-DL=a\\nb\"\n",
     "# parse failed!\n# compiler_option: \"-DL=a\\nb\"\n"},
    // A shell-like line is read as a whole: none of its arguments is written.
    {"OneArgumentOfAWordSplitLine",
     {"compiler_option: \"gcc -Wall -c\""},
     {{"-Wall\\nevil=1", "^-Wall$"}},
     "arg=gcc -Wall -c\n",
     "# parse failed!\n# compiler_option: \"gcc -Wall -c\"\n"},
    // A failed directory leaves its -isystem waiting for the next argument.
    {"IsystemDirectory",
     {"compiler_option: \"-isystem\"", "compiler_option: \"/usr/include\"",
      "compiler_option: \"/opt/include\""},
     {{"/usr\\ninclude", "^/usr/include$"}},
     "# parse failed!\n# compiler_option: \"/usr/include\"\narg=-isystem\narg=/opt/include\n",
     "# parse failed!\n# compiler_option: \"/usr/include\"\narg=-isystem\narg=/opt/include\n"},
    {"NoBreakAfterTheRules",
     {"compiler_option: \"-Wall\""},
     {{"-Wall -Wextra", "^-Wall$"}},
     "# Origonal argument: -Wall\narg=-Wall -Wextra\n",
     "# Origonal argument: -Wall\narg=-Wall -Wextra\n"},
};
// clang-format on

class LineBreakTest : public testing::TestWithParam<BreakCase> {
  protected:
    std::string scan(bool exact, std::string& compiler) {
        Settings settings = scanSettings(exact);
        settings.replacestring = GetParam().replacestring;
        settings.splitByCompiler = true;
        std::string text;
        for (const std::string& line : GetParam().lines) text += "  " + line + "\n";
        std::string subtype;
        return Tarnwick::scanTextForm(text, subtype, compiler, settings);
    }
};

TEST_P(LineBreakTest, ExactReading) {
    std::string compiler;
    EXPECT_EQ(GetParam().exact, scan(true, compiler));
}

TEST_P(LineBreakTest, ShellLikeReading) {
    std::string compiler;
    EXPECT_EQ(GetParam().shellLike, scan(false, compiler));
}

INSTANTIATE_TEST_SUITE_P(Cases, LineBreakTest, testing::ValuesIn(kBreakCases),
                         [](const testing::TestParamInfo<BreakCase>& info) {
                             return std::string(info.param.name);
                         });

// A failed argument captures no compiler name: the next argument that is
// written does.
TEST(LineBreak, FailedFirstArgumentNamesNoCompiler) {
    for (const bool exact : {true, false}) {
        Settings settings = scanSettings(exact);
        settings.replacestring = {{"g\\ncc", "^gcc$"}};
        settings.splitByCompiler = true;
        std::string subtype;
        std::string compiler;
        EXPECT_EQ("# parse failed!\n# tool: \"gcc\"\narg=-c\n",
                  Tarnwick::scanTextForm("  tool: \"gcc\"\n  compiler_option: \"-c\"\n", subtype,
                                         compiler, settings))
            << exact;
        EXPECT_EQ("-c", compiler) << exact;
    }
}

// readStringField on its own: what counts as one string literal.
struct FieldCase {
    const char* line;
    bool isField;
    std::string value;
};

TEST(ReadStringField, TakesOnlyAWholeLiteral) {
    // clang-format off
    const std::vector<FieldCase> cases = {
        {"tool: \"gcc\"", true, "gcc"},
        {"tool: \"\"", true, ""},
        {"tool: \"a\\\"b\"", true, "a\"b"},
        {"tool: \"\\?\\a\\v\"", true, "?\a\v"},
        {"tool: \"a\\qb\"", false, ""},         // not an escape the text form writes
        {"tool: \"a\\\"", false, ""},           // the quote is escaped: unterminated
        {"tool: \"a\\", false, ""},
        {"tool:\"a\"", false, ""},             // no blank after the colon
        {": \"a\"", false, ""},                 // no key
        {"my tool: \"a\"", false, ""},          // a blank in the key
        {"tool: 'a'", false, ""},
        {"tool: \"a\"\"b\"", false, ""},
        {"tool: \"\\xZ\"", false, ""},
    };
    // clang-format on
    for (const FieldCase& c : cases) {
        std::string value = "unchanged";
        EXPECT_EQ(c.isField, Tarnwick::readStringField(c.line, value)) << c.line;
        if (c.isField) {
            EXPECT_EQ(c.value, value) << c.line;
        }
    }
}

// The body built from an argument vector equals the listener's body for the
// text form that carries the same vector, rules included.
TEST(CommandBody, MatchesTheListenerOnTheSameCommand) {
    const std::vector<std::string> argv = {
        "/usr/bin/gcc", "-DVERSION=\"1.2\"", "-Iinclude dir", "src/\xc3\xbcn\xc3\xaf.cc",
        "a\tb",         "-DL=a\nb",          "@x.params",     "-isystem",
        "/usr/include", "-isystem/opt/inc",  "-c",            "a b.cc",
        "\xff",         "",
    };
    std::string text = "[blaze.CppCompileInfo.cpp_compile_info] {\n";
    for (std::size_t i = 0; i < argv.size(); ++i) {
        text += "  " + Tarnwick::stringFieldLine(i == 0 ? "tool" : "compiler_option", argv[i]) + "\n";
    }
    text += "}\n";

    Settings settings = scanSettings(true);
    settings.trimprefix.clear();
    settings.splitByCompiler = true;
    settings.removeinclude = {"/usr/include"};
    settings.replacestring = {{"/sysroot/opt", "^/opt"}, {"-DVERSION=1", "-DVERSION=\"1\\.2\""}};

    std::string subtype;
    std::string scannedCompiler;
    const std::string scanned = Tarnwick::scanTextForm(text, subtype, scannedCompiler, settings);
    std::string builtCompiler;
    EXPECT_EQ(scanned, Tarnwick::commandBody(argv, settings, builtCompiler));
    EXPECT_EQ("/usr/bin/gcc", builtCompiler);
    EXPECT_EQ(scannedCompiler, builtCompiler);
    EXPECT_NE(std::string::npos, scanned.find("# Origonal argument: -DVERSION=\"1.2\"\narg=-DVERSION=1\n"));
    EXPECT_NE(std::string::npos, scanned.find("# parse failed!\n# compiler_option: \"-DL=a\\nb\"\n"));
}

// The action-graph route builds its body with commandBody: the same check
// after the rules.
TEST(CommandBody, LineBreakAfterTheRulesFailsTheArgument) {
    Settings settings = scanSettings(true);
    settings.replacestring = {{"-Wall\\nevil=1", "^-Wall$"}};
    std::string compiler;
    EXPECT_EQ("arg=gcc\n# parse failed!\n# compiler_option: \"-Wall\"\narg=-c\n",
              Tarnwick::commandBody({"gcc", "-Wall", "-c"}, settings, compiler));
}

// The exclusion check sees the arguments as read, before any rule and before
// the line-break check.
TEST(CommandBody, ExclusionComesBeforeTheLineBreakCheck) {
    Settings settings = scanSettings(true);
    settings.excludearguments = {"-DL=.*"};
    std::string compiler;
    EXPECT_EQ("", Tarnwick::commandBody({"gcc", "-DL=a\nb", "-c"}, settings, compiler));
}

TEST(CommandBody, ExclusionDropsTheWholeCommand) {
    Settings settings = scanSettings(true);
    settings.excludearguments = {".*\\.S"};
    std::string compiler;
    EXPECT_EQ("", Tarnwick::commandBody({"gcc", "-c", "a.S"}, settings, compiler));
    EXPECT_EQ("", Tarnwick::commandBody({}, settings, compiler));
}

TEST(CommandBody, InvalidExclusionFailsEachArgument) {
    Settings settings = scanSettings(true);
    settings.excludearguments = {"("};
    std::string compiler;
    EXPECT_EQ("# parse failed!\n# tool: \"gcc\"\n# parse failed!\n# compiler_option: \"-c\"\n",
              Tarnwick::commandBody({"gcc", "-c"}, settings, compiler));
}

}  // namespace
