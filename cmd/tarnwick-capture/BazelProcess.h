#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lib/Exception.h"

namespace Tarnwick::Capture {

// A Bazel step that could not be started or did not succeed. The message
// names the step and what happened to it, and says that every BDF is as it
// was.
class StepFailure : public Marrow::Error {
  public:
    explicit StepFailure(const std::string& what)
        : Marrow::Error(what, "; every BDF is as it was") {}
};

// One running Bazel command. Its standard error is ours, so that Bazel's own
// output reaches the user as Bazel prints it; its standard output is a pipe
// (output()) or, without one, our standard error too.
class BazelProcess {
  public:
    // Starts `argv` (argv[0] looked up on PATH unless it holds a "/"). `step`
    // names the step in messages. Throws StepFailure when it cannot start.
    BazelProcess(const std::vector<std::string>& argv, const std::string& step, bool pipeOutput);
    ~BazelProcess();
    BazelProcess(const BazelProcess&) = delete;
    BazelProcess& operator=(const BazelProcess&) = delete;

    // The reading end of the output pipe; -1 without one or once closed.
    int output() const { return m_output; }
    void closeOutput();

    // Closes the output pipe, waits for the process and throws StepFailure
    // unless it exited with status 0. Once it has returned, does nothing.
    void finish();
    // The same, but an exit status other than 0 is returned, not thrown; a
    // process killed by a signal still throws.
    int finishWithExitStatus();

  private:
    std::string m_step;
    pid_t m_pid = -1;
    int m_output = -1;
    int m_exitStatus = 0;
};

// Reads `descriptor` to its end (or a read error).
std::string readToEnd(int descriptor);

// What the process writes to its output pipe, whole, then finish().
std::string outputOf(BazelProcess& process);

// Reads the output pipe to its end, keeping nothing, then finish(): Bazel's
// own failure is then known before anything else is reported.
void discardOutputAndFinish(BazelProcess& process);

// "exit status N" or "signal N" for a status from waitpid().
std::string describeWaitStatus(int status);

// Opens /dev/null on any of the standard descriptors that is closed, so that
// no pipe or file takes its number.
void openStandardDescriptors();

}  // namespace Tarnwick::Capture
