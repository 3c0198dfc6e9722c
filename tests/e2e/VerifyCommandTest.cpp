// The installed tarnwick-bdf verify: the quick look's report and exit
// statuses, and --compile with real gcc and clang drivers: failures with the
// compiler's first lines, no file written, the per-compile limit, and the
// same report whatever the number of compiles at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Harness.h"
#include "tests/support/Wait.h"

using namespace TestSupport;

namespace {

class VerifyCommandTest : public ::testing::Test {
  protected:
    VerifyCommandTest() { ::mkdir(ws.c_str(), 0755); }

    RunResult bdf(const std::vector<std::string>& args) {
        RunOptions options;
        options.workingDirectory = work.path();
        return run(tree.command("tarnwick-bdf"), args, options);
    }

    std::string record(const std::string& owner, const std::vector<std::string>& args) const {
        std::string text = recordHeader(owner, "CppCompile", kCppSubtype, ws, "demo");
        for (const std::string& arg : args) text += "arg=" + arg + "\n";
        return text;
    }

    InstallTree tree;
    TempDir work{"tarnwick-verify"};
    const std::string ws = work / "ws";
    const std::string file = work / "f.bdf";
};

// Writes an executable shell script: a compiler stand-in.
void writeScript(const std::string& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// Whether `name` is an executable on the PATH the harness gives the tool.
bool onPath(const std::string& name) {
    for (const char* dir : {"/usr/local/bin/", "/usr/bin/", "/bin/"}) {
        if (::access((dir + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

TEST_F(VerifyCommandTest, QuickLookPassesAndNeverChangesTheFile) {
    writeFile(ws + "/a.cc", "int a;\n");
    const std::string bytes = record("//app:a", {"sh", "-c", "a.cc", "-o", "a.o"});
    writeFile(file, bytes);
    const RunResult result = bdf({"verify", "f.bdf"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "verified 1 records in 1 files: 1 ok, 0 failed\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(file), bytes);
}

TEST_F(VerifyCommandTest, QuickLookReportsEachFailureAndTheDamage) {
    writeFile(ws + "/a.cc", "int a;\n");
    const std::string good = record("//app:a", {"sh", "-c", "a.cc"});
    const std::string gone = record("//app:gone", {"sh", "-c", "gone.cc"});
    const std::string generated =
        record("//app:gen", {"no-such-cc", "-include", "bazel-out/k8/bin/v.h", "-c", "a.cc"});
    writeFile(file, good + gone + "junk\n" + generated);
    const RunResult result = bdf({"verify", "f.bdf", "--report", "r.json"});
    EXPECT_EQ(result.status, 1) << result.err;
    const std::string at = std::to_string(good.size());
    const std::string genAt = std::to_string(good.size() + gone.size() + 5);
    EXPECT_EQ(result.out,
              "f.bdf: the record of //app:gone at offset " + at +
                  " (gone.cc): missing source: the source 'gone.cc' does not exist\n"
                  "f.bdf: the record of //app:gen at offset " + genAt +
                  " (a.cc): missing compiler: the compiler 'no-such-cc' is not an executable "
                  "file on PATH\n"
                  "f.bdf: the record of //app:gen at offset " + genAt +
                  " (a.cc): missing generated file: the -include file 'bazel-out/k8/bin/v.h' "
                  "does not exist; it is generated: `tarnwick-capture` or a build makes it\n"
                  "f.bdf: damaged at offset " + std::to_string(good.size() + gone.size()) +
                  ": text outside a record: junk\n"
                  "verified 3 records in 1 files: 1 ok, 2 failed\n"
                  "  missing source: 1\n"
                  "  missing compiler: 1\n"
                  "  damaged regions: 1\n");
    EXPECT_EQ(result.err, "");
    const std::string report = readFile(work / "r.json");
    EXPECT_TRUE(contains(report, "\"owner\": \"//app:gone\"")) << report;
    EXPECT_TRUE(contains(report, "\"kind\": \"missing generated file\"")) << report;
}

TEST_F(VerifyCommandTest, UnreadableFileEndsWithStatusTwoAfterTheOthers) {
    writeFile(file, record("//app:gone", {"sh", "-c", "gone.cc"}));
    const RunResult result = bdf({"verify", "missing.bdf", "f.bdf"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "tarnwick-bdf: Cannot open 'missing.bdf': No such file"))
        << result.err;
    EXPECT_TRUE(contains(result.out, "(gone.cc): missing source")) << result.out;
    EXPECT_TRUE(contains(result.out, "verified 1 records in 1 files: 0 ok, 1 failed\n"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "  files that could not be read: 1\n")) << result.out;
}

TEST_F(VerifyCommandTest, ReportThatCannotBeWrittenEndsWithStatusTwo) {
    writeFile(file, "");
    const RunResult result = bdf({"verify", "f.bdf", "--report", "no/such/dir/r.json"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "tarnwick-bdf: Cannot write 'no/such/dir/r.json'"))
        << result.err;
}

// Standard error on a terminal (a pseudo-terminal here) shows the progress
// line, unless --quiet; the report on standard output is the same.
TEST_F(VerifyCommandTest, ProgressOnlyOnATerminalWithoutQuiet) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
    }
    const std::string slavePath = ::ptsname(master);
    // Held open here too, so that what the child wrote stays readable after it ends.
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    const auto terminalText = [&] {
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(master, buffer, sizeof buffer)) > 0) text.append(buffer, got);
        return text;
    };
    writeFile(file, record("//app:gone", {"sh", "-c", "gone.cc"}));
    for (const bool quiet : {false, true}) {
        RunOptions options;
        options.workingDirectory = work.path();
        options.inChild = [&] { ::dup2(slave, 2); };
        std::vector<std::string> args = {"verify", "f.bdf"};
        if (quiet) args.push_back("--quiet");
        const RunResult result = run(tree.command("tarnwick-bdf"), args, options);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(contains(result.out, "verified 1 records in 1 files: 0 ok, 1 failed\n"))
            << result.out;
        const std::string shown = terminalText();
        if (quiet) {
            EXPECT_EQ(shown, "");
        } else {
            EXPECT_TRUE(contains(shown, "checked 1 records, 1 failed, ")) << shown;
            EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << "the line is not cleared";
        }
    }
    ::close(slave);
    ::close(master);
}

class CompileTest : public VerifyCommandTest, public ::testing::WithParamInterface<const char*> {};

// A passing and a failing record; the output options write nothing next to
// the source or in the working directory.
TEST_P(CompileTest, ReportsTheCompilersFirstLinesAndWritesNoFile) {
    const std::string driver = GetParam();
    if (!onPath(driver)) GTEST_SKIP() << driver << " is not installed";
    writeFile(ws + "/good.cc", "int main() { return 0; }\n");
    writeFile(ws + "/bad.cc", "int main() { return nothing; }\n");
    const std::string good = record("//app:good", {driver, "-MD", "-MF", "good.d", "-c", "good.cc",
                                                   "-o", "good.o", "-MT", "good.o"});
    const std::string bad = record("//app:bad", {driver, "-c", "bad.cc", "-obad.o", "-MMD"});
    writeFile(file, good + bad);

    const RunResult result = bdf({"verify", "--compile", "f.bdf"});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::string head = "f.bdf: the record of //app:bad at offset " +
                             std::to_string(good.size()) +
                             " (bad.cc): compile error: the compiler ended with status 1:\n"
                             "    bad.cc:1:";
    EXPECT_EQ(result.out.rfind(head, 0), 0u) << result.out;
    EXPECT_TRUE(contains(result.out, "error")) << result.out;
    EXPECT_TRUE(contains(result.out, "verified 2 records in 1 files: 1 ok, 1 failed\n"
                                     "  compile error: 1\n"))
        << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(listDirectory(ws), (std::vector<std::string>{"bad.cc", "good.cc"}));
    EXPECT_EQ(listDirectory(work.path()), (std::vector<std::string>{"f.bdf", "ws"}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, CompileTest, ::testing::Values("gcc", "clang"),
                         [](const auto& info) { return std::string(info.param); });

// A compiler that blocks (it waits for a writer of a FIFO that nobody opens,
// in a child of its own) is stopped at the limit, with its whole process group.
TEST_F(VerifyCommandTest, CompileThatOutlivesItsLimitFailsAndIsKilledWithItsGroup) {
    ::mkdir((ws + "/bin").c_str(), 0755);
    writeFile(ws + "/bin/stuck", "#!/bin/sh\ncat fifo > /dev/null &\nwait\n");
    ASSERT_EQ(::chmod((ws + "/bin/stuck").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((ws + "/fifo").c_str(), 0600), 0);
    writeFile(ws + "/a.cc", "int a;\n");
    writeFile(file, record("//app:stuck", {"bin/stuck", "-c", "a.cc"}));

    const RunResult result = bdf({"verify", "--compile", "--timeout", "1", "f.bdf"});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "(a.cc): compile error: no result within 1 s; the compile "
                                     "was stopped\n"))
        << result.out;

    // The stub's child held the FIFO open for reading; once the group is
    // gone, opening it for writing without blocking finds no reader.
    int error = 0;
    waitUntil(
        [&] {
            const int fd = ::open((ws + "/fifo").c_str(), O_WRONLY | O_NONBLOCK);
            error = fd < 0 ? errno : 0;
            if (fd >= 0) ::close(fd);
            return error == ENXIO;
        },
        std::chrono::seconds(20));
    EXPECT_EQ(error, ENXIO) << "the compiler's child still reads the FIFO";
}

TEST_F(VerifyCommandTest, OneJobOrFourGiveTheSameReport) {
    if (!onPath("gcc")) GTEST_SKIP() << "gcc is not installed";
    std::string bytes;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "s" + std::to_string(i) + ".cc";
        writeFile(ws + "/" + name, i % 3 == 0 ? "int f() { return x; }\n" : "int f();\n");
        bytes += record("//app:" + std::to_string(i),
                        {"gcc", "-c", i == 4 ? "gone.cc" : name, "-o", name + ".o"});
    }
    writeFile(file, bytes);
    const RunResult one = bdf({"verify", "--compile", "--jobs", "1", "--report", "one.json", "f.bdf"});
    const RunResult four = bdf({"verify", "--compile", "--jobs", "4", "--report", "four.json", "f.bdf"});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(four.status, 1);
    EXPECT_EQ(one.out, four.out);
    EXPECT_TRUE(contains(one.out, "verified 8 records in 1 files: 4 ok, 4 failed\n"
                                  "  missing source: 1\n  compile error: 3\n"))
        << one.out;
    EXPECT_EQ(readFile(work / "one.json"), readFile(work / "four.json"));
}

// Options that make gcc or clang write files even with -fsyntax-only, one
// record each (a response file holds the last), and a stand-in that writes to
// its current directory as an option nobody listed would: every record
// passes, and no file appears beside the sources, in the working directory,
// beside it or under TMPDIR.
struct WriterCase {
    const char* driver;
    std::vector<std::vector<std::string>> options;
};

void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.driver; }

class WritersTest : public VerifyCommandTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(WritersTest, LeaveNoFileAnywhere) {
    const std::string driver = GetParam().driver;
    if (!onPath(driver)) GTEST_SKIP() << driver << " is not installed";
    ::mkdir((ws + "/src").c_str(), 0755);
    ::mkdir((ws + "/bin").c_str(), 0755);
    const std::string tmp = work / "tmp";
    ::mkdir(tmp.c_str(), 0700);
    writeFile(ws + "/a.c", "int main(void) { return 0; }\n");
    writeFile(ws + "/src/b.c", "#include \"src/b.h\"\nint main(void) { return B; }\n");
    writeFile(ws + "/src/b.h", "#define B 0\n");
    writeFile(ws + "/deps.rsp", "-MD -MF rsp.d '-DQUOTED=a b'\n");
    writeScript(ws + "/bin/writer", "echo x > stray.txt\n");
    std::string bytes;
    std::size_t records = 0;
    for (const std::vector<std::string>& options : GetParam().options) {
        for (const char* source : {"a.c", "src/b.c"}) {
            std::vector<std::string> args = {driver, "-iquote", "."};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), {"-c", source});
            bytes += record("//app:" + std::to_string(records++), args);
        }
    }
    bytes += record("//app:writer", {"bin/writer", "-c", "a.c"});
    ++records;
    writeFile(file, bytes);
    const std::vector<std::string> wsBefore = listDirectory(ws);
    const std::vector<std::string> srcBefore = listDirectory(ws + "/src");
    const std::vector<std::string> workBefore = listDirectory(work.path());

    RunOptions options;
    options.workingDirectory = work.path();
    options.environment["TMPDIR"] = tmp;
    const RunResult result =
        run(tree.command("tarnwick-bdf"), {"verify", "--compile", "f.bdf"}, options);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    const std::string count = std::to_string(records);
    EXPECT_EQ(result.out,
              "verified " + count + " records in 1 files: " + count + " ok, 0 failed\n");
    EXPECT_EQ(listDirectory(ws), wsBefore);
    EXPECT_EQ(listDirectory(ws + "/src"), srcBefore);
    EXPECT_EQ(listDirectory(work.path()), workBefore);
    EXPECT_EQ(listDirectory(tmp), std::vector<std::string>{}) << "a private directory is left";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Drivers, WritersTest, ::testing::Values(
    WriterCase{"gcc", {{"-save-temps"}, {"-save-temps=obj"}, {"--coverage"}, {"-fstack-usage"},
                       {"-fcallgraph-info"}, {"-fdump-tree-original"}, {"-aux-info", "aux.txt"},
                       {"-aux-info", "src/aux.txt"}, {"--write-dependencies"},
                       {"-Wp,-MD,wp.d"}, {"-Xpreprocessor", "-MD", "-Xpreprocessor", "x.d"},
                       {"@deps.rsp"}}},
    WriterCase{"clang", {{"-Xclang", "-emit-obj"}, {"-ftime-trace"}, {"-save-temps=obj"},
                         {"-save-temps"}, {"--coverage"},
                         {"-Xclang", "-dependency-file", "-Xclang", "x.d", "-MT", "x"},
                         {"@deps.rsp"}}}),
    [](const auto& info) { return std::string(info.param.driver); });
// clang-format on

// A compile that writes through a path into a directory (past its private
// current directory) is reported by the file's name; the file is left, and
// so is one that was there before and that the compile rewrote.
TEST_F(VerifyCommandTest, FileWrittenBesideTheSourceIsReportedAndLeftInPlace) {
    ::mkdir((ws + "/bin").c_str(), 0755);
    ::mkdir((ws + "/src").c_str(), 0755);
    writeScript(ws + "/bin/writer", "echo x > src/stray.txt\necho y > src/old.txt\n");
    writeFile(ws + "/src/a.c", "int a;\n");
    writeFile(ws + "/src/old.txt", "old\n");
    writeFile(file, record("//app:writer", {"bin/writer", "-c", "src/a.c"}));
    const RunResult result = bdf({"verify", "--compile", "f.bdf"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "verified 1 records in 1 files: 1 ok, 0 failed\n");
    EXPECT_EQ(result.err, "tarnwick-bdf: verify: '" + ws +
                              "/src/stray.txt' appeared while the compiles ran: a compile may have "
                              "written it through an option that verify does not know; it is left "
                              "in place\n");
    EXPECT_EQ(readFile(ws + "/src/stray.txt"), "x\n");
    EXPECT_EQ(readFile(ws + "/src/old.txt"), "y\n");
}

// Under a low limit of open files, many compiles at once: each good record
// passes, or verify stops with a clear error of its own; a record never
// fails for it.
TEST_F(VerifyCommandTest, FewDescriptorsNeverFailARecord) {
    ::mkdir((ws + "/bin").c_str(), 0755);
    writeScript(ws + "/bin/cc", "exit 0\n");
    writeFile(ws + "/a.c", "int a;\n");
    std::string bytes;
    for (int i = 0; i < 60; ++i) {
        bytes += record("//app:" + std::to_string(i), {"bin/cc", "-c", "a.c"});
    }
    writeFile(file, bytes);
    // A sanitized build's loader needs descriptors of its own before main():
    // only the largest limit leaves it room.
    const std::vector<rlim_t> limits =
        kSanitizedBuild ? std::vector<rlim_t>{40} : std::vector<rlim_t>{40, 12, 7};
    for (const rlim_t limit : limits) {
        RunOptions options;
        options.workingDirectory = work.path();
        options.inChild = [limit] {
            const rlimit files{limit, limit};
            ::setrlimit(RLIMIT_NOFILE, &files);
        };
        const RunResult result = run(tree.command("tarnwick-bdf"),
                                     {"verify", "--compile", "--jobs", "60", "f.bdf"}, options);
        EXPECT_FALSE(contains(result.out, "compile error")) << limit << ": " << result.out;
        if (result.status == 0) {
            EXPECT_EQ(result.out, "verified 60 records in 1 files: 60 ok, 0 failed\n") << limit;
        } else {
            EXPECT_EQ(result.status, 2) << limit << ": " << result.out << result.err;
            EXPECT_TRUE(contains(result.err, "open files")) << limit << ": " << result.err;
        }
        if (limit == 40) {
            EXPECT_EQ(result.status, 0) << result.out << result.err;
        }
    }
}

// Whether process `pid` is gone (or a zombie, which runs nothing).
bool isGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const std::size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'Z';
}

// A compiler that starts a child in a session of its own (out of reach of
// its process group) and then ends, or blocks until its limit, or until
// verify is told to stop: the child does not outlive verify.
TEST_F(VerifyCommandTest, DetachedChildrenDoNotOutliveVerify) {
    enum class End { CompilerEnds, LimitReached, Terminated };
    for (const End end : {End::CompilerEnds, End::LimitReached, End::Terminated}) {
        SCOPED_TRACE(end == End::CompilerEnds ? "the compiler ends"
                     : end == End::LimitReached ? "the compiler reaches its limit"
                                                : "verify gets SIGTERM");
        const std::string fifo = work / "started";
        const std::string pidFile = work / "detached.pid";
        ::unlink(fifo.c_str());
        ::unlink(pidFile.c_str());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ::mkdir((ws + "/bin").c_str(), 0755);
        writeScript(ws + "/bin/detach",
                    "setsid sh -c 'echo $$ > " + fifo + "; exec sleep 1000' &\n"
                    "read pid < " + fifo + "\n"
                    "echo $pid > " + pidFile + ".new && mv " + pidFile + ".new " + pidFile + "\n" +
                    (end == End::CompilerEnds ? "exit 0\n" : "exec sleep 1000\n"));
        writeFile(ws + "/a.c", "int a;\n");
        writeFile(file, record("//app:detach", {"bin/detach", "-c", "a.c"}));

        RunOptions options;
        options.workingDirectory = work.path();
        // Long enough for the compiler to start its child on a loaded machine.
        const std::string limit = end == End::LimitReached ? "5" : "300";
        Started verify = start(tree.command("tarnwick-bdf"),
                               {"verify", "--compile", "--timeout", limit, "f.bdf"}, options);
        if (end == End::Terminated) {
            ASSERT_TRUE(waitUntil([&] { return fileExists(pidFile); }, std::chrono::seconds(20)))
                << "the compiler did not start its child";
            ::kill(verify.pid(), SIGTERM);
        }
        const RunResult result = verify.wait();
        const int expected = end == End::CompilerEnds   ? 0
                             : end == End::LimitReached ? 1
                                                        : 128 + SIGTERM;
        EXPECT_EQ(result.status, expected) << result.out << result.err;
        const pid_t pid = std::atoi(readFile(pidFile).c_str());
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(waitUntil([&] { return isGone(pid); }, std::chrono::seconds(20)))
            << "the detached child " << pid << " still runs";
        const std::string commandLine = "/proc/" + std::to_string(pid) + "/cmdline";
        if (!isGone(pid) && contains(readFile(commandLine), "sleep")) ::kill(pid, SIGKILL);
    }
}

}  // namespace
