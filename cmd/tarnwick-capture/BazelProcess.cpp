// Starting a Bazel step, reading its output and turning its failure into StepFailure.
#include "cmd/tarnwick-capture/BazelProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include "lib/platform/Descriptor.h"

namespace Tarnwick::Capture {

// Wraps a Marrow::Subprocess running one Bazel command. The constructor spawns it with standard
// output either piped or sent to our standard error, and turns a failure to start into
// StepFailure; argv[0] appears in the message only when the failure was not in making the pipe.
// finishWithExitStatus closes the pipe, waits, and stores the exit status, returning the stored
// status once the process is no longer started. finish turns a nonzero status into StepFailure.
// outputOf and discardOutputAndFinish read the pipe to its end before calling finish, because
// finish closes it.
BazelProcess::BazelProcess(const std::vector<std::string>& argv, const std::string& step,
                           bool pipeOutput, int errorDescriptor)
    : m_step(step) {
    Marrow::SpawnOptions options;
    options.argv = argv;
    options.output = pipeOutput ? Marrow::Stream::pipe() : Marrow::Stream::to(STDERR_FILENO);
    if (errorDescriptor >= 0) options.error = Marrow::Stream::to(errorDescriptor);
    const Marrow::SpawnError error = m_process.start(options);
    if (error.makingPipe) {
        throw StepFailure(m_step +
                          " could not be started: " + Marrow::ErrorNumber(error.number).text());
    }
    if (error) {
        throw StepFailure(m_step + " could not be started ('" + argv[0] +
                          "'): " + Marrow::ErrorNumber(error.number).text());
    }
}

int BazelProcess::finishWithExitStatus() {
    closeOutput();
    if (!m_process.started()) return m_exitStatus;  // finished already
    int status = 0;
    if (const int error = m_process.wait(status)) {
        throw StepFailure(m_step +
                          " could not be waited for: " + Marrow::ErrorNumber(error).text());
    }
    if (!WIFEXITED(status)) {
        throw StepFailure(m_step + " failed with " + Marrow::describeWaitStatus(status));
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

std::string outputOf(BazelProcess& process) {
    std::string text;
    Marrow::readToEnd(process.output(), &text);
    process.finish();
    return text;
}

void discardOutputAndFinish(BazelProcess& process) {
    if (process.output() >= 0) Marrow::readToEnd(process.output(), nullptr);
    process.finish();
}

}  // namespace Tarnwick::Capture
