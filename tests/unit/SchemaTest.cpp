// The schema loader: each way a schema file can be unusable gives one error
// that names the file, and binding code finds the types and fields it needs
// or is told which one is missing.

#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/ProtoSchema.h"
#include "lib/ProtobufLog.h"

namespace pb = google::protobuf;
using Tarnwick::Schema;
using Tarnwick::SchemaError;

namespace {

// Only the messages use this path: load(text) takes the schema text directly, and the pool names
// the file by its last component, graph.proto.
const char kPath[] = "/tree/resources/graph.proto";

// A proto3 schema whose two fields the binding test looks up: target_id as field 1, a single
// uint32, and arguments as field 2, a repeated string.
const std::string kGraph =
    "syntax = \"proto3\";\n"
    "package analysis;\n"
    "message Action {\n"
    "  uint32 target_id = 1;\n"
    "  repeated string arguments = 2;\n"
    "}\n";

struct LoadCase {
    const char* name;
    std::string text;
    std::string message;
};
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

const LoadCase kLoadCases[] = {
    {"Syntax", "syntax = \"proto3\";\nmessage A {\n  uint32 id = ;\n}\n",
     "The schema '/tree/resources/graph.proto' does not parse: line 3, column 15: "
     "Expected field number."},
    {"UnterminatedString", "syntax = \"proto3;\n",
     "The schema '/tree/resources/graph.proto' does not parse: line 1, column 18: "
     "String literals cannot cross line boundaries."},
    // The tokenizer skips the bad character and the parser alone would accept the rest.
    {"ControlCharacter", "syntax = \"proto3\";\x01\nmessage A {}\n",
     "The schema '/tree/resources/graph.proto' does not parse: line 1, column 19: "
     "Invalid control characters encountered in text."},
    {"UndefinedType", "syntax = \"proto3\";\nmessage A {\n  Missing m = 1;\n}\n",
     "The schema '/tree/resources/graph.proto' does not build: A.m: \"Missing\" is not "
     "defined."},
    {"Import", "syntax = \"proto3\";\nimport \"other.proto\";\n",
     "The schema '/tree/resources/graph.proto' does not build: other.proto: Import "
     "\"other.proto\" has not been loaded."},
};

class SchemaLoadTest : public testing::TestWithParam<LoadCase> {};

// The whole message is compared, so it must carry just the first reason even where the parser
// could report more.
TEST_P(SchemaLoadTest, OneErrorNamingTheFileAndTheFirstReason) {
    Schema schema(kPath);
    try {
        schema.load(GetParam().text);
        FAIL() << "no error";
    } catch (const SchemaError& error) {
        EXPECT_EQ(GetParam().message, error.what());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SchemaLoadTest, testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// load() without text reads the file at the path; the system's error text follows the quoted path.
TEST(SchemaTest, UnreadableFileIsNamedWithTheSystemsReason) {
    Schema schema("/nonexistent/graph.proto");
    try {
        schema.load();
        FAIL() << "no error";
    } catch (const SchemaError& error) {
        EXPECT_STREQ("Cannot read the schema '/nonexistent/graph.proto': No such file or directory",
                     error.what());
    }
}

TEST(SchemaTest, BindingFindsTypesAndFieldsOrSaysWhatIsMissing) {
    Schema schema(kPath);
    schema.load(kGraph);
    ASSERT_NE(nullptr, schema.file());
    EXPECT_EQ("graph.proto", schema.file()->name());
    // Lookups take the full name with the package: the plain Action is rejected below.
    const pb::Descriptor* action = schema.messageType("analysis.Action");
    ASSERT_NE(nullptr, action);
    // field() checks the name, the type and whether the field is repeated, and returns the
    // descriptor, whose number is checked here.
    EXPECT_EQ(1, schema.field(*action, "target_id", pb::FieldDescriptor::TYPE_UINT32, false)->number());
    EXPECT_EQ(2, schema.field(*action, "arguments", pb::FieldDescriptor::TYPE_STRING, true)->number());

    const std::vector<std::pair<std::function<void()>, std::string>> failures = {
        {[&] { schema.messageType("Action"); },
         "The schema '/tree/resources/graph.proto' does not declare the message Action"},
        {[&] { schema.field(*action, "mnemonic", pb::FieldDescriptor::TYPE_STRING, false); },
         "The schema '/tree/resources/graph.proto' does not declare analysis.Action.mnemonic "
         "as a string field"},
        {[&] { schema.field(*action, "target_id", pb::FieldDescriptor::TYPE_UINT64, false); },
         "The schema '/tree/resources/graph.proto' does not declare analysis.Action.target_id "
         "as a uint64 field"},
        {[&] { schema.field(*action, "arguments", pb::FieldDescriptor::TYPE_STRING, false); },
         "The schema '/tree/resources/graph.proto' does not declare analysis.Action.arguments "
         "as a string field"},
        {[&] { schema.field(*action, "target_id", pb::FieldDescriptor::TYPE_UINT32, true); },
         "The schema '/tree/resources/graph.proto' does not declare analysis.Action.target_id "
         "as a repeated uint32 field"},
    };
    // Every lookup must throw; ADD_FAILURE rather than FAIL lets the remaining lookups run after
    // one that does not.
    for (const auto& [lookUp, message] : failures) {
        try {
            lookUp();
            ADD_FAILURE() << "no error for: " << message;
        } catch (const SchemaError& error) {
            EXPECT_EQ(message, error.what());
        }
    }
}

// What a command with messages of its own words them from: the reason, and
// the type or field that is missing.
TEST(SchemaTest, ErrorsTellTheirReasonAndSubject) {
    using Reason = SchemaError::Reason;
    // pb::LogHandler is a plain function type, so only a lambda without captures converts to it.
    // It silences what the failing builds log, and it is put back at the end, which is always
    // reached because nothing in between asserts.
    pb::LogHandler* const previous = pb::SetLogHandler(
        [](pb::LogLevel, const char*, int, const std::string&) {});
    struct ReasonCase {
        const char* name;
        std::function<void()> fail;
        Reason reason;
        std::string subject;
    };
    Schema bound(kPath);
    bound.load(kGraph);
    const pb::Descriptor* action = bound.messageType("analysis.Action");
    // Load failures carry an empty subject; lookup failures carry the full name of what is
    // missing.
    const std::vector<ReasonCase> cases = {
        {"Unreadable", [] { Schema("/nonexistent/graph.proto").load(); }, Reason::Unreadable, ""},
        {"DoesNotParse", [] { Schema(kPath).load("message {"); }, Reason::DoesNotParse, ""},
        {"DoesNotBuild", [] { Schema(kPath).load("message A { optional Missing m = 1; }"); },
         Reason::DoesNotBuild, ""},
        {"DoesNotBuildLogged",
         [] {
             // Build errors sent to the log instead still end in a DoesNotBuild error.
             Schema(kPath).load("message A { optional Missing m = 1; }",
                                Schema::BuildErrors::Logged);
         },
         Reason::DoesNotBuild, ""},
        {"NoMessage", [&] { bound.messageType("analysis.Target"); }, Reason::NoMessage,
         "analysis.Target"},
        {"NoField",
         [&] { bound.field(*action, "mnemonic", pb::FieldDescriptor::TYPE_STRING, false); },
         Reason::NoField, "analysis.Action.mnemonic"},
    };
    for (const ReasonCase& c : cases) {
        try {
            c.fail();
            ADD_FAILURE() << "no error: " << c.name;
        } catch (const SchemaError& error) {
            EXPECT_EQ(c.reason, error.reason()) << c.name;
            EXPECT_EQ(c.subject, error.subject()) << c.name;
        }
    }
    pb::SetLogHandler(previous);
}

// The steps of load() one at a time: a parse failure is told
// apart from a build failure, and the pool knows the file by the name given.
TEST(SchemaTest, StepsTellParseFromBuildFailures) {
    // parse() returns false for text that does not parse; build() returns nullptr when a parsed
    // file does not resolve, here because Missing is not defined.
    Schema unparsable(kPath, "Named");
    EXPECT_FALSE(unparsable.parse("message {"));

    Schema unbuildable(kPath, "Named");
    ASSERT_TRUE(unbuildable.parse("message A { optional Missing m = 1; }"));
    pb::LogHandler* const previous = pb::SetLogHandler(
        [](pb::LogLevel, const char*, int, const std::string&) {});
    EXPECT_EQ(nullptr, unbuildable.build());
    pb::SetLogHandler(previous);

    // Empty text is a valid file, and the second constructor argument replaces graph.proto as the
    // name the pool knows it by.
    Schema empty(kPath, "Named");
    ASSERT_TRUE(empty.parse(""));
    ASSERT_NE(nullptr, empty.build());
    EXPECT_EQ("Named", empty.file()->name());
}

// Handlers are plain function pointers and cannot carry state, so capture reaches the test's
// vector through this global; it is null outside the test.
std::vector<std::pair<pb::LogLevel, std::string>>* seen = nullptr;

void capture(pb::LogLevel level, const char*, int, const std::string& message) {
    // A message arriving while no test is collecting is dropped.
    if (seen) seen->emplace_back(level, message);
}

// Warnings (a schema without a syntax line) are dropped; errors, which
// tarnwick's build failures are reported with, reach the handler that was
// there before, also when the filter is installed twice.
TEST(SchemaTest, LogFilterDropsWarningsAndKeepsErrors) {
    std::vector<std::pair<pb::LogLevel, std::string>> messages;
    seen = &messages;
    // capture is installed first so that the filter, installed after it, forwards to capture.
    // Installing the filter twice must still deliver the error once, as the count of one shows.
    pb::LogHandler* const previous = pb::SetLogHandler(&capture);
    Marrow::installProtobufLogFilter();
    Marrow::installProtobufLogFilter();

    Schema schema(kPath);
    // A schema without a syntax line draws a warning, and the INFO line below is also under error
    // level; neither may reach capture.
    schema.load("message A {}\n");
    GOOGLE_LOG(INFO) << "note";
    GOOGLE_LOG(ERROR) << "an error";

    // Restoring the handler from before capture also removes both filters, so later tests log as
    // before.
    pb::SetLogHandler(previous);
    seen = nullptr;
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(pb::LOGLEVEL_ERROR, messages[0].first);
    EXPECT_EQ("an error", messages[0].second);
}

}  // namespace
