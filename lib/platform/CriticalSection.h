// Stretches of work that a signal must not cut short (a file changed under
// its lock), and the signal handling of a process that has them.
// Process-wide state, set only by explicit calls at a front end's start.
#pragma once

namespace Marrow {

// What this process does when a critical section is entered and left; the
// default hooks do nothing. Either may be null.
struct CriticalSectionHooks {
    void (*entered)() = nullptr;
    void (*left)() = nullptr;
};

// Replaces the hooks: installWriterSignalHandling() does, or a test.
void setCriticalSectionHooks(const CriticalSectionHooks& hooks);

// One critical section: begin() calls the `entered` hook, end() (or the
// destructor) the `left` one, each once; errno is kept across end().
class CriticalSection {
  public:
    CriticalSection() = default;
    ~CriticalSection() { end(); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void begin();
    void end();

  private:
    bool m_active = false;
};

// The signal handling of a process that changes files which must never be
// seen torn. Call once, at the start.
//
// SIGINT, SIGTERM and SIGHUP that arrive in a critical section are deferred
// until the outermost one ends (sections may nest); the process then ends as
// the signal asks. For a BDF the section begins right after its lock is
// taken: the signals stay deliverable while a process waits for a lock, and
// a signal then ends the run at once, with nothing written. A signal in the
// short gap between the lock and the section also ends the run before the
// first byte is written, and the kernel drops the dead process's lock, so no
// reader or writer ever sees a torn record. Blocking them before waiting
// instead would make a process that waits for a busy file deaf to Ctrl-C.
//
// A signal that arrives while they are blocked stays pending. Once the
// section ends the previous mask comes back and the pending signal is
// delivered with the disposition the process had all along (no handler is
// installed for them, but for announceInterrupts()' one, which ends the
// process the same way), so it ends the process as that signal asks, and the
// shell sees status 128+signal. A signal that the parent chose to ignore
// stays ignored.
//
// SIGXFSZ is ignored: past a file-size limit write() then fails with EFBIG,
// so that a record is cut back or a temporary file removed, rather than the
// process being killed half-way.
void installWriterSignalHandling();

// For a command that runs long steps before it changes any file: SIGINT
// (unless the parent ignored it) writes one line to standard error, then ends
// the process as SIGINT does. The line is `untouched` while no critical
// section has been entered, `writing` once one has (a file may then have been
// replaced). Both end in a line feed. Call after installWriterSignalHandling().
void announceInterrupts(const char* untouched, const char* writing);

}  // namespace Marrow
