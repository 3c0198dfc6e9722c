// The core's action-graph reader on the same small graphs in aquery's three
// forms, from files and pipes, in orders where actions come before what they
// refer to, and cut short at every byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/graph/ActionGraphToBdf.h"
#include "tests/support/GraphForms.h"
#include "core/graph/GraphTypes.h"
#include "tests/support/Harness.h"
#include "lib/Exception.h"

using namespace TestSupport;
using Tarnwick::Graph::GraphFormat;

namespace {

// Three compile actions (one of them in an exec configuration), a link
// action, and fields the reader does not know.
const std::string kGraph = R"({
  "artifacts": [{"id": 1, "pathFragmentId": 4}, {"id": 2, "pathFragmentId": 5},
                {"id": 3, "pathFragmentId": 7}],
  "actions": [
    {"targetId": 1, "actionKey": "k1", "mnemonic": "CppCompile", "configurationId": 1,
     "arguments": ["/usr/bin/gcc", "-c", "app/main.cc", "-o", "main.o"], "outputIds": [1],
     "primaryOutputId": 1},
    {"targetId": 1, "mnemonic": "CppLink", "configurationId": 1, "arguments": ["ld"],
     "outputIds": [2]},
    {"targetId": 2, "mnemonic": "CppCompile", "configurationId": 2,
     "arguments": ["/usr/bin/gcc", "-c", "tools/gen.cc"], "outputIds": [3]},
    {"targetId": 2, "mnemonic": "CppCompile", "configurationId": 1,
     "arguments": ["/usr/bin/clang", "-DX=\"a b\"", "-c", "lib/x.cc"], "outputIds": [2]}
  ],
  "targets": [{"id": 1, "label": "//app:main", "ruleClassId": 1},
              {"id": 2, "label": "//tools:gen"}],
  "depSetOfFiles": [{"id": 1, "directArtifactIds": [1]}],
  "configuration": [{"id": 1, "mnemonic": "k8-fastbuild", "checksum": "ab"},
                    {"id": 2, "mnemonic": "k8-opt-exec-2B5CBBC6"}],
  "ruleClasses": [{"id": 1, "name": "cc_binary"}],
  "pathFragments": [{"id": 1, "label": "bazel-out"}, {"id": 2, "label": "k8-fastbuild", "parentId": 1},
                    {"id": 3, "label": "bin", "parentId": 2},
                    {"id": 4, "label": "main.o", "parentId": 3},
                    {"id": 5, "label": "x.o", "parentId": 3},
                    {"id": 6, "label": "k8-opt-exec-2B5CBBC6", "parentId": 1},
                    {"id": 7, "label": "gen.o", "parentId": 6}]
})";

enum class Via { File, Pipe };

struct Outcome {
    std::string bdf;    // the BDF after the run
    std::string error;  // empty when the run succeeded
    std::string debug;  // what --debug prints
};

class GraphFormatsTest : public ::testing::Test {
  protected:
    // Runs the reader on `bytes` with ws.bdf holding `old` beforehand.
    Outcome run(const std::string& bytes, GraphFormat format, Via via = Via::File,
                const std::string& old = "old contents\n") {
        writeFile(dir / "ws.bdf", old);
        int descriptor = -1;
        if (via == Via::File) {
            writeFile(dir / "graph", bytes);
            descriptor = ::open((dir / "graph").c_str(), O_RDONLY | O_CLOEXEC);
        } else {
            int ends[2];
            EXPECT_EQ(::pipe(ends), 0);
            // Small inputs fit the pipe's buffer.
            EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()),
                      static_cast<ssize_t>(bytes.size()));
            ::close(ends[1]);
            descriptor = ends[0];
        }
        Tarnwick::Settings settings;
        settings.replacestring = replacestring;
        settings.projectName = "ws";
        settings.bdfOutputDir = dir.path();
        settings.workingDirectory = "/exec/root";
        settings.debug = debug;
        Tarnwick::Graph::GraphSource source{descriptor, format, "'graph'"};
        std::ostringstream debugOut;
        Outcome outcome;
        try {
            Tarnwick::Graph::writeBdfFromActionGraph(settings, {}, schema, source, debugOut);
        } catch (const std::exception& error) {
            outcome.error = error.what();
        }
        ::close(descriptor);
        outcome.bdf = readFile(dir / "ws.bdf");
        outcome.debug = debugOut.str();
        return outcome;
    }

    TempDir dir;
    bool debug = false;
    std::vector<std::pair<std::string, std::string>> replacestring;  // (replacement, pattern)
    const std::string schema =
        std::string(TARNWICK_SOURCE_DIR) + "/resources/integration/bazel/analysis_v2.proto";
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The records of a BDF, sorted.
std::vector<std::string> sortedRecords(const std::string& bdf) {
    std::vector<std::string> records;
    const std::string tag = "------- dodazuduzo";
    for (std::size_t at = bdf.find(tag); at != std::string::npos;) {
        const std::size_t next = bdf.find(tag, at + 1);
        records.push_back(bdf.substr(at, next - at));
        at = next;
    }
    std::sort(records.begin(), records.end());
    return records;
}

TEST_F(GraphFormatsTest, EveryFormGivesTheSameRecords) {
    const Outcome json = run(kGraph, GraphFormat::JsonProto);
    ASSERT_EQ(json.error, "");
    EXPECT_EQ(sortedRecords(json.bdf).size(), 2u);  // the exec configuration's is left out
    EXPECT_TRUE(contains(json.bdf, "arg=-DX=\"a b\"\n")) << json.bdf;

    const std::string proto = binaryGraph(kGraph, BinaryForm::Proto, ElementOrder::UsedFirst);
    const std::string streamed =
        binaryGraph(kGraph, BinaryForm::StreamedProto, ElementOrder::UsedFirst);
    const struct {
        const char* name;
        const std::string& bytes;
        GraphFormat format;
        Via via;
    } forms[] = {
        {"jsonproto detected", kGraph, GraphFormat::Detect, Via::File},
        {"jsonproto from a pipe", kGraph, GraphFormat::JsonProto, Via::Pipe},
        {"proto", proto, GraphFormat::Proto, Via::File},
        {"proto detected, from a pipe", proto, GraphFormat::Detect, Via::Pipe},
        {"streamed_proto", streamed, GraphFormat::StreamedProto, Via::File},
        {"streamed_proto detected, from a pipe", streamed, GraphFormat::Detect, Via::Pipe},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const Outcome outcome = run(form.bytes, form.format, form.via);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.bdf, json.bdf);  // byte for byte: no action waits
    }
}

TEST_F(GraphFormatsTest, DebugNamesWhatTheTablesKeptInEveryForm) {
    debug = true;
    for (const BinaryForm form : {BinaryForm::Proto, BinaryForm::StreamedProto}) {
        const Outcome outcome =
            run(binaryGraph(kGraph, form, ElementOrder::UsedFirst), GraphFormat::Detect);
        ASSERT_EQ(outcome.error, "");
        EXPECT_TRUE(contains(outcome.debug,
                             "kept of the action graph: 2 targets, 2 configurations, "
                             "3 output files, 7 path fragments, about 0.1 MiB\n"))
            << outcome.debug;
    }
    const Outcome json = run(kGraph, GraphFormat::JsonProto);
    ASSERT_EQ(json.error, "");
    EXPECT_TRUE(contains(json.debug, "kept of the action graph: 2 targets, 2 configurations, "
                                     "3 output files, 7 path fragments, about 0.1 MiB\n"))
        << json.debug;
}

TEST_F(GraphFormatsTest, ActionsBeforeWhatTheyReferToWaitForIt) {
    const Outcome json = run(kGraph, GraphFormat::JsonProto);
    ASSERT_EQ(json.error, "");
    for (const BinaryForm form : {BinaryForm::Proto, BinaryForm::StreamedProto}) {
        for (const Via via : {Via::File, Via::Pipe}) {
            const Outcome outcome = run(binaryGraph(kGraph, form, ElementOrder::ActionsFirst),
                                        GraphFormat::Detect, via);
            EXPECT_EQ(outcome.error, "");
            EXPECT_EQ(sortedRecords(outcome.bdf), sortedRecords(json.bdf));
        }
    }
}

// Cut short anywhere, a binary graph fails and leaves the BDF as it was: inside
// a message it says so and points to jsonproto; between elements an action
// refers to what never came (the actions come first here, so every cut
// leaves one waiting).
TEST_F(GraphFormatsTest, CutShortAtEveryByteFailsAndLeavesTheBdf) {
    for (const BinaryForm form : {BinaryForm::Proto, BinaryForm::StreamedProto}) {
        std::vector<std::size_t> ends;
        const std::string whole = binaryGraph(kGraph, form, ElementOrder::ActionsFirst, &ends);
        const GraphFormat format =
            form == BinaryForm::Proto ? GraphFormat::Proto : GraphFormat::StreamedProto;
        for (std::size_t size = 1; size < whole.size(); ++size) {
            SCOPED_TRACE(std::string(form == BinaryForm::Proto ? "proto" : "streamed_proto") +
                         " cut to " + std::to_string(size) + " bytes");
            const Outcome outcome = run(whole.substr(0, size), format);
            EXPECT_EQ(outcome.bdf, "old contents\n");
            if (std::find(ends.begin(), ends.end(), size) != ends.end()) {
                EXPECT_TRUE(contains(outcome.error, "of the action graph refers to"))
                    << outcome.error;
            } else {
                EXPECT_TRUE(contains(outcome.error,
                                     "'graph' ends inside a message: it is not a whole action "
                                     "graph"))
                    << outcome.error;
                EXPECT_TRUE(contains(outcome.error, "--output=jsonproto works")) << outcome.error;
            }
        }
    }
}

TEST_F(GraphFormatsTest, AReferenceThatNeverArrivesIsNamed) {
    std::string graph = kGraph;
    graph.replace(graph.find("{\"targetId\": 1,"), 15, "{\"targetId\": 7,");
    const std::string message =
        "'graph': action 1 of the action graph refers to target 7, which the action graph "
        "does not list";
    for (const Via via : {Via::File, Via::Pipe}) {
        const Outcome outcome = run(graph, GraphFormat::JsonProto, via);
        EXPECT_EQ(outcome.error, message);
        EXPECT_EQ(outcome.bdf, "old contents\n");
    }
    for (const BinaryForm form : {BinaryForm::Proto, BinaryForm::StreamedProto}) {
        for (const ElementOrder order : {ElementOrder::UsedFirst, ElementOrder::ActionsFirst}) {
            const Outcome outcome = run(binaryGraph(graph, form, order), GraphFormat::Detect);
            EXPECT_EQ(outcome.error, message);
            EXPECT_EQ(outcome.bdf, "old contents\n");
        }
    }
}

// kGraph with `from` replaced by `to` (the first occurrence).
std::string edited(std::string graph, const std::string& from, const std::string& to) {
    const std::size_t at = graph.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? graph : graph.replace(at, from.size(), to);
}

const std::string kFirstArguments = R"(["/usr/bin/gcc", "-c", "app/main.cc", "-o", "main.o"])";
const std::string kLastAction =
    R"({"targetId": 2, "mnemonic": "CppCompile", "configurationId": 1,)";

struct JsonCase {
    const char* name;
    std::string graph;
    std::size_t records;  // with no error
    std::string error;    // a part of the message; empty: none
};

void PrintTo(const JsonCase& c, std::ostream* out) { *out << c.name; }

class JsonFromAFileTest : public GraphFormatsTest,
                          public ::testing::WithParamInterface<JsonCase> {};

// From a file the actions are read in a pass of their own, after a first pass
// that did not parse them. The records and any error are those of a read of
// the whole document from a pipe, positions in the document included.
TEST_P(JsonFromAFileTest, GivesWhatAWholeReadGives) {
    const JsonCase& c = GetParam();
    const Outcome piped = run(c.graph, GraphFormat::JsonProto, Via::Pipe);
    const Outcome file = run(c.graph, GraphFormat::JsonProto, Via::File);
    EXPECT_EQ(file.error, piped.error);
    EXPECT_EQ(sortedRecords(file.bdf), sortedRecords(piped.bdf));
    if (c.error.empty()) {
        EXPECT_EQ(file.error, "");
        EXPECT_EQ(sortedRecords(file.bdf).size(), c.records);
    } else {
        EXPECT_TRUE(contains(file.error, c.error)) << file.error;
        EXPECT_EQ(file.bdf, "old contents\n");
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Graphs, JsonFromAFileTest, ::testing::Values(
    JsonCase{"BracketsQuotesAndBackslashesInArguments",
             edited(kGraph, kFirstArguments,
                    R"(["/usr/bin/gcc", "-DX=\"]}\"", "[{", "a\\", "\\\"]", "-c", "a.cc"])"),
             2, ""},
    JsonCase{"TwoListsOfActions",
             edited(kGraph, "\"targets\":",
                    R"("actions": [{"targetId": 1, "mnemonic": "CppCompile", "configurationId": 1,
                     "arguments": ["gcc", "-c", "second.cc"]}],
                     "targets":)"),
             3, ""},
    JsonCase{"ActionsGivenAsNull",
             edited(kGraph, "\"targets\":", R"("actions": null, "targets":)"), 2, ""},
    JsonCase{"ActionsInsideAnUnknownField",
             edited(kGraph, "\"targets\":",
                    R"("extra": {"actions": [{"targetId": 1, "mnemonic": "CppCompile",
                     "configurationId": 1, "arguments": ["gcc", "-c", "no.cc"]}]},
                     "targets":)"),
             2, ""},
    JsonCase{"SyntaxErrorInAnAction",
             edited(kGraph, R"("-c", "app/main.cc")", R"("-c" "app/main.cc")"), 0,
             "parse error at line "},
    JsonCase{"SyntaxErrorAfterTheActions",
             edited(kGraph, R"("label": "//tools:gen")", R"("label": //tools:gen")"), 0,
             "parse error at line "},
    JsonCase{"CutInsideTheActions", kGraph.substr(0, kGraph.find(kLastAction) + 20), 0,
             "parse error at line "},
    JsonCase{"ActionsListNotClosed", edited(kGraph, "\n  ],\n  \"targets\"", "\n  \"targets\""),
             0, "parse error"},
    JsonCase{"WrongKindInAnAction",
             edited(kGraph, R"({"targetId": 2, "mnemonic": "CppCompile")",
                    R"({"targetId": "2", "mnemonic": "CppCompile")"),
             0, "found a string at \"targetId\""},
    JsonCase{"ActionsGivenAsAnObject",
             edited(kGraph, "\"targets\":", R"("actions": {}, "targets":)"), 0,
             "found an object at \"actions\""},
    JsonCase{"ActionsGivenAsANegativeNumber",
             edited(kGraph, "\"actions\":", R"("actions": -1, "actions":)"), 0,
             "found a negative number at \"actions\""},
    // The first list's error comes before the second one's wrong kind.
    JsonCase{"ErrorInAListBeforeAValueThatIsNoList",
             edited(edited(kGraph, "\"targets\":", R"("actions": "none", "targets":)"),
                    R"({"targetId": 2, "mnemonic": "CppCompile")",
                    R"({"targetId": true, "mnemonic": "CppCompile")"),
             0, "found true or false at \"targetId\""}),
    [](const ::testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.name); });
// clang-format on

// A value that is no list where the actions belong is an error of the actions,
// which a read from a file meets after every syntax error of the document.
TEST_F(GraphFormatsTest, JsonSyntaxErrorWinsOverActionsThatAreNoList) {
    const std::string graph =
        edited(edited(kGraph, "\"artifacts\":", R"("actions": 7, "artifacts":)"),
               R"("label": "//tools:gen")", R"("label": //tools:gen")");
    const Outcome file = run(graph, GraphFormat::JsonProto, Via::File);
    EXPECT_TRUE(contains(file.error, "parse error at line 16, column 34")) << file.error;
    EXPECT_EQ(file.bdf, "old contents\n");
}

// An action whose record cannot be made (a replacement rule that does not
// compile) before a syntax error among the later actions: the syntax error is
// what a whole read meets first.
TEST_F(GraphFormatsTest, JsonSyntaxErrorWinsOverALaterRecordFailure) {
    replacestring = {{"x", "("}};
    const std::string graph = edited(kGraph, R"("-c", "lib/x.cc")", R"("-c" "lib/x.cc")");
    const Outcome piped = run(graph, GraphFormat::JsonProto, Via::Pipe);
    const Outcome file = run(graph, GraphFormat::JsonProto, Via::File);
    EXPECT_TRUE(contains(file.error, "parse error at line ")) << file.error;
    EXPECT_EQ(file.error, piped.error);
    EXPECT_EQ(file.bdf, "old contents\n");
    // Without the syntax error, the rule's failure is the error.
    EXPECT_TRUE(contains(run(kGraph, GraphFormat::JsonProto).error, "Invalid regular expression"));
}

struct DetectCase {
    const char* name;
    std::string bytes;
    GraphFormat format;
};

void PrintTo(const DetectCase& c, std::ostream* out) { *out << c.name; }

class DetectFormatTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectFormatTest, TellsTheForm) {
    EXPECT_EQ(Tarnwick::Graph::detectGraphFormat(GetParam().bytes), GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectFormatTest,
    ::testing::Values(
        DetectCase{"Json", "{\n  \"artifacts\"", GraphFormat::JsonProto},
        DetectCase{"JsonAfterBlanks", "\n\n {\"actions\"", GraphFormat::JsonProto},
        DetectCase{"OnlyBlanks", " \n\t\n", GraphFormat::JsonProto},
        DetectCase{"Text", "artifacts { id: 1 }", GraphFormat::JsonProto},
        // An artifact {id: 1, path_fragment_id: 4} in a container.
        DetectCase{"Proto", std::string("\x0a\x04\x08\x01\x10\x04", 6), GraphFormat::Proto},
        DetectCase{"ProtoCutShort", std::string("\x12", 1), GraphFormat::Proto},
        // The artifacts tag alone is a line feed: blank text.
        DetectCase{"ProtoCutToALineFeed", std::string("\x0a", 1), GraphFormat::JsonProto},
        DetectCase{"Streamed", std::string("\x06\x0a\x04\x08\x01\x10\x04", 7),
                   GraphFormat::StreamedProto},
        // A length of 32 reads as a blank, the artifacts tag as a line feed.
        DetectCase{"StreamedLengthLikeBlank",
                   std::string("\x20\x0a\x1e\x08\x01", 5) + std::string(11, 'x'),
                   GraphFormat::StreamedProto},
        // A length of 42 reads as '*', the configuration's tag.
        DetectCase{"StreamedLengthLikeText", std::string("\x2a\x2a\x28\x08\x01", 5),
                   GraphFormat::StreamedProto},
        DetectCase{"Garbage", std::string("\x01\x02\x03", 3), GraphFormat::JsonProto}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

}  // namespace
