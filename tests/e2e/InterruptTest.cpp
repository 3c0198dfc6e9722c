// An interrupted tarnwick never leaves a torn record: SIGINT, SIGTERM and
// SIGHUP that arrive while it holds the BDF lock wait until the record is
// whole, and one that arrives while it waits for the lock ends it before it
// writes anything. And appenders that waited for the lock of a file that was
// replaced meanwhile follow the path to the new file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/Harness.h"
#include "tests/support/Locks.h"
#include "core/RecordLayout.h"
#include "tests/support/Wait.h"

using namespace TestSupport;

namespace {

class InterruptTest : public ::testing::Test {
  protected:
    std::vector<std::string> tarnwickArgs(const std::string& action) const {
        return {"--targetInputFile", action,   "--workingDirectory", "/work/ws",
                "--projectName",     "demo",   "--bdfOutputDir",     work.path()};
    }

    // Runs the installed tarnwick with the terminating signals at their
    // default disposition and unblocked, whatever the test runner inherited.
    Started startTarnwick(const std::string& action) const {
        RunOptions options;
        options.workingDirectory = work.path();
        options.inChild = [] {
            for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
        };
        return start(tree.binary(), tarnwickArgs(action), options);
    }

    InstallTree tree;
    TempDir work{"tarnwick-interrupt"};
    const std::string bdf = work / "demo.bdf";
};

class SignalWhileWritingTest : public InterruptTest, public ::testing::WithParamInterface<int> {};

// The BDF is a FIFO here: its write blocks once the pipe is full, so the
// signal reliably arrives in the middle of writing a record far larger than
// the pipe, with the lock held. Every byte the writer gets out is read back.
TEST_P(SignalWhileWritingTest, RecordIsWholeThenTheSignalEndsTheRun) {
    const int signal = GetParam();
    ASSERT_EQ(::mkfifo(bdf.c_str(), 0600), 0) << std::strerror(errno);
    const std::string action = work / "action.pb";
    const std::string define = "-DBIG=" + std::string(1 << 20, 'x');
    writeActionFile(action, cppCompileText("//app:big", "gcc", {define, "-c", "big.cc"}));

    const int reader = ::open(bdf.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    Started writer = startTarnwick(action);

    // The first bytes in the pipe mean the writer holds the lock and has
    // begun its record.
    struct pollfd ready {reader, POLLIN, 0};
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kWaitLimit);
    ASSERT_EQ(::poll(&ready, 1, static_cast<int>(limit.count())), 1)
        << "tarnwick wrote nothing within " << limit.count() << " ms";
    const std::set<pid_t> holders = lockHolders(inodeOf(bdf));
    if (holders.count(writer.pid()) == 0) {
        ::close(reader);
        ::kill(writer.pid(), SIGKILL);
        GTEST_SKIP() << "/proc/locks does not show the lock on the FIFO";
    }
    ASSERT_EQ(::kill(writer.pid(), signal), 0);

    ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
    std::string received;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        ASSERT_GE(got, 0) << std::strerror(errno);
        if (got == 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(reader);

    const RunResult result = writer.wait();
    EXPECT_EQ(result.status, 128 + signal) << result.err;
    EXPECT_EQ(received, recordHeader("//app:big", "CppCompile", kCppSubtype, "/work/ws", "demo") +
                            "arg=gcc\narg=" + define + "\narg=-c\narg=big.cc\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileWritingTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(::sigabbrev_np(info.param)); });

TEST_F(InterruptTest, SignalWhileWaitingForTheLockEndsTheRunWithNothingWritten) {
    writeFile(bdf, "held\n");
    const std::string action = work / "action.pb";
    writeActionFile(action, cppCompileText("//app:main", "gcc", {"-c", "main.cc"}));
    HeldLock held(bdf);
    ASSERT_TRUE(held.locked());
    Started writer = startTarnwick(action);

    const ino_t inode = inodeOf(bdf);
    bool locksHidden = false;
    ASSERT_TRUE(waitUntil([&] {
        if (lockWaiters(inode).count(writer.pid()) != 0) return true;
        locksHidden = lockHolders(inode).empty();
        return locksHidden;
    })) << "tarnwick never waited for the lock";
    if (locksHidden) GTEST_SKIP() << "/proc/locks does not show this process's lock";
    ASSERT_EQ(::kill(writer.pid(), SIGTERM), 0);
    const RunResult result = writer.wait();
    held.release();
    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_EQ(readFile(bdf), "held\n");
}

// Writers wait for the lock of a file that is then replaced by renaming a new
// file over it, as dedupe does. Each one finds that the path no longer names
// the file it locked, and appends to the new one.
TEST_F(InterruptTest, WritersThatWaitedFollowAReplacedFile) {
    const int kWriters = 8;
    writeFile(bdf, "");
    const int old = ::open(bdf.c_str(), O_RDONLY);
    ASSERT_GE(old, 0);
    HeldLock held(bdf);
    ASSERT_TRUE(held.locked());
    const ino_t inode = inodeOf(bdf);

    std::vector<Started> writers;
    for (int i = 0; i < kWriters; ++i) {
        const std::string action = work / ("w" + std::to_string(i) + ".pb");
        writeActionFile(action, cppCompileText("//app:w" + std::to_string(i), "gcc",
                                               {"-c", "w" + std::to_string(i) + ".cc"}));
        writers.push_back(startTarnwick(action));
    }
    std::set<pid_t> pids;
    for (const Started& writer : writers) pids.insert(writer.pid());
    bool locksHidden = false;
    ASSERT_TRUE(waitUntil([&] {
        std::set<pid_t> waiting;
        for (pid_t pid : lockWaiters(inode)) {
            if (pids.count(pid)) waiting.insert(pid);
        }
        if (waiting == pids) return true;
        locksHidden = lockHolders(inode).empty();
        return locksHidden;
    })) << "not every writer waited for the lock";
    if (locksHidden) GTEST_SKIP() << "/proc/locks does not show this process's lock";

    const std::string replacement = work / ".demo.bdf.new";
    writeFile(replacement, "");
    ASSERT_EQ(::rename(replacement.c_str(), bdf.c_str()), 0);
    held.release();

    std::multiset<std::string> owners;
    for (Started& writer : writers) {
        const RunResult result = writer.wait();
        EXPECT_EQ(result.status, 0) << result.err;
    }
    const Tarnwick::ParsedBdf parsed = Tarnwick::parseBdf(readFile(bdf));
    EXPECT_TRUE(parsed.damaged.empty());
    for (const auto& record : parsed.records) owners.insert(record.owner);
    std::multiset<std::string> expected;
    for (int i = 0; i < kWriters; ++i) expected.insert("//app:w" + std::to_string(i));
    EXPECT_EQ(owners, expected);

    struct stat oldInfo {};
    ASSERT_EQ(::fstat(old, &oldInfo), 0);
    EXPECT_EQ(oldInfo.st_size, 0) << "a record went to the file that was replaced";
    ::close(old);
}

}  // namespace
