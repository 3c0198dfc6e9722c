// tarnwick-capture's reading of the compiles' generated inputs from the
// jsonproto of an input-only aquery, and the Bazel options it reads besides.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BazelArguments.h"
#include "GeneratedInputs.h"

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

std::string graph(const std::string& lists) { return "{" + kFragments + ", " + lists + "}"; }

struct InputsCase {
    const char* name;
    std::string json;
    std::map<std::string, Strings> byOutput;
};

class GeneratedInputsTest : public ::testing::TestWithParam<InputsCase> {};

TEST_P(GeneratedInputsTest, ByCompileOutput) {
    const InputsCase& c = GetParam();
    const GeneratedInputs inputs = readGeneratedInputs(c.json);
    EXPECT_EQ(inputs.byOutput, c.byOutput);
    std::set<std::string> all;
    for (const auto& [output, files] : c.byOutput) all.insert(files.begin(), files.end());
    EXPECT_EQ(inputs.files, all);
}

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

TEST(GeneratedInputs, InputThatIsNoSuchGraphThrows) {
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
        EXPECT_THROW(readGeneratedInputs(json), std::runtime_error) << json;
    }
}

TEST(GeneratedInputs, MissingFilesOfACompileEachLookedAtOnce) {
    GeneratedInputs inputs;
    inputs.byOutput["out/a.o"] = {"out/gen.h", "out/other.h"};
    inputs.byOutput["out/b.o"] = {"out/gen.h"};
    std::vector<std::string> asked;
    GeneratedFileCheck check(inputs, [&](const std::string& path) {
        asked.push_back(path);
        return path == "out/other.h";
    });
    EXPECT_EQ(check.missingFor({"gcc", "-c", "a.cc", "-o", "out/a.o"}), Strings{"out/gen.h"});
    EXPECT_EQ(check.missingFor({"gcc", "-o", "out/b.o", "-c", "b.cc"}), Strings{"out/gen.h"});
    EXPECT_EQ(check.missingFor({"gcc", "-c", "c.cc", "-o", "out/c.o"}), Strings{});
    EXPECT_EQ(check.missingFor({"gcc", "-c", "d.cc"}), Strings{});
    EXPECT_EQ(asked, (Strings{"out/gen.h", "out/other.h"}));
}

TEST(GeneratedInputs, CompileOutputAsTheRecordReadsIt) {
    EXPECT_EQ(compileOutput({"gcc", "-c", "a.cc", "-o", "out/a.o"}), "out/a.o");
    EXPECT_EQ(compileOutput({"gcc", "-c", "a.cc", "-oout/a.o"}), "out/a.o");
    EXPECT_EQ(compileOutput({"gcc", "-o", "out/x.o", "-o", "out/a.o"}), "out/a.o");
    EXPECT_EQ(compileOutput({"gcc", "-c", "a.cc", "-o"}), "");
    EXPECT_EQ(compileOutput({"gcc", "-c", "a.cc"}), "");
}

TEST(GeneratedInputs, QueryTakesInTheMiddlemen) {
    EXPECT_EQ(generatedInputsQuery("mnemonic(\"CppCompile\", deps(\"//a\" - \"//b\"))"),
              "mnemonic(\"CppCompile|Middleman\", deps(\"//a\" - \"//b\"))");
}

struct KeepGoingCase {
    Strings options;
    bool keepsGoing;
};

TEST(GeneratedInputs, KeepGoingTheLastOneCounts) {
    for (const KeepGoingCase& c :
         {KeepGoingCase{{}, false}, KeepGoingCase{{"--keep_going"}, true},
          KeepGoingCase{{"-k", "-c", "opt"}, true}, KeepGoingCase{{"--keep_going=true"}, true},
          KeepGoingCase{{"--keep_going=1"}, true}, KeepGoingCase{{"--keep_going=false"}, false},
          KeepGoingCase{{"-k", "--nokeep_going"}, false},
          KeepGoingCase{{"--nokeep_going", "-k"}, true},
          KeepGoingCase{{"--keep_going_x"}, false}}) {
        std::string shown;
        for (const std::string& o : c.options) shown += o + " ";
        EXPECT_EQ(keepsGoing(c.options), c.keepsGoing) << shown;
    }
}

}  // namespace
