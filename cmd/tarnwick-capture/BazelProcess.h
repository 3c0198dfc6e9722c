// One Bazel command run as a step of tarnwick-capture, its output piped or passed on.
#pragma once

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lib/Exception.h"
#include "lib/platform/Subprocess.h"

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
    // names the step in messages. Its standard error goes to
    // `errorDescriptor` when that is given (not -1). Throws StepFailure when
    // it cannot start.
    BazelProcess(const std::vector<std::string>& argv, const std::string& step, bool pipeOutput,
                 int errorDescriptor = -1);

    // The reading end of the output pipe; -1 without one or once closed.
    int output() const { return m_process.pipe(STDOUT_FILENO); }
    void closeOutput() { m_process.closePipe(STDOUT_FILENO); }

    // Closes the output pipe, waits for the process and throws StepFailure
    // unless it exited with status 0. Once it has returned, does nothing.
    void finish();
    // The same, but an exit status other than 0 is returned, not thrown; a
    // process killed by a signal still throws.
    int finishWithExitStatus();

  private:
    std::string m_step;
    // A step abandoned on an error: Bazel ends on its own, its output pipe
    // closed; the process is reaped when this goes.
    Marrow::Subprocess m_process;
    int m_exitStatus = 0;
};

// What the process writes to its output pipe, whole, then finish().
std::string outputOf(BazelProcess& process);

// Reads the output pipe to its end, keeping nothing, then finish(): Bazel's
// own failure is then known before anything else is reported.
void discardOutputAndFinish(BazelProcess& process);

}  // namespace Tarnwick::Capture
