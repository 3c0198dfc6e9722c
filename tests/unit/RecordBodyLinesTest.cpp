// The record layout's body-line writers: what they write is what parseBdf
// reads back, byte for byte, as the record's arguments and failed lines.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/RecordLayout.h"

namespace {

// write appends lines through the layout's writers, body is the exact text expected, and args and
// parseFailures are what parseBdf must read back from that body.
struct BodyCase {
    const char* name;
    std::function<void(std::string&)> write;
    std::string body;  // as written
    std::vector<std::string> args;
    std::vector<std::string> parseFailures;
};
void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

// Lines beginning "# " are comments to parseBdf, so dropped arguments, the removeinclude note and
// original-argument lines add no arguments; after "# parse failed!", the next comment line is kept
// as a parse failure without its "# ".
const BodyCase kCases[] = {
    {"Argument",
     [](std::string& out) { Tarnwick::appendArgLine(out, "-DX=a b"); },
     "arg=-DX=a b\n",
     {"-DX=a b"},
     {}},
    {"EmptyArgument",
     [](std::string& out) { Tarnwick::appendArgLine(out, ""); },
     "arg=\n",
     {""},
     {}},
    {"DroppedArgument",
     [](std::string& out) { Tarnwick::appendArgLine(out, "/usr/x", true); },
     "# arg=/usr/x\n",
     {},
     {}},
    {"Isystem",
     [](std::string& out) {
         // appendIsystemLines writes only the "-isystem" argument, so the path follows as its own
         // arg line.
         Tarnwick::appendIsystemLines(out, false);
         Tarnwick::appendArgLine(out, "/sys");
     },
     "arg=-isystem\narg=/sys\n",
     {"-isystem", "/sys"},
     {}},
    {"RemovedIsystem",
     [](std::string& out) {
         // With true it writes the note and a commented "-isystem", and the path must also be
         // passed true so that it is commented out too.
         Tarnwick::appendIsystemLines(out, true);
         Tarnwick::appendArgLine(out, "/sys", true);
     },
     "# -isystem path found in removeinclude list\n# arg=-isystem\n# arg=/sys\n",
     {},
     {}},
    {"OriginalArgument",
     [](std::string& out) {
         Tarnwick::appendOriginalArgumentLine(out, "-I/old");
         Tarnwick::appendArgLine(out, "-I/new");
     },
     "# Origonal argument: -I/old\narg=-I/new\n",
     {"-I/new"},
     {}},
    {"ParseFailure",
     [](std::string& out) { Tarnwick::appendParseFailure(out, "compiler_option: \"a\\nb\""); },
     "# parse failed!\n# compiler_option: \"a\\nb\"\n",
     {},
     {"compiler_option: \"a\\nb\""}},
};

class RecordBodyLinesTest : public testing::TestWithParam<BodyCase> {};

TEST_P(RecordBodyLinesTest, ReadBackAsWritten) {
    std::string body;
    GetParam().write(body);
    EXPECT_EQ(GetParam().body, body);

    // A complete header in the order parseBdf accepts, then the body, so the body is read as a
    // record's contents.
    const std::string bytes = std::string(Tarnwick::kRecordTagLine) +
                              "\n# owner: //a:b\n# mnemonic: CppCompile\n"
                              "working_dir=/ws\nproject_name=demo\n" +
                              body;
    const Tarnwick::ParsedBdf parsed = Tarnwick::parseBdf(bytes);
    ASSERT_EQ(1u, parsed.records.size());
    EXPECT_TRUE(parsed.damaged.empty());
    EXPECT_EQ(GetParam().args, parsed.records[0].args);
    EXPECT_EQ(GetParam().parseFailures, parsed.records[0].parseFailures);
    // The record's length covers every byte, so no body line was split off as damage.
    EXPECT_EQ(bytes.size(), parsed.records[0].length);
}

INSTANTIATE_TEST_SUITE_P(Lines, RecordBodyLinesTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
