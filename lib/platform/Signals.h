// Signals caught while child processes run and waited for in ppoll(), and
// ending this process as a signal asks. Process-wide state, taken only by
// explicit calls.
#pragma once

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstddef>

namespace Marrow {

// While it lives: SIGCHLD, SIGINT, SIGTERM and SIGHUP are blocked except
// while wait() waits, and caught; a signal that was ignored (SIGCHLD apart)
// stays ignored. One at a time in a process. When it goes, the handlers and
// the mask are as they were.
class CaughtSignals {
  public:
    CaughtSignals();
    ~CaughtSignals();
    CaughtSignals(const CaughtSignals&) = delete;
    CaughtSignals& operator=(const CaughtSignals&) = delete;

    // For a child (see SpawnOptions): the mask this process had, and the
    // signals that get their default action back.
    const sigset_t& childMask() const { return m_previousMask; }
    const sigset_t& childDefaults() const { return m_defaults; }

    // ppoll() on `fds` for at most `timeout`, the signals deliverable;
    // returns the SIGINT, SIGTERM or SIGHUP caught so far, or 0 (a SIGCHLD
    // only ends the wait).
    int wait(pollfd* fds, std::size_t count, std::chrono::nanoseconds timeout) const;

    // The SIGINT, SIGTERM or SIGHUP caught since this was made, or 0.
    int endingSignal() const;

  private:
    static constexpr std::size_t kCaught = 4;
    sigset_t m_blocked, m_previousMask, m_waitMask, m_defaults;
    struct sigaction m_previous[kCaught];
};

// Ends this process as `signal` asks: its default action, the signal
// unblocked, then raised; should the process survive it, _exit(128 + signal).
// For a front end, once what it must undo is undone.
[[noreturn]] void endAsSignalled(int signal);

}  // namespace Marrow
