// Signals caught while child processes run, and ending as a signal asks
// (see Signals.h).
#include "lib/platform/Signals.h"

#include <unistd.h>

#include <iterator>

namespace Marrow {

namespace {

const int kCaughtSignals[] = {SIGCHLD, SIGINT, SIGTERM, SIGHUP};

// Written by the handler and reset by the constructor; volatile sig_atomic_t is the type a handler
// may store into.
volatile sig_atomic_t g_endingSignal = 0;

void onSignal(int signal) {
    // SIGCHLD only has to wake ppoll; recording it would make wait() report a child's end as a
    // reason to stop.
    if (signal != SIGCHLD) g_endingSignal = signal;
}

}  // namespace

CaughtSignals::CaughtSignals() {
    static_assert(std::size(kCaughtSignals) == kCaught);
    g_endingSignal = 0;
    sigemptyset(&m_blocked);
    sigemptyset(&m_defaults);
    for (int signal : kCaughtSignals) sigaddset(&m_blocked, signal);
    // Blocked before the handlers go in, so none of the four arrives halfway through;
    // m_previousMask keeps the caller's mask for the destructor and for children.
    sigprocmask(SIG_BLOCK, &m_blocked, &m_previousMask);
    m_waitMask = m_previousMask;
    struct sigaction handler {};
    handler.sa_handler = onSignal;
    sigemptyset(&handler.sa_mask);
    for (std::size_t i = 0; i < kCaught; ++i) {
        sigaction(kCaughtSignals[i], nullptr, &m_previous[i]);
        // An ignored SIGINT, SIGTERM or SIGHUP stays ignored and stays blocked even during ppoll;
        // SIGCHLD is taken in any case, so that a child's end wakes the wait.
        if (kCaughtSignals[i] != SIGCHLD && m_previous[i].sa_handler == SIG_IGN) continue;
        sigaction(kCaughtSignals[i], &handler, nullptr);
        sigdelset(&m_waitMask, kCaughtSignals[i]);
        sigaddset(&m_defaults, kCaughtSignals[i]);
    }
}

CaughtSignals::~CaughtSignals() {
    for (std::size_t i = 0; i < kCaught; ++i) sigaction(kCaughtSignals[i], &m_previous[i], nullptr);
    sigprocmask(SIG_SETMASK, &m_previousMask, nullptr);
}

int CaughtSignals::wait(pollfd* fds, std::size_t count, std::chrono::nanoseconds timeout) const {
    const auto nanoseconds = timeout.count();
    // For example, 1.5 s is 1500000000 ns, giving {1, 500000000}.
    const timespec limit{static_cast<time_t>(nanoseconds / 1000000000),
                         static_cast<long>(nanoseconds % 1000000000)};
    ::ppoll(fds, count, &limit, &m_waitMask);
    return g_endingSignal;
}

int CaughtSignals::endingSignal() const { return g_endingSignal; }

void endAsSignalled(int signal) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // Unblocked only after the default action is back, so that once raised the signal ends the
    // process rather than reaching onSignal; for SIGINT (2) a survivor exits with 130.
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace Marrow
