#include "SignalHandling.h"

#include <signal.h>

#include <cerrno>

#include "LockedFile.h"

namespace Tarnwick {

namespace {

// Locks may nest; the mask comes back when the outermost one is released.
int heldLocks = 0;
bool blocked = false;
sigset_t previousMask;

void deferSignals() {
    if (heldLocks++ > 0) return;
    sigset_t deferred;
    sigemptyset(&deferred);
    sigaddset(&deferred, SIGINT);
    sigaddset(&deferred, SIGTERM);
    sigaddset(&deferred, SIGHUP);
    blocked = ::sigprocmask(SIG_BLOCK, &deferred, &previousMask) == 0;
}

void deliverDeferredSignals() {
    if (heldLocks == 0 || --heldLocks > 0 || !blocked) return;
    blocked = false;
    const int savedErrno = errno;
    ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    errno = savedErrno;
}

}  // namespace

void installBdfSignalHandling() {
    ::signal(SIGXFSZ, SIG_IGN);
    LockHooks hooks;
    hooks.taken = deferSignals;
    hooks.released = deliverDeferredSignals;
    setLockHooks(hooks);
}

}  // namespace Tarnwick
