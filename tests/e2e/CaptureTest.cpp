// tarnwick-capture as installed, with a stand-in for Bazel: a script made at
// test time that logs how it is called, plays each Bazel command (info,
// help, build, aquery) and fails on request. The real Bazel runs in the
// Bazel test (tests/bazel/run_capture_test.sh).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/GraphForms.h"
#include "tests/support/Harness.h"

using namespace TestSupport;

namespace {

// Plays Bazel. FAKE_LOG gets one line per call, each argument in brackets;
// FAKE_FAIL names the command that fails (with FAKE_STATUS, or "signal" to
// be killed, or "interrupt" to send its caller SIGINT as Ctrl-C would); the
// aquery step writes FAKE_GRAPH, info FAKE_INFO, --version FAKE_VERSION; the
// build's event file (--build_event_json_file) names the execution root of
// FAKE_INFO. The
// query of the compiles' input files (no command lines) plays "inputs" and
// writes FAKE_INPUTS; the cquery of the generated headers (Bazel 7 on) plays
// "headers" and writes FAKE_HEADERS. The build makes the file FAKE_MAKES and
// the aquery of the compiles deletes FAKE_DELETES, when they are set. The
// query of a scoped capture plays "affected" and writes FAKE_AFFECTED (or
// the file it names after an "@"); a query file (--query_file) is copied to
// the log.
const char kFakeBazel[] = R"SH(#!/bin/bash
shopt -s extglob
printf '[%s]' "$@" >> "$FAKE_LOG"
echo >> "$FAKE_LOG"
[[ " $* " != *" --version "* ]] || { echo "$FAKE_VERSION"; exit 0; }
command=""
for arg in "$@"; do
    case "$arg" in -*) ;; *) command="$arg"; break ;; esac
done
for arg in "$@"; do
    [[ "$command" != aquery || "$arg" != --include_commandline=false ]] || command=inputs
done
[[ "$command" != cquery ]] || command=headers
if [[ "$command" == query ]]; then
    command=affected
    for arg in "$@"; do
        [[ "$arg" != --query_file=* ]] || { cat "${arg#--query_file=}"; echo; } >> "$FAKE_LOG"
    done
fi
echo "fake bazel $command" >&2
case "$command" in
    info) keys=()
        for arg in "$@"; do [[ "$arg" != @(execution_root|release|workspace) ]] || keys+=("$arg"); done
        # One key: its value alone, as Bazel prints it.
        if [[ ${#keys[@]} == 1 ]]; then printf '%s' "$FAKE_INFO" | sed -n "s/^${keys[0]}: //p"
        else printf '%s' "$FAKE_INFO"; fi ;;
    help) printf '%s\n' '  --[no]keep_going [-k] (a boolean; default: "false")' \
              '  --compilation_mode [-c] (fastbuild, dbg or opt; default: "fastbuild")' \
              '  --config (a string; may be used multiple times)' ;;
    build) [[ -z "$FAKE_MAKES" ]] || { mkdir -p "$(dirname "$FAKE_MAKES")"; touch "$FAKE_MAKES"; }
        root="$(printf '%s' "$FAKE_INFO" | sed -n 's/^execution_root: //p')"
        for arg in "$@"; do
            [[ "$arg" != --build_event_json_file=* || -z "$root" ]] ||
                printf '{"id":{"workspace":{}},"workspaceInfo":{"localExecRoot":"%s"}}\n' "$root" > "${arg#*=}"
        done ;;
    inputs) printf '%s' "$FAKE_INPUTS" ;;
    affected) [[ "$FAKE_AFFECTED" == @* ]] && cat "${FAKE_AFFECTED#@}" || printf '%s' "$FAKE_AFFECTED" ;;
    headers) printf '%s' "$FAKE_HEADERS" ;;
    aquery) [[ -z "$FAKE_DELETES" ]] || rm -f "$FAKE_DELETES"; cat "$FAKE_GRAPH" ;;
esac
if [[ "$command" == "$FAKE_FAIL" ]]; then
    [[ "$FAKE_STATUS" != signal ]] || kill -9 $$
    [[ "$FAKE_STATUS" != interrupt ]] || { kill -INT $PPID; exit 1; }
    exit "$FAKE_STATUS"
fi
exit 0
)SH";

// Two compile actions of Bazel 4.2's jsonproto, paths as path fragments.
const char kGraph[] = R"({
  "artifacts": [{"id": 1, "pathFragmentId": 3}, {"id": 2, "pathFragmentId": 4}],
  "actions": [
    {"targetId": 1, "actionKey": "k1", "mnemonic": "CppCompile", "configurationId": 1,
     "arguments": ["/usr/bin/gcc", "-DX=\"1\"", "-c", "app/main.cc", "-o", "bazel-out/k8-fastbuild/main.o"],
     "outputIds": [1], "primaryOutputId": 1},
    {"targetId": 2, "actionKey": "k2", "mnemonic": "CppCompile", "configurationId": 1,
     "arguments": ["/usr/bin/gcc", "-c", "lib/lib.cc"], "outputIds": [2], "primaryOutputId": 2}
  ],
  "targets": [{"id": 1, "label": "//app:main"}, {"id": 2, "label": "//lib:lib"}],
  "configuration": [{"id": 1, "mnemonic": "k8-fastbuild", "platformName": "k8"}],
  "pathFragments": [{"id": 1, "label": "bazel-out"}, {"id": 2, "label": "k8-fastbuild", "parentId": 1},
                    {"id": 3, "label": "main.o", "parentId": 2}, {"id": 4, "label": "lib.o", "parentId": 2}]
}
)";

// This path never exists on disk. Records name it as working_dir, and its last component, my_ws,
// is the default project name. Tests that look for generated files on disk use CaptureInputsTest's
// real directory instead.
const std::string kExecRoot = "/cache/bazel/abc/execroot/my_ws";

// The expected BDF for kGraph's two compiles, in graph order, with arguments exactly as in the
// graph. //lib:lib has no -o. workingDir and project are parameters, so a test can tell which
// source each header value came from.
std::string records(const std::string& workingDir, const std::string& project) {
    return recordHeader("//app:main", "CppCompile", kCppSubtype, workingDir, project) +
           "arg=/usr/bin/gcc\narg=-DX=\"1\"\narg=-c\narg=app/main.cc\narg=-o\n"
           "arg=bazel-out/k8-fastbuild/main.o\n" +
           recordHeader("//lib:lib", "CppCompile", kCppSubtype, workingDir, project) +
           "arg=/usr/bin/gcc\narg=-c\narg=lib/lib.cc\n";
}

// What the bazel script writes to standard error in a default Bazel 4.2 capture. The info, build,
// input-aquery (logged as inputs) and compile-aquery steps each write one line, in that order. A
// quiet capture's standard error equals exactly this.
const std::string kBazelSays =
    "fake bazel info\nfake bazel build\nfake bazel inputs\nfake bazel aquery\n";

// The input files of the compile of main.o: a source, and behind a
// middleman a generated header, as Bazel 4.2's jsonproto lists them.
const char kInputs[] = R"({
  "artifacts": [{"id": 1, "pathFragmentId": 3}, {"id": 2, "pathFragmentId": 5},
                {"id": 3, "pathFragmentId": 7}, {"id": 4, "pathFragmentId": 8}],
  "actions": [
    {"targetId": 1, "mnemonic": "Middleman", "configurationId": 1, "inputDepSetIds": [1],
     "outputIds": [2], "primaryOutputId": 2},
    {"targetId": 1, "mnemonic": "CppCompile", "configurationId": 1, "inputDepSetIds": [2],
     "outputIds": [1], "primaryOutputId": 1}
  ],
  "depSetOfFiles": [{"id": 1, "directArtifactIds": [3]},
                    {"id": 3, "directArtifactIds": [2]},
                    {"id": 2, "directArtifactIds": [4], "transitiveDepSetIds": [3]}],
  "targets": [{"id": 1, "label": "//app:main"}],
  "configuration": [{"id": 1, "mnemonic": "k8-fastbuild", "platformName": "k8"}],
  "pathFragments": [{"id": 1, "label": "bazel-out"}, {"id": 2, "label": "k8-fastbuild", "parentId": 1},
                    {"id": 3, "label": "main.o", "parentId": 2},
                    {"id": 4, "label": "internal", "parentId": 2},
                    {"id": 5, "label": "main.mm", "parentId": 4},
                    {"id": 6, "label": "bin", "parentId": 2},
                    {"id": 7, "label": "gen.h", "parentId": 6},
                    {"id": 8, "label": "main.cc", "parentId": 9}, {"id": 9, "label": "app"}]
}
)";
// The generated header that kInputs reaches. The compile's depset 2 has main.cc directly and
// depset 3 transitively. Depset 3 holds the Middleman's output, and the Middleman's depset 1 holds
// artifact 3. Artifact 3's fragments 7→6→2→1 spell this path.
const char kGenerated[] = "bazel-out/k8-fastbuild/bin/gen.h";

// The bazel script, the graph it prints, a log of its calls and a BDF directory all live in a
// fresh work directory. Tests change environment between capture() calls to steer the script.
class CaptureTest : public ::testing::Test {
  protected:
    // The --starlark:expr of the cquery in the log, as the command gave it.
    std::string cqueryExpression() {
        // Returns the expression from the first cquery in the log, up to the "][--][deps(" that
        // follows it. The Bazel 7 expectation can then check the arguments around the expression
        // without copying it.
        const std::string text = calls(), flag = "[--starlark:expr=";
        const std::size_t at = text.find(flag);
        if (at == std::string::npos) return "(no cquery)";
        const std::size_t end = text.find("][--][deps(", at);
        return text.substr(at + flag.size(), end - at - flag.size());
    }

    // The script must be executable to be run as --bazel. FAKE_FAIL "none" matches no command, so
    // nothing fails by default. FAKE_STATUS 1 is the exit status a failing command gets. Release
    // 4.2.3 means bazel --version is never asked. The input aquery prints "{}".
    void SetUp() override {
        writeFile(bazel, kFakeBazel);
        ::chmod(bazel.c_str(), 0755);
        writeFile(graph, kGraph);
        ::mkdir(bdfDir.c_str(), 0755);
        environment = {
            {"FAKE_LOG", log},
            {"FAKE_GRAPH", graph},
            {"FAKE_INFO", "execution_root: " + kExecRoot + "\nrelease: release 4.2.3\n"},
            {"FAKE_VERSION", "bazel 4.2.3"},
            {"FAKE_FAIL", "none"},
            {"FAKE_INPUTS", "{}"},
            {"FAKE_STATUS", "1"}};
    }

    // Always passes bdfDir as --bdfOutputDir. Passes the script as --bazel unless the test gives
    // its own --bazel. The test's arguments follow. inChild is handed to run; the terminal tests
    // use it to set the child's standard streams.
    RunResult capture(const std::vector<std::string>& args, std::function<void()> inChild = {}) {
        std::vector<std::string> all{"--bdfOutputDir", bdfDir};
        if (std::find(args.begin(), args.end(), "--bazel") == args.end()) {
            all.insert(all.end(), {"--bazel", bazel});
        }
        all.insert(all.end(), args.begin(), args.end());
        RunOptions options;
        options.workingDirectory = work.path();
        options.environment = environment;
        options.inChild = std::move(inChild);
        return run(tree.command("tarnwick-capture"), all, options);
    }

    // The log, the build's event file (a temporary one each run) as EVENTS.
    std::string calls() {
        // Each run names a different temporary event file, so that argument is replaced by EVENTS
        // before comparing. A missing log gives "", which means Bazel was never started.
        static const std::regex events(R"(\[--build_event_json_file=[^\]]*\])");
        return std::regex_replace(fileExists(log) ? readFile(log) : std::string(), events,
                                  "[--build_event_json_file=EVENTS]");
    }

    InstallTree tree;
    TempDir work{"tarnwick-capture-work"};
    const std::string bazel = work / "fake-bazel";
    const std::string graph = work / "graph.json";
    const std::string log = work / "bazel.log";
    const std::string bdfDir = work / "bdf";
    // Sent to every capture run. Tests add, change or erase keys between runs to pick what the
    // script does.
    std::map<std::string, std::string> environment;
};

// The steps in order: info release; a build of the compilation prerequisites with an event file;
// an aquery of the compiles' inputs (CppCompile and Middleman, no command lines); an aquery of the
// compiles' command lines (no artifacts).
TEST_F(CaptureTest, StepsInOrderRecordsFromTheExecutionRoot) {
    const RunResult result = capture({"--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    // Standard output stays empty. Results go only to the BDF file.
    EXPECT_EQ(result.out, "");
    // Bazel's own output only: no status lines off a terminal.
    EXPECT_EQ(result.err, kBazelSays);
    EXPECT_EQ(calls(),
              "[info][release]\n"
              "[build][--output_groups=compilation_prerequisites_INTERNAL_]"
              "[--remote_download_outputs=all][--build_event_json_file=EVENTS][--][//...]\n"
              "[aquery][--output=jsonproto][--include_aspects][--include_commandline=false][--]"
              "[mnemonic(\"CppCompile|Middleman\", deps(\"//...\"))]\n"
              "[aquery][--output=jsonproto][--include_artifacts=false][--include_aspects][--]"
              "[mnemonic(\"CppCompile\", deps(\"//...\"))]\n");
    // The project name defaults to the execution root's name.
    EXPECT_EQ(readFile(bdfDir + "/my_ws.bdf"), records(kExecRoot, "my_ws"));
    // Only the one BDF is in the directory, so no temporary file is left beside it.
    EXPECT_EQ(listDirectory(bdfDir), std::vector<std::string>{"my_ws.bdf"});
}

// Bazel built from a source archive (Debian's) names no release in
// `bazel info`; `bazel --version` then tells the version, and so the format.
TEST_F(CaptureTest, BazelThatNamesNoReleaseIsAskedForItsVersion) {
    struct Case {
        std::string version, format;
    };
    // "bazel 7.7.1" selects streamed_proto. An answer with no version number, or no answer at all,
    // falls back to jsonproto.
    for (const Case& c : {Case{"bazel 7.7.1", "streamed_proto"},
                          Case{"bazel no_version", "jsonproto"}, Case{"", "jsonproto"}}) {
        SCOPED_TRACE(c.version);
        ::unlink(log.c_str());
        // Without a release number in bazel info, the --version call becomes necessary.
        environment["FAKE_INFO"] =
            "execution_root: " + kExecRoot + "\nrelease: development version\n";
        environment["FAKE_VERSION"] = c.version;
        // The graph is written in the form the expected aquery asks for, so a wrong format choice
        // would fail to parse.
        writeFile(graph, c.format == "jsonproto" ? std::string(kGraph)
                                                 : binaryGraph(kGraph, BinaryForm::StreamedProto,
                                                               ElementOrder::UsedFirst));
        // The startup option comes before the command on every call, including --version.
        const RunResult result =
            capture({"--startupOption=--output_base=/o", "--projectName", "p", "--", "//..."});
        ASSERT_EQ(result.status, 0) << result.err;
        // Bazel 7 is asked for the generated headers by a cquery of CcInfo.
        const std::string inputs =
            c.format == "jsonproto"
                ? "[--output_base=/o][aquery][--output=jsonproto][--include_aspects]"
                  "[--include_commandline=false][--]"
                  "[mnemonic(\"CppCompile|Middleman\", deps(\"//...\"))]\n"
                : "[--output_base=/o][cquery][--output=starlark][--starlark:expr=" +
                      cqueryExpression() + "][--][deps(\"//...\")]\n";
        // With streamed_proto, a cquery for headers takes the place of the input aquery. The
        // expression itself comes from the log via cqueryExpression().
        EXPECT_EQ(
            calls(),
            "[--output_base=/o][info][release]\n"
            "[--output_base=/o][--version]\n"
            "[--output_base=/o][build][--output_groups=compilation_prerequisites_INTERNAL_]"
            "[--remote_download_outputs=all][--build_event_json_file=EVENTS][--][//...]\n" +
                inputs +
                "[--output_base=/o][aquery][--output=" + c.format +
                "][--include_artifacts=false][--include_aspects][--]"
                "[mnemonic(\"CppCompile\", deps(\"//...\"))]\n");
        // The records are the same whatever form the graph came in.
        EXPECT_EQ(readFile(bdfDir + "/p.bdf"), records(kExecRoot, "p"));
    }
}

// A startup option with a blank stays one argument. --noPrerequisites drops the build and the
// input aquery, so the log shows only help, info and the compile aquery. An exclusion after a
// second "--" still joins the query. This gives deps("//app/..." - "//app:skip" - "//lib:x").
TEST_F(CaptureTest, OptionsAndStartupOptionsReachEveryStep) {
    // "-c opt" and "--config ci" take the next argument: bazel help tells.
    const RunResult result =
        capture({"--startupOption=--output_base=/o b", "--startupOption", "--nohome_rc",
                 "--projectName", "p", "--noPrerequisites", "--", "--config", "ci", "-c", "opt",
                 "-k", "//app/...", "-//app:skip", "--", "-//lib:x"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Given Bazel options, info names both keys it wants. The script then prints its whole
    // FAKE_INFO, not one bare value.
    EXPECT_EQ(calls(),
              "[--output_base=/o b][--nohome_rc][help][build]\n"
              "[--output_base=/o b][--nohome_rc][info][--config][ci][-c][opt][-k]"
              "[execution_root][release]\n"
              "[--output_base=/o b][--nohome_rc][aquery][--config][ci][-c][opt][-k]"
              "[--output=jsonproto][--include_artifacts=false][--include_aspects][--]"
              "[mnemonic(\"CppCompile\", deps(\"//app/...\" - \"//app:skip\" - \"//lib:x\"))]\n");
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), records(kExecRoot, "p"));
}

// The Bazel options go before build's own flags. The patterns, including the -//third_party/...
// exclusion, come after its "--" exactly as given.
TEST_F(CaptureTest, BuildTakesExclusionsAfterItsTerminator) {
    const RunResult result = capture({"--", "-c", "opt", "//...", "-//third_party/..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(calls(),
                         "[build][-c][opt][--output_groups=compilation_prerequisites_INTERNAL_]"
                         "[--remote_download_outputs=all][--build_event_json_file=EVENTS][--][//...][-//third_party/...]\n"))
        << calls();
}

TEST_F(CaptureTest, WorkingDirectoryAndProjectFromTheSettingsWin) {
    // The environment's working directory becomes working_dir in each record. Its last component,
    // env, becomes the default project and file name.
    environment["TARNWICK_WORKING_DIR"] = "/from/env";
    RunResult result = capture({"--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(bdfDir + "/env.bdf"), records("/from/env", "env"));

    environment.erase("TARNWICK_WORKING_DIR");
    const std::string kvset = work / "more.kvset";
    // A kvset file's tarnwick.projectname sets the project. With the variable gone, working_dir
    // falls back to the execution root.
    writeFile(kvset, "tarnwick.projectname named\n");
    result = capture({"--kvset", kvset, "--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(bdfDir + "/named.bdf"), records(kExecRoot, "named"));
}

// A path value is the whole value, on the command line and in the
// environment.
TEST_F(CaptureTest, WorkingDirectoryWithABlankIsOnePath) {
    // --workingDirectory with a blank stays one path in working_dir.
    RunResult result =
        capture({"--workingDirectory", "/ws/with blank", "--projectName", "p", "--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), records("/ws/with blank", "p"));

    // From the environment too, the blank stays part of the path. It also becomes part of the
    // project name and the BDF's file name.
    environment["TARNWICK_WORKING_DIR"] = "/from/with blank";
    result = capture({"--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(bdfDir + "/with blank.bdf"), records("/from/with blank", "with blank"));
}

// A line feed in a header value would end its line early. From the settings
// the run ends before Bazel's first step; from a target's label, once the
// graph is read. The BDF stays as it was either way.
TEST_F(CaptureTest, HeaderValuesWithALineBreakEndTheRunAndTheBdfStaysWhole) {
    const std::string old = records(kExecRoot, "p");
    writeFile(bdfDir + "/p.bdf", old);
    // A line feed followed by a second working_dir line.
    environment["TARNWICK_WORKING_DIR"] = "/ws/a\nworking_dir=/evil";
    RunResult result = capture({"--projectName", "p", "--", "//..."});
    // The message shows the line feed as \n, and the run ends with status 2.
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(contains(result.err,
                         "tarnwick-capture: The working directory "
                         "\"/ws/a\\nworking_dir=/evil\" holds"))
        << result.err;
    // An empty log means no Bazel step ran at all.
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), old);

    environment.erase("TARNWICK_WORKING_DIR");
    // In the JSON text \\n is an escape, so the parsed label holds a real line feed followed by a
    // fake owner line.
    writeFile(graph, replaced(kGraph, "\"label\": \"//lib:lib\"",
                              "\"label\": \"//lib:lib\\n# owner: x\""));
    result = capture({"--projectName", "p", "--", "//..."});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(contains(result.err,
                         "tarnwick-capture: The action's owner \"//lib:lib\\n# owner: x\" holds"))
        << result.err;
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), old);
    // Only p.bdf remains: no temporary file from the refused write.
    EXPECT_EQ(listDirectory(bdfDir), std::vector<std::string>{"p.bdf"});
    // The untouched BDF still passes tarnwick-bdf's check.
    const RunResult check = run(tree.command("tarnwick-bdf"), {"check", bdfDir + "/p.bdf"});
    EXPECT_EQ(check.status, 0) << check.out;
}

// An excluded-argument pattern that is not a regular expression fails every
// argument's line, as in tarnwick, and the run names the pattern once.
TEST_F(CaptureTest, InvalidExclusionPatternIsNamedOnce) {
    // "(" does not compile as a regular expression.
    tree.writeSettings(shippedSettings() + "tarnwick.excludearguments (\n");
    const RunResult result = capture({"--projectName", "p", "--", "//..."});
    // The run still succeeds; the bad pattern is only a warning.
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string warning =
        "tarnwick-capture: warning: invalid regular expression '(' in tarnwick.excludearguments: ";
    // A second search starting after the first hit must find nothing, so the warning appears
    // exactly once.
    const std::size_t first = result.err.find(warning);
    ASSERT_NE(first, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(warning, first + 1), std::string::npos) << result.err;
    EXPECT_FALSE(contains(readFile(bdfDir + "/p.bdf"), "arg=")) << readFile(bdfDir + "/p.bdf");
}

TEST_F(CaptureTest, AppendAddsToTheBdf) {
    // An empty BDF is written first. The first run replaces it, and the --append run adds a second
    // copy of the same records.
    writeFile(bdfDir + "/p.bdf", "");
    ASSERT_EQ(capture({"--projectName", "p", "--", "//..."}).status, 0);
    const RunResult result = capture({"--projectName", "p", "--append", "--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), records(kExecRoot, "p") + records(kExecRoot, "p"));
}

TEST_F(CaptureTest, NoCompileActionGivesAnEmptyBdfAndSaysSo) {
    // What Bazel writes when no action matches.
    writeFile(graph, "{\n}\n");
    // The old content must be replaced by an empty file, not kept.
    writeFile(bdfDir + "/p.bdf", "old\n");
    RunResult result = capture({"--projectName", "p", "--", "//docs/..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), "");
    // The message names the now-empty file after Bazel's own lines.
    EXPECT_EQ(result.err, kBazelSays +
                              "tarnwick-capture: the targets hold no C/C++ compile action; " +
                              bdfDir + "/p.bdf is now empty\n");

    // --quiet removes only tarnwick-capture's message. Bazel's standard error still passes
    // through.
    result = capture({"--projectName", "p", "--quiet", "--", "//docs/..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, kBazelSays);
}

// The compiles' generated inputs must be on disk at the end, under the
// execution root: the build makes gen.h, the aquery deletes it.
class CaptureInputsTest : public CaptureTest {
  protected:
    // Uses a real execution root under work so generated files can exist on disk. FAKE_INPUTS
    // makes the input aquery name gen.h, and FAKE_MAKES makes the build create it. An old BDF is
    // written so failures can be shown to leave it alone.
    void SetUp() override {
        CaptureTest::SetUp();
        ::mkdir(execRoot.c_str(), 0755);
        environment["FAKE_INFO"] = "execution_root: " + execRoot + "\nrelease: release 4.2.3\n";
        environment["FAKE_INPUTS"] = kInputs;
        environment["FAKE_MAKES"] = execRoot + "/" + kGenerated;
        writeFile(bdfDir + "/p.bdf", "old\n");
    }
    // Initialised before SetUp runs, so SetUp can use it.
    const std::string execRoot = work / "execroot";
};

TEST_F(CaptureInputsTest, GeneratedInputOnDiskGivesEveryRecord) {
    // The build made gen.h and nothing removed it, so both records are written with the real
    // execution root.
    const RunResult result = capture({"--projectName", "p", "--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), records(execRoot, "p"));
}

TEST_F(CaptureInputsTest, GeneratedInputGoneByTheEndFailsNamingIt) {
    // The compile aquery deletes gen.h. It was made by the build but is missing when capture looks
    // at the end.
    environment["FAKE_DELETES"] = execRoot + "/" + kGenerated;
    for (const bool append : {false, true}) {
        std::vector<std::string> args{"--projectName", "p", "--", "//..."};
        // Both with and without --append, the missing file ends the run with status 2 and the old
        // BDF unchanged.
        if (append) args.insert(args.begin(), "--append");
        const RunResult result = capture(args);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(result.err, kBazelSays +
                                  "tarnwick-capture: 1 generated file that the compiles read is "
                                  "not on disk after the build: " +
                                  kGenerated + " (read by //app:main); every BDF is as it was\n");
        EXPECT_EQ(readFile(bdfDir + "/p.bdf"), "old\n");
        EXPECT_EQ(listDirectory(bdfDir), std::vector<std::string>{"p.bdf"});
    }
}

TEST_F(CaptureInputsTest, KeepGoingWritesWhatItCanWithStatusThree) {
    const std::string libRecord =
        recordHeader("//lib:lib", "CppCompile", kCppSubtype, execRoot, "p") +
        "arg=/usr/bin/gcc\narg=-c\narg=lib/lib.cc\n";
    // A record whose generated input is missing is left out and named.
    environment["FAKE_DELETES"] = execRoot + "/" + kGenerated;
    // A Bazel option is given, so a help step comes first. That is why the expected standard error
    // starts with the help line.
    RunResult result = capture({"--projectName", "p", "--", "--keep_going", "//..."});
    // Status 3 marks a partial result: //app:main's record is left out and named, //lib:lib's is
    // written.
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_EQ(result.err, "fake bazel help\n" + kBazelSays +
                              "tarnwick-capture: a partial result (--keep_going)\n"
                              "tarnwick-capture: 1 record left out, since the build did not make "
                              "files they read (" +
                              kGenerated +
                              "): the compiles of //app:main\n"
                              "tarnwick-capture: 1 record written; exit status 3\n");
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), libRecord);

    // Bazel's steps failing: the build, and the aquery after its graph.
    environment.erase("FAKE_DELETES");
    // The script does its work before failing: the build still makes gen.h and the aquery still
    // prints the graph. So both records are still written, but with status 3 and a message naming
    // the failed step.
    for (const std::string failing : {"build", "aquery"}) {
        environment["FAKE_FAIL"] = failing;
        result = capture({"--projectName", "p", "--", "-k", "//..."});
        EXPECT_EQ(result.status, 3) << result.err;
        EXPECT_TRUE(contains(result.err,
                             "tarnwick-capture: a partial result (--keep_going): bazel " + failing +
                                 " failed with exit status 1; Bazel's errors above "
                                 "name the targets that failed\n"
                                 "tarnwick-capture: 2 records written; exit status 3\n"))
            << result.err;
        EXPECT_EQ(readFile(bdfDir + "/p.bdf"), records(execRoot, "p"));
    }

    // Without --keep_going (or after --nokeep_going) a failed build ends the run.
    environment["FAKE_FAIL"] = "build";
    writeFile(bdfDir + "/p.bdf", "old\n");
    result = capture({"--projectName", "p", "--", "-k", "--nokeep_going", "//..."});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), "old\n");
}

// Bazel 7: the generated headers by owner from the cquery of CcInfo, the
// graph in streamed_proto.
class CaptureHeadersTest : public CaptureInputsTest {
  protected:
    // Release 7.7.1 selects the header cquery and a streamed_proto graph. //lib:other's header
    // never.h is never made, yet the capture succeeds, so headers of targets without a compile are
    // not looked for. The "@@" prefix is removed when matching //app:main.
    void SetUp() override {
        CaptureInputsTest::SetUp();
        environment["FAKE_INFO"] = "execution_root: " + execRoot + "\nrelease: release 7.7.1\n";
        environment["FAKE_INPUTS"] = "not asked for";
        environment["FAKE_HEADERS"] = std::string("\n[\"@@//app:main\",[\"") + kGenerated +
                                      "\"],[]]\n[\"@@//lib:other\",[\"bazel-out/k8-fastbuild/bin/"
                                      "never.h\"],[]]\n\n";
        writeFile(graph, binaryGraph(kGraph, BinaryForm::StreamedProto, ElementOrder::UsedFirst));
    }
    // The same four steps as kBazelSays, with the header cquery in the input aquery's place.
    const std::string bazelSays =
        "fake bazel info\nfake bazel build\nfake bazel headers\nfake bazel aquery\n";
};

TEST_F(CaptureHeadersTest, GeneratedHeaderOnDiskGivesEveryRecord) {
    const RunResult result = capture({"--projectName", "p", "--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, bazelSays);
    EXPECT_TRUE(contains(calls(), "[cquery][--output=starlark][--starlark:expr=")) << calls();
    // With the cquery in use, the input aquery never runs.
    EXPECT_FALSE(contains(calls(), "--include_commandline=false")) << calls();
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), records(execRoot, "p"));
}

TEST_F(CaptureHeadersTest, GeneratedHeaderGoneByTheEndFailsNamingIt) {
    // The compile aquery deletes gen.h, which the cquery listed for //app:main.
    environment["FAKE_DELETES"] = execRoot + "/" + kGenerated;
    const RunResult result = capture({"--projectName", "p", "--", "//..."});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.err, bazelSays +
                              "tarnwick-capture: 1 generated file that the compiles read is "
                              "not on disk after the build: " +
                              kGenerated + " (read by //app:main); every BDF is as it was\n");
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), "old\n");
    EXPECT_EQ(listDirectory(bdfDir), std::vector<std::string>{"p.bdf"});
}

TEST_F(CaptureHeadersTest, KeepGoingLeavesOutTheRecordThatCannotCompile) {
    environment["FAKE_DELETES"] = execRoot + "/" + kGenerated;
    // With --keep_going the missing header costs only //app:main's record; //lib:lib's is written
    // with status 3.
    RunResult result = capture({"--projectName", "p", "--", "--keep_going", "//..."});
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_TRUE(contains(result.err,
                         "tarnwick-capture: 1 record left out, since the build did not make "
                         "files they read (" +
                             std::string(kGenerated) +
                             "): the compiles of //app:main\n"
                             "tarnwick-capture: 1 record written; exit status 3\n"))
        << result.err;
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"),
              recordHeader("//lib:lib", "CppCompile", kCppSubtype, execRoot, "p") +
                  "arg=/usr/bin/gcc\narg=-c\narg=lib/lib.cc\n");

    // A cquery that fails with --keep_going still counts by what it printed.
    environment.erase("FAKE_DELETES");
    // The script prints FAKE_HEADERS and then exits 1. The printed list is still used, gen.h is
    // present, and both records are written.
    environment["FAKE_FAIL"] = "headers";
    result = capture({"--projectName", "p", "--", "-k", "//..."});
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_TRUE(contains(result.err,
                         "tarnwick-capture: a partial result (--keep_going): bazel cquery of the "
                         "generated headers failed with exit status 1; Bazel's errors above name "
                         "the targets that failed\n"))
        << result.err;
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), records(execRoot, "p"));
}

// First case: a failed cquery without --keep_going. Second: a failed cquery with -k but no list.
// Third: a cquery that succeeds with a broken list. Each ends with status 2 before the compile
// aquery runs.
TEST_F(CaptureHeadersTest, CqueryThatFailsOrSaysNothingUsefulEndsTheRun) {
    struct Case {
        std::string fail, headers;
        std::vector<std::string> bazelArguments;
        std::string message;
    };
    for (const Case& c :
         {Case{"headers", "[\"//a:b\",[]]\n", {"//..."},
               "bazel cquery of the generated headers failed with exit status 1"},
          Case{"headers", "", {"-k", "//..."},
               "bazel cquery of the generated headers failed with exit status 1 and printed no "
               "list of them"},
          Case{"none", "[\"//a:b\", [\n", {"//..."},
               "bazel cquery's list of generated headers cannot be read: "}}) {
        SCOPED_TRACE(c.message);
        // Each case sets both the failing command and the printed list.
        environment["FAKE_FAIL"] = c.fail;
        environment["FAKE_HEADERS"] = c.headers;
        std::vector<std::string> args{"--projectName", "p", "--"};
        args.insert(args.end(), c.bazelArguments.begin(), c.bazelArguments.end());
        const RunResult result = capture(args);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_TRUE(contains(result.err, "tarnwick-capture: " + c.message)) << result.err;
        EXPECT_TRUE(contains(result.err, "; every BDF is as it was\n")) << result.err;
        // No compile aquery is started once the header list is unusable.
        EXPECT_FALSE(contains(calls(), "[aquery]")) << calls();
        EXPECT_EQ(readFile(bdfDir + "/p.bdf"), "old\n");
        ::unlink(log.c_str());
    }
}

// A compile of a generated source (a .pb.cc) that is not on disk: without
// --noPrerequisites the run fails naming it, with it nothing is looked for.
TEST_F(CaptureHeadersTest, GeneratedSourceLookedForOnlyAfterTheBuild) {
    // Replaces main.cc in the graph with a .pb.cc under bin. Nothing creates that file, since
    // FAKE_MAKES creates only gen.h.
    std::string json = kGraph;
    const std::string source = "bazel-out/k8-fastbuild/bin/app/main.pb.cc";
    json.replace(json.find("app/main.cc"), std::strlen("app/main.cc"), source);
    writeFile(graph, binaryGraph(json, BinaryForm::StreamedProto, ElementOrder::UsedFirst));
    // The prerequisite check finds the generated source missing after the build and names it with
    // its reader.
    RunResult result = capture({"--projectName", "p", "--", "//..."});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(contains(result.err, "not on disk after the build: " + source +
                                         " (read by //app:main); every BDF is as it was\n"))
        << result.err;
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), "old\n");

    // With --noPrerequisites nothing is checked, and the record keeps the missing source as an
    // argument.
    result = capture({"--projectName", "p", "--noPrerequisites", "--", "//..."});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(readFile(bdfDir + "/p.bdf"), "arg=" + source + "\n"));
}

// One step that fails, and what the run must report for it.
struct FailureCase {
    const char* name;
    // Matched against the command the script decides it is playing: info, help, build, inputs,
    // headers, affected or aquery.
    std::string failingCommand;
    // An exit status, or "signal" to have the script kill itself with SIGKILL.
    std::string status;
    // The help case needs a Bazel option such as -c opt, since otherwise no help step runs.
    std::vector<std::string> bazelArguments;
    std::string message;
};

class CaptureFailureTest : public CaptureTest, public ::testing::WithParamInterface<FailureCase> {};

// Runs each failure both replacing and appending. Either way status is 2, the old BDF is kept and
// no temporary file remains.
TEST_P(CaptureFailureTest, ExitTwoNamingTheStepEveryBdfAsItWas) {
    const FailureCase& c = GetParam();
    environment["FAKE_FAIL"] = c.failingCommand;
    environment["FAKE_STATUS"] = c.status;
    for (const bool append : {false, true}) {
        writeFile(bdfDir + "/p.bdf", "old\n");
        std::vector<std::string> args{"--projectName", "p"};
        if (append) args.push_back("--append");
        args.push_back("--");
        args.insert(args.end(), c.bazelArguments.begin(), c.bazelArguments.end());
        const RunResult result = capture(args);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_TRUE(contains(result.err, c.message + "\n")) << result.err;
        EXPECT_EQ(readFile(bdfDir + "/p.bdf"), "old\n");
        EXPECT_EQ(listDirectory(bdfDir), std::vector<std::string>{"p.bdf"});
    }
}

// Each case is named for its failing step.
INSTANTIATE_TEST_SUITE_P(
    Capture, CaptureFailureTest,
    ::testing::Values(
        FailureCase{
            "Info",
            "info",
            "2",
            {"//..."},
            "tarnwick-capture: bazel info failed with exit status 2; every BDF is as it was"},
        FailureCase{
            "Help",
            "help",
            "1",
            {"-c", "opt", "//..."},
            "tarnwick-capture: bazel help failed with exit status 1; every BDF is as it was"},
        FailureCase{
            "Build",
            "build",
            "1",
            {"//nowhere:nothing"},
            "tarnwick-capture: bazel build failed with exit status 1; every BDF is as it was"},
        // The whole graph came, but Bazel failed after it.
        FailureCase{
            "AqueryAfterItsGraph",
            "aquery",
            "7",
            {"//..."},
            "tarnwick-capture: bazel aquery failed with exit status 7; every BDF is as it was"},
        FailureCase{"AqueryKilled",
                    "aquery",
                    "signal",
                    {"//..."},
                    "tarnwick-capture: bazel aquery failed with signal 9; every BDF is as it was"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Ctrl-C in a Bazel step, or while the graph is read: the run ends as SIGINT
// asks, with one line of its own, and every BDF is as it was, with no
// temporary file beside it.
TEST_F(CaptureTest, InterruptedEveryBdfAsItWas) {
    // With "interrupt", the script sends SIGINT to its parent, the capture process, then exits 1.
    environment["FAKE_STATUS"] = "interrupt";
    // The input aquery is logged as "inputs", so FAKE_FAIL "aquery" spares it and interrupts only
    // the compile aquery.
    for (const char* step : {"build", "aquery"}) {
        environment["FAKE_FAIL"] = step;
        writeFile(bdfDir + "/p.bdf", "old\n");
        const RunResult result = capture({"--projectName", "p", "--", "//..."});
        // The run ends as SIGINT asks: 128 + 2 = 130.
        EXPECT_EQ(result.status, 128 + SIGINT) << step << ": " << result.err;
        // Bazel's lines up to the interrupted step, then a single line from tarnwick-capture.
        EXPECT_EQ(result.err, std::string("fake bazel info\nfake bazel build\n") +
                                  (step == std::string("aquery") ? "fake bazel inputs\nfake bazel aquery\n"
                                                                 : "") +
                                  "tarnwick-capture: interrupted; every BDF is as it was\n")
            << step;
        EXPECT_EQ(readFile(bdfDir + "/p.bdf"), "old\n") << step;
        EXPECT_EQ(listDirectory(bdfDir), std::vector<std::string>{"p.bdf"}) << step;
    }
}

TEST_F(CaptureTest, BazelThatCannotRunOrSaysNothingUseful) {
    writeFile(bdfDir + "/p.bdf", "old\n");
    // A --bazel path that does not exist: info cannot start. The message gives the path and the
    // system's reason.
    RunResult result =
        capture({"--projectName", "p", "--bazel", work / "no-such-bazel", "--", "//..."});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tarnwick-capture: bazel info could not be started ('" +
                              work / "no-such-bazel" +
                              "'): No such file or directory; every BDF is as it was\n");

    // Neither the build's events nor bazel info name the execution root.
    environment["FAKE_INFO"] = "release: release 4.2.3\n";
    // Without an execution root in FAKE_INFO, the script's build writes no event file. capture
    // then asks info again, which is why the log shows info, build, info before the error.
    result = capture({"--projectName", "p", "--", "//..."});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "fake bazel info\nfake bazel build\nfake bazel info\ntarnwick-capture: bazel info "
              "printed no execution_root; every BDF is as it was\n");

    environment["FAKE_INFO"] = "execution_root: /x\n";
    // A graph cut off in the middle of its actions array.
    writeFile(graph, "{\"actions\": [");
    result = capture({"--projectName", "p", "--", "//..."});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "tarnwick-capture: ")) << result.err;
    // The error names the aquery's output as the source of the fault, while the BDF and the
    // directory stay as they were.
    EXPECT_TRUE(contains(result.err, "bazel aquery's output")) << result.err;
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), "old\n");
    EXPECT_EQ(listDirectory(bdfDir), std::vector<std::string>{"p.bdf"});
}

// What the message of a word before "--" that Bazel would take ends with.
const std::string kAfterTerminator =
    "; Bazel options and target patterns go after \"--\": tarnwick-capture [options] -- "
    "[Bazel options] <target patterns>";

// A command line that is refused with usage status 2.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
    // Whether any Bazel call is expected before the refusal, judged by whether the log exists.
    bool bazelRuns;
};

class CaptureUsageTest : public CaptureTest, public ::testing::WithParamInterface<UsageCase> {};

// Every usage error ends with the pointer to --help, and the old BDF stays as it was.
TEST_P(CaptureUsageTest, ExitTwoBeforeAnyBdf) {
    const UsageCase& c = GetParam();
    writeFile(bdfDir + "/p.bdf", "old\n");
    std::vector<std::string> args{"--projectName", "p"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = capture(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, c.message + "\nTry 'tarnwick-capture --help' for more "
                                                 "information.\n"))
        << result.err;
    EXPECT_EQ(fileExists(log), c.bazelRuns) << calls();
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), "old\n");
}

// The only case where Bazel runs is NoPattern. Its options after "--" are read with Bazel's help
// before the missing pattern shows. Every other case is caught from capture's own arguments.
INSTANTIATE_TEST_SUITE_P(
    Capture, CaptureUsageTest,
    ::testing::Values(
        UsageCase{"NoTerminator",
                  {"//..."},
                  "tarnwick-capture: No \"--\" and target patterns: give the Bazel options "
                  "and target patterns after \"--\", e.g. tarnwick-capture "
                  "--projectName myproject -- //...",
                  false},
        UsageCase{"NoPattern",
                  {"--", "-c", "opt", "--", "-//x"},
                  "tarnwick-capture: No target pattern to capture after \"--\": "
                  "give the targets as to bazel build, e.g. -- //...",
                  true},
        UsageCase{"UnknownFormat",
                  {"--aqueryFormat", "xml", "--", "//..."},
                  "tarnwick-capture: --aqueryFormat takes jsonproto, proto or streamed_proto, "
                  "not 'xml'",
                  false},
        UsageCase{"UnknownOption",
                  {"--frobnicate", "--", "//..."},
                  "tarnwick-capture: unrecognised option '--frobnicate'" + kAfterTerminator,
                  false},
        // Bazel's short options are not ours: -c was --splitByCompiler.
        UsageCase{"BazelShortOptionBeforeTerminator",
                  {"-c", "opt", "--", "//..."},
                  "tarnwick-capture: unrecognised option '-c'" + kAfterTerminator,
                  false},
        UsageCase{"KeepGoingBeforeTerminator",
                  {"-k", "--", "//..."},
                  "tarnwick-capture: unrecognised option '-k'" + kAfterTerminator,
                  false},
        UsageCase{
            "BazelLongOptionBeforeTerminator",
            {"--compilation_mode=opt", "--", "//..."},
            "tarnwick-capture: unrecognised option '--compilation_mode=opt'" + kAfterTerminator,
            false},
        UsageCase{"PatternBeforeTerminator",
                  {"@repo//...", "--", "-c", "opt"},
                  "tarnwick-capture: '@repo//...' is not an option of "
                  "tarnwick-capture" +
                      kAfterTerminator,
                  false},
        UsageCase{"StrayWords",
                  {"foo", "bar", "--", "//..."},
                  "tarnwick-capture: Unexpected word 'foo': before \"--\" come "
                  "tarnwick-capture's options only",
                  false}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

TEST_F(CaptureTest, HelpNamesEveryOption) {
    // --help exits 0 and never starts Bazel (checked at the end).
    const RunResult result = capture({"--help"});
    EXPECT_EQ(result.status, 0);
    // Each option, and the environment variable's help text, must be present.
    for (const char* option :
         {"--bazel", "--startupOption", "--noPrerequisites", "--aqueryFormat", "--quiet",
          "--append", "--includeToolConfigurations", "--projectName", "--workingDirectory",
          "--bdfOutputDir", "--kvset", "--splitByCompiler", "--debug", "TARNWICK_WORKING_DIR",
          "Environment variable: TARNWICK_WORKING_DIR", "that bazel info reports."}) {
        EXPECT_TRUE(contains(result.out, option)) << option;
    }
    // -c is Bazel's; the working directory is the execution root, not ours.
    for (const char* wrong : {"-c [ --splitByCompiler ]", "Envronment", "current working",
                              "sandboxing", "compiles nothing"}) {
        EXPECT_FALSE(contains(result.out, wrong)) << wrong;
    }
    EXPECT_FALSE(fileExists(log));
}

// The directory is checked before Bazel's first step, which can take long.
TEST_F(CaptureTest, ABdfDirectoryThatCannotBeWrittenEndsTheRunBeforeBazel) {
    writeFile(work / "plain-file", "");
    for (const auto& [directory, reason] :
         {std::pair{work / "nowhere", "No such file or directory"},
          std::pair{work / "plain-file", "it is not a directory"}}) {
        // capture() still passes --bdfOutputDir bdfDir, yet the message names this directory, so
        // the variable outranks the option. -c opt is given, so a help step would have run if
        // Bazel had been started.
        environment["TARNWICK_BDF_OUTPUT_DIR"] = directory;
        const RunResult result = capture({"--projectName", "p", "--", "-c", "opt", "//..."});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "tarnwick-capture: Cannot write BDF files to the directory '" +
                                  directory + "': " + reason + "\n");
        // No log at all: the directory is checked before any Bazel step.
        EXPECT_FALSE(fileExists(log)) << calls();
    }
}

TEST_F(CaptureTest, AReadOnlyBdfDirectoryEndsTheRunBeforeBazel) {
    // Root ignores the mode bits, so the test cannot fail the write there.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write to a read-only directory";
    ::chmod(bdfDir.c_str(), 0555);
    // The mode is restored right after the run so the work directory can be removed.
    const RunResult result = capture({"--projectName", "p", "--", "//..."});
    ::chmod(bdfDir.c_str(), 0755);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tarnwick-capture: Cannot write BDF files to the directory '" + bdfDir +
                              "': Permission denied\n");
    EXPECT_FALSE(fileExists(log)) << calls();
}

// Bazel takes a quote in a target name; its query language has no escapes.
TEST_F(CaptureTest, PatternsWithQuotesAreQuotedForTheQuery) {
    // The build gets the patterns verbatim. In the query, a pattern with a double quote is
    // single-quoted, and a pattern with an apostrophe is double-quoted.
    RunResult result = capture({"--projectName", "p", "--", "//pkg:c\"c", "-//pkg:it's"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(calls(), "[--][//pkg:c\"c][-//pkg:it's]\n")) << calls();
    EXPECT_TRUE(contains(calls(),
                         "[--][mnemonic(\"CppCompile\", "
                         "deps('//pkg:c\"c' - \"//pkg:it's\"))]\n"))
        << calls();

    ::unlink(log.c_str());
    writeFile(bdfDir + "/p.bdf", "old\n");
    // A pattern holding both quote kinds cannot be quoted at all. It is refused with status 2
    // before Bazel, and the BDF is kept.
    result = capture({"--projectName", "p", "--", "//pkg:\"it's\""});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "tarnwick-capture: The target pattern '//pkg:\"it's\"' holds both ' and "
              "\", which Bazel's query language cannot quote\n");
    EXPECT_FALSE(fileExists(log)) << calls();
    EXPECT_EQ(readFile(bdfDir + "/p.bdf"), "old\n");
}

// A pseudo-terminal for the child's standard input and error, its output
// read back when the child has ended.
class Terminal {
  public:
    // Opens a pseudo-terminal master without making it this process's controlling terminal, then
    // unlocks it. It keeps the slave's name for the child to open. Any failing step throws.
    Terminal() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        m_slave = ::ptsname(m_master);
    }
    // Only the master is held here; the slave is opened in the child.
    ~Terminal() { ::close(m_master); }
    // In the child: the terminal on standard input (unless closed) and error.
    std::function<void()> attach(bool input, bool error) const {
        // Copies the slave name into the closure so it does not depend on the Terminal. Standard
        // output is left alone, so the result's out stays captured.
        const std::string slave = m_slave;
        return [slave, input, error] {
            const int fd = ::open(slave.c_str(), O_RDWR);
            // input false closes standard input instead of attaching it, which is the "standard
            // input closed" case.
            if (input)
                ::dup2(fd, 0);
            else
                ::close(0);
            if (error) ::dup2(fd, 2);
            ::close(fd);
        };
    }
    // Meant for use after the child has ended. The master is made non-blocking and read until read
    // returns 0 or fails, so a drained buffer ends the loop.
    std::string read() const {
        std::string text;
        char buffer[4096];
        ::fcntl(m_master, F_SETFL, O_NONBLOCK);
        for (ssize_t got; (got = ::read(m_master, buffer, sizeof buffer)) > 0;)
            text.append(buffer, got);
        std::string plain;
        // The terminal writes each line feed as CR LF, so the carriage returns are dropped to
        // compare plain lines.
        for (char c : text)
            if (c != '\r') plain += c;
        return plain;
    }

  private:
    int m_master = -1;
    std::string m_slave;
};

// Status lines need standard input and standard error both on a terminal, and no --quiet. The
// first block has all three. Each case in the loop removes one, and shows only Bazel's lines.
TEST_F(CaptureTest, StatusLinesOnlyOnATerminal) {
    {
        const Terminal terminal;
        const RunResult result =
            capture({"--projectName", "p", "--", "//..."}, terminal.attach(true, true));
        ASSERT_EQ(result.status, 0);
        // Paths made at test time, named plainly for the pattern.
        std::string screen = terminal.read();
        // Temporary paths are replaced by plain names so regex metacharacters in them cannot spoil
        // the pattern.
        for (const auto& [path, name] : {std::pair{bazel, "bazel"}, std::pair{bdfDir, "BDF"}}) {
            for (std::size_t at; (at = screen.find(path)) != std::string::npos;) {
                screen.replace(at, path.size(), name);
            }
        }
        // The first step's time starts at 0. Each status line gives the command as typed in a
        // shell, with the query single-quoted. The summary gives the record count, generated
        // inputs found, total time and each step's time.
        const std::regex expected(
            "tarnwick-capture: \\[0\\.\\d\\d s\\] bazel info release\n"
            "fake bazel info\n"
            "tarnwick-capture: \\[\\d+\\.\\d\\d s\\] bazel build "
            "--output_groups=compilation_prerequisites_INTERNAL_ --remote_download_outputs=all "
            "--build_event_json_file=/\\S+/events\\.json -- //...\n"
            "fake bazel build\n"
            "tarnwick-capture: \\[\\d+\\.\\d\\d s\\] bazel aquery --output=jsonproto "
            "--include_aspects --include_commandline=false -- "
            "'mnemonic\\(\"CppCompile\\|Middleman\", deps\\(\"//...\"\\)\\)'\n"
            "fake bazel inputs\n"
            "tarnwick-capture: \\[\\d+\\.\\d\\d s\\] bazel aquery --output=jsonproto "
            "--include_artifacts=false --include_aspects -- "
            "'mnemonic\\(\"CppCompile\", deps\\(\"//...\"\\)\\)'\n"
            "fake bazel aquery\n"
            "tarnwick-capture: \\[\\d+\\.\\d\\d s\\] writing the BDF\n"
            "tarnwick-capture: 2 records in BDF/p.bdf, 0 generated inputs on disk "
            "\\(\\d+\\.\\d\\d s: info \\d+\\.\\d\\d s, "
            "build \\d+\\.\\d\\d s, inputs \\d+\\.\\d\\d s, "
            "aquery \\d+\\.\\d\\d s, write \\d+\\.\\d\\d s\\)\n");
        // regex_match must match the whole screen, so an extra or missing line fails.
        EXPECT_TRUE(std::regex_match(screen, expected)) << screen;
    }
    struct Quiet {
        const char* name;
        bool input, error;
        std::vector<std::string> args;
    };
    for (const Quiet& q : {Quiet{"standard input closed", false, true, {}},
                           Quiet{"standard error not a terminal", true, false, {}},
                           Quiet{"--quiet", true, true, {"--quiet"}}}) {
        const Terminal terminal;
        std::vector<std::string> args{"--projectName", "p"};
        args.insert(args.end(), q.args.begin(), q.args.end());
        args.insert(args.end(), {"--", "//..."});
        const RunResult result = capture(args, terminal.attach(q.input, q.error));
        ASSERT_EQ(result.status, 0) << q.name;
        // When standard error is not the terminal, Bazel's lines arrive in the captured err
        // instead.
        const std::string said = q.error ? terminal.read() : result.err;
        EXPECT_EQ(said, kBazelSays) << q.name;
        EXPECT_EQ(readFile(bdfDir + "/p.bdf"), records(kExecRoot, "p")) << q.name;
    }
}

// --- Scoped to a change: --affectedBy, --changedSince, --baseBdf ----------

// The work directory as a workspace: app/BUILD and lib/BUILD, the sources
// of kGraph's two compiles, and Bazel's info naming it.
class ScopedCaptureTest : public CaptureTest {
  protected:
    // Turns the work directory into a workspace: app and lib have BUILD files and sources,
    // docs/notes.txt lies in no package, and there is a .bazelrc. bazel info reports the workspace
    // as work.
    void SetUp() override {
        CaptureTest::SetUp();
        for (const char* directory : {"app", "lib", "docs"}) ::mkdir((work / directory).c_str(), 0755);
        for (const char* file : {"app/BUILD", "app/main.cc", "lib/BUILD", "lib/lib.cc",
                                 "docs/notes.txt", ".bazelrc"}) {
            writeFile(work / file, "");
        }
        environment["FAKE_INFO"] = "execution_root: " + kExecRoot +
                                   "\nrelease: release 4.2.3\nworkspace: " + work.path() + "\n";
    }

    // The BDF's records by owner, in order.
    std::vector<std::string> owners() {
        // Reads my_ws.bdf, whose name comes from kExecRoot's last component. It takes each
        // record's text after "# owner: " (9 characters) up to the line's end.
        std::vector<std::string> found;
        for (const std::string& record : splitRecords(readFile(bdfDir + "/my_ws.bdf"))) {
            const std::size_t at = record.find("# owner: ");
            if (at != std::string::npos) {
                found.push_back(record.substr(at + 9, record.find('\n', at) - at - 9));
            }
        }
        return found;
    }

    // Runs `script` in the work directory; false when git is missing.
    bool git(const std::string& script) {
        // A missing git gives false, so callers can skip the test.
        if (std::system("git --version > /dev/null 2>&1") != 0) return false;
        // Fixed author and committer identities let commits succeed without a user configuration.
        // Output is discarded, and the result is whether the script succeeded.
        const std::string command =
            "cd " + quotedPath(work.path()) +
            " && export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t "
            "GIT_COMMITTER_EMAIL=t@t && " + script + " > /dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
};

// A changed source: one query of what depends on the files that the
// packages know (set() would refuse a file no BUILD names); the steps of a
// capture run on the affected rules alone, and only the compiles of those
// that read the file are kept.
TEST_F(ScopedCaptureTest, ChangedSourceKeepsTheCompilesThatReadIt) {
    // label_kind lines. The source-file line is not a target, so the summary says 1 target.
    environment["FAKE_AFFECTED"] = "cc_binary rule //app:main\nsource file //app:main.cc\n";
    writeFile(work / "app/new.h", "");  // no BUILD file names it yet
    // "app/../app/new.h" is normalised to //app:new.h. That file is listed even though no BUILD
    // names it.
    const RunResult result = capture({"--affectedBy", "app/main.cc", "--affectedBy",
                                      "app/../app/new.h", "--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(owners(), std::vector<std::string>{"//app:main"});
    // The query is one --keep_going label_kind call over the patterns' deps. The changed files
    // become a regex-escaped alternation restricted to //app:*'s source files. The build and both
    // aqueries then run on //app:main alone.
    EXPECT_EQ(calls(),
              "[info][release][workspace]\n"
              "[query][--output=label_kind][--keep_going][--]"
              "[let universe = deps(\"//...\") in "
              "let files = filter(\"^@{0,2}(?:\\/\\/app\\:main\\.cc|\\/\\/app\\:new\\.h)$\", "
              "kind(\"source file\", \"//app:*\")) in let sources = filter(\"\\.(c|cc|cpp|cxx|"
              "c\\+\\+|C)$\", $files) in let reached = rdeps($universe, $files) in let "
              "listing = rdeps($reached, $sources, 1) in let makers = (kind(rule, "
              "$reached) - kind(\"^cc_\", $reached)) + attr(hdrs, \"(?:\\/\\/app\\:main\\.cc|"
              "\\/\\/app\\:new\\.h)\", $listing) + attr(textual_hdrs, \"(?:\\/\\/app\\:main"
              "\\.cc|\\/\\/app\\:new\\.h)\", $listing) in let affected = "
              "rdeps($reached, $files - $sources) + $listing + "
              "rdeps($reached, $makers) in $affected + kind(\"generated file\", "
              "rdeps(siblings($affected), $affected, 1)) + kind(\"toolchain\", $reached)]\n"
              "[build][--output_groups=compilation_prerequisites_INTERNAL_]"
              "[--remote_download_outputs=all][--build_event_json_file=EVENTS][--][//app:main]\n"
              "[aquery][--output=jsonproto][--include_aspects][--include_commandline=false][--]"
              "[mnemonic(\"CppCompile|Middleman\", deps(\"//app:main\"))]\n"
              "[aquery][--output=jsonproto][--include_artifacts=false][--include_aspects][--]"
              "[mnemonic(\"CppCompile\", deps(\"//app:main\"))]\n");
    // Bazel's messages of a query that succeeds are not shown.
    EXPECT_EQ(result.err,
              "fake bazel info\nfake bazel build\nfake bazel inputs\nfake bazel aquery\n"
              "tarnwick-capture: 2 changed files affect 1 target and 1 compile: 1 record written\n");
}

// A changed BUILD file: every compile of its package, whatever they read;
// with --baseBdf its dependants too, when their record differs from the
// base's or the base lacks it.
TEST_F(ScopedCaptureTest, ChangedBuildFileAndBaseBdf) {
    // A changed BUILD file makes every rule of its package affected, with no file filter.
    environment["FAKE_AFFECTED"] = "cc_library rule //lib:lib\n";
    RunResult result = capture({"--affectedBy", "lib/BUILD", "--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(owners(), std::vector<std::string>{"//lib:lib"});
    EXPECT_TRUE(contains(calls(), "[let universe = deps(\"//...\") in let affected = "
                                  "($universe intersect kind(rule, \"//lib:all\")) in $affected"))
        << calls();

    // The base: a whole capture, in which lib's record differs.
    ASSERT_EQ(capture({"--", "//..."}).status, 0);
    // The base differs from a fresh capture only in lib's record, which gains -O2.
    const std::string base = work / "base.bdf";
    writeFile(base, replaced(readFile(bdfDir + "/my_ws.bdf"), "arg=-c\narg=lib/lib.cc",
                             "arg=-O2\narg=-c\narg=lib/lib.cc"));
    ::unlink(log.c_str());
    // Both targets are affected by app's BUILD file. "docs/../app/BUILD" becomes app/BUILD, whose
    // package dependants are taken with rdeps.
    environment["FAKE_AFFECTED"] = "cc_library rule //lib:lib\ncc_binary rule //app:main\n";
    result = capture({"--affectedBy", "docs/../app/BUILD", "--baseBdf", base, "--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(calls(), "[let universe = deps(\"//...\") in let affected = "
                                  "rdeps($universe, \"//app:all\") in"))
        << calls();
    // //app:main is the changed package's own; //lib:lib differs from the base.
    EXPECT_EQ(owners(), (std::vector<std::string>{"//app:main", "//lib:lib"}));
    // The base is now the BDF just written, so lib's record matches it and only lib's own package
    // is kept. notes.txt is the file in no package.
    result = capture({"--affectedBy", "docs/notes.txt", "--affectedBy", "lib/BUILD",
                      "--baseBdf", bdfDir + "/my_ws.bdf", "--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    // Equal to the base's now: only the package's own.
    EXPECT_EQ(owners(), std::vector<std::string>{"//lib:lib"});
    EXPECT_TRUE(contains(result.err, "2 changed files (1 in no package) affect 2 targets"))
        << result.err;
}

// Nothing affected: the BDF is empty (or left alone with --append), no
// build and no aquery run.
TEST_F(ScopedCaptureTest, NothingAffectedWritesAnEmptyBdf) {
    // The BDF starts with both records, so --append can be shown to leave it alone.
    writeFile(bdfDir + "/my_ws.bdf", records(kExecRoot, "my_ws"));
    writeFile(work / "app/unnamed.h", "");
    // FAKE_AFFECTED is unset here, so the script's query prints nothing and 0 targets are
    // affected. append runs first, then the plain run empties the file.
    for (const bool append : {true, false}) {
        SCOPED_TRACE(append);
        ::unlink(log.c_str());
        std::vector<std::string> args{"--affectedBy", "docs/notes.txt", "--affectedBy",
                                      "app/unnamed.h"};
        if (append) args.push_back("--append");
        args.insert(args.end(), {"--", "//..."});
        const RunResult result = capture(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readFile(bdfDir + "/my_ws.bdf"), append ? records(kExecRoot, "my_ws") : "");
        EXPECT_TRUE(contains(calls(), "[info][release][workspace]\n[query]"))
            << calls();
        EXPECT_FALSE(contains(calls(), "[build]")) << calls();
        EXPECT_FALSE(contains(calls(), "[aquery]")) << calls();
        EXPECT_TRUE(contains(result.err, "2 changed files (1 in no package) affect 0 targets"))
            << result.err;
        EXPECT_TRUE(contains(result.err, append ? "the change affects no target; no BDF file "
                                                  "was changed"
                                                : "the change affects no target; " + bdfDir +
                                                      "/my_ws.bdf is now empty"))
            << result.err;
    }
}

// A .bazelrc, a .bzl file or a toolchain can change any compile: the whole
// capture of the patterns, with a message that says why.
TEST_F(ScopedCaptureTest, WhatCanChangeAnyCompileCapturesEverything) {
    // The two files get no query result. The toolchain case comes from the query's cc_toolchain
    // line.
    struct Case {
        std::string file, affected, message;
    };
    for (const Case& c :
         {Case{".bazelrc", "", ".bazelrc changed: a .bazelrc can change any compile"},
          Case{"lib/defs.bzl", "", "lib/defs.bzl changed: a .bzl file can change any compile"},
          Case{"lib/BUILD", "cc_toolchain rule //lib:cc\n",
               "//lib:cc (cc_toolchain rule) is affected by the change, and a toolchain can "
               "change any compile"}}) {
        SCOPED_TRACE(c.file);
        ::unlink(log.c_str());
        environment["FAKE_AFFECTED"] = c.affected;
        // In every case the whole pattern is captured: the aquery runs on deps("//..."), and the
        // records equal a full capture.
        const RunResult result = capture({"--affectedBy", c.file, "--", "//..."});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readFile(bdfDir + "/my_ws.bdf"), records(kExecRoot, "my_ws"));
        EXPECT_TRUE(contains(result.err, "tarnwick-capture: " + c.message +
                                             ": capturing every compile of the patterns\n"))
            << result.err;
        EXPECT_TRUE(contains(calls(), "[mnemonic(\"CppCompile\", deps(\"//...\"))]")) << calls();
    }
}

// --changedSince: the files git lists as changed (deleted ones too) and the
// untracked new ones; a git failure ends the run before any build.
TEST_F(ScopedCaptureTest, ChangedSinceAsksGit) {
    // The log and BDF directory are ignored, so only the workspace files count as changes.
    writeFile(work / ".gitignore", "bazel.log\nbdf/\n");
    if (!git("git init -q . && git add -A && git commit -q -m base")) {
        GTEST_SKIP() << "git is not installed, or cannot make a repository here";
    }
    // A deleted file that its BUILD file still names: its label among the
    // files, and its package's every compile.
    ASSERT_TRUE(git("echo changed > lib/lib.cc && git rm -q docs/notes.txt app/main.cc && "
                    "touch app/new.h"));
    // Changes: lib/lib.cc modified, docs/notes.txt and app/main.cc deleted, app/new.h untracked.
    // That makes 4 changed files, one in no package.
    environment["FAKE_AFFECTED"] = "cc_library rule //lib:lib\ncc_binary rule //app:main\n";
    RunResult result = capture({"--changedSince", "HEAD", "--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(owners(), (std::vector<std::string>{"//app:main", "//lib:lib"}));
    // The three files in a package become one sorted alternation over both packages' source files.
    EXPECT_TRUE(contains(calls(), "(?:\\/\\/app\\:main\\.cc|\\/\\/app\\:new\\.h|"
                                  "\\/\\/lib\\:lib\\.cc)$\", kind(\"source file\", \"//app:*\" + "
                                  "\"//lib:*\")) in let sources"))
        << calls();
    // Because app/main.cc was deleted, app's package rules are added to what is affected.
    EXPECT_TRUE(contains(calls(), "rdeps($reached, $makers) + ($universe "
                                  "intersect kind(rule, \"//app:all\"))"))
        << calls();
    EXPECT_TRUE(contains(result.err, "4 changed files (1 in no package) affect 2 targets"))
        << result.err;

    ::unlink(log.c_str());
    // An unknown revision ends the run with status 2 after info alone, before any build.
    result = capture({"--changedSince", "no-such-revision", "--", "//..."});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "tarnwick-capture: --changedSince no-such-revision: git "
                                     "knows no such revision in " + work.path() +
                                     "; every BDF is as it was\n"))
        << result.err;
    EXPECT_EQ(calls(), "[info][release][workspace]\n");
}

// The workspace may be a subdirectory of the repository: its files by
// workspace path, nothing from outside it.
TEST_F(ScopedCaptureTest, ChangedSinceInAWorkspaceBelowTheRepositoryRoot) {
    ::mkdir((work / "ws").c_str(), 0755);
    ::mkdir((work / "ws/lib").c_str(), 0755);
    // The workspace is ws below the repository root. outside.txt and new.txt lie outside it and
    // must be ignored.
    for (const char* file : {"ws/lib/BUILD", "ws/lib/lib.cc", "outside.txt"}) {
        writeFile(work / file, "");
    }
    writeFile(work / ".gitignore", "bazel.log\nbdf/\n");
    if (!git("git init -q . && git add -A && git commit -q -m base")) {
        GTEST_SKIP() << "git is not installed, or cannot make a repository here";
    }
    ASSERT_TRUE(git("echo changed > ws/lib/lib.cc && echo changed > outside.txt && touch new.txt"));
    // bazel info names ws as the workspace, so paths are taken relative to it.
    environment["FAKE_INFO"] = "execution_root: " + kExecRoot +
                               "\nrelease: release 4.2.3\nworkspace: " + work / "ws" + "\n";
    environment["FAKE_AFFECTED"] = "cc_library rule //lib:lib\n";
    const RunResult result = capture({"--changedSince", "HEAD", "--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(owners(), std::vector<std::string>{"//lib:lib"});
    // ws/lib/lib.cc becomes //lib:lib.cc, and only that one file is counted.
    EXPECT_TRUE(contains(calls(), "(?:\\/\\/lib\\:lib\\.cc)$")) << calls();
    EXPECT_TRUE(contains(result.err, ": 1 changed file affects 1 target and 1 compile"))
        << result.err;
}

// A path through a symbolic link to a directory of the workspace is a path
// in the workspace, as Bazel resolves the workspace's own.
TEST_F(ScopedCaptureTest, AffectedByThroughASymbolicLink) {
    // alias points at the work directory itself.
    ASSERT_EQ(::symlink(work.path().c_str(), (work / "alias").c_str()), 0);
    environment["FAKE_AFFECTED"] = "cc_binary rule //app:main\n";
    // The path through alias resolves to the workspace's app/main.cc.
    const RunResult result = capture({"--affectedBy", work / "alias/app/main.cc", "--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(calls(), "(?:\\/\\/app\\:main\\.cc)$")) << calls();
    EXPECT_EQ(owners(), std::vector<std::string>{"//app:main"});
}

TEST_F(ScopedCaptureTest, ChangedSinceOutsideAGitRepository) {
    if (std::system("git --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
    // git stops its search at the work directory, which has no repository of its own.
    environment["GIT_CEILING_DIRECTORIES"] = work.path();
    const RunResult result = capture({"--changedSince", "HEAD", "--", "//..."});
    EXPECT_EQ(result.status, 2);
    // Only info ran before git's answer ended the run.
    EXPECT_EQ(result.err, "fake bazel info\ntarnwick-capture: --changedSince HEAD: the "
                          "workspace " + work.path() + " is not in a git work tree; every BDF "
                          "is as it was\n");
    EXPECT_EQ(calls(), "[info][release][workspace]\n");
}

// Cases with bazelRuns true need info's workspace to judge a path. Whether a path is outside the
// workspace, is the root, or is a directory is decided after info. The base and route checks, and
// a missing base BDF, fail from the arguments alone.
TEST_F(ScopedCaptureTest, CommandLineErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        bool bazelRuns;
    };
    for (const Case& c : {
             Case{{"--affectedBy", "../elsewhere.cc"},
                  "--affectedBy ../elsewhere.cc: the file is outside the workspace " +
                      work.path(),
                  true},
             Case{{"--affectedBy", "."}, "the file is outside the workspace", true},
             Case{{"--affectedBy", "lib/"},
                  "--affectedBy lib/: a directory; name the files that changed", true},
             Case{{"--baseBdf", "base.bdf"}, "--baseBdf needs --affectedBy or --changedSince",
                  false},
             Case{{"--affectedBy", "app/main.cc", "--route", "aspect"},
                  "--route aspect cannot be combined with --affectedBy or --changedSince", false},
             Case{{"--affectedBy", "app/main.cc", "--baseBdf", "missing.bdf"}, "missing.bdf",
                  false},
         }) {
        SCOPED_TRACE(c.message);
        ::unlink(log.c_str());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--", "//..."});
        const RunResult result = capture(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        EXPECT_EQ(calls(), c.bazelRuns ? "[info][release][workspace]\n" : "");
        // No case creates the BDF.
        EXPECT_FALSE(fileExists(bdfDir + "/my_ws.bdf"));
    }
}

// A query that fails otherwise than on what it could not load shows
// Bazel's messages and ends the run.
TEST_F(ScopedCaptureTest, FailedQueryShowsBazelsMessages) {
    // The scoped query fails. Status 3 is taken as a partial load; status 7 ends the run.
    environment["FAKE_FAIL"] = "affected";
    for (const char* status : {"3", "7"}) {
        SCOPED_TRACE(status);
        environment["FAKE_STATUS"] = status;
        environment["FAKE_AFFECTED"] = "cc_library rule //lib:lib\n";
        const RunResult result = capture({"--affectedBy", "lib/BUILD", "--", "//..."});
        // Exit status 3 keeps going with what was loaded and prints a warning. Any other status
        // shows Bazel's line and ends with status 2.
        if (std::string(status) == "3") {
            // Exit status 3: what it loaded counts.
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_TRUE(contains(result.err, "bazel query could not load some dependencies; "
                                             "the dependencies that it loaded are followed"))
                << result.err;
            EXPECT_EQ(owners(), std::vector<std::string>{"//lib:lib"});
        } else {
            EXPECT_EQ(result.status, 2);
            EXPECT_TRUE(contains(result.err, "fake bazel affected\ntarnwick-capture: bazel query "
                                             "failed with exit status 7; every BDF is as it was"))
                << result.err;
        }
    }
}

// More changed files or affected targets than one argument of a command
// line holds: the query goes in a file, and the steps run on the patterns
// (Bazel 4.2's aquery reads no query file), the records still chosen.
TEST_F(ScopedCaptureTest, LongListsStayOffTheCommandLine) {
    // 3001 changed files with long names, and as many affected targets, to exceed what one
    // command-line argument can hold.
    std::vector<std::string> args{"--affectedBy", "lib/lib.cc"};
    std::string affected = "cc_library rule //lib:lib\n";
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "a_rather_long_file_name_of_the_lib_" + std::to_string(i);
        writeFile(work / ("lib/" + name + ".cc"), "");
        args.insert(args.end(), {"--affectedBy", "lib/" + name + ".cc"});
        affected += "cc_library rule //lib:" + name + "\n";
    }
    writeFile(work / "affected.txt", affected);
    // The leading "@" makes the script print that file's contents as the query result.
    environment["FAKE_AFFECTED"] = "@" + work / "affected.txt";
    const std::string temporary = work / "tmp";
    ::mkdir(temporary.c_str(), 0700);
    // An empty temporary directory, checked at the end to show that the query file was removed.
    environment["TMPDIR"] = temporary;
    args.insert(args.end(), {"--", "//..."});
    const RunResult result = capture(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(owners(), std::vector<std::string>{"//lib:lib"});
    // This local shadows the member log, the log file's path.
    const std::string log = calls();
    // The query comes from --query_file. The script copies that file's text into the log after its
    // call line.
    EXPECT_TRUE(contains(log, "[query][--output=label_kind][--keep_going][--query_file="))
        << log.substr(0, 2000);
    // Underscores in file names are escaped in the regex.
    EXPECT_TRUE(contains(log, "\nlet universe = deps(\"//...\") in let files = "
                              "filter(\"^@{0,2}(?:\\/\\/lib\\:a\\_rather\\_"))
        << log.substr(0, 2000);
    // The build and aquery fall back to the patterns, and the records are still limited to the
    // affected //lib:lib.
    EXPECT_TRUE(contains(log, "[--remote_download_outputs=all][--build_event_json_file=EVENTS][--][//...]\n"));
    EXPECT_TRUE(contains(log, "[mnemonic(\"CppCompile\", deps(\"//...\"))]\n"));
    EXPECT_TRUE(contains(result.err, "the 3001 affected targets are too many for one Bazel "
                                     "command line: the steps run on the patterns"))
        << result.err;
    // The query file went with its directory.
    EXPECT_EQ(listDirectory(temporary), std::vector<std::string>{});
}

// Bazel 7 lists no header in aquery: the affected targets' own compilation
// contexts, source headers too, come from the cquery (of those targets
// alone, not their dependencies).
TEST_F(ScopedCaptureTest, Bazel7HeadersFromTheCquery) {
    // A Bazel 7 release with jsonproto forced. lib/lib.h exists but is listed only in //app:main's
    // source-header column.
    environment["FAKE_INFO"] = "execution_root: " + kExecRoot +
                               "\nrelease: release 7.7.1\nworkspace: " + work.path() + "\n";
    writeFile(work / "lib/lib.h", "");
    environment["FAKE_AFFECTED"] = "cc_library rule //lib:lib\ncc_binary rule //app:main\n";
    // Each line gives a label and three lists. The fourth entry holds the source headers of the
    // target's own compilation context.
    environment["FAKE_HEADERS"] =
        "[\"@@//app:main\", [], [], [\"lib/lib.h\"]]\n[\"@@//lib:lib\", [], [], []]\n";
    const RunResult result = capture(
        {"--aqueryFormat", "jsonproto", "--affectedBy", "lib/lib.h", "--", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    // //lib:lib declares no such header here; //app:main's context holds it.
    EXPECT_EQ(owners(), std::vector<std::string>{"//app:main"});
    // The cquery expression filters for source files, and it runs on the affected targets
    // themselves, not on deps() of them.
    EXPECT_TRUE(contains(calls(), "if f.is_source]]) for c in")) << calls();
    EXPECT_TRUE(contains(calls(), "][--][\"//lib:lib\" + \"//app:main\"]\n")) << calls();
    EXPECT_FALSE(contains(calls(), "--include_commandline=false")) << calls();
}

// From Bazel 7 on the query and the steps after it take the file watcher,
// before the user's options (their --nowatchfs counts); Bazel 4.2 is left
// without it (ChangedSourceKeepsTheCompilesThatReadIt).
TEST_F(ScopedCaptureTest, Bazel7StepsWatchTheFileSystem) {
    // A Bazel 7 release, with the user's --nowatchfs given after "--".
    environment["FAKE_INFO"] = "execution_root: " + kExecRoot +
                               "\nrelease: release 7.7.1\nworkspace: " + work.path() + "\n";
    environment["FAKE_AFFECTED"] = "cc_binary rule //app:main\n";
    const RunResult result = capture({"--aqueryFormat", "jsonproto", "--affectedBy",
                                      "app/main.cc", "--", "--nowatchfs", "//..."});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string log = calls();
    // The query takes --watchfs and gets none of the user's options. build, cquery and aquery take
    // --watchfs before the user's options.
    EXPECT_TRUE(contains(log, "[query][--watchfs][--output=label_kind][--keep_going]")) << log;
    EXPECT_TRUE(contains(log, "[build][--watchfs][--nowatchfs][--output_groups=")) << log;
    EXPECT_TRUE(contains(log, "[cquery][--watchfs][--nowatchfs][--output=starlark]")) << log;
    EXPECT_TRUE(contains(log, "[aquery][--watchfs][--nowatchfs][--output=jsonproto]")) << log;
    // info gets the user's --nowatchfs but no --watchfs of its own.
    EXPECT_TRUE(contains(log, "[info][--nowatchfs][release][workspace]\n")) << log;
}

}  // namespace

