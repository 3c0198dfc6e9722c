// Running compiles as child processes, a bounded number at once, each with a time limit.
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
// in a private directory that mirrors its working directory (see
// CompileDirectories.h) and in a process group of its own, with standard
// input and output on /dev/null. A job still running after `limit` is killed
// with its whole process group, as is what a finished job leaves running;
// what the jobs leave outside their groups is killed at the end (see
// AdoptedOrphans.h). `done` gets each job's outcome as it ends; `tick` is
// called at least once a second while jobs run. SIGINT, SIGTERM or SIGHUP
// kill the running jobs' process groups and end the run: it returns that
// signal (0 when every job ran), with the signals' handlers and mask as they
// were, for the front end to end as it asks (Marrow::endAsSignalled()).
//
// A job that cannot start for want of descriptors, processes, memory or room
// for its directory waits until a running job ends, and fewer run at once
// from then on; with none running, this throws std::runtime_error: that is
// not the job's failure.
[[nodiscard]] int runCompiles(std::size_t count,
                              const std::function<CompileJob(std::size_t)>& jobAt,
                              unsigned parallel, std::chrono::seconds limit,
                              const std::function<void(std::size_t, CompileOutcome&&)>& done,
                              const std::function<void()>& tick);

// How many compiles can run at once within this process's limit of open
// files (RLIMIT_NOFILE), given the descriptors open now: 0 when none can, the
// largest std::size_t when there is no limit. `limit`, when given, gets the
// limit (0 for none).
std::size_t compilesTheDescriptorsAllow(std::size_t* limit = nullptr);

}  // namespace Tarnwick::Bdf
