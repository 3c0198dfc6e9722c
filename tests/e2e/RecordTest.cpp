// The BDF record as the installed tool writes it: header lines, body, and the
// checks of the owner and mnemonic fields.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Harness.h"

using namespace TestSupport;

namespace {

class RecordTest : public ::testing::Test {
  protected:
    RunResult tarnwick(const std::vector<std::string>& extraArgs) {
        std::vector<std::string> args{"--targetInputFile", action};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        RunOptions options;
        options.workingDirectory = work.path();
        return run(tree.binary(), args, options);
    }
    std::vector<std::string> workFiles() { return listDirectory(work.path()); }

    InstallTree tree;
    TempDir work{"tarnwick-work"};
    const std::string action = work / "action.pb";
    const std::vector<std::string> kNamed{"--projectName", "ws", "--workingDirectory", "/work/ws"};
};

TEST_F(RecordTest, RecordWithSubtype) {
    writeActionFile(action, cppCompileText("//app:main", "gcc", {"-c", "main.cc"}));
    const RunResult result = tarnwick(kNamed);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(readFile(work / "ws.bdf"),
              "------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------\n"
              "# owner: //app:main\n"
              "# mnemonic: CppCompile\n"
              "# subtype: [blaze.CppCompileInfo.cpp_compile_info]\n"
              "working_dir=/work/ws\n"
              "project_name=ws\n"
              "arg=gcc\n"
              "arg=-c\n"
              "arg=main.cc\n");
}

TEST_F(RecordTest, RecordWithoutSubtype) {
    // No extension in the action, so no line holds "[": the command comes
    // from a top-level field.
    tree.writeSettings("tarnwick.searchvalue id:\n");
    writeActionFile(action,
                    "owner: \"//app:main\"\nid: \"gcc -c main.cc\"\nmnemonic: \"Compile\"\n");
    const RunResult result = tarnwick(kNamed);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(work / "ws.bdf"),
              "------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------\n"
              "# owner: //app:main\n"
              "# mnemonic: Compile\n"
              "working_dir=/work/ws\n"
              "project_name=ws\n"
              "arg=gcc\n"
              "arg=-c\n"
              "arg=main.cc\n");
}

TEST_F(RecordTest, AbsentOwnerAndMnemonicGiveEmptyValues) {
    writeActionFile(action, "[blaze.CppCompileInfo.cpp_compile_info] {\n  tool: \"gcc\"\n}\n");
    const RunResult result = tarnwick(kNamed);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(work / "ws.bdf"), kTagLine +
                                             "# owner: \n"
                                             "# mnemonic: \n"
                                             "# subtype: " +
                                             kCppSubtype +
                                             "\n"
                                             "working_dir=/work/ws\n"
                                             "project_name=ws\n"
                                             "arg=gcc\n");
}

TEST_F(RecordTest, EmptyProjectName) {
    // A working directory of "." leaves nothing to derive the name from.
    writeActionFile(action, cppCompileText("//app:main", "gcc", {}));
    const RunResult result = tarnwick({"--workingDirectory", "."});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(work / ".bdf"),
              recordHeader("//app:main", "CppCompile", kCppSubtype, ".", "") + "arg=gcc\n");
}

TEST_F(RecordTest, ValuesAreWrittenUnescaped) {
    // A line feed in a value makes an extra line; other bytes pass unchanged.
    writeActionFile(action,
                    "owner: \"//app:m\\nain\"\nmnemonic: \"CppCompile\"\n"
                    "[blaze.CppCompileInfo.cpp_compile_info] {\n  tool: \"g\xc3\xa9\x63\"\n}\n");
    const RunResult result =
        tarnwick({"--projectName", "p r", "--workingDirectory", "\"/w s/\xc3\xa9\""});
    EXPECT_EQ(result.status, 0) << result.err;
    // The text form escapes the non-ASCII bytes of the tool as octal; read
    // exactly, the argument gets its bytes back.
    EXPECT_EQ(readFile(work / "p r.bdf"),
              recordHeader("//app:m\nain", "CppCompile", kCppSubtype, "/w s/\xc3\xa9", "p r") +
                  "arg=g\xc3\xa9\x63\n");
}

TEST_F(RecordTest, ParseFailuresAloneStillGetTheFullHeader) {
    // An argument holding a line feed cannot be one "arg=" line.
    writeActionFile(action, cppCompileText("//app:main", "a\nb", {}));
    const RunResult result = tarnwick(kNamed);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(work / "ws.bdf"),
              recordHeader("//app:main", "CppCompile", kCppSubtype, "/work/ws", "ws") +
                  "# parse failed!\n# tool: \"a\\nb\"\n");
}

TEST_F(RecordTest, SecondRecordFollowsTheFirstDirectly) {
    writeActionFile(action, cppCompileText("//app:one", "gcc", {"-c", "one.cc"}));
    ASSERT_EQ(tarnwick(kNamed).status, 0);
    writeActionFile(action, cppCompileText("//app:two", "g++", {"-c", "two.cc"}));
    ASSERT_EQ(tarnwick(kNamed).status, 0);
    EXPECT_EQ(readFile(work / "ws.bdf"),
              recordHeader("//app:one", "CppCompile", kCppSubtype, "/work/ws", "ws") +
                  "arg=gcc\narg=-c\narg=one.cc\n" +
                  recordHeader("//app:two", "CppCompile", kCppSubtype, "/work/ws", "ws") +
                  "arg=g++\narg=-c\narg=two.cc\n");
}

struct HeaderFieldCase {
    const char* name;
    std::string schema;
    const char* check;
};
void PrintTo(const HeaderFieldCase& c, std::ostream* out) { *out << c.name; }

const HeaderFieldCase kHeaderFieldCases[] = {
    {"OwnerIsBytes",
     replaced(shippedSchema(), "optional string owner = 1;", "optional bytes owner = 1;"),
     "owner_field->type() == google::protobuf::FieldDescriptor::TYPE_STRING"},
    {"MnemonicIsBytes",
     replaced(shippedSchema(), "optional string mnemonic = 5;", "optional bytes mnemonic = 5;"),
     "mnemonic_field->type() == google::protobuf::FieldDescriptor::TYPE_STRING"},
    {"NoOwner", replaced(shippedSchema(), "optional string owner = 1;", ""),
     "CHECK failed: owner_field != NULL: "},
    {"NoMnemonic", replaced(shippedSchema(), "optional string mnemonic = 5;", ""),
     "CHECK failed: mnemonic_field != NULL: "},
    // Both missing: the owner is checked first.
    {"NoOwnerNoMnemonic",
     replaced(replaced(shippedSchema(), "optional string mnemonic = 5;", ""),
              "optional string owner = 1;", ""),
     "CHECK failed: owner_field != NULL: "},
};

class HeaderFieldTest : public RecordTest, public ::testing::WithParamInterface<HeaderFieldCase> {};

TEST_P(HeaderFieldTest, FailsOnlyWhenARecordIsToBeWritten) {
    tree.writeSchema(GetParam().schema);

    // No line matches a search value: nothing is checked.
    writeActionFile(action, "id: \"x\"\n", GetParam().schema);
    const RunResult noBody = tarnwick(kNamed);
    EXPECT_EQ(noBody.status, 0);
    EXPECT_EQ(noBody.err, "");
    EXPECT_EQ(workFiles(), std::vector<std::string>{"action.pb"});

    writeActionFile(action, "[blaze.CppCompileInfo.cpp_compile_info] { tool: \"gcc\" }\n",
                    GetParam().schema);
    const RunResult withBody = tarnwick(kNamed);
    EXPECT_EQ(withBody.status, 2);
    EXPECT_TRUE(contains(withBody.err, GetParam().check)) << withBody.err;
    EXPECT_FALSE(contains(withBody.err, "terminate called")) << withBody.err;
    EXPECT_EQ(workFiles(), std::vector<std::string>{"action.pb"});
}

INSTANTIATE_TEST_SUITE_P(Schema, HeaderFieldTest, ::testing::ValuesIn(kHeaderFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordTest, InvalidReplacementPatternEndsTheRun) {
    tree.writeSettings(shippedSettings() + "tarnwick.replacestring ([;x\n");
    writeActionFile(action, cppCompileText("//app:main", "gcc", {"-c", "main.cc"}));
    const RunResult result = tarnwick(kNamed);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err, "");
    EXPECT_FALSE(contains(result.err, "terminate called")) << result.err;
    EXPECT_EQ(workFiles(), std::vector<std::string>{"action.pb"});
}

}  // namespace
