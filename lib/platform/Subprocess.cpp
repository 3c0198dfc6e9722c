// Child processes (see Subprocess.h).
#include "lib/platform/Subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "lib/platform/Descriptor.h"

// The child gets this process's environment as it stands when start() runs.
extern char** environ;

namespace Marrow {

// For example, a child that called exit(3) gives "exit status 3".
std::string describeWaitStatus(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

Subprocess::~Subprocess() { abandon(); }

// The members start at their defaults, so the abandon() inside the assignment finds no child and
// no pipes.
Subprocess::Subprocess(Subprocess&& other) noexcept { *this = std::move(other); }

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
    if (this == &other) return *this;
    abandon();
    // The source is left with pid -1 and no pipes, so its destructor neither waits for nor kills
    // the child now owned here.
    m_pid = std::exchange(other.m_pid, -1);
    m_ownGroup = other.m_ownGroup;
    m_killWhenAbandoned = other.m_killWhenAbandoned;
    for (int stream = 0; stream < 3; ++stream) {
        m_pipes[stream] = std::exchange(other.m_pipes[stream], -1);
    }
    m_deadline = other.m_deadline;
    m_timedOut = other.m_timedOut;
    return *this;
}

SpawnError Subprocess::start(const SpawnOptions& options) {
    const Stream* const streams[3] = {&options.input, &options.output, &options.error};
    int theirs[3] = {-1, -1, -1};
    const auto closeAll = [&] {
        for (int stream = 0; stream < 3; ++stream) {
            if (theirs[stream] >= 0) ::close(theirs[stream]);
            theirs[stream] = -1;
        }
    };
    for (int stream = 0; stream < 3; ++stream) {
        if (streams[stream]->kind != Stream::Kind::Pipe) continue;
        int ends[2];
        // O_CLOEXEC keeps both ends out of the child; the child's own copies come from the dup2
        // actions, and dup2 clears close-on-exec on the descriptor it makes.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            const int error = errno;
            closeAll();
            closePipes();
            return {true, error};
        }
        // Standard input is written by this process, the others read.
        m_pipes[stream] = ends[stream == 0 ? 1 : 0];
        // pipe2 returns the read end first: the child reads standard input from ends[0] and writes
        // output and error into ends[1].
        theirs[stream] = ends[stream == 0 ? 0 : 1];
        // Only this process's end is made non-blocking; the child's end keeps ordinary blocking
        // reads and writes.
        if (options.nonBlockingPipes) ::fcntl(m_pipes[stream], F_SETFL, O_NONBLOCK);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int stream = 0; stream < 3; ++stream) {
        const Stream& to = *streams[stream];
        switch (to.kind) {
            case Stream::Kind::Inherit:
                break;
            case Stream::Kind::Pipe:
                posix_spawn_file_actions_adddup2(&actions, theirs[stream], stream);
                break;
            case Stream::Kind::Null:
                posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                                 stream == 0 ? O_RDONLY : O_WRONLY, 0);
                break;
            case Stream::Kind::Descriptor:
                posix_spawn_file_actions_adddup2(&actions, to.descriptor, stream);
                break;
            case Stream::Kind::File:
                posix_spawn_file_actions_addopen(&actions, stream, to.path.c_str(), to.flags, 0666);
                break;
        }
    }
    // Added after the stream actions, and the actions run in order, so a File path is opened
    // relative to this process's directory before the child changes its own.
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = 0;
    if (options.ownProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // A process group of 0 makes the child lead a new group whose ID is its own process ID,
        // which kill() then reaches as -pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    if (options.signalMask) {
        flags |= POSIX_SPAWN_SETSIGMASK;
        posix_spawnattr_setsigmask(&attributes, options.signalMask);
    }
    if (options.defaultSignals) {
        flags |= POSIX_SPAWN_SETSIGDEF;
        posix_spawnattr_setsigdefault(&attributes, options.defaultSignals);
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<char*> argv;
    // The pointers borrow from options.argv, which outlives the spawn call; the trailing null ends
    // the vector.
    for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Without an executable, posix_spawnp searches PATH for argv[0]; with one, posix_spawn runs
    // that path as given.
    const int error =
        options.executable.empty()
            ? ::posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), environ)
            : ::posix_spawn(&m_pid, options.executable.c_str(), &actions, &attributes, argv.data(),
                            environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Closed whether or not the spawn worked: the child holds its own copies, and as long as this
    // process held the write ends, reads here could never see end of file.
    closeAll();
    if (error != 0) {
        closePipes();
        m_pid = -1;
        return {false, error};
    }
    // Set only after a successful start, so a failed start leaves the previous settings in place.
    m_ownGroup = options.ownProcessGroup;
    m_killWhenAbandoned = options.killWhenAbandoned;
    m_timedOut = false;
    return {};
}

void Subprocess::closePipe(int stream) {
    if (m_pipes[stream] >= 0) ::close(m_pipes[stream]);
    m_pipes[stream] = -1;
}

void Subprocess::closePipes() {
    for (int stream = 0; stream < 3; ++stream) closePipe(stream);
}

// The appended length is capped at what is left below keep: with keep 10, a text of 8 bytes and 5
// bytes read, 2 are appended. Once the text is full the reads go on and are dropped, which keeps
// the pipe drained.
void Subprocess::readAvailable(int stream, std::string& text, std::size_t keep) {
    char buffer[16384];
    while (m_pipes[stream] >= 0) {
        const ssize_t got = readSome(m_pipes[stream], buffer, sizeof buffer);
        if (got <= 0) {
            // 0 is end of file and closes the pipe; EAGAIN means a non-blocking pipe is empty for
            // now, so it stays open for the next call.
            if (got == 0 || errno != EAGAIN) closePipe(stream);
            return;
        }
        text.append(buffer, std::min<std::size_t>(got, keep - std::min(keep, text.size())));
    }
}

int Subprocess::wait(int& status) {
    status = 0;
    // ECHILD when never started or already reaped, so a second wait() is harmless.
    if (m_pid <= 0) return ECHILD;
    while (::waitpid(m_pid, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    // Cleared once reaped, so kill() and hasEnded() never reach a process ID that the system may
    // hand to another process.
    m_pid = -1;
    return 0;
}

void Subprocess::abandon() {
    // The pipes go first, so that a child writing to them is not left blocked on a full pipe that
    // nobody reads while this process waits.
    closePipes();
    if (m_pid <= 0) return;
    if (m_killWhenAbandoned) kill(SIGKILL);
    int status = 0;
    // Without killWhenAbandoned this blocks until the child ends by itself.
    wait(status);
    m_pid = -1;
}

bool Subprocess::hasEnded() const {
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so its ID still holds the group for kill(); with WNOHANG,
    // a child still running leaves si_pid at 0.
    return m_pid > 0 && ::waitid(P_PID, m_pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
}

void Subprocess::kill(int signal) {
    // A negative ID signals the whole process group.
    if (m_pid > 0) ::kill(m_ownGroup ? -m_pid : m_pid, signal);
}

bool Subprocess::killIfPastDeadline(Clock::time_point now) {
    // Acts once: m_timedOut stops a second SIGKILL, and the default deadline, time_point::max(),
    // is never reached.
    if (!m_timedOut && m_pid > 0 && now >= m_deadline) {
        kill(SIGKILL);
        m_timedOut = true;
    }
    return m_timedOut;
}

void openStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        // F_GETFD fails only on a closed descriptor; open descriptors are left alone.
        if (::fcntl(descriptor, F_GETFD) >= 0) continue;
        const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        // open takes the lowest free number, and 0 up to descriptor - 1 are open by this point, so
        // it normally lands on descriptor itself; otherwise dup2 moves it there.
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

}  // namespace Marrow
