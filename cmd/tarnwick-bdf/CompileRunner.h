#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Tarnwick::Bdf {

// Runs compiles as child processes, a bounded number at once.

struct CompileJob {
    std::string workingDir;
    std::string executable;         // an absolute path
    std::vector<std::string> args;  // argv, argv[0] included
};

struct CompileOutcome {
    enum class End { Exited, Signalled, TimedOut, NotStarted };
    End end = End::NotStarted;
    int code = 0;           // the exit status, or the signal number
    std::string errorText;  // the start of its standard error (or why it did not start)
};

// Runs the jobs 0 .. count-1 in that order, up to `parallel` at once, each
// from its working directory in a process group of its own, with standard
// input and output on /dev/null. A job still running after `limit` is killed
// with its whole process group, as is what a finished job leaves running.
// `done` gets each job's outcome as it ends; `tick` is called at least once a
// second while jobs run. SIGINT, SIGTERM or SIGHUP kill the running jobs'
// process groups, then end this process as the signal asks.
void runCompiles(std::size_t count, const std::function<CompileJob(std::size_t)>& jobAt,
                 unsigned parallel, std::chrono::seconds limit,
                 const std::function<void(std::size_t, CompileOutcome&&)>& done,
                 const std::function<void()>& tick);

}  // namespace Tarnwick::Bdf
