// The aspect's route end to end with the installed commands: tarnwick
// --argumentsFile writes a fragment, tarnwick-capture --fragmentsFrom
// assembles the fragments that a build's events name, and the record equals
// the listener's of the same compile.

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <string>
#include <vector>

#include "tests/support/Harness.h"

using namespace TestSupport;

namespace {

// Each test gets its own InstallTree and a fresh work directory. Members are initialised in
// declaration order, so work must stay declared before execRoot and events, which are built from
// its path.
class ArgumentsFileTest : public ::testing::Test {
  protected:
    // Runs the installed tarnwick binary with the work directory as its current directory, so
    // relative paths in args resolve under work.
    RunResult tarnwick(const std::vector<std::string>& args) {
        RunOptions options;
        options.workingDirectory = work.path();
        return run(tree.binary(), args, options);
    }
    // Same as tarnwick(), but for the installed tarnwick-capture command, also started in the work
    // directory.
    RunResult capture(const std::vector<std::string>& args) {
        RunOptions options;
        options.workingDirectory = work.path();
        return run(tree.command("tarnwick-capture"), args, options);
    }
    // A build's events naming `fragments` (relative to the execution root's
    // bazel-out/k8-fastbuild/bin) in the aspect's output group.
    void writeEvents(const std::vector<std::string>& fragments) {
        // Joins one JSON file object per fragment, with a comma only between objects:
        // files.empty() is true just for the first. The names are pasted in unescaped, so they
        // must hold no quote or backslash. For example, {"lib/a.bdf"} gives a single object whose
        // pathPrefix leads to bazel-out/k8-fastbuild/bin.
        std::string files;
        for (const std::string& fragment : fragments) {
            files += std::string(files.empty() ? "" : ",") + R"({"name":")" + fragment +
                     R"(","pathPrefix":["bazel-out","k8-fastbuild","bin"]})";
        }
        // Writes three events, one per line. The workspace event names execRoot as the local
        // execution root. Named set "0" lists the fragments. //a:a's completion refers to set "0"
        // under the tarnwick_bdf output group, so both ids must stay "0". execRoot is also pasted
        // in unescaped.
        writeFile(events, R"({"id":{"workspace":{}},"workspaceInfo":{"localExecRoot":")" +
                              execRoot + "\"}}\n" +
                              R"({"id":{"namedSet":{"id":"0"}},"namedSetOfFiles":{"files":[)" +
                              files + "]}}\n" +
                              R"({"id":{"targetCompleted":{"label":"//a:a"}},"completed":{)"
                              R"("success":true,"outputGroup":[{"name":"tarnwick_bdf",)"
                              R"("fileSets":[{"id":"0"}]}]}})" "\n");
    }
    // The BDF directories, which must exist.
    void makeDirectories(const std::vector<std::string>& names) {
        // create_directories leaves existing directories alone, so naming a directory twice is
        // harmless. Each name is taken relative to work.
        for (const std::string& name : names) boost::filesystem::create_directories(work / name);
    }
    // Gives the on-disk path of what writeEvents names for the same fragment. For example,
    // "lib/a.bdf" becomes <work>/execroot/_main/bazel-out/k8-fastbuild/bin/lib/a.bdf.
    std::string fragmentPath(const std::string& name) {
        return execRoot + "/bazel-out/k8-fastbuild/bin/" + name;
    }

    InstallTree tree;
    TempDir work{"tarnwick-work"};
    // The execution root the events report and the listener runs in. It is only a directory under
    // work, made as the tests need it.
    const std::string execRoot = work / "execroot/_main";
    const std::string events = work / "events.json";
    // One compile whose define holds quotes and a blank, and whose source and object paths hold a
    // blank. It tests both JSON quoting and arguments that contain spaces. The object goes under
    // bazel-out/k8-fastbuild/bin, like the fragments.
    const std::vector<std::string> argv{
        "/usr/bin/gcc", "-DGREETING=\"hello world\"", "-iquote", ".", "-c", "lib/a b.cc",
        "-o", "bazel-out/k8-fastbuild/bin/lib/_objs/a/a b.o"};
};

// Escapes only double quotes; backslashes and control bytes pass through unchanged, so the strings
// must hold none. "-DGREETING=\"hello world\"" is written with its quotes as \". text.size() > 1
// holds once anything follows the "[", so the first element gets no comma.
std::string jsonList(const std::vector<std::string>& strings) {
    std::string text = "[";
    for (const std::string& s : strings) {
        text += (text.size() > 1 ? "," : "") + std::string("\"");
        for (char c : s) text += c == '"' ? std::string("\\\"") : std::string(1, c);
        text += "\"";
    }
    return text + "]";
}

TEST_F(ArgumentsFileTest, AssembledRecordEqualsTheListenersRecord) {
    // Makes the fragment's parent directory under the execution root before tarnwick writes
    // lib/a.bdf into it.
    boost::filesystem::create_directories(fragmentPath("lib"));
    // aspect and listener are the two BDF output directories whose ws.bdf files the test compares.
    makeDirectories({"aspect", "listener"});
    writeFile(work / "args.json", jsonList(argv));
    // Writes a fragment for //lib:a from the JSON argument list, straight to the path that
    // writeEvents will name.
    const RunResult made = tarnwick({"--argumentsFile", work / "args.json", "--owner", "//lib:a",
                                     "--fragmentFile", fragmentPath("lib/a.bdf")});
    ASSERT_EQ(made.status, 0) << made.err;
    // A successful fragment run prints nothing on either stream.
    EXPECT_EQ(made.out + made.err, "");
    // The fragment names neither the checkout nor the project.
    EXPECT_FALSE(contains(readFile(fragmentPath("lib/a.bdf")), work.path()));

    // The events name only the one fragment, so the assembled BDF holds exactly that compile.
    writeEvents({"lib/a.bdf"});
    const RunResult assembled =
        capture({"--projectName", "ws", "--bdfOutputDir", work / "aspect", "--quiet",
                 "--fragmentsFrom", events});
    ASSERT_EQ(assembled.status, 0) << assembled.err;

    // The listener's record of the same compile, run in the execution root.
    writeActionFile(work / "action.pb",
                    cppCompileText("//lib:a", argv[0], {argv.begin() + 1, argv.end()}));
    RunOptions inExecRoot;
    // The listener records its own current directory. Running it in execRoot makes its working_dir
    // match the execution root that capture reads from the events.
    inExecRoot.workingDirectory = execRoot;
    const RunResult listener = run(tree.binary(),
                                   {"--targetInputFile", work / "action.pb", "--projectName", "ws",
                                    "--bdfOutputDir", work / "listener"},
                                   inExecRoot);
    ASSERT_EQ(listener.status, 0) << listener.err;
    // Byte equality shows that the fragment route and the listener route produce the same record.
    EXPECT_EQ(readFile(work / "aspect/ws.bdf"), readFile(work / "listener/ws.bdf"));
    // capture ran in work, yet the record names execRoot. So the working directory comes from the
    // events' localExecRoot.
    EXPECT_TRUE(contains(readFile(work / "aspect/ws.bdf"), "working_dir=" + execRoot + "\n"));
}

TEST_F(ArgumentsFileTest, ToolConfigurationsAreLeftOutUnlessAskedFor) {
    boost::filesystem::create_directories(fragmentPath("t"));
    makeDirectories({"left", "kept"});
    // The tool compile's object lies under a k8-opt-exec-... configuration directory, while the
    // target compile's lies under k8-fastbuild.
    writeFile(work / "tool.json",
              jsonList({"gcc", "-c", "t.cc", "-o", "bazel-out/k8-opt-exec-ST-12ab/bin/t.o"}));
    writeFile(work / "target.json", jsonList(argv));
    ASSERT_EQ(tarnwick({"--argumentsFile", work / "tool.json", "--owner", "//t:t",
                        "--fragmentFile", fragmentPath("t/tool.bdf")})
                  .status,
              0);
    ASSERT_EQ(tarnwick({"--argumentsFile", work / "target.json", "--owner", "//lib:a",
                        "--fragmentFile", fragmentPath("t/target.bdf")})
                  .status,
              0);
    writeEvents({"t/tool.bdf", "t/target.bdf"});
    // Options shared by both runs. Each run then adds its own output directory, so the two BDFs
    // can be compared.
    const std::vector<std::string> common{"--projectName", "ws", "--quiet", "--fragmentsFrom",
                                          events};
    std::vector<std::string> left = common, kept = common;
    left.insert(left.end(), {"--bdfOutputDir", work / "left"});
    kept.insert(kept.end(), {"--bdfOutputDir", work / "kept", "--includeToolConfigurations"});
    ASSERT_EQ(capture(left).status, 0);
    ASSERT_EQ(capture(kept).status, 0);
    // Without --includeToolConfigurations one of the two fragments is left out; with it both are
    // kept.
    EXPECT_EQ(splitRecords(readFile(work / "left/ws.bdf")).size(), 1u);
    EXPECT_EQ(splitRecords(readFile(work / "kept/ws.bdf")).size(), 2u);
}

TEST_F(ArgumentsFileTest, ErrorsEndTheRunWithAMessage) {
    // Plain text, not JSON, so parsing the list must fail.
    writeFile(work / "bad.json", "gcc -c a.cc");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // args.json is never written in this test. The first case still reports the usage error
    // (status 1), so missing options are caught before any file is read. Read and parse failures
    // give status 2.
    const Case cases[] = {
        {{"--argumentsFile", work / "args.json"}, 1,
         "--argumentsFile needs --owner and --fragmentFile"},
        {{"--argumentsFile", work / "missing.json", "--owner", "//a", "--fragmentFile",
          work / "f.bdf"},
         2, "cannot read the argument list"},
        {{"--argumentsFile", work / "bad.json", "--owner", "//a", "--fragmentFile", work / "f.bdf"},
         2, "not a JSON array of strings"},
    };
    for (const Case& c : cases) {
        const RunResult result = tarnwick(c.args);
        EXPECT_EQ(result.status, c.status) << c.message;
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        // No case may leave a fragment behind.
        EXPECT_FALSE(fileExists(work / "f.bdf"));
    }
}

TEST_F(ArgumentsFileTest, CaptureRefusesBadRoutesAndFragments) {
    boost::filesystem::create_directories(fragmentPath("x"));
    // A file under the fragment path whose text is not a fragment, named by the events below.
    writeFile(fragmentPath("x/bad.bdf"), "not a fragment\n");
    writeEvents({"x/bad.bdf"});
    makeDirectories({"old"});
    // An existing empty BDF. Each case must leave it empty, so a refused run writes nothing.
    writeFile(work / "old/ws.bdf", "");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--route", "elsewhere", "--", "//..."}, "the routes are graph and aspect"},
        {{"--withBuild", "--", "//..."}, "--withBuild needs --route aspect"},
        {{"--fragmentsFrom", events}, "is not a tarnwick record fragment"},
        {{"--fragmentsFrom", work / "no-events.json"}, "cannot read the build events"},
    };
    for (const Case& c : cases) {
        // Every case gets the same project and output directory, followed by its own arguments.
        std::vector<std::string> args{"--projectName", "ws", "--bdfOutputDir", work / "old"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = capture(args);
        // All four refusals end with status 2, whether the problem is in the options or in the
        // inputs.
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        EXPECT_EQ(readFile(work / "old/ws.bdf"), "");
    }
}

}  // namespace
