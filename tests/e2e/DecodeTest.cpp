// Decoding in the installed tool: the schema compiled from the install tree at
// run time, the action file decoded against it, and the --debug dump.

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <string>
#include <vector>

#include "examples/encoder/ActionEncoder.h"
#include "tests/support/Harness.h"

namespace fs = boost::filesystem;
using namespace TestSupport;

namespace {

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

const std::string kCompileText = cppCompileText("//app:main", "/usr/bin/gcc", {"-c", "main.cc"});

const std::string kCompileDump =
    "owner: \"//app:main\"\n"
    "mnemonic: \"CppCompile\"\n"
    "[blaze.CppCompileInfo.cpp_compile_info] {\n"
    "  tool: \"/usr/bin/gcc\"\n"
    "  compiler_option: \"-c\"\n"
    "  compiler_option: \"main.cc\"\n"
    "}\n";

class DecodeTest : public ::testing::Test {
  protected:
    explicit DecodeTest(const std::string& rootName = "install") : tree(rootName) {}

    RunResult tarnwick(const std::vector<std::string>& extraArgs,
                       const std::string& target = std::string()) {
        std::vector<std::string> args{"--targetInputFile", target.empty() ? action : target,
                                      "--projectName", "demo"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        RunOptions options;
        options.workingDirectory = work.path();
        return run(tree.binary(), args, options);
    }

    // Only the action file is in the working directory: no BDF was made.
    void expectNoBdf() {
        EXPECT_EQ(listDirectory(work.path()), std::vector<std::string>{"action.pb"});
    }

    std::string compileRecord(const std::string& subtype) {
        return recordHeader("//app:main", "CppCompile", subtype, work.path(), "demo") +
               "arg=/usr/bin/gcc\narg=-c\narg=main.cc\n";
    }

    InstallTree tree;
    TempDir work{"tarnwick-work"};
    const std::string action = work / "action.pb";
};

struct ParseErrorCase {
    const char* name;
    std::string schema;
};
void PrintTo(const ParseErrorCase& c, std::ostream* out) { *out << c.name; }

const ParseErrorCase kParseErrors[] = {
    {"Syntax",
     replaced(shippedSchema(), "optional string owner = 1;", "optional string owner = ;")},
    {"UnterminatedStringBreakingTheSyntax",
     replaced(shippedSchema(), "syntax = \"proto2\";", "syntax = \"proto2;")},
    // Lexical errors after which the tokens still form a valid file.
    {"UnterminatedStringAtLineEnd", replaced(shippedSchema(), "optional string id = 2;",
                                             "optional string id = 2 [default = \"abc\n];")},
    {"ControlCharacter", replaced(shippedSchema(), "package blaze;", "package blaze;\x01")},
};

class SchemaParseErrorTest : public DecodeTest,
                             public ::testing::WithParamInterface<ParseErrorCase> {
  protected:
    // The message shows the path quoted; an ampersand and a double quote in it
    // get an ampersand in front.
    SchemaParseErrorTest() : DecodeTest("in&st\"all") {}
};

TEST_P(SchemaParseErrorTest, ReportsTheSchemaPathWithoutLineBreak) {
    tree.writeSchema(GetParam().schema);
    writeActionFile(action, kCompileText);
    const RunResult result = tarnwick({"--debug"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Failed to parse .proto definitions in:" + quotedPath(tree.schemaPath()));
    EXPECT_EQ(result.out, "");
    expectNoBdf();
}

INSTANTIATE_TEST_SUITE_P(Schema, SchemaParseErrorTest, ::testing::ValuesIn(kParseErrors),
                         [](const auto& info) { return std::string(info.param.name); });

struct FatalCase {
    const char* name;
    std::string schema;
    const char* check;
};
void PrintTo(const FatalCase& c, std::ostream* out) { *out << c.name; }

const FatalCase kFatalCases[] = {
    {"ImportsAnotherFile",
     replaced(shippedSchema(), "package blaze;", "package blaze;\nimport \"other.proto\";"),
     "CHECK failed: file_desc != NULL: "},
    {"UndefinedType",
     replaced(shippedSchema(), "repeated EnvironmentVariable variable = 2;",
              "repeated Undefined variable = 2;"),
     "CHECK failed: file_desc != NULL: "},
    {"NoExtraActionInfo", replacedAll(shippedSchema(), "ExtraActionInfo", "ActionInfo"),
     "CHECK failed: desc != NULL: "},
    {"ExtraActionInfoOnlyNested",
     "syntax = \"proto2\";\nmessage Outer {\n  message ExtraActionInfo {\n"
     "    optional string owner = 1;\n    optional string mnemonic = 5;\n  }\n}\n",
     "CHECK failed: desc != NULL: "},
    {"Empty", "", "CHECK failed: desc != NULL: "},
};

class SchemaFatalTest : public DecodeTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(SchemaFatalTest, EndsTheRunWithStatusTwo) {
    tree.writeSchema(GetParam().schema);
    // The imported file exists beside the schema; it is still not found.
    writeFile(fs::path(tree.schemaPath()).parent_path().string() + "/other.proto",
              "syntax = \"proto2\";\nmessage Other {}\n");
    writeActionFile(action, kCompileText);
    const RunResult result = tarnwick({"--debug"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, GetParam().check)) << result.err;
    EXPECT_FALSE(contains(result.err, "terminate called")) << result.err;
    EXPECT_EQ(result.out, "");
    expectNoBdf();
}

INSTANTIATE_TEST_SUITE_P(Schema, SchemaFatalTest, ::testing::ValuesIn(kFatalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DecodeTest, PackageOnlyChangesExtensionNames) {
    // The wire bytes carry field numbers only; the same action file decodes
    // against schemas with another package or none.
    writeActionFile(action, kCompileText);
    struct {
        const char* package;
        const char* extension;
    } cases[] = {{"", "[CppCompileInfo.cpp_compile_info]"},
                 {"package other.pkg;", "[other.pkg.CppCompileInfo.cpp_compile_info]"}};
    for (const auto& c : cases) {
        tree.writeSchema(replaced(shippedSchema(), "package blaze;", c.package));
        const RunResult result = tarnwick({"--debug"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(
            result.out,
            replaced(kCompileDump, "[blaze.CppCompileInfo.cpp_compile_info]", c.extension) + "\n");
        EXPECT_EQ(readFile(work / "demo.bdf"), compileRecord(c.extension));
        fs::remove(work / "demo.bdf");
    }
}

// Bazel's own copy of the schema declares options: a file option, fields
// marked deprecated, a message option. Interpreting them takes protobuf's
// descriptor.proto, which the tool registers only when a schema needs it; the
// dump and the record are the same as with the shipped schema, and nothing is
// reported. A custom option needs descriptor.proto imported, which the pool
// cannot do, so the schema does not build.
TEST_F(DecodeTest, SchemaWithOptionsDecodesAsWithout) {
    writeActionFile(action, kCompileText);
    std::string withOptions =
        replaced(shippedSchema(), "package blaze;",
                 "package blaze;\noption java_package = \"com.example.extra\";\n"
                 "option optimize_for = CODE_SIZE;");
    withOptions = replaced(withOptions, "optional string aspect_name = 6;",
                           "optional string aspect_name = 6 [deprecated = true];");
    withOptions = replaced(withOptions, "message EnvironmentVariable {",
                           "message EnvironmentVariable {\n  option deprecated = false;");
    withOptions =
        replaced(withOptions, "repeated string compiler_option = 2;",
                 "repeated string compiler_option = 2 [deprecated = true, ctype = CORD];");
    ASSERT_NE(withOptions.find("[deprecated = true]"), std::string::npos);
    ASSERT_NE(withOptions.find("ctype = CORD"), std::string::npos);
    ASSERT_NE(withOptions.find("option deprecated"), std::string::npos);
    tree.writeSchema(withOptions);
    RunResult result = tarnwick({"--debug"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, kCompileDump + "\n");
    EXPECT_EQ(readFile(work / "demo.bdf"), compileRecord(kCppSubtype));
    fs::remove(work / "demo.bdf");

    tree.writeSchema(replaced(withOptions, "optional string owner = 1;",
                              "optional string owner = 1 [(custom) = 1];"));
    result = tarnwick({"--debug"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "CHECK failed: file_desc != NULL: ")) << result.err;
    EXPECT_EQ(result.out, "");
    expectNoBdf();
}

TEST_F(DecodeTest, DebugDumpsTheTextFormAfterTheRecordIsMade) {
    writeActionFile(action, kCompileText);
    const RunResult result = tarnwick({"--debug"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, kCompileDump + "\n");
    EXPECT_EQ(readFile(work / "demo.bdf"), compileRecord(kCppSubtype));
}

// protobuf warns about a schema without a syntax line (it is proto2 then);
// that is no news to the user and stays off standard error. Its errors and
// fatal check reports still show (see SchemaFatalTest).
TEST_F(DecodeTest, SchemaWithoutSyntaxLineDecodesWithoutWarning) {
    tree.writeSchema(replaced(shippedSchema(), "syntax = \"proto2\";", ""));
    writeActionFile(action, kCompileText);
    const RunResult result = tarnwick({});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(work / "demo.bdf"), compileRecord(kCppSubtype));
}

TEST_F(DecodeTest, DebugDumpEscapesStrings) {
    writeActionFile(action, "owner: \"a\\\"b\\\\c\\td\\nx\\303\\251\"\nmnemonic: \"M\"\n");
    const RunResult result = tarnwick({"--debug"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "owner: \"a\\\"b\\\\c\\td\\nx\\303\\251\"\nmnemonic: \"M\"\n\n");
    expectNoBdf();
}

TEST_F(DecodeTest, ActionWithoutContentGivesEmptyDump) {
    writeFile(work / "action.pb", "");
    fs::create_directory(work / "directory");
    struct {
        const char* name;
        std::string target;
    } cases[] = {{"empty file", action},
                 {"missing file", work / "missing.pb"},
                 {"directory", work / "directory"}};
    for (const auto& c : cases) {
        const RunResult debug = tarnwick({"--debug"}, c.target);
        EXPECT_EQ(debug.status, 0) << c.name;
        EXPECT_EQ(debug.out, "\n") << c.name;
        EXPECT_EQ(debug.err, "") << c.name;

        const RunResult plain = tarnwick({}, c.target);
        EXPECT_EQ(plain.status, 0) << c.name;
        EXPECT_EQ(plain.out, "") << c.name;
        EXPECT_EQ(plain.err, "") << c.name;
    }
    EXPECT_EQ(listDirectory(work.path()), (std::vector<std::string>{"action.pb", "directory"}));
}

TEST_F(DecodeTest, CorruptActionFileIsReportedByItsPath) {
    const std::string encoded = Tarnwick::encodeAction(shippedSchema(), kCompileText);
    struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut inside the last string", encoded.substr(0, encoded.size() - 3)},
        {"length beyond the end", std::string("\x0a\x7f", 2) + "abc"},
        {"unterminated varint", std::string("\x08\xff\xff", 3)},
        {"end group without start", std::string("\x0c", 1)},
    };
    // The path is reported as given, not normalised.
    const std::string target = "sub/../action.pb";
    fs::create_directory(work / "sub");
    for (const auto& c : cases) {
        writeFile(action, c.bytes);
        const RunResult result = tarnwick({"--debug"}, target);
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.err, "Failed to parse input: " + target + "\n") << c.name;
        EXPECT_EQ(result.out, "") << c.name;
    }
    EXPECT_EQ(listDirectory(work.path()), (std::vector<std::string>{"action.pb", "sub"}));
}

TEST_F(DecodeTest, UnknownFieldsAreShownByNumber) {
    // Encoded with the full schema, decoded with one that knows only the
    // header fields.
    writeActionFile(action, "owner: \"//app:main\"\nid: \"id-7\"\nmnemonic: \"CppCompile\"\n" +
                                kCompileText.substr(kCompileText.find('[')));
    tree.writeSchema(
        "syntax = \"proto2\";\n"
        "message ExtraActionInfo {\n"
        "  optional string owner = 1;\n"
        "  optional string mnemonic = 5;\n"
        "  extensions 1000 to max;\n"
        "}\n");
    const RunResult result = tarnwick({"--debug"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "owner: \"//app:main\"\n"
              "mnemonic: \"CppCompile\"\n"
              "2: \"id-7\"\n"
              "1001 {\n"
              "  1: \"/usr/bin/gcc\"\n"
              "  2: \"-c\"\n"
              "  2: \"main.cc\"\n"
              "}\n"
              "\n");
    // No line starts with a search value, so there is no record.
    expectNoBdf();
}

constexpr std::size_t kSizeLimit = 67108864;  // 64 MiB

// A compile action padded with its `id` field to exactly `size` bytes.
void writePaddedAction(const std::string& path, std::size_t size) {
    const std::size_t base = Tarnwick::encodeAction(shippedSchema(), kCompileText).size();
    // Tag byte and a four-byte length in front of the padding.
    const std::size_t padding = size - base - 5;
    writeActionFile(path, kCompileText + "id: \"" + std::string(padding, 'x') + "\"\n");
    ASSERT_EQ(fs::file_size(path), size);
}

TEST_F(DecodeTest, ActionFileOfSixtyFourMebibytesDecodes) {
    writePaddedAction(action, kSizeLimit);
    const RunResult result = tarnwick({});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(contains(result.err, "Failed to parse input")) << result.err;
    EXPECT_EQ(readFile(work / "demo.bdf"), compileRecord(kCppSubtype));
    fs::remove(action);
}

TEST_F(DecodeTest, ActionFileOneByteOverTheLimitFails) {
    writePaddedAction(action, kSizeLimit + 1);
    const RunResult result = tarnwick({"--debug"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Failed to parse input: " + action + "\n");
    EXPECT_EQ(result.out, "");
    expectNoBdf();
    fs::remove(action);
}

}  // namespace
