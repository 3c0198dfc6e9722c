// The action-graph schema as the graph commands load it: each way the file
// can be unusable is told in the graph commands' own words, naming the file.

#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <string>

#include "core/graph/GraphSchema.h"
#include "core/graph/GraphTypes.h"
#include "tests/support/Harness.h"

namespace pb = google::protobuf;
using TestSupport::TempDir;

namespace {

std::string shippedGraphSchema() {
    return TestSupport::readFile(std::string(TARNWICK_SOURCE_DIR) +
                                 "/resources/integration/bazel/analysis_v2.proto");
}

struct GraphSchemaCase {
    const char* name;
    bool written;  // false: no file at the path
    std::string text;
    std::string message;  // after the path; empty when the schema loads
};
void PrintTo(const GraphSchemaCase& c, std::ostream* out) { *out << c.name; }

const GraphSchemaCase kCases[] = {
    {"Shipped", true, shippedGraphSchema(), ""},
    {"Missing", false, "",
     "Cannot read the schema PATH, which the install tree must hold for "
     "this tool to operate"},
    {"DoesNotParse", true, "message {", "Failed to parse .proto definitions in: PATH"},
    {"DoesNotBuild", true, "syntax = \"proto3\";\nmessage A {\n  Missing m = 1;\n}\n",
     "The .proto definitions in PATH do not form a schema"},
    {"NoMessage", true,
     TestSupport::replaced(TestSupport::replaced(shippedGraphSchema(), "message PathFragment {",
                                                 "message Fragment {"),
                           "repeated PathFragment ", "repeated Fragment "),
     "The schema PATH does not declare the message analysis.PathFragment"},
    {"FieldOfAnotherType", true,
     TestSupport::replaced(shippedGraphSchema(), "string mnemonic = ", "bytes mnemonic = "),
     "The schema PATH does not declare analysis.Action.mnemonic as aquery writes it"},
};

class GraphSchemaTest : public testing::TestWithParam<GraphSchemaCase> {};

TEST_P(GraphSchemaTest, LoadsOrSaysWhatIsWrongInTheGraphCommandsWords) {
    const TempDir dir;
    const std::string path = dir / "analysis_v2.proto";
    if (GetParam().written) TestSupport::writeFile(path, GetParam().text);
    // A schema that does not build is also told by protobuf's log.
    pb::LogHandler* const previous =
        pb::SetLogHandler([](pb::LogLevel, const char*, int, const std::string&) {});
    try {
        const auto schema = Tarnwick::Graph::loadActionGraphSchema(path);
        pb::SetLogHandler(previous);
        EXPECT_EQ(GetParam().message, "");
        EXPECT_NE(schema->compiled().fragmentParentId, nullptr);
    } catch (const Tarnwick::Graph::InputError& error) {
        pb::SetLogHandler(previous);
        EXPECT_EQ(TestSupport::replaced(GetParam().message, "PATH", path), error.what());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphSchemaTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
