#pragma once

namespace Tarnwick {

// The signal handling of a command that writes BDF files. Process-wide, so
// only a front end calls it, once, at its start; the core's output functions
// only call the lock hooks it installs (see LockedFile.h).
//
// SIGINT, SIGTERM and SIGHUP that arrive while a BDF lock is held are
// deferred until the file is consistent again and the lock is released; the
// process then ends as the signal asks. The signals stay deliverable while a
// process waits for a lock: a signal then ends the run at once, and nothing
// has been written. They are blocked right after the lock is taken. A signal
// in the short gap between the two also ends the run before the first byte is
// written, and the kernel drops the dead process's lock, so no reader or
// writer ever sees a torn record. Blocking them before waiting instead would
// make a process that waits for a busy file deaf to Ctrl-C.
//
// A signal that arrives while they are blocked stays pending. Once the lock
// is released the previous mask comes back and the pending signal is
// delivered with the disposition the process had all along (no handler is
// installed for them, but for announceInterrupts()' one, which ends the
// process the same way), so it ends the process as that signal asks, and the
// shell sees status 128+signal. A signal that the parent chose to ignore
// stays ignored.
//
// SIGXFSZ is ignored: past a file-size limit write() then fails with EFBIG,
// so that a record is cut back or a temporary file removed, rather than the
// process being killed half-way.
void installBdfSignalHandling();

// For a command that runs long steps before it writes any BDF: SIGINT (unless
// the parent ignored it) writes one line to standard error, then ends the
// process as SIGINT does. The line is `untouched` while no BDF lock has been
// taken, `writing` once one has (a file may then have been replaced). Both
// end in a line feed. Call after installBdfSignalHandling().
void announceInterrupts(const char* untouched, const char* writing);

}  // namespace Tarnwick
