// Child processes (lib/platform/Subprocess): where their standard streams
// go, their directory and process group, their ends, and kills.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/Harness.h"
#include "lib/platform/Descriptor.h"
#include "lib/platform/Subprocess.h"

namespace {

using Marrow::SpawnOptions;
using Marrow::Stream;
using Marrow::Subprocess;
using TestSupport::TempDir;

// Runs the script through sh -c; only argv is set, so every stream keeps its default.
SpawnOptions shell(const std::string& script) {
    SpawnOptions options;
    options.argv = {"sh", "-c", script};
    return options;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `options` to its end; returns its standard output (a pipe) and status.
std::string outputOf(SpawnOptions options, int& status) {
    // Standard output becomes a pipe whatever the caller set. It is read to its end before the
    // wait, so a child that writes a lot never blocks on a full pipe, and after the wait started()
    // is false.
    options.output = Stream::pipe();
    Subprocess child;
    const Marrow::SpawnError error = child.start(options);
    EXPECT_FALSE(error) << error.number;
    std::string text;
    EXPECT_EQ(0, Marrow::readToEnd(child.pipe(STDOUT_FILENO), &text));
    EXPECT_EQ(0, child.wait(status));
    EXPECT_FALSE(child.started());
    return text;
}

TEST(SubprocessTest, StreamsGoWhereTheyAreAsked) {
    TempDir dir;
    const std::string file = dir / "err.txt";
    // cat reads standard input, which Stream::null makes empty, so it ends at once and adds
    // nothing to the output.
    SpawnOptions options = shell("echo out; echo err >&2; cat");
    options.input = Stream::null();
    options.error = Stream::file(file, O_WRONLY | O_CREAT | O_TRUNC);
    int status = -1;
    EXPECT_EQ("out\n", outputOf(options, status));
    EXPECT_EQ("err\n", fileText(file));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Standard error onto this process's descriptor of the same pipe.
    options = shell("echo to-stderr >&2");
    options.output = Stream::pipe();
    Subprocess child;
    int ends[2];
    ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
    Marrow::Descriptor reading(ends[0]), writing(ends[1]);
    options.error = Stream::to(writing.get());
    ASSERT_FALSE(child.start(options));
    // This process must close its own write end after start. Otherwise its copy keeps the pipe
    // open, and readToEnd would never see the end once the child exits.
    writing.close();
    std::string text;
    EXPECT_EQ(0, Marrow::readToEnd(reading.get(), &text));
    EXPECT_EQ("to-stderr\n", text);

    // Standard input from a pipe that this process writes.
    options = shell("tr a-z A-Z");
    options.input = Stream::pipe();
    options.output = Stream::pipe();
    Subprocess upper;
    ASSERT_FALSE(upper.start(options));
    EXPECT_EQ(0, Marrow::writeAll(upper.pipe(STDIN_FILENO), "shout", 5));
    // Closing the input pipe gives tr the end of its input; without this, tr keeps waiting and the
    // read below never returns.
    upper.closePipe(STDIN_FILENO);
    text.clear();
    EXPECT_EQ(0, Marrow::readToEnd(upper.pipe(STDOUT_FILENO), &text));
    EXPECT_EQ("SHOUT", text);
}

TEST(SubprocessTest, DirectoryGroupAndExecutable) {
    TempDir dir;
    int status = -1;
    SpawnOptions options = shell("pwd -P");
    options.workingDirectory = dir.path();
    char resolved[PATH_MAX];
    // pwd -P prints the physical directory, so the expected path is resolved too, in case the
    // temporary directory lies under a symbolic link.
    ASSERT_NE(nullptr, ::realpath(dir.path().c_str(), resolved));
    EXPECT_EQ(std::string(resolved) + "\n", outputOf(options, status));

    // Its own group: the shell's group is its own process ID.
    options = shell("cut -d' ' -f5 /proc/$$/stat; echo $$");
    options.ownProcessGroup = true;
    std::istringstream ids(outputOf(options, status));
    std::string group, pid;
    ids >> group >> pid;
    EXPECT_EQ(pid, group);

    // An executable given apart from argv[0], which the child sees.
    options = shell("echo $0");
    options.argv[0] = "named-so";
    // The program run is /bin/sh, while argv[0] only sets what the child sees as $0.
    options.executable = "/bin/sh";
    EXPECT_EQ("named-so\n", outputOf(options, status));
}

TEST(SubprocessTest, EndsAreDescribed) {
    struct Case {
        const char* script;
        const char* described;
    };
    // A normal end reads "exit status N", and a death by signal reads "signal N" with its number,
    // 15 for SIGTERM.
    const Case cases[] = {
        {"exit 0", "exit status 0"},
        {"exit 3", "exit status 3"},
        {"kill -TERM $$", "signal 15"},
    };
    for (const Case& c : cases) {
        int status = -1;
        outputOf(shell(c.script), status);
        EXPECT_EQ(c.described, Marrow::describeWaitStatus(status)) << c.script;
    }
}

TEST(SubprocessTest, WhatCannotStartSaysWhy) {
    SpawnOptions options;
    options.argv = {"tarnwick-no-such-program"};
    Subprocess child;
    // A program that is not found makes start fail with ENOENT and makingPipe false, and no child
    // is left.
    Marrow::SpawnError error = child.start(options);
    EXPECT_FALSE(error.makingPipe);
    EXPECT_EQ(ENOENT, error.number);
    EXPECT_FALSE(child.started());

    options.executable = "/nonexistent/cc";
    options.output = Stream::pipe();
    // After a failed start that asked for a pipe, no pipe descriptor is left (-1), and wait gives
    // ECHILD because there is no child to reap.
    error = child.start(options);
    EXPECT_EQ(ENOENT, error.number);
    EXPECT_EQ(-1, child.pipe(STDOUT_FILENO));
    int status = 0;
    EXPECT_EQ(ECHILD, child.wait(status));
}

TEST(SubprocessTest, KilledWithItsGroupAtTheDeadline) {
    // The shell's child keeps the pipe open; killing the group closes it.
    SpawnOptions options = shell("sleep 300 & wait");
    options.ownProcessGroup = true;
    options.output = Stream::pipe();
    Subprocess child;
    ASSERT_FALSE(child.start(options));
    const Subprocess::Clock::time_point now = Subprocess::Clock::now();
    child.setDeadline(now + std::chrono::hours(1));
    // With the deadline an hour ahead, no kill happens; a deadline equal to now already counts as
    // passed.
    EXPECT_FALSE(child.killIfPastDeadline(now));
    child.setDeadline(now);
    EXPECT_TRUE(child.killIfPastDeadline(now));
    EXPECT_TRUE(child.timedOut());
    std::string text;
    // This read ends only because the whole group, sleep included, was killed, and the status
    // shows SIGKILL.
    EXPECT_EQ(0, Marrow::readToEnd(child.pipe(STDOUT_FILENO), &text));
    int status = 0;
    ASSERT_EQ(0, child.wait(status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(SubprocessTest, AnAbandonedChildIsKilledWhenAsked) {
    // exec makes sleep take over the shell's process ID, so the ID recorded below is the ID of
    // sleep itself.
    SpawnOptions options = shell("exec sleep 300");
    options.killWhenAbandoned = true;
    pid_t pid = -1;
    {
        Subprocess child;
        ASSERT_FALSE(child.start(options));
        pid = child.pid();
        // After the move, child reports not started, so only moved kills and reaps the process
        // when the scope ends, and it does so because killWhenAbandoned is set.
        Subprocess moved(std::move(child));
        EXPECT_FALSE(child.started());
        EXPECT_EQ(pid, moved.pid());
    }
    // Reaped: the process ID names no process of ours any more.
    EXPECT_EQ(-1, ::kill(pid, 0));
    // A zombie that has not been reaped would still answer kill(pid, 0), so ESRCH shows the child
    // was both killed and reaped.
    EXPECT_EQ(ESRCH, errno);
}

}  // namespace
