#include "CompileRunner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "AdoptedOrphans.h"
#include "CompileDirectories.h"
#include "lib/Exception.h"

extern char** environ;

namespace Tarnwick::Bdf {

namespace {

using Clock = std::chrono::steady_clock;

const std::size_t kKeptErrorBytes = 64 * 1024;
const int kCaught[] = {SIGCHLD, SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_endingSignal = 0;

void onSignal(int signal) {
    if (signal != SIGCHLD) g_endingSignal = signal;
}

// While it lives: the signals above are blocked except while waiting in
// ppoll(), and caught (a signal that was ignored stays ignored).
class CaughtSignals {
  public:
    CaughtSignals() {
        sigemptyset(&m_blocked);
        sigemptyset(&m_defaults);
        for (int signal : kCaught) sigaddset(&m_blocked, signal);
        sigprocmask(SIG_BLOCK, &m_blocked, &m_previousMask);
        m_waitMask = m_previousMask;
        struct sigaction handler {};
        handler.sa_handler = onSignal;
        sigemptyset(&handler.sa_mask);
        for (std::size_t i = 0; i < std::size(kCaught); ++i) {
            sigaction(kCaught[i], nullptr, &m_previous[i]);
            if (kCaught[i] != SIGCHLD && m_previous[i].sa_handler == SIG_IGN) continue;
            sigaction(kCaught[i], &handler, nullptr);
            sigdelset(&m_waitMask, kCaught[i]);
            sigaddset(&m_defaults, kCaught[i]);
        }
    }
    ~CaughtSignals() {
        for (std::size_t i = 0; i < std::size(kCaught); ++i)
            sigaction(kCaught[i], &m_previous[i], nullptr);
        sigprocmask(SIG_SETMASK, &m_previousMask, nullptr);
    }
    CaughtSignals(const CaughtSignals&) = delete;
    CaughtSignals& operator=(const CaughtSignals&) = delete;

    const sigset_t& waitMask() const { return m_waitMask; }
    const sigset_t& childMask() const { return m_previousMask; }
    const sigset_t& childDefaults() const { return m_defaults; }

  private:
    sigset_t m_blocked, m_previousMask, m_waitMask, m_defaults;
    struct sigaction m_previous[std::size(kCaught)];
};

// Descriptors that starting a compile holds for a moment (the pipe's writing
// end, a working directory being listed), and a few to spare.
const std::size_t kSpareDescriptors = 4;

// Why a job did not start: the job's own fault (its compiler cannot be run),
// or this process's (no descriptor, process or memory to spare), which says
// nothing about the record.
enum class NotStarted { Job, Resources };

bool isResourceError(int error) {
    return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM ||
           error == ENOSPC || error == EDQUOT;
}

struct Running {
    std::size_t index = 0;
    pid_t pid = -1;
    NotStarted why = NotStarted::Job;
    std::string directory;  // its private current directory
    int errorFd = -1;
    Clock::time_point deadline;
    bool timedOut = false;
    CompileOutcome outcome;
};

// Starts the job; on failure the outcome says why and pid stays -1.
Running start(std::size_t index, const CompileJob& job, const CaughtSignals& signals,
              CompileDirectories& directories, Clock::time_point deadline) {
    Running running;
    running.index = index;
    running.deadline = deadline;
    running.why = NotStarted::Resources;
    try {
        running.directory = directories.make(job.workingDir);
    } catch (const std::system_error& error) {
        running.outcome.errorText = error.what();
        return running;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        running.outcome.errorText = "cannot make a pipe: " + Marrow::ErrorNumber().text();
        directories.remove(running.directory);
        return running;
    }
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, running.directory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &signals.childMask());
    posix_spawnattr_setsigdefault(&attributes, &signals.childDefaults());

    std::vector<char*> argv;
    for (const std::string& arg : job.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int error = ::posix_spawn(&running.pid, job.executable.c_str(), &actions, &attributes,
                                    argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        directories.remove(running.directory);
        running.pid = -1;
        if (!isResourceError(error)) running.why = NotStarted::Job;
        running.outcome.errorText = "cannot run '" + job.executable + "' in '" + job.workingDir +
                                    "': " + Marrow::ErrorNumber(error).text();
        return running;
    }
    running.errorFd = fds[0];
    return running;
}

// Reads what the job has written to its standard error so far, keeping the start.
void readAvailable(Running& running) {
    char buffer[16384];
    while (running.errorFd >= 0) {
        const ssize_t got = ::read(running.errorFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0 || errno != EAGAIN) {
                ::close(running.errorFd);
                running.errorFd = -1;
            }
            return;
        }
        std::string& text = running.outcome.errorText;
        text.append(buffer, std::min<std::size_t>(
                                got, kKeptErrorBytes - std::min(kKeptErrorBytes, text.size())));
    }
}

// When the job has ended: kills what it left in its process group (its pid,
// not yet reaped, still holds the group), reaps it and fills its outcome.
bool reapIfEnded(Running& running) {
    siginfo_t info{};
    if (::waitid(P_PID, running.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
        return false;
    }
    ::kill(-running.pid, SIGKILL);
    int status = 0;
    while (::waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
    }
    readAvailable(running);
    if (running.errorFd >= 0) ::close(running.errorFd);
    running.errorFd = -1;
    CompileOutcome& outcome = running.outcome;
    if (running.timedOut) {
        outcome.end = CompileOutcome::End::TimedOut;
    } else if (WIFSIGNALED(status)) {
        outcome.end = CompileOutcome::End::Signalled;
        outcome.code = WTERMSIG(status);
    } else {
        outcome.end = CompileOutcome::End::Exited;
        outcome.code = WEXITSTATUS(status);
    }
    return true;
}

// Reaps the processes that ended after this process adopted them (see
// AdoptedOrphans.h), so that they hold no process slot until the end. A
// job's process is left to reapIfEnded(): until then it holds its group.
void reapAdopted(const std::vector<Running>& running) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
        const pid_t pid = info.si_pid;
        if (std::any_of(running.begin(), running.end(),
                        [pid](const Running& job) { return job.pid == pid; })) {
            return;
        }
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

void killAll(std::vector<Running>& running, CompileDirectories& directories) {
    for (Running& job : running) ::kill(-job.pid, SIGKILL);
    for (Running& job : running) {
        while (::waitpid(job.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (job.errorFd >= 0) ::close(job.errorFd);
        directories.remove(job.directory);
    }
    running.clear();
}

// The loop; returns the signal that ends the run, or 0.
int runAll(std::size_t count, const std::function<CompileJob(std::size_t)>& jobAt,
           unsigned parallel, std::chrono::seconds limit,
           const std::function<void(std::size_t, CompileOutcome&&)>& done,
           const std::function<void()>& tick) {
    // Destroyed in turn: the signals as they were, then what the compiles
    // left running is killed, then their directories are removed.
    CompileDirectories directories;
    const AdoptedOrphans orphans;
    const CaughtSignals signals;
    g_endingSignal = 0;
    std::vector<Running> running;
    std::size_t next = 0;
    parallel = std::max(parallel, 1u);
    // A job that could not start for want of resources, to start again
    // when a running one has ended.
    std::optional<std::pair<std::size_t, CompileJob>> waiting;
    while (next < count || waiting || !running.empty()) {
        while (running.size() < parallel && (waiting || next < count)) {
            std::pair<std::size_t, CompileJob> job;
            if (waiting) {
                job = std::move(*waiting);
                waiting.reset();
            } else {
                job.first = next++;
                job.second = jobAt(job.first);
            }
            Running started =
                start(job.first, job.second, signals, directories, Clock::now() + limit);
            if (started.pid >= 0) {
                running.push_back(std::move(started));
            } else if (started.why == NotStarted::Job) {
                done(job.first, std::move(started.outcome));
            } else if (running.empty()) {
                throw Marrow::Error("verify cannot start a compile: ", started.outcome.errorText);
            } else {
                // Fewer at once from now on: as many as could start.
                parallel = static_cast<unsigned>(running.size());
                waiting = std::move(job);
            }
        }
        if (running.empty()) continue;

        std::vector<pollfd> fds;
        Clock::duration wait = std::chrono::seconds(1);
        const Clock::time_point now = Clock::now();
        for (const Running& job : running) {
            if (job.errorFd >= 0) fds.push_back({job.errorFd, POLLIN, 0});
            if (!job.timedOut)
                wait = std::min(wait, std::max(Clock::duration::zero(), job.deadline - now));
        }
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        const timespec timeout{static_cast<time_t>(nanoseconds / 1000000000),
                               static_cast<long>(nanoseconds % 1000000000)};
        ::ppoll(fds.data(), fds.size(), &timeout, &signals.waitMask());
        if (g_endingSignal != 0) {
            killAll(running, directories);
            return g_endingSignal;
        }

        const Clock::time_point after = Clock::now();
        for (auto job = running.begin(); job != running.end();) {
            readAvailable(*job);
            if (!job->timedOut && after >= job->deadline) {
                ::kill(-job->pid, SIGKILL);
                job->timedOut = true;
            }
            if (reapIfEnded(*job)) {
                directories.remove(job->directory);
                done(job->index, std::move(job->outcome));
                job = running.erase(job);
            } else {
                ++job;
            }
        }
        reapAdopted(running);
        tick();
    }
    return 0;
}

std::size_t openDescriptors(std::size_t limit) {
    std::size_t open = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) open += entry->d_name[0] != '.';
        ::closedir(dir);
        return open - 1;  // the directory's own
    }
    for (int fd = 0; static_cast<std::size_t>(fd) < std::min<std::size_t>(limit, 1 << 16); ++fd) {
        open += ::fcntl(fd, F_GETFD) != -1;
    }
    return open;
}

}  // namespace

std::size_t compilesTheDescriptorsAllow(std::size_t* limit) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
        if (limit) *limit = 0;
        return std::numeric_limits<std::size_t>::max();
    }
    const std::size_t soft = files.rlim_cur;
    if (limit) *limit = soft;
    const std::size_t used = openDescriptors(soft) + kSpareDescriptors;
    // Each running compile holds one: the reading end of its standard error.
    return soft > used ? soft - used : 0;
}

void runCompiles(std::size_t count, const std::function<CompileJob(std::size_t)>& jobAt,
                 unsigned parallel, std::chrono::seconds limit,
                 const std::function<void(std::size_t, CompileOutcome&&)>& done,
                 const std::function<void()>& tick) {
    const int signal = runAll(count, jobAt, parallel, limit, done, tick);
    if (signal == 0) return;
    // The handlers and the mask are back as they were: end as the signal asks.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace Tarnwick::Bdf
