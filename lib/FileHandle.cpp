// Opening and closing a FileHandle, its mode bits turned into open(2) flags.
#include "lib/FileHandle.h"

#include <fcntl.h>
#include <unistd.h>

namespace Marrow {

FileHandle::FileHandle(const std::string& path, unsigned mode) { open(path, mode); }

// Read|Append without Write gives O_RDWR|O_APPEND, since appending needs write access. Write alone
// gives O_WRONLY, and neither bit gives O_RDONLY. Create, Truncate and NoFollow each add their own
// flag.
int FileHandle::openFlags(unsigned mode) {
    const bool read = mode & Read;
    const bool write = mode & Write;
    const bool append = mode & Append;
    int flags = O_RDONLY;
    if (write) {
        flags = read ? O_RDWR : O_WRONLY;
        if (append) flags |= O_APPEND;
    } else if (read && append) {
        flags = O_RDWR | O_APPEND;
    }
    if (mode & Create) flags |= O_CREAT;
    if (mode & Truncate) flags |= O_TRUNC;
    if (mode & NoFollow) flags |= O_NOFOLLOW;
    return flags;
}

FileHandle& FileHandle::open(const std::string& path, unsigned mode) {
    // Permissions 0666, reduced by the umask, apply only when Create makes a new file. A failed
    // open leaves the handle empty without closing the descriptor it held before.
    const int fd = ::open(path.c_str(), openFlags(mode), 0666);
    m_held = fd != -1;
    m_descriptor = fd;
    return *this;
}

// An empty handle returns -1 at once, so a second close never closes a descriptor number that has
// since been reused.
int FileHandle::close() {
    if (!m_held) return -1;
    m_held = false;
    return ::close(m_descriptor);
}

}  // namespace Marrow
