// tarnwick-aquery as installed: action graphs in aquery's JSON form, made by
// the tests, in; BDF files out, compared byte for byte, also with what the
// listener writes for the same compile actions.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/GraphForms.h"
#include "tests/support/Harness.h"

using namespace TestSupport;

namespace {

// A JSON string literal holding `value` (UTF-8 passes through unchanged).
std::string jsonString(const std::string& value) {
    std::string out = "\"";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// For example, {"a", "b"} becomes ["a", "b"], each item quoted by jsonString.
std::string jsonList(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + jsonString(item);
    return "[" + out + "]";
}

// Tests fill it by aggregate initialization in declaration order: label and arguments, then
// optionally output, configuration and mnemonic. The default configuration 1 matches the default
// configuration list of actionGraphJson.
struct GraphAction {
    std::string label;
    std::vector<std::string> arguments;
    std::string output = "bazel-out/k8-fastbuild/bin/_objs/a.o";
    std::uint32_t configuration = 1;
    std::string mnemonic = "CppCompile";
};

// isTool is written into the JSON only when true, the way later versions mark exec configurations.
struct GraphConfiguration {
    std::uint32_t id;
    std::string mnemonic;
    bool isTool = false;
};

// How the graph names the files: Bazel 4.2's tree of path fragments, one
// exec path per artifact, or not at all (aquery --include_artifacts=false).
enum class Paths { Fragments, ExecPath, None };

// An action graph as `bazel aquery --output=jsonproto` writes it, with the
// fields that tarnwick-aquery does not read (action keys, dep sets, rule
// classes) present too.
std::string actionGraphJson(
    const std::vector<GraphAction>& actions,
    const std::vector<GraphConfiguration>& configurations = {{1, "k8-fastbuild", false}},
    Paths paths = Paths::Fragments) {
    std::vector<std::string> artifacts, fragments, targets, actionObjects;
    std::map<std::string, std::uint32_t> fragmentIds, targetIds;
    // Each prefix of the path gets one fragment, linked to its parent: for "bazel-out/k8/a.o",
    // "/bazel-out" gets id 1 with no parent, "/bazel-out/k8" id 2 under 1, and "/bazel-out/k8/a.o"
    // id 3 under 2, which is what is returned. Prefixes already seen reuse their ids, so outputs
    // under one directory share a chain.
    auto fragmentFor = [&](const std::string& path) {
        std::uint32_t parent = 0;
        std::string prefix;
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t slash = std::min(path.find('/', start), path.size());
            const std::string part = path.substr(start, slash - start);
            prefix += "/" + part;
            auto found = fragmentIds.find(prefix);
            if (found == fragmentIds.end()) {
                // Ids start at 1, so a parent of 0 means none, and no parentId is written for it.
                const std::uint32_t id = static_cast<std::uint32_t>(fragmentIds.size() + 1);
                found = fragmentIds.emplace(prefix, id).first;
                fragments.push_back(
                    "{\"id\": " + std::to_string(id) + ", \"label\": " + jsonString(part) +
                    (parent ? ", \"parentId\": " + std::to_string(parent) : "") + "}");
            }
            parent = found->second;
            start = slash + 1;
        }
        return parent;
    };
    for (const GraphAction& action : actions) {
        // Targets are kept to one entry per label, numbered in the order they are first seen;
        // repeated labels share an id.
        auto target = targetIds.find(action.label);
        if (target == targetIds.end()) {
            const std::uint32_t id = static_cast<std::uint32_t>(targetIds.size() + 1);
            target = targetIds.emplace(action.label, id).first;
            targets.push_back("{\"id\": " + std::to_string(id) +
                              ", \"label\": " + jsonString(action.label) + ", \"ruleClassId\": 1}");
        }
        // Without artifacts the action has no outputIds, primaryOutputId or input dep sets, as
        // aquery --include_artifacts=false writes it.
        if (paths == Paths::None) {
            actionObjects.push_back(
                "{\"targetId\": " + std::to_string(target->second) +
                ", \"actionKey\": \"0123abcd\", \"mnemonic\": " + jsonString(action.mnemonic) +
                ", \"configurationId\": " + std::to_string(action.configuration) +
                ", \"arguments\": " + jsonList(action.arguments) + ", \"discoversInputs\": true}");
            continue;
        }
        // Each action gets one artifact of its own, whose id is its position plus 1.
        const std::string artifactId = std::to_string(artifacts.size() + 1);
        artifacts.push_back(
            "{\"id\": " + artifactId +
            (paths == Paths::Fragments
                 ? ", \"pathFragmentId\": " + std::to_string(fragmentFor(action.output))
                 : ", \"execPath\": " + jsonString(action.output)) +
            "}");
        // inputDepSetIds [1] points at the single dep set written below, which in turn names
        // artifact 1; the reader is expected to pass over both.
        actionObjects.push_back(
            "{\"targetId\": " + std::to_string(target->second) +
            ", \"actionKey\": \"0123abcd\", \"mnemonic\": " + jsonString(action.mnemonic) +
            ", \"configurationId\": " + std::to_string(action.configuration) +
            ", \"arguments\": " + jsonList(action.arguments) + ", \"inputDepSetIds\": [1], \"outputIds\": [" +
            artifactId + "], \"discoversInputs\": true, \"primaryOutputId\": " + artifactId + "}");
    }
    std::vector<std::string> configurationObjects;
    for (const GraphConfiguration& c : configurations) {
        configurationObjects.push_back("{\"id\": " + std::to_string(c.id) +
                                       ", \"mnemonic\": " + jsonString(c.mnemonic) +
                                       ", \"platformName\": \"k8\", \"checksum\": \"f00d\"" +
                                       (c.isTool ? ", \"isTool\": true" : "") + "}");
    }
    // Items are joined with a line break and two blanks, so the output looks like formatted aquery
    // JSON.
    auto list = [](const std::vector<std::string>& items) {
        std::string joined;
        for (const std::string& item : items) joined += (joined.empty() ? "" : ",\n  ") + item;
        return "[" + joined + "]";
    };
    std::string json = "{\n  ";
    // The JSON form with no artifacts leaves out the artifacts and depSetOfFiles keys altogether,
    // not just their contents.
    if (paths != Paths::None) json += "\"artifacts\": " + list(artifacts) + ",\n  ";
    json += "\"actions\": " + list(actionObjects) + ",\n  \"targets\": " + list(targets);
    if (paths != Paths::None) {
        json += ",\n  \"depSetOfFiles\": [{\"id\": 1, \"directArtifactIds\": [1]}]";
    }
    json += ",\n  \"configuration\": " + list(configurationObjects) +
                       ",\n  \"ruleClasses\": [{\"id\": 1, \"name\": \"cc_library\"}]";
    // Only the fragment form carries pathFragments; in the exec path form each artifact names its
    // own path.
    if (paths == Paths::Fragments) json += ",\n  \"pathFragments\": " + list(fragments);
    return json + "\n}\n";
}

// These match what aquery() passes on the command line, so header() gives the header of records
// from those runs.
const std::string kWorkingDir = "/exec/root";
const std::string kProject = "ws";

std::string header(const std::string& owner) {
    return recordHeader(owner, "CppCompile", kCppSubtype, kWorkingDir, kProject);
}

// One "arg=" line per argument: a record as written when no setting rewrites or drops anything.
std::string argLines(const std::vector<std::string>& arguments) {
    std::string lines;
    for (const std::string& argument : arguments) lines += "arg=" + argument + "\n";
    return lines;
}

const std::vector<std::string> kMainCompile{"/usr/bin/gcc", "-c", "app/main.cc", "-o",
                                            "bazel-out/k8-fastbuild/bin/app/_objs/main.o"};
// The quoted macro value checks that quotes inside an argument reach the record unchanged.
const std::vector<std::string> kLibCompile{"/usr/bin/gcc", "-DVERSION=\"1.2\"", "-c", "lib/lib.cc"};

class AqueryTest : public ::testing::Test {
  protected:
    // The run's arguments always name the input, working directory and project; extraArgs come
    // after them, so a test can add options or repeat one. An empty input means the fixture's own
    // graph file.
    RunResult aquery(const std::vector<std::string>& extraArgs,
                     const std::string& input = std::string()) {
        std::vector<std::string> args{"--aqueryOutput",     input.empty() ? graph : input,
                                      "--workingDirectory", kWorkingDir,
                                      "--projectName",      kProject};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        RunOptions options;
        options.workingDirectory = work.path();
        return run(tree.command("tarnwick-aquery"), args, options);
    }

    // The default name is the project name kProject plus ".bdf".
    std::string bdf(const std::string& name = "ws.bdf") { return readFile(work / name); }

    InstallTree tree;
    TempDir work{"tarnwick-aquery-work"};
    // Declared after work, so work is built first and this path can be derived from it.
    const std::string graph = work / "actions.json";
};

TEST_F(AqueryTest, OneRecordPerCompileActionInGraphOrder) {
    // Other mnemonics in the graph (a query without the mnemonic filter) give
    // no record; one target may own several compile actions.
    writeFile(graph, actionGraphJson({
                         {"//app:main", kMainCompile},
                         {"//lib:lib",
                          {"/usr/bin/ar", "rcsD", "liblib.a"},
                          "bazel-out/x/liblib.a",
                          1,
                          "CppArchive"},
                         {"@dep//:dep", kLibCompile},
                         {"//app:main", {"/usr/bin/gcc", "-c", "app/other.cc"}},
                     }));
    // No options, so the output goes to the current directory, which aquery() sets to work.
    const RunResult result = aquery({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    // The CppArchive action gives no record, and //app:main gives two records, each at its own
    // place in the graph's order.
    EXPECT_EQ(bdf(), header("//app:main") + argLines(kMainCompile) + header("@dep//:dep") +
                         argLines(kLibCompile) + header("//app:main") +
                         argLines({"/usr/bin/gcc", "-c", "app/other.cc"}));
    // Nothing but the input and the BDF, so no temporary file is left behind.
    EXPECT_EQ(listDirectory(work.path()), (std::vector<std::string>{"actions.json", "ws.bdf"}));
}

// Fields are read by either name protobuf's JSON form allows, null stands
// for a field's default, and values under fields the schema does not declare
// are passed over however deep they nest, even where they reuse a name.
TEST_F(AqueryTest, ReadsBothFieldNamesAndPassesOverUndeclaredFields) {
    // target_id 2 names the second target in the list, so ids are matched by value rather than by
    // position. The arguments inside paramFiles and inside the configuration's nested options are
    // undeclared values that happen to reuse a name, and must not show up in the record; the
    // Genrule action gives none either.
    writeFile(graph, R"({
  "aspectDescriptors": [{"id": 1, "name": "x", "parameters": [{"key": "k", "value": "v"}]}],
  "actions": [{
    "paramFiles": [{"execPath": "p.params", "arguments": ["-DFROM_PARAM_FILE"]}],
    "target_id": 2, "mnemonic": "CppCompile", "configuration_id": 1,
    "environmentVariables": [{"key": "PATH", "value": "/bin"}],
    "arguments": ["gcc", "-c", "a.c"],
    "executionInfo": [], "output_ids": null, "discoversInputs": false
  }, {
    "mnemonic": "Genrule", "targetId": 1, "configurationId": 1, "arguments": ["sh", "-c", "x"]
  }],
  "targets": [{"id": 2, "label": "//a:a", "ruleClassId": 1}, {"id": 1, "label": "//g:g"}],
  "configuration": [{"id": 1, "mnemonic": "k8-fastbuild", "is_tool": null,
                     "options": {"nested": [[1, 2.5, -3, true, null, {"arguments": ["no"]}]]}}],
  "artifacts": null,
  "path_fragments": []
}
)");
    const RunResult result = aquery({});
    ASSERT_EQ(result.status, 0) << result.err;
    // Only the compile action's own arguments appear, and its owner comes from target 2.
    EXPECT_EQ(bdf(), header("//a:a") + argLines({"gcc", "-c", "a.c"}));
}

TEST_F(AqueryTest, SettingsComeFromTheSameSourcesAsTarnwicks) {
    // The project name from the environment, the output directory from a
    // --kvset file, the working directory from the default settings file.
    writeFile(graph, actionGraphJson({{"//app:main", kMainCompile}}));
    // The --kvset file sets the output directory, so the BDF goes to work/out.
    writeFile(work / "extra.kvset", "tarnwick.bdfoutputdir " + (work / "out") + "\n");
    // The settings file of the install tree gives the working directory, as no --workingDirectory
    // is passed.
    tree.writeSettings(shippedSettings() + "tarnwick.workingdirectory /from/kvset\n");
    ASSERT_EQ(::mkdir((work / "out").c_str(), 0755), 0);
    RunOptions options;
    // No --projectName is passed, so the name comes from the environment and also names the file,
    // fromenv.bdf.
    options.environment["TARNWICK_PROJECT_NAME"] = "fromenv";
    const RunResult result =
        run(tree.command("tarnwick-aquery"),
            {"--aqueryOutput", graph, "--kvset", work / "extra.kvset"}, options);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(work / "out/fromenv.bdf"),
              recordHeader("//app:main", "CppCompile", kCppSubtype, "/from/kvset", "fromenv") +
                  argLines(kMainCompile));
}

// A line feed or a carriage return in a header value would end its line
// early: as with tarnwick, the action gets no record. The run says which
// value, ends with status 2 and leaves the BDF as it was, replacing or
// appending.
TEST_F(AqueryTest, HeaderValuesWithALineBreakEndTheRunAndTheBdfStaysWhole) {
    const std::string old = header("//old:x") + argLines({"gcc", "-c", "x.c"});
    // An owner holding a line feed followed by a tag line: written as is, it would start a second
    // record with a made-up owner.
    const std::string evil = "//app:x\n" + kTagLine + "# owner: //evil";
    // Both a line feed and a carriage return are tried, each in both output modes.
    for (const std::string& label : {evil, std::string("//app:x\r")}) {
        writeFile(graph, actionGraphJson({{"//app:main", kMainCompile}, {label, kLibCompile}}));
        for (const bool append : {false, true}) {
            writeFile(work / "ws.bdf", old);
            const RunResult result =
                aquery(append ? std::vector<std::string>{"--append"} : std::vector<std::string>{});
            EXPECT_EQ(result.status, 2) << result.err;
            // rfind with a position of 0 only matches at the very start, so this asks that the
            // message begin with the given text; the escaped form shows the break after the label.
            EXPECT_EQ(result.err.rfind("tarnwick-aquery: The action's owner \"//app:x\\", 0), 0u)
                << result.err;
            EXPECT_TRUE(contains(result.err, "holds a line feed or a carriage return"))
                << result.err;
            // The first action is valid, yet nothing of the run reaches the file: one bad value
            // spoils the whole run, in both modes.
            EXPECT_EQ(bdf(), old);
            EXPECT_EQ(listDirectory(work.path()),
                      (std::vector<std::string>{"actions.json", "ws.bdf"}));
        }
    }
    // tarnwick-bdf check confirms the file that was left alone is still a well-formed BDF.
    const RunResult check = run(tree.command("tarnwick-bdf"), {"check", work / "ws.bdf"});
    EXPECT_EQ(check.status, 0) << check.out;
}

// The same from the settings, before the graph is read: the project name from
// the environment, or the working directory from a current directory that
// holds a line feed.
TEST_F(AqueryTest, SettingsWithALineBreakEndTheRunBeforeAnyBdf) {
    writeFile(graph, actionGraphJson({{"//app:main", kMainCompile}}));
    // The name holds a real line feed, and this directory serves as the current directory in the
    // second case.
    const std::string current = work / "a\nb";
    ASSERT_EQ(::mkdir(current.c_str(), 0755), 0);
    struct Case {
        std::map<std::string, std::string> environment;
        std::string directory;
        std::vector<std::string> args;
        std::string message;
    };
    // The first case takes its project name from the environment; the second passes no
    // --workingDirectory, so the working directory comes from the current directory, the one whose
    // name holds a line feed.
    const std::vector<Case> cases = {
        {{{"TARNWICK_PROJECT_NAME", "ws\nproject_name=evil"}},
         work.path(),
         {"--workingDirectory", kWorkingDir},
         "tarnwick-aquery: The project name \"ws\\nproject_name=evil\" holds"},
        {{}, current, {"--projectName", "ws"}, "tarnwick-aquery: The working directory \""},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.workingDirectory = c.directory;
        options.environment = c.environment;
        // The output directory is always work itself, so any BDF written would show up in the
        // listing below.
        std::vector<std::string> args{"--aqueryOutput", graph, "--bdfOutputDir", work.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = run(tree.command("tarnwick-aquery"), args, options);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
        // Only the test's own subdirectory and input are there: no BDF was written in work.
        EXPECT_EQ(listDirectory(work.path()), (std::vector<std::string>{"a\nb", "actions.json"}));
        // Nor in the current directory.
        EXPECT_EQ(listDirectory(current), std::vector<std::string>{});
    }
}

// A path value is the whole value, on the command line and in the
// environment.
TEST_F(AqueryTest, WorkingDirectoryWithABlankIsOnePath) {
    writeFile(graph, actionGraphJson({{"//app:main", kMainCompile}}));
    const std::string expected =
        recordHeader("//app:main", "CppCompile", kCppSubtype, "/exec/with blank", kProject) +
        argLines(kMainCompile);
    RunOptions options;
    options.workingDirectory = work.path();
    // The blank must not split the value into two words.
    RunResult result = run(tree.command("tarnwick-aquery"),
                           {"--aqueryOutput", graph, "--workingDirectory", "/exec/with blank",
                            "--projectName", kProject},
                           options);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(bdf(), expected);

    // The same path now comes from the environment, with no --workingDirectory, and --append puts
    // a second, identical record after the first.
    options.environment["TARNWICK_WORKING_DIR"] = "/exec/with blank";
    result = run(tree.command("tarnwick-aquery"),
                 {"--aqueryOutput", graph, "--projectName", kProject, "--append"}, options);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(bdf(), expected + expected);
}

// An excluded-argument pattern that is not a regular expression: every
// argument's line fails, as in tarnwick, and the run names the pattern once.
TEST_F(AqueryTest, InvalidExclusionPatternIsNamedOnce) {
    // "(" opens a group that never closes, so the pattern cannot be compiled.
    tree.writeSettings(shippedSettings() + "tarnwick.excludearguments (\n");
    writeFile(graph, actionGraphJson({{"//app:main", kMainCompile}, {"//lib:lib", kLibCompile}}));
    const RunResult result = aquery({});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string warning =
        "tarnwick-aquery: warning: invalid regular expression '(' in tarnwick.excludearguments: ";
    EXPECT_EQ(result.err.rfind(warning, 0), 0u) << result.err;
    // The first line feed is the last character, so the warning is a single line however many
    // arguments it hit.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    // The records are still written, each noting the failed parse and the tool, and none holds an
    // argument line.
    EXPECT_TRUE(
        contains(bdf(), header("//app:main") + "# parse failed!\n# tool: \"/usr/bin/gcc\"\n"))
        << bdf();
    EXPECT_FALSE(contains(bdf(), "arg=")) << bdf();
}

// The same compile action through the listener and through the action graph,
// with exact arguments and rewriting rules that touch it, gives the same bytes.
TEST_F(AqueryTest, RecordsEqualTheListenersByteForByte) {
    // The replacestring rule rewrites -DMODE=fast and the removeinclude rule drops the
    // /usr/include that follows -isystem; both apply to the listener and to tarnwick-aquery alike.
    tree.writeSettings(shippedSettings() +
                       "tarnwick.replacestring ^-DMODE=(.*)$;-DMODE=\"$1\"\n"
                       "tarnwick.removeinclude /usr/include\n");
    // The same kvset file goes to both programs, so both read the arguments exactly.
    writeFile(work / "exact.kvset", "tarnwick.exactarguments true\n");
    // The commands hold quotes, tabs, UTF-8 bytes, a line feed, a carriage return, backslashes, a
    // blank-only argument and a parameter file reference, all of them things the two programs
    // might read or write differently.
    const std::vector<std::vector<std::string>> commands{
        {"/usr/bin/gcc", "-DVERSION=\"1.2\"", "-DCH='c'", "-Iinclude dir", "-DMODE=fast",
         "-DTAB=a\tb", "src/\xc3\xbcn\xc3\xaf.cc", "-isystem", "/usr/include", "-isystem/opt/inc",
         "@bazel-out/params", "-c", "a.c"},
        {"/usr/bin/clang", "-DLINE=\"one\ntwo\"", "-DCR=a\rb", "-Wall", "-c", "b.c"},
        {"/usr/bin/gcc", "-Dback=\\\\", "  ", "-DQ=\"it's\"", "-c", "c.c"},
    };
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "split by compiler" : "one file");
        // Each pass gets fresh output directories, so the files of one mode cannot mix into the
        // other's comparison.
        TempDir listenerOut("tarnwick-listener-out"), aqueryOut("tarnwick-aquery-out");
        std::vector<GraphAction> actions;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const std::string owner = "//pkg:t" + std::to_string(i);
            actions.push_back({owner, commands[i]});
            const std::string actionFile = work / ("action" + std::to_string(i) + ".xa");
            // The listener reads one action file per compile action, holding the owner, the tool
            // and the rest of the arguments.
            writeActionFile(actionFile,
                            cppCompileText(owner, commands[i][0],
                                           {commands[i].begin() + 1, commands[i].end()}));
            std::vector<std::string> args{"--targetInputFile",
                                          actionFile,
                                          "--bdfOutputDir",
                                          listenerOut.path(),
                                          "--workingDirectory",
                                          kWorkingDir,
                                          "--projectName",
                                          kProject,
                                          "--kvset",
                                          work / "exact.kvset"};
            if (split) args.push_back("--splitByCompiler");
            // tree.binary() is the listener, run once per action with the same settings.
            const RunResult listener = run(tree.binary(), args);
            ASSERT_EQ(listener.status, 0) << listener.err;
        }
        // tarnwick-aquery then sees every action at once, in the same order as the listener runs.
        writeFile(graph, actionGraphJson(actions));
        std::vector<std::string> args{"--bdfOutputDir", aqueryOut.path(), "--kvset",
                                      work / "exact.kvset"};
        if (split) args.push_back("--splitByCompiler");
        const RunResult result = aquery(args);
        ASSERT_EQ(result.status, 0) << result.err;

        const std::vector<std::string> names = listDirectory(listenerOut.path());
        // Both wrote the same set of files, and below, the same bytes in each.
        EXPECT_EQ(names, listDirectory(aqueryOut.path()));
        // Split by compiler, each file is named after the tool's base name, so gcc and clang get
        // files of their own.
        const std::vector<std::string> expected =
            split ? std::vector<std::string>{"ws_clang.bdf", "ws_gcc.bdf"}
                  : std::vector<std::string>{"ws.bdf"};
        EXPECT_EQ(names, expected);
        for (const std::string& name : names) {
            const std::string written = readFile(aqueryOut / name);
            EXPECT_EQ(written, readFile(listenerOut / name)) << name;
        }
        // What the comparison relies on: the rules and the exact reading took effect.
        const std::string all = readFile(aqueryOut / (split ? "ws_gcc.bdf" : "ws.bdf"));
        // The rewritten argument follows a comment holding the argument as it was before.
        EXPECT_TRUE(contains(all, "# Origonal argument: -DMODE=fast\narg=-DMODE=\"fast\"\n"));
        // The removed include path is still there, but as a comment.
        EXPECT_TRUE(contains(all, "# arg=/usr/include\n"));
        EXPECT_TRUE(contains(all, "arg=src/\xc3\xbcn\xc3\xaf.cc\n"));
        EXPECT_TRUE(contains(all, "arg=-DTAB=a\tb\n"));
        const std::string clang = readFile(aqueryOut / (split ? "ws_clang.bdf" : "ws.bdf"));
        // The line feed inside -DLINE makes the parse fail, and the record holds the argument with
        // its quotes and line feed escaped.
        EXPECT_TRUE(
            contains(clang, "# parse failed!\n# compiler_option: \"-DLINE=\\\"one\\ntwo\\\"\"\n"))
            << clang;
    }
}

TEST_F(AqueryTest, ToolConfigurationsAreLeftOutUnlessAskedFor) {
    // Bazel 4.2 marks the host configuration only by its output directory,
    // and an exec configuration only by its name; later versions set isTool.
    const std::vector<GraphConfiguration> configurations{{1, "k8-fastbuild"},
                                                         {2, "k8-opt"},
                                                         {3, "k8-opt-exec-2B5CBBC6", true},
                                                         {4, "k8-opt-exec-2B5CBBC6"}};
    // //tools:gen sits in configuration 2, a target configuration by name, and only its
    // bazel-out/host output path marks it as a tool; //lib:lib shares configuration 2 and must be
    // kept.
    const std::vector<GraphAction> actions{
        {"//app:main", kMainCompile},
        {"//tools:gen",
         {"/usr/bin/gcc", "-c", "tools/gen.cc"},
         "bazel-out/host/bin/tools/_objs/gen/gen.o",
         2},
        {"//tools:exec",
         {"/usr/bin/gcc", "-c", "tools/exec.cc"},
         "bazel-out/k8-opt-exec-2B5CBBC6/bin/tools/exec.o",
         3},
        {"//tools:exec42",
         {"/usr/bin/gcc", "-c", "tools/exec42.cc"},
         "bazel-out/k8-opt-exec-2B5CBBC6/bin/tools/exec42.o",
         4},
        {"//lib:lib", kLibCompile, "bazel-out/k8-opt/bin/lib/lib.o", 2},
    };
    // By default only //app:main and //lib:lib are recorded: the host, isTool and exec-named
    // configurations are all left out.
    const std::string target =
        header("//app:main") + argLines(kMainCompile) + header("//lib:lib") + argLines(kLibCompile);
    const std::string all = header("//app:main") + argLines(kMainCompile) + header("//tools:gen") +
                            argLines({"/usr/bin/gcc", "-c", "tools/gen.cc"}) +
                            header("//tools:exec") +
                            argLines({"/usr/bin/gcc", "-c", "tools/exec.cc"}) +
                            header("//tools:exec42") +
                            argLines({"/usr/bin/gcc", "-c", "tools/exec42.cc"}) +
                            header("//lib:lib") + argLines(kLibCompile);
    // The configuration is told from the output path in both forms of naming files.
    for (const Paths paths : {Paths::Fragments, Paths::ExecPath}) {
        SCOPED_TRACE(paths == Paths::Fragments ? "path fragments" : "exec paths");
        writeFile(graph, actionGraphJson(actions, configurations, paths));
        RunResult result = aquery({});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(bdf(), target);
        // With the option every action is kept, still in graph order.
        result = aquery({"--includeToolConfigurations"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(bdf(), all);
    }
}

TEST_F(AqueryTest, WithoutItsFilesAHostCompileIsToldByItsCommandLine) {
    // aquery --include_artifacts=false lists no output files, and Bazel 4.2
    // gives the host configuration a target configuration's mnemonic.
    const std::vector<std::string> host{"/usr/bin/gcc", "-c", "tools/gen.cc", "-o",
                                        "bazel-out/host/bin/tools/_objs/gen/gen.o"};
    const std::vector<std::string> target{"/usr/bin/gcc", "-c", "lib/lib.cc", "-o",
                                          "bazel-out/k8-opt/bin/lib/_objs/lib/lib.o"};
    // Empty outputs, as the None form writes no artifacts; //tools:gen and //lib:lib both use
    // configuration 2, so only their -o arguments tell them apart.
    writeFile(graph, actionGraphJson({{"//tools:gen", host, "", 2},
                                      {"//lib:lib", target, "", 2},
                                      {"//app:main", kMainCompile}},
                                     {{1, "k8-fastbuild"}, {2, "k8-opt"}}, Paths::None));
    RunResult result = aquery({});
    ASSERT_EQ(result.status, 0) << result.err;
    // Without output files the -o path under bazel-out/host is what leaves //tools:gen out.
    EXPECT_EQ(bdf(), header("//lib:lib") + argLines(target) + header("//app:main") +
                         argLines(kMainCompile));
    result = aquery({"--includeToolConfigurations"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(bdf(), header("//tools:gen") + argLines(host) + header("//lib:lib") +
                         argLines(target) + header("//app:main") + argLines(kMainCompile));
}

TEST_F(AqueryTest, ExcludedActionsGiveNoRecordAndAnEmptyGraphAnEmptyBdf) {
    // The pattern matches the a.S argument, so that action gives no record.
    tree.writeSettings(shippedSettings() + "tarnwick.excludearguments .*\\.[sS]\n");
    // An old BDF is there so that the run is seen to replace it.
    writeFile(work / "ws.bdf", "old contents\n");
    writeFile(graph, actionGraphJson({{"//asm:a", {"/usr/bin/gcc", "-c", "a.S"}},
                                      {"//app:main", kMainCompile}}));
    RunResult result = aquery({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(bdf(), header("//app:main") + argLines(kMainCompile));

    // Nothing left to record: the complete BDF is empty.
    writeFile(graph, actionGraphJson({{"//asm:a", {"/usr/bin/gcc", "-c", "a.S"}}}));
    result = aquery({});
    ASSERT_EQ(result.status, 0) << result.err;
    // With every action excluded, the old file is replaced by an empty one rather than left in
    // place.
    EXPECT_EQ(bdf(), "");
}

TEST_F(AqueryTest, ReplacesByDefaultAndAppendsWithAppend) {
    const std::string old = header("//old:x") + argLines({"gcc", "-c", "x.c"});
    writeFile(work / "ws.bdf", old);
    // A mode other than the usual one, to see that replacing the file keeps it.
    ASSERT_EQ(::chmod((work / "ws.bdf").c_str(), 0640), 0);
    writeFile(graph, actionGraphJson({{"//app:main", kMainCompile}, {"//lib:lib", kLibCompile}}));
    const std::string records =
        header("//app:main") + argLines(kMainCompile) + header("//lib:lib") + argLines(kLibCompile);

    RunResult result = aquery({"--append"});
    ASSERT_EQ(result.status, 0) << result.err;
    // --append puts the new records after the old ones.
    EXPECT_EQ(bdf(), old + records);

    result = aquery({});
    ASSERT_EQ(result.status, 0) << result.err;
    // Without --append the file holds the new records only.
    EXPECT_EQ(bdf(), records);
    struct stat info {};
    ASSERT_EQ(::stat((work / "ws.bdf").c_str(), &info), 0);
    // The replacement keeps the old file's permission bits, 0640.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(listDirectory(work.path()), (std::vector<std::string>{"actions.json", "ws.bdf"}));
}

TEST_F(AqueryTest, SplitByCompilerWritesOneFilePerCompiler) {
    writeFile(graph, actionGraphJson({{"//app:main", kMainCompile},
                                      {"//app:c", {"/usr/bin/clang", "-c", "c.c"}},
                                      {"//lib:lib", kLibCompile}}));
    const RunResult result = aquery({"--splitByCompiler"});
    ASSERT_EQ(result.status, 0) << result.err;
    // gcc's actions share ws_gcc.bdf in graph order, and clang's go to ws_clang.bdf.
    EXPECT_EQ(bdf("ws_gcc.bdf"), header("//app:main") + argLines(kMainCompile) +
                                     header("//lib:lib") + argLines(kLibCompile));
    EXPECT_EQ(bdf("ws_clang.bdf"), header("//app:c") + argLines({"/usr/bin/clang", "-c", "c.c"}));
    // Split by compiler, no ws.bdf is written at all.
    EXPECT_FALSE(fileExists(work / "ws.bdf"));
}

TEST_F(AqueryTest, ReadsStandardInput) {
    writeFile(graph, actionGraphJson({{"//app:main", kMainCompile}}));
    RunOptions options;
    options.workingDirectory = work.path();
    const std::string input = graph;
    // inChild runs in the child before the program starts, putting the graph on descriptor 0;
    // status 126 tells a failed setup apart from a result of tarnwick-aquery.
    options.inChild = [input] {
        const int fd = ::open(input.c_str(), O_RDONLY);
        if (fd < 0 || ::dup2(fd, 0) < 0) ::_exit(126);
    };
    const RunResult result =
        run(tree.command("tarnwick-aquery"),
            {"--aqueryOutput", "-", "--workingDirectory", kWorkingDir, "--projectName", kProject},
            options);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(bdf(), header("//app:main") + argLines(kMainCompile));
}

// Standard input as a pipe holding `bytes` (small enough for its buffer).
std::function<void()> pipeAsStandardInput(const std::string& bytes) {
    // The bytes are written and the write end closed before the program starts, so the reader gets
    // all of them and then end of file; a write larger than the pipe's buffer would block, since
    // nothing reads yet.
    return [bytes] {
        int ends[2];
        if (::pipe(ends) != 0 ||
            ::write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::close(ends[1]) != 0 || ::dup2(ends[0], 0) < 0) {
            ::_exit(126);
        }
    };
}

// aquery's binary forms give the records of its JSON form, told from their
// first bytes or named; one cut short (as Bazel 4.2's proto output is) fails
// with a pointer to jsonproto and leaves the BDF and its directory as they were.
TEST_F(AqueryTest, BinaryFormsGiveTheSameRecordsAndOneCutShortFailsCleanly) {
    const std::string json = actionGraphJson({{"//app:main", kMainCompile},
                                              {"//lib:lib", kLibCompile, "bazel-out/k8-fastbuild/bin/lib.o"}});
    const std::string expected =
        header("//app:main") + argLines(kMainCompile) + header("//lib:lib") + argLines(kLibCompile);
    // binaryGraph builds the same graph in the binary proto forms, so the JSON above defines the
    // expected records.
    const std::string proto = binaryGraph(json, BinaryForm::Proto, ElementOrder::UsedFirst);
    const std::string streamed =
        binaryGraph(json, BinaryForm::StreamedProto, ElementOrder::UsedFirst);

    writeFile(graph, proto);
    // First told from the file's first bytes with no format given, then named with --aqueryFormat.
    for (const std::vector<std::string>& format :
         {std::vector<std::string>{}, std::vector<std::string>{"--aqueryFormat", "proto"}}) {
        const RunResult result = aquery(format);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(bdf(), expected);
    }

    RunOptions options;
    options.workingDirectory = work.path();
    // The streamed form comes through a pipe on standard input, which cannot be read twice, so it
    // must be named.
    options.inChild = pipeAsStandardInput(streamed);
    RunResult result = run(tree.command("tarnwick-aquery"),
                           {"--aqueryOutput", "-", "--workingDirectory", kWorkingDir,
                            "--projectName", kProject, "--aqueryFormat", "streamed_proto"},
                           options);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(bdf(), expected);

    const std::string old = header("//old:x") + argLines({"gcc", "-c", "x.c"});
    writeFile(work / "ws.bdf", old);
    // Three bytes short, so the file ends inside a message.
    writeFile(graph, proto.substr(0, proto.size() - 3));
    const auto before = listDirectory(work.path());
    // Both modes must leave the old BDF and the directory unchanged.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--aqueryFormat", "proto"},
          std::vector<std::string>{"--aqueryFormat", "proto", "--append"}}) {
        result = aquery(mode);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err,
                  "tarnwick-aquery: '" + graph +
                      "' ends inside a message: it is not a whole action graph in the proto form "
                      "of bazel aquery (cut short, as Bazel 4.2's --output=proto is); "
                      "--output=jsonproto works\n");
        EXPECT_EQ(bdf(), old);
        EXPECT_EQ(listDirectory(work.path()), before);
    }

    // An unknown format is a usage error and ends with the pointer to --help.
    result = aquery({"--aqueryFormat", "yaml"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "tarnwick-aquery: --aqueryFormat takes jsonproto, proto or streamed_proto, not "
              "'yaml'\nTry 'tarnwick-aquery --help' for more information.\n");
    EXPECT_EQ(bdf(), old);
}

struct BadInput {
    const char* name;
    std::string contents;
    // Only a part of the message is checked, with contains().
    const char* message;  // part of the error message
};

// Test names come from the case; keep ctest from listing the raw bytes.
void PrintTo(const BadInput& input, std::ostream* out) { *out << input.name; }

class AqueryBadInputTest : public AqueryTest, public ::testing::WithParamInterface<BadInput> {};

// One valid graph with one compile action; the bad cases below are cut or edited copies of it.
const std::string kGoodGraph = actionGraphJson({{"//app:main", kMainCompile}});

// Every class of unusable input ends with status 2 and a message, and leaves
// each BDF exactly as it was, in both output modes, with no file added.
TEST_P(AqueryBadInputTest, FailsAndLeavesEveryBdfAsItWas) {
    const std::string old = header("//old:x") + argLines({"gcc", "-c", "x.c"});
    writeFile(graph, GetParam().contents);
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--append"},
          std::vector<std::string>{"--splitByCompiler"}}) {
        writeFile(work / "ws.bdf", old);
        writeFile(work / "ws_gcc.bdf", old);
        const auto before = listDirectory(work.path());
        const RunResult result = aquery(mode);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(contains(result.err, "tarnwick-aquery: ")) << result.err;
        EXPECT_TRUE(contains(result.err, GetParam().message)) << result.err;
        EXPECT_EQ(bdf(), old);
        EXPECT_EQ(bdf("ws_gcc.bdf"), old);
        EXPECT_EQ(listDirectory(work.path()), before);
    }
}

// replaced() swaps one piece of kGoodGraph, so each case breaks a single thing in an otherwise
// valid graph: a field's type, a reference to a target, configuration or output, or the arguments,
// renamed so the action has none. CqueryOutput and EmptyObject are valid JSON that just holds no
// graph.
INSTANTIATE_TEST_SUITE_P(
    Inputs, AqueryBadInputTest,
    ::testing::Values(
        BadInput{"Empty", "", "is empty"},
        BadInput{"OnlyBlanks", " \n\t\n", "not the output of bazel aquery"},
        BadInput{"NotJson", "artifacts { id: 1 }\n", "not the output of bazel aquery"},
        BadInput{"CutShort", kGoodGraph.substr(0, kGoodGraph.size() / 2),
                 "not the output of bazel aquery"},
        BadInput{"CutBeforeLastBrace", kGoodGraph.substr(0, kGoodGraph.rfind('}')),
                 "not the output of bazel aquery"},
        BadInput{"TrailingText", kGoodGraph + "{}\n", "not the output of bazel aquery"},
        BadInput{"AnArray", "[" + kGoodGraph + "]", "not the output of bazel aquery"},
        BadInput{"WrongFieldType", replaced(kGoodGraph, "\"targetId\": 1", "\"targetId\": \"x\""),
                 "not the output of bazel aquery"},
        BadInput{"CqueryOutput", "{\"results\": [{\"target\": {\"type\": \"RULE\"}}]}\n",
                 "holds no action graph"},
        BadInput{"EmptyObject", "{}", "holds no action graph"},
        BadInput{"UnknownTarget", replaced(kGoodGraph, "\"targetId\": 1", "\"targetId\": 7"),
                 "refers to target 7"},
        BadInput{"UnknownConfiguration",
                 replaced(kGoodGraph, "\"configurationId\": 1", "\"configurationId\": 9"),
                 "refers to configuration 9"},
        BadInput{"UnknownOutput",
                 replaced(kGoodGraph, "\"primaryOutputId\": 1", "\"primaryOutputId\": 5"),
                 "refers to output file 5"},
        BadInput{"NoArguments", replaced(kGoodGraph, "\"arguments\": [", "\"argumentsLeftOut\": ["),
                 "has no arguments"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST_F(AqueryTest, UnreadableInputOrFailedWriteLeavesEverythingAsItWas) {
    writeFile(graph, kGoodGraph);
    // An input path that does not exist cannot be opened.
    RunResult result = aquery({}, work / "missing.json");
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "Cannot open the aquery output")) << result.err;

    // A directory opens but cannot be read, which gives the second message.
    result = aquery({}, work.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "Cannot read the aquery output")) << result.err;

    // A directory that does not exist, and one that cannot be written to.
    result = aquery({"--bdfOutputDir", work / "nowhere"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "tarnwick-aquery: ")) << result.err;
    EXPECT_FALSE(fileExists(work / "nowhere"));
    // It is found out before the input is read.
    result = aquery({"--bdfOutputDir", work / "nowhere"}, work / "missing.json");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tarnwick-aquery: Cannot write BDF files to the directory '" +
                              (work / "nowhere") + "': No such file or directory\n");

    // A file-size limit below the new BDF's size stops the write, for root too;
    // in both modes the old BDF stays and no temporary file is left.
    const std::string old = header("//old:x") + argLines({"gcc", "-c", "x.c"});
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--append"}}) {
        writeFile(work / "ws.bdf", old);
        RunOptions limited;
        limited.workingDirectory = work.path();
        limited.inChild = [&old] {
            // The limit allows 10 bytes more than the old BDF, and the test expects the new output
            // to need more; the limit holds for root as well.
            const struct rlimit limit { old.size() + 10, old.size() + 10 };
            // 126 from a failed setrlimit tells it apart from the status 2 expected from
            // tarnwick-aquery.
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        };
        std::vector<std::string> args{"--aqueryOutput", graph,           "--workingDirectory",
                                      kWorkingDir,      "--projectName", kProject};
        args.insert(args.end(), mode.begin(), mode.end());
        result = run(tree.command("tarnwick-aquery"), args, limited);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_TRUE(contains(result.err, "ws.bdf")) << result.err;
        EXPECT_EQ(bdf(), old);
        // Only the input and the old BDF are there: no temporary file is left after the failed
        // write.
        EXPECT_EQ(listDirectory(work.path()), (std::vector<std::string>{"actions.json", "ws.bdf"}));
    }
}

// A wrong command line or settings file is a usage error: status 2, the
// command's name first, one line feed after the message (the settings
// reader's messages end in one already), and a pointer to --help.
TEST_F(AqueryTest, OptionErrorsEndWithStatusTwoAndHelpWithZero) {
    const std::string tryHelp = "Try 'tarnwick-aquery --help' for more information.\n";
    RunOptions options;
    options.workingDirectory = work.path();
    // No arguments at all: --aqueryOutput is required.
    RunResult result = run(tree.command("tarnwick-aquery"), {}, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "tarnwick-aquery: the option '--aqueryOutput' is required but missing\n" + tryHelp);

    // A boolean setting takes only true or false.
    writeFile(work / "bad.kvset", "tarnwick.exactarguments maybe\n");
    writeFile(graph, kGoodGraph);
    result = aquery({"--kvset", work / "bad.kvset"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tarnwick-aquery: Invalid value 'maybe' for tarnwick.exactarguments in '" +
                              (work / "bad.kvset") + "': expected true or false\n" + tryHelp);
    // A bad setting stops the run before anything is written.
    EXPECT_FALSE(fileExists(work / "ws.bdf"));

    result = aquery({"--kvset", work / "missing.kvset"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tarnwick-aquery: Couldn't open '" + (work / "missing.kvset") +
                              "' for reading!\n" + tryHelp);

    // Words that are no option are refused, after "--" too.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"stray"}, std::vector<std::string>{"--", "//..."}}) {
        result = aquery(words);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "tarnwick-aquery: Unexpected word '" + words.back() +
                                  "': tarnwick-aquery takes options only (the action graph "
                                  "comes with --aqueryOutput FILE)\n" +
                                  tryHelp);
        EXPECT_FALSE(fileExists(work / "ws.bdf"));
    }

    // --help prints to standard output and ends with status 0.
    result = run(tree.command("tarnwick-aquery"), {"--help"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(contains(result.out, "tarnwick-aquery Version: ")) << result.out;
    // The help names the options, the environment variables and a settings key.
    for (const char* option :
         {"--aqueryOutput", "--append", "--includeToolConfigurations", "--splitByCompiler",
          "--kvset", "TARNWICK_WORKING_DIR", "tarnwick.removeinclude",
          "Environment variable: TARNWICK_BDF_OUTPUT_DIR"}) {
        EXPECT_TRUE(contains(result.out, option)) << option;
    }
    // Spelled right, and no word of the listener's sandbox.
    for (const char* wrong : {"Envronment", "sandboxing"}) {
        EXPECT_FALSE(contains(result.out, wrong)) << wrong;
    }
    // --version prints the version without the usage text.
    result = run(tree.command("tarnwick-aquery"), {"--version"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(contains(result.out, "Usage")) << result.out;
}

}  // namespace
