// tarnwick-capture's reading of the compiles' generated inputs from the
// jsonproto of an input-only aquery (before Bazel 7) or from the CcInfo
// headers that a cquery prints (Bazel 7 on), the check of a compile against
// them, and the Bazel options it reads besides.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cmd/tarnwick-capture/BazelArguments.h"
#include "cmd/tarnwick-capture/GeneratedInputs.h"

using namespace Tarnwick::Capture;

namespace {

using Strings = std::vector<std::string>;

// Path fragments shared by the graphs below: bazel-out/k8-fastbuild/bin/...
// and a source directory.
const std::string kFragments = R"("pathFragments": [
    {"id": 1, "label": "bazel-out"}, {"id": 2, "label": "k8-fastbuild", "parentId": 1},
    {"id": 3, "label": "bin", "parentId": 2}, {"id": 4, "label": "a.o", "parentId": 3},
    {"id": 5, "label": "b.o", "parentId": 3}, {"id": 6, "label": "gen.h", "parentId": 3},
    {"id": 7, "label": "lib", "parentId": 0}, {"id": 8, "label": "lib.h", "parentId": 7},
    {"id": 9, "label": "internal", "parentId": 2}, {"id": 10, "label": "a.mm", "parentId": 9},
    {"id": 11, "label": "b.pb.cc", "parentId": 3}])";

// Wraps `lists` in one JSON object after the shared path fragments, so `lists` must be object
// members without braces; graph(R"("actions": [])") gives {"pathFragments": [...], "actions": []}.
std::string graph(const std::string& lists) { return "{" + kFragments + ", " + lists + "}"; }

// One aquery case: `json` is the whole input, and `byOutput` maps each compile's output path to
// the generated files it is expected to read.
struct InputsCase {
    const char* name;
    std::string json;
    std::map<std::string, Strings> byOutput;
};

// Binds InputsCase to a parameterized test; it adds no fixture state.
class GeneratedInputsTest : public ::testing::TestWithParam<InputsCase> {};

// Only `byOutput` is listed per case, because `files` is expected to be the union of all its
// lists; for SharedNestedSets that union is gen.h and b.pb.cc.
TEST_P(GeneratedInputsTest, ByCompileOutput) {
    const InputsCase& c = GetParam();
    // readGeneratedInputs takes the jsonproto text itself, not a file, so each case parses a
    // string built by graph().
    const GeneratedInputs inputs = readGeneratedInputs(c.json);
    EXPECT_EQ(inputs.byOutput, c.byOutput);
    std::set<std::string> all;
    // Structured bindings walk the map; duplicates across outputs collapse in the set, matching a
    // `files` that names each path once.
    for (const auto& [output, files] : c.byOutput) all.insert(files.begin(), files.end());
    EXPECT_EQ(inputs.files, all);
}

// In BehindAMiddleman, a.o reads depset 2, whose artifact 2 is the Middleman's output and whose
// inputs hold gen.h and lib.h; only gen.h, under bazel-out, is expected. In SharedNestedSets,
// depset 3 names depset 1 twice yet gen.h appears once, and c.o keeps an empty list. The lambda
// names each case from `name`, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Capture, GeneratedInputsTest,
    ::testing::Values(
        // Bazel 4.2: the header behind a middleman; the source file is none.
        InputsCase{
            "BehindAMiddleman",
            graph(R"("artifacts": [{"id": 1, "pathFragmentId": 4}, {"id": 2, "pathFragmentId": 10},
                       {"id": 3, "pathFragmentId": 6}, {"id": 4, "pathFragmentId": 8}],
                     "depSetOfFiles": [{"id": 1, "directArtifactIds": [3, 4]},
                                       {"id": 2, "directArtifactIds": [2, 4]}],
                     "actions": [{"mnemonic": "Middleman", "inputDepSetIds": [1], "outputIds": [2]},
                                 {"mnemonic": "CppCompile", "inputDepSetIds": [2], "outputIds": [1],
                                  "primaryOutputId": 1}])"),
            {{"bazel-out/k8-fastbuild/bin/a.o", {"bazel-out/k8-fastbuild/bin/gen.h"}}}},
        // Nested sets shared by two compiles, one of a generated source; an
        // exec path given whole; a compile that reads nothing generated.
        InputsCase{
            "SharedNestedSets",
            graph(R"("artifacts": [{"id": 1, "pathFragmentId": 4}, {"id": 2, "pathFragmentId": 5},
                       {"id": 3, "execPath": "bazel-out/k8-fastbuild/bin/gen.h"},
                       {"id": 4, "pathFragmentId": 11}, {"id": 5, "pathFragmentId": 8},
                       {"id": 6, "execPath": "bazel-out/k8-fastbuild/bin/c.o"}],
                     "depSetOfFiles": [{"id": 1, "directArtifactIds": [3]},
                                       {"id": 2, "transitiveDepSetIds": [1], "directArtifactIds": [4]},
                                       {"id": 3, "transitiveDepSetIds": [1, 1]},
                                       {"id": 4, "directArtifactIds": [5]}],
                     "actions": [{"mnemonic": "CppCompile", "inputDepSetIds": [2], "outputIds": [2]},
                                 {"mnemonic": "CppCompile", "inputDepSetIds": [3, 4], "primaryOutputId": 1},
                                 {"mnemonic": "CppCompile", "inputDepSetIds": [4], "primaryOutputId": 6,
                                  "outputIds": [6]}])"),
            {{"bazel-out/k8-fastbuild/bin/a.o", {"bazel-out/k8-fastbuild/bin/gen.h"}},
             {"bazel-out/k8-fastbuild/bin/b.o",
              {"bazel-out/k8-fastbuild/bin/b.pb.cc", "bazel-out/k8-fastbuild/bin/gen.h"}},
             {"bazel-out/k8-fastbuild/bin/c.o", {}}}},
        InputsCase{"NoAction", "{}", {}}),
    [](const ::testing::TestParamInfo<InputsCase>& info) { return info.param.name; });

// Each input must throw runtime_error: an array instead of an object, actions that are a number,
// text cut short, a compile naming absent depset 9, a primary output 7 that no artifact has, and a
// fragment that is its own parent.
TEST(GeneratedInputs, InputThatIsNoSuchGraphThrows) {
    // Each braced element is a std::string, so the loop copies one string per pass.
    for (
        const std::string json :
        {std::string("[1]"), std::string("{\"actions\": 3}"), std::string("{\"actions\": ["),
         graph(
             R"("actions": [{"mnemonic": "CppCompile", "inputDepSetIds": [9], "primaryOutputId": 1}],
                   "artifacts": [{"id": 1, "pathFragmentId": 4}])"),
         graph(R"("actions": [{"mnemonic": "CppCompile", "primaryOutputId": 7}])"),
         std::string(
             R"({"artifacts": [{"id": 1, "pathFragmentId": 1}], "pathFragments": [{"id": 1, "label": "x", "parentId": 1}],
              "actions": [{"mnemonic": "CppCompile", "primaryOutputId": 1}]})")}) {
        // Streaming the input into the failure message shows which of the inputs did not throw.
        EXPECT_THROW(readGeneratedInputs(json), std::runtime_error) << json;
    }
}

// Builds a CompileAction with only owner, configuration and arguments set; other fields keep their
// defaults.
Tarnwick::Graph::CompileAction compile(const std::string& owner, const std::string& configuration,
                                       const Strings& arguments) {
    Tarnwick::Graph::CompileAction action;
    action.owner = owner;
    action.configuration = configuration;
    action.arguments = arguments;
    return action;
}

// The predicate reports whether a generated file is present; only out/other.h is, so gen.h is the
// one missing file for both a.o and b.o.
TEST(GeneratedInputs, MissingFilesOfACompileEachLookedAtOnce) {
    GeneratedInputs inputs;
    inputs.byOutput["out/a.o"] = {"out/gen.h", "out/other.h"};
    inputs.byOutput["out/b.o"] = {"out/gen.h"};
    inputs.files = {"out/gen.h", "out/other.h"};
    std::vector<std::string> asked;
    // Records every path the check asks about, so the calls' caching can be checked afterwards.
    GeneratedFileCheck check(inputs, [&](const std::string& path) {
        asked.push_back(path);
        return path == "out/other.h";
    });
    // The output is found after -c a.cc, and looking it up in byOutput gives gen.h and other.h;
    // other.h exists, leaving gen.h.
    EXPECT_EQ(check.missingFor(compile("//a", "", {"gcc", "-c", "a.cc", "-o", "out/a.o"})),
              Strings{"out/gen.h"});
    // Argument order differs from the first compile; -o before -c must still find out/b.o.
    EXPECT_EQ(check.missingFor(compile("//b", "", {"gcc", "-o", "out/b.o", "-c", "b.cc"})),
              Strings{"out/gen.h"});
    // out/c.o has no entry in byOutput and c.cc is not under bazel-out, so nothing is checked.
    EXPECT_EQ(check.missingFor(compile("//c", "", {"gcc", "-c", "c.cc", "-o", "out/c.o"})),
              Strings{});
    // Without -o there is no output to look up, giving an empty result rather than an error.
    EXPECT_EQ(check.missingFor(compile("//d", "", {"gcc", "-c", "d.cc"})), Strings{});
    // gen.h is listed for two outputs yet asked about once, so results are kept across missingFor
    // calls.
    EXPECT_EQ(asked, (Strings{"out/gen.h", "out/other.h"}));
    // generatedFiles counts distinct paths checked so far: gen.h and other.h.
    EXPECT_EQ(check.generatedFiles(), 2u);
    // A generated source that the lists leave out is looked for and counted.
    EXPECT_EQ(check.missingFor(compile("//e", "", {"gcc", "-c", "bazel-out/k/e.cc", "-o", "out/e.o"})),
              Strings{"bazel-out/k/e.cc"});
    // The source under bazel-out is checked though no list names it, raising the count from 2 to
    // 3.
    EXPECT_EQ(check.generatedFiles(), 3u);
}

// The last -o wins, the joined form -oout/a.o is read, and a trailing -o with no value or no -o at
// all yields an empty string.
TEST(GeneratedInputs, CompileOutputAsTheRecordReadsIt) {
    EXPECT_EQ(compileOutput({"gcc", "-c", "a.cc", "-o", "out/a.o"}), "out/a.o");
    EXPECT_EQ(compileOutput({"gcc", "-c", "a.cc", "-oout/a.o"}), "out/a.o");
    EXPECT_EQ(compileOutput({"gcc", "-o", "out/x.o", "-o", "out/a.o"}), "out/a.o");
    EXPECT_EQ(compileOutput({"gcc", "-c", "a.cc", "-o"}), "");
    EXPECT_EQ(compileOutput({"gcc", "-c", "a.cc"}), "");
}

// What `bazel cquery --output=starlark` prints with kGeneratedHeadersExpression.
struct HeadersCase {
    const char* name;
    std::string lines;
    // A multimap because one owner can have a set per configuration, as //lib:g does below.
    std::multimap<std::string, Strings> byOwner;         // the headers of each set
    // Keys are header paths and values the owner key of the set that declares them.
    std::multimap<std::string, std::string> declaredBy;  // header -> owner
};

class GeneratedHeadersTest : public ::testing::TestWithParam<HeadersCase> {};

// readGeneratedHeaders keeps sets by index; byOwner and byDeclaredHeader hold indices into
// headerSets, so `owners` inverts them to compare by label.
TEST_P(GeneratedHeadersTest, ByOwner) {
    const HeadersCase& c = GetParam();
    const GeneratedInputs inputs = readGeneratedHeaders(c.lines);
    std::multimap<std::string, Strings> byOwner;
    std::map<std::size_t, std::string> owners;
    for (const auto& [owner, set] : inputs.byOwner) {
        // at() throws on an index past headerSets, failing the test instead of reading out of
        // range.
        byOwner.emplace(owner, inputs.headerSets.at(set).headers);
        // Each set index is assumed to belong to one owner; a second owner would overwrite it.
        owners[set] = owner;
    }
    EXPECT_EQ(byOwner, c.byOwner);
    std::multimap<std::string, std::string> declaredBy;
    for (const auto& [header, set] : inputs.byDeclaredHeader) {
        declaredBy.emplace(header, owners.at(set));
    }
    EXPECT_EQ(declaredBy, c.declaredBy);
    std::set<std::string> all;
    for (const auto& [owner, headers] : c.byOwner) all.insert(headers.begin(), headers.end());
    // `files` must equal the union of every set's headers, duplicates across sets counted once.
    EXPECT_EQ(inputs.files, all);
    // The cquery path fills no per-output lists; checks there go by owner.
    EXPECT_TRUE(inputs.byOutput.empty());
}

// In Bzlmod, "@@//lib:g" becomes "//lib:g" and "@@extlib~//:ext" becomes "extlib~//:ext"; only the
// first line declares a header, so declaredBy has one entry; the blank line is skipped. In
// Workspace, "@//app:a" with no headers is dropped and "@x//:y" becomes "x//:y".
INSTANTIATE_TEST_SUITE_P(
    Capture, GeneratedHeadersTest,
    ::testing::Values(
        // Bzlmod's labels (@@ for the main repository too), one target in two
        // configurations, the empty lines of targets without CcInfo.
        HeadersCase{"Bzlmod",
                    "[\"@@//lib:g\",[\"bazel-out/k8-fastbuild/bin/lib/v.h\"],"
                    "[\"bazel-out/k8-fastbuild/bin/lib/v.h\"]]\n"
                    "\n"
                    "[\"@@//lib:g\",[\"bazel-out/k8-opt-exec-X/bin/lib/v.h\"],[]]\n"
                    "[\"@@extlib~//:ext\",[\"bazel-out/k8-fastbuild/bin/external/extlib~/c.h\","
                    "\"bazel-out/k8-fastbuild/bin/lib/v.h\"],[]]\n",
                    {{"//lib:g", {"bazel-out/k8-fastbuild/bin/lib/v.h"}},
                     {"//lib:g", {"bazel-out/k8-opt-exec-X/bin/lib/v.h"}},
                     {"extlib~//:ext",
                      {"bazel-out/k8-fastbuild/bin/external/extlib~/c.h",
                       "bazel-out/k8-fastbuild/bin/lib/v.h"}}},
                    {{"bazel-out/k8-fastbuild/bin/lib/v.h", "//lib:g"}}},
        // WORKSPACE's labels; a target that reads nothing generated is left
        // out; the list of its own headers may be missing; no final newline.
        HeadersCase{"Workspace",
                    "[\"@//app:a\",[]]\n[\"@x//:y\",[\"bazel-out/k/bin/external/x/y.h\"]]",
                    {{"x//:y", {"bazel-out/k/bin/external/x/y.h"}}},
                    {}},
        HeadersCase{"Nothing", "", {}, {}}, HeadersCase{"EmptyLines", "\n\n", {}, {}}),
    [](const ::testing::TestParamInfo<HeadersCase>& info) { return info.param.name; });

// Each line must throw: not JSON, an object, a label alone, a non-string label, headers not a
// list, a non-string header, a non-string declared header, and a second line cut short.
TEST(GeneratedInputs, HeaderListThatIsNoSuchListThrows) {
    for (const std::string lines :
         {"not json", "{\"a\": 1}", "[\"//a:b\"]", "[1, []]", "[\"//a:b\", \"x.h\"]",
          "[\"//a:b\", [1]]", "[\"//a:b\", [], [2]]", "[\"//a:b\", []]\n[\"//c:d\""}) {
        // The offending text goes into the failure message when no exception comes.
        EXPECT_THROW(readGeneratedHeaders(lines), std::runtime_error) << lines;
    }
}

// Which generated files a compile is checked for, given the header sets:
// every file is missing, so all that it is checked for are named.
struct OwnerCase {
    const char* name;
    std::string owner, configuration;
    Strings arguments;
    // Expected in the order missingFor returns them, since vectors compare element by element.
    Strings missing;
};

// Six sets: //lib:g in two configurations, a binary whose set shares v.h with //lib:g, a proto
// library, an external module, and a WORKSPACE-style label.
const char kHeaderSets[] =
    "[\"@@//lib:g\",[\"bazel-out/k8-fastbuild/bin/lib/v.h\",\"bazel-out/k8-fastbuild/bin/lib/_virtual_includes/g/g.h\"],"
    "[\"bazel-out/k8-fastbuild/bin/lib/v.h\"]]\n"
    "[\"@@//lib:g\",[\"bazel-out/k8-opt-exec-X/bin/lib/v.h\"],[\"bazel-out/k8-opt-exec-X/bin/lib/v.h\"]]\n"
    "[\"@@//app:hello\",[\"bazel-out/k8-fastbuild/bin/lib/v.h\",\"bazel-out/k8-fastbuild/bin/bad/config.h\"],[]]\n"
    "[\"@@//proto:p_cc\",[\"bazel-out/k8-fastbuild/bin/proto/p.pb.h\",\"bazel-out/k8-fastbuild/bin/proto/dep.pb.h\"],"
    "[\"bazel-out/k8-fastbuild/bin/proto/p.pb.h\"]]\n"
    "[\"@@extlib~//:ext\",[\"bazel-out/k8-fastbuild/bin/external/extlib~/c.h\"],[]]\n"
    "[\"@//ws:lib\",[\"bazel-out/k8-fastbuild/bin/ws/w.h\"],[]]\n";

class OwnerCheckTest : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(OwnerCheckTest, MissingFor) {
    const OwnerCase& c = GetParam();
    // Every case parses the same sets afresh, so one case's checks cannot affect another's.
    const GeneratedInputs inputs = readGeneratedHeaders(kHeaderSets);
    // No file is present, so missingFor lists every file it checks, making the result show which
    // sets were chosen.
    GeneratedFileCheck check(inputs, [](const std::string&) { return false; });
    EXPECT_EQ(check.missingFor(compile(c.owner, c.configuration, c.arguments)), c.missing);
}

// OwnConfigurationOnly keeps the set under bazel-out/k8-fastbuild and drops the exec one; k8-dbg
// matches neither, and an empty configuration matches none, so both sets are taken.
// ExternalModule's "@@extlib~//:ext" still finds the set stored under "extlib~//:ext". For
// //proto:p, which has no set, the source comes first, then the files of the set declaring p.pb.h.
INSTANTIATE_TEST_SUITE_P(
    Capture, OwnerCheckTest,
    ::testing::Values(
        OwnerCase{"OwnConfigurationOnly",
                  "//lib:g",
                  "k8-fastbuild",
                  {"gcc", "-c", "lib/g.cc", "-o", "bazel-out/k8-fastbuild/bin/lib/_objs/g/g.o"},
                  {"bazel-out/k8-fastbuild/bin/lib/v.h",
                   "bazel-out/k8-fastbuild/bin/lib/_virtual_includes/g/g.h"}},
        OwnerCase{"ToolConfiguration",
                  "//lib:g",
                  "k8-opt-exec-X",
                  {"gcc", "-c", "lib/g.cc"},
                  {"bazel-out/k8-opt-exec-X/bin/lib/v.h"}},
        // No set with files under the compile's configuration: every set.
        OwnerCase{"NoSetAtHomeTakesEvery",
                  "//lib:g",
                  "k8-dbg",
                  {"gcc", "-c", "lib/g.cc"},
                  {"bazel-out/k8-fastbuild/bin/lib/v.h",
                   "bazel-out/k8-fastbuild/bin/lib/_virtual_includes/g/g.h",
                   "bazel-out/k8-opt-exec-X/bin/lib/v.h"}},
        OwnerCase{"NoConfigurationTakesEvery",
                  "//lib:g",
                  "",
                  {"gcc", "-c", "lib/g.cc"},
                  {"bazel-out/k8-fastbuild/bin/lib/v.h",
                   "bazel-out/k8-fastbuild/bin/lib/_virtual_includes/g/g.h",
                   "bazel-out/k8-opt-exec-X/bin/lib/v.h"}},
        // A file in two sets is named once.
        OwnerCase{"WholeContextOfABinary",
                  "//app:hello",
                  "k8-fastbuild",
                  {"gcc", "-c", "app/main.cc"},
                  {"bazel-out/k8-fastbuild/bin/lib/v.h", "bazel-out/k8-fastbuild/bin/bad/config.h"}},
        OwnerCase{"ExternalModule",
                  "@@extlib~//:ext",
                  "k8-fastbuild",
                  {"gcc", "-c", "external/extlib~/src/ext.cc"},
                  {"bazel-out/k8-fastbuild/bin/external/extlib~/c.h"}},
        OwnerCase{"WorkspaceLabel",
                  "//ws:lib",
                  "k8-fastbuild",
                  {"gcc", "-c", "ws/lib.cc"},
                  {"bazel-out/k8-fastbuild/bin/ws/w.h"}},
        // cc_proto_library's aspect compiles the .pb.cc in the
        // proto_library's name, which has no CcInfo: its source, and the
        // set that declares the header beside it.
        OwnerCase{"AspectMadeCompileOfAGeneratedSource",
                  "//proto:p",
                  "k8-fastbuild",
                  {"gcc", "-c", "bazel-out/k8-fastbuild/bin/proto/p.pb.cc", "-o",
                   "bazel-out/k8-fastbuild/bin/proto/_objs/p/p.pb.o"},
                  {"bazel-out/k8-fastbuild/bin/proto/p.pb.cc", "bazel-out/k8-fastbuild/bin/proto/p.pb.h",
                   "bazel-out/k8-fastbuild/bin/proto/dep.pb.h"}},
        OwnerCase{"GeneratedSourceAlone",
                  "//gen:x",
                  "k8-fastbuild",
                  {"gcc", "-c", "bazel-out/k8-fastbuild/bin/gen/x.cc"},
                  {"bazel-out/k8-fastbuild/bin/gen/x.cc"}},
        OwnerCase{"NothingGenerated", "//src:plain", "k8-fastbuild", {"gcc", "-c", "src/plain.cc"}, {}}),
    [](const ::testing::TestParamInfo<OwnerCase>& info) { return info.param.name; });

TEST(GeneratedInputs, QueryTakesInTheMiddlemen) {
    // Only the mnemonic pattern changes, gaining Middleman so the aquery returns the actions that
    // the middleman case walks through; the rest of the expression is kept.
    EXPECT_EQ(generatedInputsQuery("mnemonic(\"CppCompile\", deps(\"//a\" - \"//b\"))"),
              "mnemonic(\"CppCompile|Middleman\", deps(\"//a\" - \"//b\"))");
}

TEST(GeneratedInputs, LabelsOfBothQueriesMeet) {
    // Leading "@@" or "@" is removed before the label's repository; "@@" alone leaves an empty
    // key.
    for (const auto& [label, key] : std::vector<std::pair<std::string, std::string>>{
             {"//a:b", "//a:b"}, {"@@//a:b", "//a:b"}, {"@//a:b", "//a:b"},
             {"@@x~//:y", "x~//:y"}, {"@x//:y", "x//:y"}, {"@@", ""}}) {
        EXPECT_EQ(ownerKey(label), key) << label;
    }
}

// Versions 7 and above choose CcInfo whatever word comes before the number; 4.2.3, 6.5.0, a
// development version and an empty string choose Aquery.
TEST(GeneratedInputs, Bazel7TakesTheHeadersFromCcInfo) {
    for (const auto& [release, query] : std::vector<std::pair<std::string, InputsQuery>>{
             {"release 4.2.3", InputsQuery::Aquery}, {"release 6.5.0", InputsQuery::Aquery},
             {"release 7.0.0", InputsQuery::CcInfo}, {"bazel 7.7.1", InputsQuery::CcInfo},
             {"release 8.1.0", InputsQuery::CcInfo}, {"development version", InputsQuery::Aquery},
             {"", InputsQuery::Aquery}}) {
        EXPECT_EQ(chooseInputsQuery(release), query) << release;
    }
}

struct KeepGoingCase {
    Strings options;
    // Whether the options, as a whole, make the build go on after errors.
    bool keepsGoing;
};

// Options are read in order and the last keep_going form decides: -k then --nokeep_going is false,
// the reverse true; =true and =1 are true, =false false; --keep_going_x and unrelated options such
// as -c opt change nothing.
TEST(GeneratedInputs, KeepGoingTheLastOneCounts) {
    for (const KeepGoingCase& c :
         {KeepGoingCase{{}, false}, KeepGoingCase{{"--keep_going"}, true},
          KeepGoingCase{{"-k", "-c", "opt"}, true}, KeepGoingCase{{"--keep_going=true"}, true},
          KeepGoingCase{{"--keep_going=1"}, true}, KeepGoingCase{{"--keep_going=false"}, false},
          KeepGoingCase{{"-k", "--nokeep_going"}, false},
          KeepGoingCase{{"--nokeep_going", "-k"}, true},
          KeepGoingCase{{"--keep_going_x"}, false}}) {
        std::string shown;
        // Joins the options, each followed by a space, only for the failure message.
        for (const std::string& o : c.options) shown += o + " ";
        EXPECT_EQ(keepsGoing(c.options), c.keepsGoing) << shown;
    }
}

}  // namespace
