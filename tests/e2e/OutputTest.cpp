// Where the installed tool puts its record, how it appends to an existing BDF
// file under the lock, and what happens when the append cannot be done.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Harness.h"
#include "tests/support/Locks.h"
#include "tests/support/Wait.h"

namespace fs = boost::filesystem;
using namespace TestSupport;

namespace {

class OutputTest : public ::testing::Test {
  protected:
    // Each run's current directory is the work directory, so relative output names such as
    // "demo.bdf", and relative `--bdfOutputDir` values, land inside it.
    RunOptions options() const {
        RunOptions runOptions;
        runOptions.workingDirectory = work.path();
        return runOptions;
    }
    // Both overloads put the fixed prefix from `arguments()` before `extraArgs`; the one-argument
    // form runs with the default `options()`.
    RunResult tarnwick(const std::vector<std::string>& extraArgs, const RunOptions& runOptions) {
        return run(tree.binary(), arguments(extraArgs), runOptions);
    }
    RunResult tarnwick(const std::vector<std::string>& extraArgs) {
        return tarnwick(extraArgs, options());
    }
    std::vector<std::string> arguments(const std::vector<std::string>& extraArgs,
                                       const std::string& target = std::string()) const {
        // An empty `target` selects the fixture's own action file, so an empty path can never be
        // passed this way. "/work/ws" is the value the record shows as working_dir.
        std::vector<std::string> args{"--targetInputFile", target.empty() ? action : target,
                                      "--workingDirectory", "/work/ws"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        return args;
    }

    // A compile action run by `tool`, and the record it gives for `project`.
    void writeCompile(const std::string& tool) {
        // The options "-c" and "main.cc" here must match the three "arg=" lines that
        // `compileRecord` expects.
        writeActionFile(action, cppCompileText("//app:main", tool, {"-c", "main.cc"}));
    }
    // The body holds one "arg=" line per command word in order: the tool, then "-c", then
    // "main.cc". No line feed is added between the header and the body.
    static std::string compileRecord(const std::string& tool, const std::string& project) {
        return recordHeader("//app:main", "CppCompile", kCppSubtype, "/work/ws", project) +
               "arg=" + tool + "\narg=-c\narg=main.cc\n";
    }

    InstallTree tree;
    TempDir work{"tarnwick-work"};
    // Members are built in declaration order, so `work` must stay above `action`, which is formed
    // from it.
    const std::string action = work / "action.pb";
};

// One option set and the single file it must produce. Most cases differ in only one of project
// name, driver, split flag and output directory.
struct NameCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the output directory <work>/out
    const char* tool;               // empty: the record has no argument at all
    const char* project;            // as the record shows it
    const char* file;               // relative to the working directory
};
// Makes gtest print only the case name when it shows a parameter.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

// Traces: "/usr/bin/gcc" with "-c" gives "demo_gcc.bdf", since the driver's directories are
// dropped. "clang++-6.0" gives "_clang++-6", cut at its first dot. A project of "my.app" gives
// "my.bdf", and with "-c" it still gives "my.bdf". A project of ".proj" gives ".bdf". The
// directory and name are joined as given: "@" gives "out.bdf", while "@/" gives "out/.bdf".
const NameCase kNameCases[] = {
    {"Project", {"--projectName", "demo"}, "/usr/bin/gcc", "demo", "demo.bdf"},
    {"SplitByDriver", {"--projectName", "demo", "-c"}, "/usr/bin/gcc", "demo", "demo_gcc.bdf"},
    {"SplitLongForm",
     {"--projectName", "demo", "--splitByCompiler"},
     "clang++-6.0",
     "demo",
     "demo_clang++-6.bdf"},
    {"SplitDriverWithoutDot",
     {"--projectName", "demo", "-c"},
     "x86_64-linux-gnu-g++",
     "demo",
     "demo_x86_64-linux-gnu-g++.bdf"},
    {"SplitWithoutDriver", {"--projectName", "demo", "-c"}, "", "demo", "demo.bdf"},
    {"OutputDir", {"--projectName", "demo", "--bdfOutputDir", "@"}, "gcc", "demo", "out/demo.bdf"},
    {"OutputDirTrailingSlash",
     {"--projectName", "demo", "--bdfOutputDir", "@/"},
     "gcc",
     "demo",
     "out/demo.bdf"},
    {"OutputDirAndSplit",
     {"--projectName", "demo", "--bdfOutputDir", "@", "-c"},
     "/usr/bin/gcc",
     "demo",
     "out/demo_gcc.bdf"},
    {"RelativeOutputDir",
     {"--projectName", "demo", "--bdfOutputDir", "out"},
     "gcc",
     "demo",
     "out/demo.bdf"},
    {"EmptyProjectWithDir", {"--projectName", "", "--bdfOutputDir", "@"}, "gcc", "", "out.bdf"},
    {"EmptyProjectWithDirSlash",
     {"--projectName", "", "--bdfOutputDir", "@/"},
     "gcc",
     "",
     "out/.bdf"},
    {"EmptyProjectNoDir", {"--projectName", ""}, "gcc", "", ".bdf"},
    {"LeadingDotOnly", {"--projectName", ".proj"}, "gcc", ".proj", ".bdf"},
    {"DottedProject", {"--projectName", "my.app"}, "gcc", "my.app", "my.bdf"},
    {"DottedProjectSplit", {"--projectName", "my.app", "-c"}, "gcc", "my.app", "my.bdf"},
};

class OutputNameTest : public OutputTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(OutputNameTest, ComposesTheFileName) {
    const NameCase& c = GetParam();
    fs::create_directory(work / "out");
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        // A leading "@" is swapped for the path of <work>/out and the rest is kept, so "@/"
        // becomes "<work>/out/". The emptiness test comes first, so an empty `--projectName` value
        // passes through unchanged.
        args.push_back(arg.empty() || arg[0] != '@' ? arg : work / "out" + arg.substr(1));
    }
    // An empty --projectName is derived from the working directory, which
    // must then give nothing either.
    const std::string workingDir = std::string(c.project).empty() ? "." : "/work/ws";
    // The prefix is built here rather than by `arguments()` because the working directory differs
    // between cases.
    args.insert(args.begin(), {"--targetInputFile", action, "--workingDirectory", workingDir});

    std::string body;
    // An empty `tool` has its first byte equal to NUL, which chooses the branch whose action
    // yields no driver.
    if (*c.tool) {
        writeCompile(c.tool);
        body = "arg=" + std::string(c.tool) + "\narg=-c\narg=main.cc\n";
    } else {
        // The only scanned line fails to tokenize: no driver is captured.
        writeActionFile(action, cppCompileText("//app:main", "a\nb", {}));
        // A line that fails is kept in the record as a "# parse failed!" marker followed by the
        // field in its escaped text form.
        body = "# parse failed!\n# tool: \"a\\nb\"\n";
    }
    const RunResult result = run(tree.binary(), args, options());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    // The header is expected with this case's working directory and project name, followed
    // directly by the body.
    EXPECT_EQ(readFile(work / c.file),
              recordHeader("//app:main", "CppCompile", kCppSubtype, workingDir, c.project) + body);

    // Nothing else was created.
    std::vector<std::string> created;
    // Both the work directory and out/ are scanned. The action file and the out directory itself
    // are expected, so any other entry is an extra file.
    for (const std::string& dir : {std::string(), std::string("out/")}) {
        for (const std::string& name : listDirectory(work / dir)) {
            if (dir + name != "action.pb" && dir + name != "out") created.push_back(dir + name);
        }
    }
    // Exactly one new file, and only the named one, for example "out.bdf" at the top level in the
    // EmptyProjectWithDir case.
    EXPECT_EQ(created, std::vector<std::string>{c.file});
}

INSTANTIATE_TEST_SUITE_P(Names, OutputNameTest, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputTest, AppendsAfterExistingContent) {
    // The length argument keeps the NUL and the bytes after it, which the pointer-only constructor
    // would stop at.
    const std::string old = std::string("earlier content\0\xff without a final line feed", 44);
    writeFile(work / "demo.bdf", old);
    writeCompile("gcc");
    const RunResult result = tarnwick({"--projectName", "demo"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The record must follow the old bytes directly: no line feed is added, even though the old
    // content ends without one.
    EXPECT_EQ(readFile(work / "demo.bdf"), old + compileRecord("gcc", "demo"));
}

TEST_F(OutputTest, NoRecordLeavesTheFileAlone) {
    // Neither created when absent, nor touched when present.
    writeActionFile(action, "owner: \"//app:main\"\nmnemonic: \"CppCompile\"\n");
    const RunResult absent = tarnwick({"--projectName", "demo"});
    EXPECT_EQ(absent.status, 0);
    // Only the action is present, so no empty BDF was created.
    EXPECT_EQ(listDirectory(work.path()), std::vector<std::string>{"action.pb"});

    const std::string old = "old record\n";
    writeFile(work / "demo.bdf", old);
    // Setting a fixed time in the past means any write to the file would show as a changed
    // modification time; both seconds and nanoseconds are compared.
    const struct timespec past = {1000000000, 0};
    setModificationTime(work / "demo.bdf", past);
    const RunResult present = tarnwick({"--projectName", "demo"});
    EXPECT_EQ(present.status, 0);
    EXPECT_EQ(readFile(work / "demo.bdf"), old);
    EXPECT_EQ(modificationTime(work / "demo.bdf").tv_sec, past.tv_sec);
    EXPECT_EQ(modificationTime(work / "demo.bdf").tv_nsec, past.tv_nsec);
}

TEST_F(OutputTest, MissingOutputDirectoryIsAnError) {
    writeCompile("gcc");
    const std::string missing = work / "missing/sub";
    const RunResult result = tarnwick({"--projectName", "demo", "--bdfOutputDir", missing});
    EXPECT_EQ(result.status, 2);
    // The message must carry the system text for ENOENT, and must not be the runtime's abort
    // notice for an uncaught exception.
    EXPECT_TRUE(contains(result.err, std::strerror(ENOENT))) << result.err;
    EXPECT_FALSE(contains(result.err, "terminate called")) << result.err;
    // The tool does not create missing directories, even the first level of the path.
    EXPECT_FALSE(fileExists(work / "missing"));
}

TEST_F(OutputTest, OutputFileThatIsADirectoryIsAnError) {
    writeCompile("gcc");
    // Opening a directory in place of the BDF file fails with EISDIR, which the run has to report
    // with status 2.
    fs::create_directory(work / "demo.bdf");
    const RunResult result = tarnwick({"--projectName", "demo"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, std::strerror(EISDIR))) << result.err;
}

TEST_F(OutputTest, DebugNamesTheOutputDirectoryAfterTheDump) {
    writeCompile("gcc");
    fs::create_directory(work / "out");
    const std::string dir = work / "out/";
    const RunResult result = tarnwick({"--projectName", "demo", "--bdfOutputDir", dir, "--debug"});
    EXPECT_EQ(result.status, 0) << result.err;
    // With `--debug`, stdout holds the action's text form, a blank line, and then the output
    // directory exactly as passed, trailing slash included.
    EXPECT_EQ(result.out,
              "owner: \"//app:main\"\n"
              "mnemonic: \"CppCompile\"\n"
              "[blaze.CppCompileInfo.cpp_compile_info] {\n"
              "  tool: \"gcc\"\n"
              "  compiler_option: \"-c\"\n"
              "  compiler_option: \"main.cc\"\n"
              "}\n"
              "\n"
              "setting output dir to: " +
                  dir + "\n");
    // Debug output does not replace the record; the file is still written.
    EXPECT_EQ(readFile(work / "out/demo.bdf"), compileRecord("gcc", "demo"));

    // Without an output directory there is no such line.
    const RunResult noDir = tarnwick({"--projectName", "demo", "--debug"});
    EXPECT_FALSE(contains(noDir.out, "setting output dir")) << noDir.out;
}

// Options that make the record of instance `i` about (i / 31)^2 MiB long.
std::vector<std::string> optionsOfInstance(int i) {
    // The count is 1 + 28·i², so instance 0 gets one option and instance 31 gets 1 + 28·961 =
    // 26909. Each option is about 37 bytes, and an "arg=" line about 42, which makes roughly 1.1
    // MB. The filler letter cycles with `i % 26`, so records of different instances differ in
    // content, not just in length.
    std::vector<std::string> options;
    const int count = 1 + i * i * 28;
    for (int j = 0; j < count; ++j) {
        options.push_back("-DI" + std::to_string(i) + "_" + std::to_string(j) + "=" +
                          std::string(24, static_cast<char>('a' + i % 26)));
    }
    return options;
}

TEST_F(OutputTest, ConcurrentInstancesWriteWholeRecords) {
    constexpr int kInstances = 32;
    std::vector<std::string> expected;
    std::vector<std::string> actions;
    for (int i = 0; i < kInstances; ++i) {
        const std::vector<std::string> compilerOptions = optionsOfInstance(i);
        const std::string owner = "//pkg:t" + std::to_string(i);
        actions.push_back(work / ("action" + std::to_string(i) + ".pb"));
        writeActionFile(actions.back(), cppCompileText(owner, "gcc", compilerOptions));
        std::string record =
            recordHeader(owner, "CppCompile", kCppSubtype, "/work/ws", "demo") + "arg=gcc\n";
        for (const std::string& option : compilerOptions) record += "arg=" + option + "\n";
        expected.push_back(record);
    }
    // Checks that the option sizes really give at least one record above a million bytes.
    ASSERT_GT(expected.back().size(), 1000000u);

    std::vector<Started> children;
    // Every child is started before any is waited for, so all 32 appends compete for the same
    // demo.bdf.
    for (int i = 0; i < kInstances; ++i) {
        children.push_back(
            start(tree.binary(), arguments({"--projectName", "demo"}, actions[i]), options()));
    }
    for (auto& child : children) {
        const RunResult result = child.wait();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
    }

    std::vector<std::string> records = splitRecords(readFile(work / "demo.bdf"));
    // The order in which instances win the lock is not fixed, so records and expectations are
    // compared as sorted lists.
    std::sort(records.begin(), records.end());
    std::sort(expected.begin(), expected.end());
    // Equal counts show that no record was lost or merged into another before the contents are
    // compared.
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // `EXPECT_TRUE` on `==` keeps a failure from printing megabyte-long strings.
        EXPECT_TRUE(records[i] == expected[i]) << "record " << i << " differs";
    }
}

TEST_F(OutputTest, WaitsForTheLockBeforeWriting) {
    writeCompile("gcc");
    const std::string bdf = work / "demo.bdf";
    writeFile(bdf, "held\n");
    // The inode identifies this file in the kernel's lock listings that `lockHolders` and
    // `lockWaiters` read.
    const ino_t inode = inodeOf(bdf);
    // Declared first, so that a failed assertion releases the lock before the
    // child is reaped.
    std::optional<Started> child;
    HeldLock held(bdf);
    ASSERT_TRUE(held.locked());
    // If the lock table does not list this process as a holder, a blocked child could not be
    // recognised either, so the test is skipped.
    if (lockHolders(inode).count(::getpid()) == 0) {
        GTEST_SKIP() << "/proc/locks does not show this process's lock";
    }

    // The child is watched until it either blocks on the lock or ends.
    child.emplace(start(tree.binary(), arguments({"--projectName", "demo"}), options()));
    const pid_t pid = child->pid();
    std::optional<RunResult> result;
    bool blocked = false;
    // Each round asks whether the child is listed as waiting for the lock; only if it is not does
    // it poll the child for an exit. The loop ends on either outcome, so a tool that never takes
    // the lock cannot hang the test.
    waitUntil([&] {
        blocked = lockWaiters(inode).count(pid) != 0;
        if (!blocked) result = child->poll();
        return blocked || result.has_value();
    });
    EXPECT_TRUE(blocked) << "the tool ended without waiting for the lock";
    if (blocked) {
        // Nothing of the record may be written while the lock is held.
        struct stat info;
        ASSERT_EQ(::stat(bdf.c_str(), &info), 0);
        // Five bytes is the length of "held\n", so the child wrote nothing while it waited.
        EXPECT_EQ(info.st_size, 5);
    }
    held.release();
    // If the child had already ended during polling, its result is kept; otherwise it is reaped
    // now that the lock is free.
    if (!result) result = child->wait();
    EXPECT_EQ(result->status, 0);
    EXPECT_EQ(readFile(bdf), "held\n" + compileRecord("gcc", "demo"));
}

struct WriteFailureCase {
    const char* name;
    // Added to the existing content to give the file-size limit; each case keeps it smaller than
    // the record.
    off_t roomForRecord;  // bytes the size limit leaves after the existing content
    bool ignoreSignalInChild;
};
void PrintTo(const WriteFailureCase& c, std::ostream* out) { *out << c.name; }

// The first two cases ignore SIGXFSZ in the child, so the failing write returns EFBIG. The third
// leaves the signal as the caller had it and expects the same outcome, so the tool has to deal
// with SIGXFSZ itself.
const WriteFailureCase kWriteFailures[] = {
    {"NoRoomAtAll", 0, true},
    {"RecordCutShort", 40, true},
    {"SignalNotIgnoredByCaller", 40, false},
};

class WriteFailureTest : public OutputTest,
                         public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(WriteFailureTest, LeavesTheFileAsItWas) {
    writeCompile("gcc");
    const std::string bdf = work / "demo.bdf";
    // The existing content is 4001 bytes.
    const std::string old = std::string(4000, 'x') + "\n";
    writeFile(bdf, old);
    // The record must not fit in the room left, or the append would succeed.
    ASSERT_GT(compileRecord("gcc", "demo").size(),
              static_cast<std::size_t>(GetParam().roomForRecord));

    RunOptions runOptions = options();
    // For example, RecordCutShort gives 4001 + 40 = 4041, so only the first 40 bytes of the record
    // can be written before the limit is reached.
    const rlim_t limit = old.size() + GetParam().roomForRecord;
    const bool ignore = GetParam().ignoreSignalInChild;
    // The ignored disposition and the size limit both carry across exec into the tool.
    runOptions.inChild = [limit, ignore] {
        if (ignore) ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit size = {limit, limit};
        // Exit status 125 marks a failed setup, apart from the tool's own status 2.
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(125);
    };
    const RunResult result = tarnwick({"--projectName", "demo"}, runOptions);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, std::strerror(EFBIG))) << result.err;
    // The file must hold exactly the old content afterwards, so any part of the record that did
    // get written must have been removed.
    EXPECT_EQ(readFile(bdf), old);
}

INSTANTIATE_TEST_SUITE_P(SizeLimit, WriteFailureTest, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
