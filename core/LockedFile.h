#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <string>

namespace Tarnwick {

// The pieces every locked access to a BDF file is made of: whole-file fcntl
// record locks, descriptors that drop them on every way out, and the hooks
// the front end gives for the time a lock is held.

// What a front end does while this process holds the exclusive lock of a
// BDF that it is changing. `taken` is called right after the lock is taken,
// `released` once the file is consistent again and the lock is released.
// The core itself touches no process-wide state; a front end defers
// signals here (see SignalHandling.h). Either may be null.
struct LockHooks {
    void (*taken)() = nullptr;
    void (*released)() = nullptr;
};

// Replaces the hooks; the default ones do nothing.
void setLockHooks(const LockHooks& hooks);

namespace LockedFile {

// Takes (`type` F_RDLCK or F_WRLCK) or drops (F_UNLCK) the lock on the whole
// file, however far it grows; `command` is F_SETLK or F_SETLKW. Retries on
// EINTR; returns fcntl's result.
int setLock(int descriptor, short type, int command);

// Writes all of `data`; returns 0, or the errno of the write that failed.
int writeAll(int descriptor, const char* data, std::size_t size);

// Reads the whole file behind `descriptor` from its start; returns 0, or the
// errno of the read that failed.
int readAll(int descriptor, std::string& contents);

// Closes a descriptor when it goes out of scope, so that every way out of a
// locked section, an exception included, drops the lock.
class Descriptor {
  public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }
    int close();

  private:
    int m_descriptor;
};

// The time a lock is held, for the hooks: begin() calls `taken`, end() (or
// the destructor) `released`, each once.
class HeldLock {
  public:
    HeldLock() = default;
    ~HeldLock() { end(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void begin();
    void end();

  private:
    bool m_active = false;
};

bool sameFile(const struct stat& a, const struct stat& b);

// Whether `path` still names the file whose status is `locked`. A
// replacement renamed over it, or its removal, makes this false; an error
// that leaves the question open does not.
bool stillNamed(const std::string& path, const struct stat& locked);

// How often a writer or reader that finds the file it locked replaced opens
// the path again before it gives up.
constexpr int kLockAttempts = 1000;

// Opens `path` with `flags` (no O_CREAT), following a symbolic link only
// where LinkRule.h allows (else throws), takes its whole-file lock of
// `type`, and begins `held` when one is given. Retries until the path names
// the locked file, at most kLockAttempts times. Returns the descriptor; on
// failure returns -1 with errno set and `step` telling what failed.
int openLocked(const std::string& path, int flags, short type, HeldLock* held, const char*& step);

// Throws Marrow::Error "Cannot <step> '<path>': <errno text>".
[[noreturn]] void throwOpenFailure(const std::string& path, const char* step);

mode_t currentUmask();

// The directory `path` is in ("." for a bare name).
boost::filesystem::path directoryOf(const std::string& path);

// Flushes the directory entry of a rename or link. Best effort: a file
// system that cannot sync a directory still has the file in place.
void syncDirectory(const boost::filesystem::path& directory);

}  // namespace LockedFile

}  // namespace Tarnwick
