// Starting, watching, timing out and reaping the compiles, and ending them on a signal.
#include "core/verify/CompileRunner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/verify/AdoptedOrphans.h"
#include "core/verify/CompileDirectories.h"
#include "lib/Exception.h"
#include "lib/platform/Signals.h"
#include "lib/platform/Subprocess.h"

namespace Tarnwick::Bdf {

namespace {

using Clock = std::chrono::steady_clock;

const std::size_t kKeptErrorBytes = 64 * 1024;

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
    Marrow::Subprocess process;
    NotStarted why = NotStarted::Job;
    std::string directory;  // its private current directory
    CompileOutcome outcome;
};

// Starts the job; on failure the outcome says why and the process is not started.
Running start(std::size_t index, const CompileJob& job, const Marrow::CaughtSignals& signals,
              CompileDirectories& directories, Clock::time_point deadline) {
    Running running;
    running.index = index;
    running.why = NotStarted::Resources;
    try {
        running.directory = directories.make(job.workingDir);
    } catch (const std::system_error& error) {
        running.outcome.errorText = error.what();
        return running;
    }
    Marrow::SpawnOptions options;
    options.argv = job.args;
    options.executable = job.executable;
    options.workingDirectory = running.directory;
    options.ownProcessGroup = true;
    options.input = Marrow::Stream::null();
    options.output = Marrow::Stream::null();
    options.error = Marrow::Stream::pipe();
    options.nonBlockingPipes = true;
    options.killWhenAbandoned = true;
    options.signalMask = &signals.childMask();
    options.defaultSignals = &signals.childDefaults();
    const Marrow::SpawnError error = running.process.start(options);
    if (error.makingPipe) {
        running.outcome.errorText =
            "cannot make a pipe: " + std::string(Marrow::ErrorNumber(error.number).text());
        directories.remove(running.directory);
        return running;
    }
    if (error) {
        directories.remove(running.directory);
        if (!isResourceError(error.number)) running.why = NotStarted::Job;
        running.outcome.errorText = "cannot run '" + job.executable + "' in '" + job.workingDir +
                                    "': " + Marrow::ErrorNumber(error.number).text();
        return running;
    }
    running.process.setDeadline(deadline);
    return running;
}

// Reads what the job has written to its standard error so far, keeping the start.
void readAvailable(Running& running) {
    running.process.readAvailable(STDERR_FILENO, running.outcome.errorText, kKeptErrorBytes);
}

// When the job has ended: kills what it left in its process group (its pid,
// not yet reaped, still holds the group), reaps it and fills its outcome.
bool reapIfEnded(Running& running) {
    if (!running.process.hasEnded()) return false;
    running.process.kill(SIGKILL);
    const bool timedOut = running.process.timedOut();
    int status = 0;
    running.process.wait(status);
    readAvailable(running);
    running.process.closePipe(STDERR_FILENO);
    CompileOutcome& outcome = running.outcome;
    if (timedOut) {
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
                        [pid](const Running& job) { return job.process.pid() == pid; })) {
            return;
        }
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

void killAll(std::vector<Running>& running, CompileDirectories& directories) {
    for (Running& job : running) job.process.kill(SIGKILL);
    for (Running& job : running) {
        int status = 0;
        job.process.wait(status);
        job.process.closePipe(STDERR_FILENO);
        directories.remove(job.directory);
    }
    running.clear();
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

int runCompiles(std::size_t count, const std::function<CompileJob(std::size_t)>& jobAt,
                unsigned parallel, std::chrono::seconds limit,
                const std::function<void(std::size_t, CompileOutcome&&)>& done,
                const std::function<void()>& tick) {
    // Destroyed in turn: the signals as they were, then what the compiles
    // left running is killed, then their directories are removed.
    CompileDirectories directories;
    const AdoptedOrphans orphans;
    const Marrow::CaughtSignals signals;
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
            if (started.process.started()) {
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
            const int errorPipe = job.process.pipe(STDERR_FILENO);
            if (errorPipe >= 0) fds.push_back({errorPipe, POLLIN, 0});
            if (!job.process.timedOut()) {
                wait =
                    std::min(wait, std::max(Clock::duration::zero(), job.process.deadline() - now));
            }
        }
        const int signal = signals.wait(fds.data(), fds.size(),
                                        std::chrono::duration_cast<std::chrono::nanoseconds>(wait));
        if (signal != 0) {
            killAll(running, directories);
            return signal;
        }

        const Clock::time_point after = Clock::now();
        for (auto job = running.begin(); job != running.end();) {
            readAvailable(*job);
            job->process.killIfPastDeadline(after);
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

}  // namespace Tarnwick::Bdf
