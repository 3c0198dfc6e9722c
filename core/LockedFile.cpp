// Whole-file fcntl locks, locked opens of a path that still names the file, directory syncs.
#include "core/LockedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/LinkRule.h"
#include "lib/Exception.h"
#include "lib/platform/Descriptor.h"

namespace fs = boost::filesystem;

namespace Tarnwick {

namespace LockedFile {

int setLock(int descriptor, short type, int command) {
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    // Starting at offset 0 from SEEK_SET with length 0 makes the lock cover the whole file,
    // including bytes appended after it is taken.
    request.l_len = 0;  // to the end of the file, however far it grows
    int result;
    // A blocking F_SETLKW wait can be cut short by a signal handler with EINTR; retrying keeps
    // waiting for the lock instead of failing.
    do {
        result = ::fcntl(descriptor, command, &request);
    } while (result == -1 && errno == EINTR);
    return result;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool stillNamed(const std::string& path, const struct stat& locked) {
    struct stat named {};
    // Only ENOENT counts as removed and gives false; any other stat error, EACCES for one, returns
    // true so the caller keeps what it locked.
    if (::stat(path.c_str(), &named) != 0) return errno != ENOENT;
    return sameFile(locked, named);
}

namespace {

bool stillNamesDescriptor(const std::string& path, int descriptor) {
    struct stat locked {};
    // A failed fstat leaves the question open, so the descriptor is kept rather than reopened.
    if (::fstat(descriptor, &locked) != 0) return true;
    return stillNamed(path, locked);
}

}  // namespace

int openLocked(const std::string& path, int flags, short type, Marrow::CriticalSection* held,
               const char*& step) {
    // A file renamed over the path while this process waited leaves the lock on an unnamed inode,
    // so each attempt opens the path afresh and checks again after locking.
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const int descriptor = openFollowingAllowedLinks(path, flags);
        if (descriptor < 0) {
            step = "open";
            return -1;
        }
        if (setLock(descriptor, type, F_SETLKW) == -1) {
            // errno is saved because close() may overwrite it before the caller reads it.
            const int error = errno;
            ::close(descriptor);
            errno = error;
            step = "lock";
            return -1;
        }
        // Beginning before the name check leaves no moment between the check and the locked change
        // in which signals are not deferred.
        if (held) held->begin();
        if (stillNamesDescriptor(path, descriptor)) return descriptor;
        ::close(descriptor);
        // Ending here keeps the next lock wait interruptible.
        if (held) held->end();
    }
    // Replaced each time this process held the lock: someone else keeps
    // changing the file, so give up rather than wait for ever.
    step = "lock";
    errno = EAGAIN;
    return -1;
}

void throwOpenFailure(const std::string& path, const char* step) {
    const Marrow::ErrorNumber error;
    MARROW_THROW("Cannot ", step, " '", path, "': ", error);
}

fs::path directoryOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    // For example, "out.bdf" has an empty parent and gives "."; "dir/out.bdf" gives "dir".
    return parent.empty() ? fs::path(".") : parent;
}

void syncDirectory(const fs::path& directory) {
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    // Any other type that is not written, such as a FIFO, falls through to this.
    return "not a regular file";
}

}  // namespace LockedFile

}  // namespace Tarnwick
