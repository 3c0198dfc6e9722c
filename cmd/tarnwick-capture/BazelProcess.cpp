#include "BazelProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace Tarnwick::Capture {

BazelProcess::BazelProcess(const std::vector<std::string>& argv, const std::string& step,
                           bool pipeOutput)
    : m_step(step) {
    int pipeEnds[2] = {-1, -1};
    if (pipeOutput && ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw StepFailure(m_step + " could not be started: " + Marrow::ErrorNumber().text());
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeOutput ? pipeEnds[1] : STDERR_FILENO,
                                     STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int error = ::posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeOutput) ::close(pipeEnds[1]);
    if (error != 0) {
        if (pipeOutput) ::close(pipeEnds[0]);
        m_pid = -1;
        throw StepFailure(m_step + " could not be started ('" + argv[0] +
                          "'): " + Marrow::ErrorNumber(error).text());
    }
    m_output = pipeOutput ? pipeEnds[0] : -1;
}

BazelProcess::~BazelProcess() {
    closeOutput();
    // A step abandoned on an error: Bazel ends on its own, its output pipe
    // closed; the process is reaped here.
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void BazelProcess::closeOutput() {
    if (m_output >= 0) ::close(m_output);
    m_output = -1;
}

int BazelProcess::finishWithExitStatus() {
    closeOutput();
    if (m_pid <= 0) return m_exitStatus;  // finished already
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw StepFailure(m_step + " could not be waited for: " + Marrow::ErrorNumber().text());
    }
    m_pid = -1;
    if (!WIFEXITED(status)) {
        throw StepFailure(m_step + " failed with " + describeWaitStatus(status));
    }
    m_exitStatus = WEXITSTATUS(status);
    return m_exitStatus;
}

void BazelProcess::finish() {
    const int status = finishWithExitStatus();
    if (status != 0) {
        throw StepFailure(m_step + " failed with exit status " + std::to_string(status));
    }
}

namespace {

// Reads `descriptor` to its end (or a read error), into `text` unless it is null.
void readInto(int descriptor, std::string* text) {
    char buffer[1 << 14];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got > 0) {
            if (text) text->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return;
        }
    }
}

}  // namespace

std::string readToEnd(int descriptor) {
    std::string text;
    readInto(descriptor, &text);
    return text;
}

std::string outputOf(BazelProcess& process) {
    std::string text = readToEnd(process.output());
    process.finish();
    return text;
}

void discardOutputAndFinish(BazelProcess& process) {
    if (process.output() >= 0) readInto(process.output(), nullptr);
    process.finish();
}

std::string describeWaitStatus(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

void openStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) >= 0) continue;
        const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

}  // namespace Tarnwick::Capture
