// Tarnwick::Graph fragments: the aspect's record fragments, made from an
// argument list, written, read back and assembled into records.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/graph/BdfFragment.h"
#include "core/graph/GraphBdfWriter.h"
#include "core/RecordLayout.h"
#include "core/Rewriter.h"

namespace {

using Tarnwick::Graph::Fragment;
using Tarnwick::Graph::FragmentError;

// Shared by the fragment tests: exact arguments, a working directory with a blank in it, and the
// search values "tool:" and "compiler_option:".
Tarnwick::Settings exactSettings() {
    Tarnwick::Settings settings;
    settings.workingDirectory = "/exec root/_main";
    settings.projectName = "example";
    settings.searchvalue = {"tool:", "compiler_option:"};
    settings.exactarguments = true;
    return settings;
}

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> argv;
    bool tool;
};
void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.name; }

// Each argument list is made into a fragment; `tool` is true only for the output below an
// exec-configuration path, and "Excluded" is caught by the pattern the test adds.
const ArgumentsCase kArgumentsCases[] = {
    {"Plain", {"/usr/bin/gcc", "-c", "a.cc", "-o", "bazel-out/k8-fastbuild/bin/a.o"}, false},
    {"Blanks", {"gcc", "-DGREETING=\"hello world\"", "-c", "a b.cc"}, false},
    {"LineBreakInArgument", {"gcc", "-DX=\"a\nb\"", "-c", "a.cc"}, false},
    {"ToolConfiguration", {"gcc", "-c", "t.cc", "-o", "bazel-out/k8-opt-exec-ST-0123abcd/bin/t.o"},
     true},
    {"Excluded", {"gcc", "-c", "skip.cc"}, false},
};

class FragmentRecordTest : public ::testing::TestWithParam<ArgumentsCase> {};

// Assembled, a fragment is the record that the action-graph route writes for
// the same arguments, after a round trip through its text.
TEST_P(FragmentRecordTest, EqualsTheGraphRoutesRecord) {
    Tarnwick::Settings settings = exactSettings();
    // The pattern matches the "skip.cc" argument of the Excluded case.
    settings.excludearguments = {"skip\\.cc"};
    const Tarnwick::CompiledRules rules = Tarnwick::compileRules(settings);
    const Fragment made = Tarnwick::Graph::makeFragment("@@repo~//pkg:t", GetParam().argv, rules,
                                                        settings);
    // The fragment goes through its text and back, so fragmentText and parseFragment must agree on
    // every field; "f" is the name that errors would show.
    const Fragment read = Tarnwick::Graph::parseFragment(Tarnwick::Graph::fragmentText(made), "f");
    EXPECT_EQ(read.owner, "@@repo~//pkg:t");
    EXPECT_EQ(read.toolConfiguration, GetParam().tool);
    EXPECT_EQ(read.compilerName, made.compilerName);

    Tarnwick::Graph::CompileAction action;
    action.owner = "@@repo~//pkg:t";
    action.arguments = GetParam().argv;
    std::string compilerName;
    // compileRecord also fills `compilerName` through its last argument; its record is what
    // assembly of the read fragment must give.
    const std::string expected = Tarnwick::Graph::compileRecord(action, rules, settings,
                                                                compilerName);
    EXPECT_EQ(Tarnwick::Graph::fragmentRecord(read, settings), expected);

    // The compiler is kept for --splitByCompiler at assembly, with or
    // without it here.
    settings.splitByCompiler = true;
    Tarnwick::Graph::compileRecord(action, rules, settings, compilerName);
    // For the excluded case the expected record is empty and the compiler name is compared with
    // itself, so only records that are written have their compiler checked.
    EXPECT_EQ(read.compilerName, expected.empty() ? read.compilerName : compilerName);
}

INSTANTIATE_TEST_SUITE_P(Cases, FragmentRecordTest, ::testing::ValuesIn(kArgumentsCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadFragmentCase {
    const char* name;
    std::string text;
};
void PrintTo(const BadFragmentCase& c, std::ostream* out) { *out << c.name; }

// Each text lacks something parseFragment needs: a header, version 1, an owner, a tool line
// holding 0 or 1, or a final line feed.
const BadFragmentCase kBadFragments[] = {
    {"Empty", ""},
    {"NotAFragment", "------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------\n"},
    {"OtherVersion", "tarnwick fragment 2\nowner=//a\ncompiler=\ntool=0\n"},
    {"NoOwner", "tarnwick fragment 1\ncompiler=\ntool=0\n"},
    {"NoToolLine", "tarnwick fragment 1\nowner=//a\ncompiler=gcc\n"},
    {"BadTool", "tarnwick fragment 1\nowner=//a\ncompiler=gcc\ntool=yes\n"},
    {"CutShort", "tarnwick fragment 1\nowner=//a\ncompiler=gcc\ntool=0\narg=gc"},
};

class BadFragmentTest : public ::testing::TestWithParam<BadFragmentCase> {};

TEST_P(BadFragmentTest, IsRefusedWithItsName) {
    try {
        // The name passed in must come back in the error message, so a user can tell which file
        // was refused.
        Tarnwick::Graph::parseFragment(GetParam().text, "'x.bdf'");
        FAIL() << "read as a fragment";
    } catch (const FragmentError& error) {
        EXPECT_NE(std::string(error.what()).find("'x.bdf'"), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFragmentTest, ::testing::ValuesIn(kBadFragments),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FragmentRecord, NeedsAHeaderWithoutLineBreaks) {
    Tarnwick::Settings settings = exactSettings();
    // A line break in the working directory cannot be written in a header line, so fragmentRecord
    // refuses it.
    settings.workingDirectory = "/a\nb";
    Fragment fragment;
    fragment.owner = "//a";
    fragment.body = "arg=gcc\n";
    EXPECT_THROW(Tarnwick::Graph::fragmentRecord(fragment, settings), Tarnwick::HeaderValueError);
}

struct ArgumentListCase {
    const char* name;
    std::string json;
    // An empty list is the table's mark for a refused input, so "[]" is expected to be refused as
    // well.
    std::vector<std::string> arguments;  // empty: refused
};
void PrintTo(const ArgumentListCase& c, std::ostream* out) { *out << c.name; }

const ArgumentListCase kArgumentLists[] = {
    {"Strings", R"(["gcc","-c","a b.cc"])", {"gcc", "-c", "a b.cc"}},
    {"Escapes", R"(["gcc","-DX=\"a\nb\"","\u00e9"])", {"gcc", "-DX=\"a\nb\"", "\xc3\xa9"}},
    {"EmptyList", "[]", {}},
    {"NotAList", R"({"argv":["gcc"]})", {}},
    {"NotAString", R"(["gcc",1])", {}},
    {"NotJson", "gcc -c a.cc", {}},
    {"CutShort", R"(["gcc","-c")", {}},
};

class ArgumentListTest : public ::testing::TestWithParam<ArgumentListCase> {};

TEST_P(ArgumentListTest, Reads) {
    // An empty expected list means readArgumentList must throw; otherwise it must return exactly
    // the listed strings.
    if (GetParam().arguments.empty()) {
        EXPECT_THROW(Tarnwick::Graph::readArgumentList(GetParam().json), FragmentError);
    } else {
        EXPECT_EQ(Tarnwick::Graph::readArgumentList(GetParam().json), GetParam().arguments);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgumentListTest, ::testing::ValuesIn(kArgumentLists),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
