// The pieces every locked access to a BDF file is made of: locks, opens and directory syncs.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <string>

#include "lib/platform/CriticalSection.h"

namespace Tarnwick {

// The pieces every locked access to a BDF file is made of: whole-file fcntl
// record locks, held through Marrow::Descriptor, which drops them on every
// way out. A change made under an exclusive lock is a Marrow::CriticalSection
// (lib/platform/CriticalSection.h): the front ends defer signals there. The
// core itself touches no process-wide state.

namespace LockedFile {

// Takes (`type` F_RDLCK or F_WRLCK) or drops (F_UNLCK) the lock on the whole
// file, however far it grows; `command` is F_SETLK or F_SETLKW. Retries on
// EINTR; returns fcntl's result.
int setLock(int descriptor, short type, int command);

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
int openLocked(const std::string& path, int flags, short type, Marrow::CriticalSection* held,
               const char*& step);

// Throws Marrow::Error "Cannot <step> '<path>': <errno text>".
[[noreturn]] void throwOpenFailure(const std::string& path, const char* step);

// "a directory", "a block device", "a socket" or "not a regular file": what
// a file of `mode` that is not written is, for messages.
const char* kindOf(mode_t mode);

// The directory `path` is in ("." for a bare name).
boost::filesystem::path directoryOf(const std::string& path);

// Flushes the directory entry of a rename or link. Best effort: a file
// system that cannot sync a directory still has the file in place.
void syncDirectory(const boost::filesystem::path& directory);

}  // namespace LockedFile

}  // namespace Tarnwick
