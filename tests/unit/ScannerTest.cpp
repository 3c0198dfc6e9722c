// scanTextForm. Text forms are written as protobuf's DebugString
// renders them for our schema (resources/integration/bazel/extra_actions_base.proto).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/tarnwick/Scanner.h"
#include "core/Settings.h"

namespace {

using Tarnwick::Settings;

// One scanTextForm case: the text is scanned with searchvalue and trimprefix copied into otherwise
// default Settings, and both the returned body and the captured subtype are compared.
struct ScanCase {
    const char* name;
    std::string text;
    // Prefixes tested against each trimmed line, case-sensitively; output follows the text's
    // order, not the list's. An empty list selects no line, and an empty entry selects every line,
    // though a line with no blank in it, such as key or }, still adds no words.
    std::vector<std::string> searchvalue;
    // Prefixes stripped from a value before it is split, as WrappedCommand shows: bash -c is not a
    // prefix of /bin/bash -c 'gcc -c foo.c', so only /bin/bash -c is stripped and the quoted rest
    // gives three words.
    std::vector<std::string> trimprefix;
    // One arg= line per word; a line that cannot be parsed gives # parse failed! followed by # and
    // the trimmed line, and scanning goes on with the next line.
    std::string expected;
    // The cases expect the first bracket line minus its last two characters: [x] { gives [x] and '
    // [x] {  ' gives '  [x] {'. A lone [ stays whole, and [x gives an empty result, so the next
    // bracket line is taken instead.
    std::string expectedSubtype;
};

// Test names come from the case; keep ctest from listing the raw bytes.
void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

// Header line of an extension block; the expected subtype is this line without its trailing blank
// and brace.
const char kExtensionHeader[] = "[blaze.CppCompileInfo.cpp_compile_info] {";
const char kSubtype[] = "[blaze.CppCompileInfo.cpp_compile_info]";

// clang-format off
const std::vector<ScanCase> kCases = {
    // One line carrying a six-word command.
    {"SixWordCommand",
     "owner: \"//a:b\"\n"
     "type: \"gcc -Iinc -o foo.o -c foo.c\"\n"
     "mnemonic: \"X\"\n",
     {"type: "}, {},
     "arg=gcc\narg=-Iinc\narg=-o\narg=foo.o\narg=-c\narg=foo.c\n", ""},

    // Subtype capture.
    {"SubtypeFromFirstBracketLine",
     std::string("owner: \"//a:b\"\n") + kExtensionHeader + "\n  tool: \"gcc\"\n}\n",
     {"tool:"}, {}, "arg=gcc\n", kSubtype},
    {"SubtypeLineNeverScanned",
     "[x] {\n[y] z\n",
     {"["}, {}, "arg=z\n", "[x]"},
    {"BracketInsideAValueIsNoSubtype",
     "opt: \"[x] y\"\nopt: \"[z]\"\n",
     {"opt:"}, {}, "arg=[x]\narg=y\narg=[z]\n", ""},
    {"SubtypeOnlyFirstBracketLine",
     std::string(kExtensionHeader) + "\n  tool: \"gcc\"\n}\n[blaze.Other.other] {\n  tool: \"cc\"\n}\n",
     {"tool:", "[blaze"}, {}, "arg=gcc\narg={\narg=cc\n", kSubtype},
    {"SubtypeBeforeTrimming",
     "  [x] {  \n",
     {}, {}, "", "  [x] {"},
    {"SubtypeLoneBracket",
     "[\nopt: \"a\"\n",
     {"opt:"}, {}, "arg=a\n", "["},
    {"SubtypeTwoCharacterLineGivesEmptyAndNextBracketLineCaptures",
     "[x\n[z] {\nopt: \"[w]\"\n",
     {"opt:"}, {}, "arg=[w]\n", "[z]"},
    {"SubtypeWithEmptySearchList",
     std::string(kExtensionHeader) + "\n  tool: \"gcc\"\n}\n",
     {}, {}, "", kSubtype},

    // Filter.
    {"EmptySearchListEmitsNothing",
     "tool: \"gcc\"\ncompiler_option: \"-c\"\n",
     {}, {}, "", ""},
    {"FilterSeesTrimmedLine",
     "   tool: \"gcc\"\n\ttool: \"-c\"\r\n\f tool: \"x.c\" \v\n",
     {"tool:"}, {}, "arg=gcc\narg=-c\narg=x.c\n", ""},
    {"FilterIsPrefixAndCaseSensitive",
     "tool: \"a\"\nTool: \"b\"\nmytool: \"c\"\ntool2: \"d\"\n",
     {"tool"}, {}, "arg=a\narg=d\n", ""},
    {"SearchEntryLongerThanLine",
     "tool\ntool: \"a\"\n",
     {"tool: \"a\" and more"}, {}, "", ""},
    {"SearchEntriesInOrderAnyMatches",
     "b: \"1\"\na: \"2\"\nc: \"3\"\n",
     {"a:", "b:"}, {}, "arg=1\narg=2\n", ""},
    {"EmptySearchEntryMatchesEveryLine",
     "owner: \"//a:b\"\n\nkey\n}\nmnemonic: \"CppCompile\"\n",
     {""}, {}, "arg=//a:b\narg=CppCompile\n", ""},

    // Line failures.
    {"FailingLineFollowedByGoodOnes",
     "opt: \"gcc\"\n  opt: \"bad\\tvalue\"  \nopt: \"-c\"\nopt: \"foo.c\"\n",
     {"opt:"}, {},
     "arg=gcc\n# parse failed!\n# opt: \"bad\\tvalue\"\narg=-c\narg=foo.c\n", ""},
    {"TrailingBackslashFails",
     "opt: \"a\\\nopt: \"b\"\n",
     {"opt:"}, {}, "# parse failed!\n# opt: \"a\\\narg=b\n", ""},

    // Line splitting.
    {"TextWithoutLineFeed",
     "opt: \"gcc -c foo.c\"",
     {"opt:"}, {}, "arg=gcc\narg=-c\narg=foo.c\n", ""},
    {"LastLineWithoutLineFeed",
     "opt: \"gcc\"\nopt: \"-c\"",
     {"opt:"}, {}, "arg=gcc\narg=-c\n", ""},
    {"EmptyText", "", {""}, {}, "", ""},
    {"OnlyLineFeeds", "\n\n", {""}, {}, "", ""},

    // Shell wrapper through the trim prefixes.
    {"WrappedCommand",
     "argument: \"/bin/bash -c \\'gcc -c foo.c\\'\"\n",
     {"argument:"}, {"bash -c", "/bin/bash -c"}, "arg=gcc\narg=-c\narg=foo.c\n", ""},
};
// clang-format on

class ScanTest : public ::testing::TestWithParam<ScanCase> {};

// Each case starts from a default Settings, so splitByCompiler is not set and the compiler output
// must stay empty whatever the text holds.
TEST_P(ScanTest, Scans) {
    const ScanCase& c = GetParam();
    Settings settings;
    settings.searchvalue = c.searchvalue;
    settings.trimprefix = c.trimprefix;
    std::string subtype;
    std::string compiler;
    EXPECT_EQ(c.expected, Tarnwick::scanTextForm(c.text, subtype, compiler, settings));
    EXPECT_EQ(c.expectedSubtype, subtype);
    EXPECT_EQ("", compiler);
}

// The case name becomes the test name, so each name must be unique and made only of letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, ScanTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScanCase>& info) {
                             return std::string(info.param.name);
                         });

// The subtype is the extension line, the first whose trimmed text starts
// with "[": brackets inside a value, such as the owner's, do not count.
TEST(ScanSubtype, BracketsInTheOwnerAreNoSubtype) {
    // The owner value contains [x86], but its line starts with owner:, so the subtype comes from
    // the later extension header.
    const std::string text = std::string("owner: \"//app:gen[x86]\"\nmnemonic: \"CppCompile\"\n") +
                             kExtensionHeader + "\n  tool: \"gcc\"\n  compiler_option: \"-c\"\n}\n";
    // Both values of exactarguments must give the same body and subtype for this input.
    for (const bool exact : {false, true}) {
        Settings settings;
        settings.searchvalue = {"tool:", "compiler_option:"};
        settings.exactarguments = exact;
        std::string subtype;
        std::string compiler;
        EXPECT_EQ("arg=gcc\narg=-c\n", Tarnwick::scanTextForm(text, subtype, compiler, settings))
            << exact;
        EXPECT_EQ(kSubtype, subtype) << exact;
    }
}

// A CppCompile action as DebugString renders it for our schema.
const char kCppCompileText[] =
    "owner: \"//src:hello\"\n"
    "id: \"8b1a9953c4611296a827abf8c47804d7\"\n"
    "mnemonic: \"CppCompile\"\n"
    "[blaze.CppCompileInfo.cpp_compile_info] {\n"
    "  tool: \"/usr/bin/gcc\"\n"
    "  compiler_option: \"-U_FORTIFY_SOURCE\"\n"
    "  compiler_option: \"-fstack-protector\"\n"
    "  compiler_option: \"-Wall\"\n"
    "  compiler_option: \"-Wno-builtin-macro-redefined\"\n"
    "  compiler_option: \"-D__DATE__=\\\"redacted\\\"\"\n"
    "  compiler_option: \"-iquote\"\n"
    "  compiler_option: \".\"\n"
    "  compiler_option: \"-isystem\"\n"
    "  compiler_option: \"external/zlib/include\"\n"
    "  compiler_option: \"-std=c++17\"\n"
    "  compiler_option: \"-c\"\n"
    "  compiler_option: \"src/hello.cc\"\n"
    "  compiler_option: \"-o\"\n"
    "  compiler_option: \"bazel-out/k8-fastbuild/bin/src/_objs/hello/hello.pic.o\"\n"
    "  source_file: \"src/hello.cc\"\n"
    "  output_file: \"bazel-out/k8-fastbuild/bin/src/_objs/hello/hello.pic.o\"\n"
    "}\n";

// Only tool and compiler_option lines are selected, so source_file and output_file add nothing.
// The escaped quotes around redacted are removed when the value is split into words, leaving
// -D__DATE__=redacted.
const char kCppCompileBody[] =
    "arg=/usr/bin/gcc\n"
    "arg=-U_FORTIFY_SOURCE\n"
    "arg=-fstack-protector\n"
    "arg=-Wall\n"
    "arg=-Wno-builtin-macro-redefined\n"
    "arg=-D__DATE__=redacted\n"
    "arg=-iquote\n"
    "arg=.\n"
    "arg=-isystem\n"
    "arg=external/zlib/include\n"
    "arg=-std=c++17\n"
    "arg=-c\n"
    "arg=src/hello.cc\n"
    "arg=-o\n"
    "arg=bazel-out/k8-fastbuild/bin/src/_objs/hello/hello.pic.o\n";

TEST(ScanCppCompile, YieldsCompilerAndOptionsInOrder) {
    Settings settings;
    settings.searchvalue = {"tool:", "compiler_option:"};
    // With splitByCompiler set, the tool line's value is also reported through the compiler
    // argument, as checked below.
    settings.splitByCompiler = true;
    std::string subtype;
    std::string compiler;
    EXPECT_EQ(kCppCompileBody,
              Tarnwick::scanTextForm(kCppCompileText, subtype, compiler, settings));
    EXPECT_EQ("[blaze.CppCompileInfo.cpp_compile_info]", subtype);
    EXPECT_EQ("/usr/bin/gcc", compiler);
}

TEST(ScanCppCompile, ExcludedOptionDropsRecord) {
    Settings settings;
    settings.searchvalue = {"tool:", "compiler_option:"};
    // Exclusions are patterns, here with escaped plus signs. One matching option drops the whole
    // record, so the body is empty while the subtype is still captured.
    settings.excludearguments = {"-std=c\\+\\+17"};
    settings.splitByCompiler = true;
    std::string subtype;
    std::string compiler;
    EXPECT_EQ("", Tarnwick::scanTextForm(kCppCompileText, subtype, compiler, settings));
    EXPECT_EQ("[blaze.CppCompileInfo.cpp_compile_info]", subtype);
}

// The failing line is reported with its two # lines, and the option after it is still emitted: the
// scan does not stop there.
TEST(ScanCppCompile, UnicodeOptionFailsItsLineOnly) {
    // A UTF-8 byte is rendered as an octal escape, which pass 1 rejects.
    const std::string text =
        "[blaze.CppCompileInfo.cpp_compile_info] {\n"
        "  tool: \"/usr/bin/gcc\"\n"
        "  compiler_option: \"-DNAME=caf\\303\\251\"\n"
        "  compiler_option: \"-c\"\n"
        "}\n";
    Settings settings;
    settings.searchvalue = {"tool:", "compiler_option:"};
    std::string subtype;
    std::string compiler;
    EXPECT_EQ(
        "arg=/usr/bin/gcc\n"
        "# parse failed!\n"
        "# compiler_option: \"-DNAME=caf\\303\\251\"\n"
        "arg=-c\n",
        Tarnwick::scanTextForm(text, subtype, compiler, settings));
}

// Many options: every one is emitted, in order, with the rules compiled once.
TEST(ScanLarge, TenThousandOptions) {
    // Every option ends in =1, so the replacement rule below rewrites each one. The expected body
    // is the tool line plus two lines per option, 20001 lines in all.
    const int count = 10000;
    std::string text = "[blaze.CppCompileInfo.cpp_compile_info] {\n  tool: \"/usr/bin/gcc\"\n";
    std::string expected = "arg=/usr/bin/gcc\n";
    for (int i = 0; i < count; ++i) {
        text += "  compiler_option: \"-DOPTION_" + std::to_string(i) + "=1\"\n";
        expected += "# Origonal argument: -DOPTION_" + std::to_string(i) + "=1\n";
        expected += "arg=-DOPTION_" + std::to_string(i) + "=2\n";
    }
    text += "}\n";
    Settings settings;
    settings.searchvalue = {"tool:", "compiler_option:"};
    // Neither pattern matches any generated option, so no record is dropped.
    settings.excludearguments = {"conftest\\..*", "-E"};
    // Pairs are (replacement, pattern): =1$ matches only a trailing =1, and each rewritten
    // argument is preceded by a comment line naming its old value. /usr/bin/gcc is left alone and
    // gets no such line.
    settings.replacestring = {{"=2", "=1$"}};
    std::string subtype;
    std::string compiler;
    EXPECT_EQ(expected, Tarnwick::scanTextForm(text, subtype, compiler, settings));
}

}  // namespace
