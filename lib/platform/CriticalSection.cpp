// Critical sections and the signal handling around them (see CriticalSection.h).
#include "lib/platform/CriticalSection.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Marrow {

namespace {

// Null hooks until a setup call, so begin() and end() then do nothing.
CriticalSectionHooks hooks;

// Sections may nest; the mask comes back when the outermost one ends.
int openSections = 0;
bool blocked = false;
sigset_t previousMask;

void deferSignals() {
    // Only the outermost section blocks: begin, begin, end, end moves the count 0, 1, 2, 1, 0 and
    // restores the mask at the last step only.
    if (openSections++ > 0) return;
    sigset_t deferred;
    sigemptyset(&deferred);
    sigaddset(&deferred, SIGINT);
    sigaddset(&deferred, SIGTERM);
    sigaddset(&deferred, SIGHUP);
    // `blocked` records whether the mask was changed, so a failed sigprocmask is never followed by
    // a restore of previousMask.
    blocked = ::sigprocmask(SIG_BLOCK, &deferred, &previousMask) == 0;
}

void deliverDeferredSignals() {
    // A left hook without a matching entered one is ignored, as is the inner end of a nested pair.
    if (openSections == 0 || --openSections > 0 || !blocked) return;
    blocked = false;
    // Unblocking can deliver a pending signal inside sigprocmask and end the process there; when
    // it returns, errno is as before.
    const int savedErrno = errno;
    ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    errno = savedErrno;
}

// announceInterrupts()'s lines, and whether a section was ever entered.
const char* untouchedLine = "";
const char* writingLine = "";
std::size_t untouchedLength = 0;
std::size_t writingLength = 0;
// Read from the signal handler, hence sig_atomic_t; the lengths are measured in advance so that
// the handler need not call strlen.
volatile sig_atomic_t sectionEntered = 0;

void deferSignalsNotingTheSection() {
    // Set before the signals are deferred and never cleared, so a SIGINT after any section, ended
    // or not, gets `writing`.
    sectionEntered = 1;
    deferSignals();
}

void announceAndEnd(int signal) {
    if (sectionEntered) {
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

void setCriticalSectionHooks(const CriticalSectionHooks& newHooks) { hooks = newHooks; }

void CriticalSection::begin() {
    // m_active pairs each entered hook with exactly one left one, however often begin() and end()
    // are called.
    if (m_active) return;
    m_active = true;
    if (hooks.entered) hooks.entered();
}

void CriticalSection::end() {
    if (!m_active) return;
    m_active = false;
    const int savedErrno = errno;
    if (hooks.left) hooks.left();
    errno = savedErrno;
}

void installWriterSignalHandling() {
    ::signal(SIGXFSZ, SIG_IGN);
    CriticalSectionHooks deferring;
    deferring.entered = deferSignals;
    deferring.left = deliverDeferredSignals;
    setCriticalSectionHooks(deferring);
}

void announceInterrupts(const char* untouched, const char* writing) {
    untouchedLine = untouched;
    writingLine = writing;
    untouchedLength = std::strlen(untouched);
    writingLength = std::strlen(writing);
    CriticalSectionHooks deferring;
    deferring.entered = deferSignalsNotingTheSection;
    deferring.left = deliverDeferredSignals;
    setCriticalSectionHooks(deferring);

    struct sigaction previous {};
    // A null new action only reads the disposition; one that the parent set to ignore is left
    // alone.
    if (::sigaction(SIGINT, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
    struct sigaction announce {};
    announce.sa_handler = announceAndEnd;
    sigemptyset(&announce.sa_mask);
    ::sigaction(SIGINT, &announce, nullptr);
}

}  // namespace Marrow
