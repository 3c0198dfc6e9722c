/*
 * Holds back SIGINT, SIGTERM and SIGHUP while a file lock is held: lock hooks block these signals
 * when the outermost lock is taken and restore the saved mask when it is released. Any signal that
 * arrived in between is delivered only after the lock is dropped. announceInterrupts() swaps in
 * hooks that also record that a lock was taken, and adds a SIGINT handler. The handler writes one
 * of two caller-supplied lines, kept by pointer and not copied, then re-raises the signal with its
 * default action.
 */
#include "SignalHandling.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "LockedFile.h"

namespace Tarnwick {

namespace {

// Locks may nest; the mask comes back when the outermost one is released.
int heldLocks = 0;
// blocked stays false when sigprocmask fails, so the matching release does not restore a mask it
// never saved.
bool blocked = false;
sigset_t previousMask;

void deferSignals() {
    // Only the outermost lock blocks signals and saves the mask; nested locks just count.
    if (heldLocks++ > 0) return;
    sigset_t deferred;
    sigemptyset(&deferred);
    sigaddset(&deferred, SIGINT);
    sigaddset(&deferred, SIGTERM);
    sigaddset(&deferred, SIGHUP);
    blocked = ::sigprocmask(SIG_BLOCK, &deferred, &previousMask) == 0;
}

void deliverDeferredSignals() {
    // A release with no lock held does nothing. Only the last release restores the mask, and only
    // if blocking succeeded.
    if (heldLocks == 0 || --heldLocks > 0 || !blocked) return;
    blocked = false;
    // errno is saved so that releasing a lock leaves the caller's errno as it was.
    const int savedErrno = errno;
    ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    errno = savedErrno;
}

// announceInterrupts()'s lines, and whether a lock was ever taken.
const char* untouchedLine = "";
const char* writingLine = "";
std::size_t untouchedLength = 0;
std::size_t writingLength = 0;
// The handler reads this flag, so it is a volatile sig_atomic_t.
volatile sig_atomic_t lockTaken = 0;

void deferSignalsNotingTheLock() {
    lockTaken = 1;
    deferSignals();
}

void announceAndEnd(int signal) {
    if (lockTaken) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, writingLine, writingLength);
    } else {
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, untouchedLine, untouchedLength);
    }
    // Blocked until the handler returns, then delivered as it would have been.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

void installBdfSignalHandling() {
    ::signal(SIGXFSZ, SIG_IGN);
    LockHooks hooks;
    hooks.taken = deferSignals;
    hooks.released = deliverDeferredSignals;
    setLockHooks(hooks);
}

void announceInterrupts(const char* untouched, const char* writing) {
    untouchedLine = untouched;
    writingLine = writing;
    untouchedLength = std::strlen(untouched);
    writingLength = std::strlen(writing);
    LockHooks hooks;
    hooks.taken = deferSignalsNotingTheLock;
    hooks.released = deliverDeferredSignals;
    setLockHooks(hooks);

    struct sigaction previous {};
    // If SIGINT is already ignored, it stays ignored and no handler is installed. The hooks above
    // are set either way.
    if (::sigaction(SIGINT, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
    struct sigaction announce {};
    announce.sa_handler = announceAndEnd;
    sigemptyset(&announce.sa_mask);
    ::sigaction(SIGINT, &announce, nullptr);
}

}  // namespace Tarnwick
