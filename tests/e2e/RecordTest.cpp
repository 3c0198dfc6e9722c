// The BDF record as the installed tool writes it: header lines, body, and the
// checks of the owner and mnemonic fields.

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Harness.h"

using namespace TestSupport;

namespace {

// Unlike OutputTest, only the input file is fixed here; callers choose the project name and
// working directory, usually through `kNamed`.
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

    // Runs the tool for project "ws" in /work/ws and expects one record of
    // //app:main's CppCompile action with `body`.
    void expectNamedRecord(const std::string& body) {
        // Runs with `kNamed`, so the file is ws.bdf in the work directory.
        const RunResult result = tarnwick(kNamed);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readFile(work / "ws.bdf"),
                  recordHeader("//app:main", "CppCompile", kCppSubtype, "/work/ws", "ws") + body);
    }

    InstallTree tree;
    TempDir work{"tarnwick-work"};
    const std::string action = work / "action.pb";
    // Both values appear in every expected header, as project_name=ws and working_dir=/work/ws.
    const std::vector<std::string> kNamed{"--projectName", "ws", "--workingDirectory", "/work/ws"};
};

TEST_F(RecordTest, RecordWithSubtype) {
    writeActionFile(action, cppCompileText("//app:main", "gcc", {"-c", "main.cc"}));
    const RunResult result = tarnwick(kNamed);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Without `--debug`, stdout stays empty.
    EXPECT_EQ(result.out, "");
    // The full layout: the tag line, the owner, the mnemonic and the bracketed extension name as
    // "#" comment lines, then working_dir and project_name, then one "arg=" line per command word.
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
    // With no extension there is no "# subtype:" line; the rest of the header is unchanged.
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
    // Only the extension is present, yet a record is still written because a search value matched.
    writeActionFile(action, "[blaze.CppCompileInfo.cpp_compile_info] {\n  tool: \"gcc\"\n}\n");
    const RunResult result = tarnwick(kNamed);
    EXPECT_EQ(result.status, 0) << result.err;
    // Absent fields give empty values after "# owner: " and "# mnemonic: ", and those lines are
    // still written.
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
    // With no name, the file is just ".bdf" and the header shows an empty project_name.
    EXPECT_EQ(readFile(work / ".bdf"),
              recordHeader("//app:main", "CppCompile", kCppSubtype, ".", "") + "arg=gcc\n");
}

TEST_F(RecordTest, ValuesAreWrittenUnescaped) {
    // Bytes other than line breaks pass unchanged: a tab, an escape, UTF-8.
    writeActionFile(action,
                    "owner: \"//app:m\\tai\\033n\"\nmnemonic: \"CppCompile\"\n"
                    "[blaze.CppCompileInfo.cpp_compile_info] {\n  tool: \"g\xc3\xa9\x63\"\n}\n");
    const RunResult result =
        tarnwick({"--projectName", "p r", "--workingDirectory", "\"/w s/\xc3\xa9\""});
    EXPECT_EQ(result.status, 0) << result.err;
    // The text form escapes the non-ASCII bytes of the tool as octal; read
    // exactly, the argument gets its bytes back.
    EXPECT_EQ(readFile(work / "p r.bdf"),
              recordHeader("//app:m\tai\033n", "CppCompile", kCppSubtype, "/w s/\xc3\xa9", "p r") +
                  "arg=g\xc3\xa9\x63\n");
}

// A line feed or a carriage return in a header value would end its line
// early and let the action put lines of its choosing into the BDF: the action
// gets no record, the run says which value, and the BDF stays as it was.
struct RefusedHeaderCase {
    // Used both in the valid text form written for the second run and in the message.
    const char* name;
    std::string owner;  // as the action's text form writes them: escaped
    std::string mnemonic;
    std::map<std::string, std::string> environment;
    // A name holding a line feed makes a real directory whose path cannot go into a header.
    std::string currentDirectory;  // below the work directory; empty: the work directory
    // Status 2 is given for fields taken from the action; status 1 for names taken from the
    // environment or the current directory.
    int status;
    // Expected to start stderr; the longer cases give the full line, the others only a prefix.
    std::string message;
};
// Makes gtest print only the case name when it shows a parameter.
void PrintTo(const RefusedHeaderCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const std::vector<RefusedHeaderCase> kRefusedHeaders = {
    {"OwnerWithLineFeed", "//app:m\\nain", "CppCompile", {}, "", 2,
     "The action's owner \"//app:m\\nain\" holds a line feed or a carriage return, which a "
     "BDF record cannot hold; no record is written\n"},
    {"OwnerInjectingARecord",
     "//app:x\\n------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------\\n# owner: //evil",
     "CppCompile", {}, "", 2,
     "The action's owner \"//app:x\\n-------"},
    {"OwnerWithCarriageReturn", "//app:main\\r", "CppCompile", {}, "", 2,
     "The action's owner \"//app:main\\r\" holds"},
    {"MnemonicWithLineFeed", "//app:main", "Cpp\\nCompile", {}, "", 2,
     "The action's mnemonic \"Cpp\\nCompile\" holds"},
    {"ProjectNameFromTheEnvironment", "//app:main", "CppCompile",
     {{"TARNWICK_PROJECT_NAME", "ws\nproject_name=evil"}}, "", 1,
     "The project name \"ws\\nproject_name=evil\" holds"},
    {"CurrentDirectoryWithLineFeed", "//app:main", "CppCompile", {}, "a\nb", 1,
     "The working directory \""},
};
// clang-format on

class RefusedHeaderTest : public RecordTest,
                          public ::testing::WithParamInterface<RefusedHeaderCase> {};

TEST_P(RefusedHeaderTest, NoRecordAndTheBdfStaysWhole) {
    const RefusedHeaderCase& c = GetParam();
    writeActionFile(action, cppCompileText("//app:main", "gcc", {"-c", "main.cc"}));
    // A first, valid run puts one whole record into ws.bdf, so the test can see that the refused
    // run leaves it unchanged.
    ASSERT_EQ(tarnwick({"--projectName", "ws", "--bdfOutputDir", work.path()}).status, 0);
    const std::string before = readFile(work / "ws.bdf");

    // The case values are spliced in unescaped, so "\\n" in a case becomes the text-form escape
    // that decodes to a line feed.
    writeActionFile(action, "owner: \"" + c.owner + "\"\nmnemonic: \"" + c.mnemonic +
                                "\"\n[blaze.CppCompileInfo.cpp_compile_info] {\n"
                                "  tool: \"gcc\"\n  compiler_option: \"-c\"\n}\n");
    RunOptions options;
    options.workingDirectory = work.path();
    if (!c.currentDirectory.empty()) {
        options.workingDirectory = work / c.currentDirectory;
        // `create_directory` returns true only for a newly made directory, which keeps the later
        // listing exact.
        ASSERT_TRUE(boost::filesystem::create_directory(options.workingDirectory));
    }
    options.environment = c.environment;
    std::vector<std::string> args{"--targetInputFile", action, "--bdfOutputDir", work.path()};
    // `--projectName` is left out when the case means the name to come from the environment or
    // from the current directory.
    if (!c.environment.count("TARNWICK_PROJECT_NAME") && c.currentDirectory.empty()) {
        args.insert(args.end(), {"--projectName", "ws"});
    }
    const RunResult result = run(tree.binary(), args, options);
    EXPECT_EQ(result.status, c.status) << result.err;
    // Position 0 from `rfind` means stderr begins with the expected message.
    EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
    EXPECT_EQ(readFile(work / "ws.bdf"), before);
    std::vector<std::string> expected{"action.pb", "ws.bdf"};
    // The case's directory sorts before "action.pb", so it goes at the front of the expected
    // listing.
    if (!c.currentDirectory.empty()) expected.insert(expected.begin(), c.currentDirectory);
    EXPECT_EQ(workFiles(), expected);

    // The current directory and environment are reset, so the checker runs in the work directory
    // without the test variable.
    options.workingDirectory = work.path();
    options.environment.clear();
    const RunResult check = run(tree.command("tarnwick-bdf"), {"check", "ws.bdf"}, options);
    // The checker must also find the file valid after the refused run.
    EXPECT_EQ(check.status, 0) << check.out;
}

INSTANTIATE_TEST_SUITE_P(Values, RefusedHeaderTest, ::testing::ValuesIn(kRefusedHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordTest, ParseFailuresAloneStillGetTheFullHeader) {
    // An argument holding a line feed cannot be one "arg=" line.
    writeActionFile(action, cppCompileText("//app:main", "a\nb", {}));
    expectNamedRecord("# parse failed!\n# tool: \"a\\nb\"\n");
}

// A second run appends its header directly after the first record's last "arg=" line.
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
    // Used both as the installed schema and for encoding the action.
    std::string schema;
    // Text expected somewhere in stderr when the field check fails.
    const char* check;
};
void PrintTo(const HeaderFieldCase& c, std::ostream* out) { *out << c.name; }

// Each case changes the shipped schema: the owner or mnemonic becomes a bytes field, or is
// removed. The expected text is the failed check for that field.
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
    // The schema the tool loads from its install tree is replaced.
    tree.writeSchema(GetParam().schema);

    // No line matches a search value: nothing is checked.
    writeActionFile(action, "id: \"x\"\n", GetParam().schema);
    // The first action matches no search value, so the run writes nothing and must not fail,
    // however broken the header fields are.
    const RunResult noBody = tarnwick(kNamed);
    EXPECT_EQ(noBody.status, 0);
    EXPECT_EQ(noBody.err, "");
    EXPECT_EQ(workFiles(), std::vector<std::string>{"action.pb"});

    writeActionFile(action, "[blaze.CppCompileInfo.cpp_compile_info] { tool: \"gcc\" }\n",
                    GetParam().schema);
    // The second action matches, so the header fields are needed: the run ends with status 2, not
    // an abort, and still creates no file.
    const RunResult withBody = tarnwick(kNamed);
    EXPECT_EQ(withBody.status, 2);
    EXPECT_TRUE(contains(withBody.err, GetParam().check)) << withBody.err;
    EXPECT_FALSE(contains(withBody.err, "terminate called")) << withBody.err;
    EXPECT_EQ(workFiles(), std::vector<std::string>{"action.pb"});
}

INSTANTIATE_TEST_SUITE_P(Schema, HeaderFieldTest, ::testing::ValuesIn(kHeaderFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordTest, InvalidReplacementPatternEndsTheRun) {
    // The settings value takes the form pattern;replacement, so "([" is the pattern and "x" its
    // replacement; the unbalanced pattern ends the run before any file is written.
    tree.writeSettings(shippedSettings() + "tarnwick.replacestring ([;x\n");
    writeActionFile(action, cppCompileText("//app:main", "gcc", {"-c", "main.cc"}));
    const RunResult result = tarnwick(kNamed);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err, "");
    EXPECT_FALSE(contains(result.err, "terminate called")) << result.err;
    EXPECT_EQ(workFiles(), std::vector<std::string>{"action.pb"});
}

}  // namespace

namespace {

// Options that real C/C++ code passes and that a shell-like reading gets
// wrong. Written with the text-format escapes the encoder undoes.
const std::vector<std::string> kAwkwardOptions = {
    "-DVERSION=\"1.2\"", "-DCH='c'",  "-Iinclude dir", "-DTAB=a\tb", "-DP=a\\b",
    "-DQ='\"'",          "@x.params", "   ",           "-c",         "src/\xc3\xbcn\xc3\xaf.cc",
    "-DL=a\nb",
};

// An excluded-argument pattern that is not a regular expression fails every
// line it is checked against, and the run says so once, naming it.
TEST_F(RecordTest, InvalidExclusionPatternIsNamedOnceAndItsLinesFail) {
    // The valid "-Wall" rule comes before the invalid "(" rule, yet the bad rule still makes every
    // checked line fail.
    tree.writeSettings(shippedSettings() +
                       "tarnwick.excludearguments -Wall\n"
                       "tarnwick.excludearguments (\n");
    writeActionFile(action, cppCompileText("//app:main", "gcc", {"-c", "main.cc"}));
    const RunResult result = tarnwick(kNamed);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string warning =
        "tarnwick: warning: invalid regular expression '(' in tarnwick.excludearguments: ";
    // The warning must start stderr and name the pattern and the setting.
    EXPECT_EQ(result.err.rfind(warning, 0), 0u) << result.err;
    // The only line feed is the final byte, so stderr is one line: the warning is given once, not
    // once per argument.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    // The same line also quotes the failed-line marker.
    EXPECT_TRUE(contains(result.err, "\"# parse failed!\"")) << result.err;
    // All three command words fail and are kept as escaped "# parse failed!" pairs under a full
    // header.
    EXPECT_EQ(readFile(work / "ws.bdf"),
              recordHeader("//app:main", "CppCompile", kCppSubtype, "/work/ws", "ws") +
                  "# parse failed!\n# tool: \"gcc\"\n# parse failed!\n# compiler_option: \"-c\"\n"
                  "# parse failed!\n# compiler_option: \"main.cc\"\n");
}

TEST_F(RecordTest, ShippedSettingsRecordArgumentsExactly) {
    // These settings are taken to set exact arguments to true; the next test turns that setting to
    // false.
    writeActionFile(action, cppCompileText("//app:main", "/usr/bin/gcc", kAwkwardOptions));
    // Every option is kept byte for byte, including quotes, spaces, a tab, a backslash, the "@"
    // file and a blank one. Only the option holding a line feed fails, shown in escaped form.
    expectNamedRecord("arg=/usr/bin/gcc\n"
                      "arg=-DVERSION=\"1.2\"\n"
                      "arg=-DCH='c'\n"
                      "arg=-Iinclude dir\n"
                      "arg=-DTAB=a\tb\n"
                      "arg=-DP=a\\b\n"
                      "arg=-DQ='\"'\n"
                      "arg=@x.params\n"
                      "arg=   \n"
                      "arg=-c\n"
                      "arg=src/\xc3\xbcn\xc3\xaf.cc\n"
                      "# parse failed!\n"
                      "# compiler_option: \"-DL=a\\nb\"\n");
}

TEST_F(RecordTest, ExactArgumentsOffKeepsTheShellLikeReading) {
    // Only the exact-arguments setting is changed from the shipped settings.
    tree.writeSettings(
        replaced(shippedSettings(), "tarnwick.exactarguments true", "tarnwick.exactarguments false"));
    writeActionFile(action, cppCompileText("//app:main", "/usr/bin/gcc", kAwkwardOptions));
    // Traces of the shell-like reading: quotes are removed ("-DVERSION=1.2"), and "-Iinclude dir"
    // splits into two words. The tab, backslash, UTF-8 and line-feed options fail, the last two
    // shown with octal or "\\n" escapes. "-DQ='\"'" gives "-DQ=", and "@x.params" and "   " give
    // no line.
    expectNamedRecord("arg=/usr/bin/gcc\n"
                      "arg=-DVERSION=1.2\n"
                      "arg=-DCH=c\n"
                      "arg=-Iinclude\n"
                      "arg=dir\n"
                      "# parse failed!\n"
                      "# compiler_option: \"-DTAB=a\\tb\"\n"
                      "# parse failed!\n"
                      "# compiler_option: \"-DP=a\\\\b\"\n"
                      "arg=-DQ=\n"
                      "arg=-c\n"
                      "# parse failed!\n"
                      "# compiler_option: \"src/\\303\\274n\\303\\257.cc\"\n"
                      "# parse failed!\n"
                      "# compiler_option: \"-DL=a\\nb\"\n");
}

TEST_F(RecordTest, ExactArgumentsTakesOnlyTrueOrFalse) {
    const std::string extra = work / "extra.kvset";
    // Any spelling other than lower-case true or false is refused, including upper case, "1" and
    // an empty value.
    for (const std::string value : {"yes", "TRUE", "1", ""}) {
        writeFile(extra, "tarnwick.exactarguments=" + value + "\n");
        writeActionFile(action, cppCompileText("//app:main", "gcc", {"-c", "a.c"}));
        const RunResult result = tarnwick({"--kvset", extra});
        // The bad setting ends the run with status 1, the exact message naming the value and the
        // file, and no BDF.
        EXPECT_EQ(result.status, 1) << value;
        EXPECT_EQ(result.err, "Invalid value '" + value +
                                  "' for tarnwick.exactarguments in '" + extra +
                                  "': expected true or false\n") << value;
        EXPECT_EQ(workFiles(), std::vector<std::string>({"action.pb", "extra.kvset"}));
    }
}

TEST_F(RecordTest, ExactArgumentsIsFalseWhenNoFileSetsIt) {
    // No settings file names exact arguments, so the shell-like reading applies and the quotes
    // around 1 are removed.
    tree.writeSettings("tarnwick.searchvalue tool:\ntarnwick.searchvalue compiler_option:\n");
    writeActionFile(action, cppCompileText("//app:main", "gcc", {"-DV=\"1\""}));
    expectNamedRecord("arg=gcc\narg=-DV=1\n");
}

// A replacement rule whose result holds a line feed cannot put a line of its
// own into the BDF, in either reading: the argument's line is written as a
// failed one and tarnwick-bdf finds the file whole.
TEST_F(RecordTest, RuleMakingALineBreakFailsItsLineAndTheFileStaysWhole) {
    // The settings are rewritten on each pass, so the two readings do not affect each other.
    for (const char* exact : {"true", "false"}) {
        tree.writeSettings(replaced(shippedSettings(), "tarnwick.exactarguments true",
                                    std::string("tarnwick.exactarguments ") + exact) +
                           "tarnwick.replacestring ^-Wall$;-Wall\\nevil=1\n");
        writeActionFile(action, cppCompileText("//app:main", "gcc", {"-Wall", "-c", "main.cc"}));
        const RunResult result = tarnwick(kNamed);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readFile(work / "ws.bdf"),
                  recordHeader("//app:main", "CppCompile", kCppSubtype, "/work/ws", "ws") +
                      "arg=gcc\n# parse failed!\n# compiler_option: \"-Wall\"\narg=-c\narg=main.cc\n")
            << exact;
        RunOptions options;
        options.workingDirectory = work.path();
        const RunResult check = run(tree.command("tarnwick-bdf"), {"check", "ws.bdf"}, options);
        EXPECT_EQ(check.status, 0) << exact << "\n" << check.out;
        // Besides the exit status, the checker must report the file as whole by name.
        EXPECT_TRUE(contains(check.out, "ws.bdf: whole\n")) << check.out;
        // The file is removed so the second pass starts without a BDF and its expected content is
        // the first record only.
        boost::filesystem::remove(work / "ws.bdf");
    }
}

// Brackets in the owner's label are no subtype: the extension line is.
TEST_F(RecordTest, SubtypeComesFromTheExtensionLineNotTheOwner) {
    for (const char* exact : {"true", "false"}) {
        tree.writeSettings(replaced(shippedSettings(), "tarnwick.exactarguments true",
                                    std::string("tarnwick.exactarguments ") + exact));
        // "[x86]" in the label must not be taken as the subtype; the expected header still shows
        // the extension name.
        writeActionFile(action, cppCompileText("//app:gen[x86]", "gcc", {"-c", "gen.cc"}));
        const RunResult result = tarnwick(kNamed);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readFile(work / "ws.bdf"),
                  recordHeader("//app:gen[x86]", "CppCompile", kCppSubtype, "/work/ws", "ws") +
                      "arg=gcc\narg=-c\narg=gen.cc\n")
            << exact;
        boost::filesystem::remove(work / "ws.bdf");
    }
}

// Bazel writes the aspects that own an action; they decode and --debug shows them.
TEST_F(RecordTest, AspectFieldsDecodeAndShowInTheDump) {
    writeActionFile(action,
                    "owner: \"//app:main\"\n"
                    "mnemonic: \"CppCompile\"\n"
                    "aspect_name: \"//tools:lint.bzl%lint\"\n"
                    "aspect_parameters { key: \"mode\" value { value: \"strict\" } }\n"
                    "aspects {\n"
                    "  aspect_name: \"//tools:lint.bzl%lint\"\n"
                    "  aspect_parameters { key: \"mode\" value { value: \"strict\" } }\n"
                    "}\n"
                    "[blaze.CppCompileInfo.cpp_compile_info] {\n  tool: \"gcc\"\n}\n");
    // `--debug` prints the decoded action, so the aspect fields must survive decoding to appear
    // there.
    const RunResult result = tarnwick({"--projectName", "ws", "--workingDirectory", "/work/ws",
                                       "--debug"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "aspect_name: \"//tools:lint.bzl%lint\"\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "aspects {\n  aspect_name: \"//tools:lint.bzl%lint\"\n"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "value: \"strict\"")) << result.out;
    // The aspect fields do not appear in the record, which has the same header and body as for an
    // action without them.
    EXPECT_EQ(readFile(work / "ws.bdf"),
              recordHeader("//app:main", "CppCompile", kCppSubtype, "/work/ws", "ws") +
                  "arg=gcc\n");
}

}  // namespace
