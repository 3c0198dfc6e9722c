// The read and write loops on POSIX descriptors (see Descriptor.h).
#include "lib/platform/Descriptor.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Marrow {

// The self check matters: without it, close() would shut the very descriptor about to be taken
// over, and release() would then hand back -1.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        close();
        m_descriptor = other.release();
    }
    return *this;
}

// Leaves -1 behind, the value that close() and the destructor treat as holding nothing, so the
// caller alone owns the number returned.
int Descriptor::release() {
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    return descriptor;
}

// Releasing before closing means a second call, or the destructor after it, finds -1 and returns 0
// rather than closing a number that may since belong to another file; a failed ::close is not
// tried again.
int Descriptor::close() {
    const int descriptor = release();
    return descriptor < 0 ? 0 : ::close(descriptor);
}

// Only EINTR is retried; EAGAIN and every other error come back as -1 with errno as the read left
// it.
ssize_t readSome(int descriptor, char* into, std::size_t room) {
    for (;;) {
        const ssize_t got = ::read(descriptor, into, room);
        if (got >= 0 || errno != EINTR) return got;
    }
}

ssize_t readSomeAt(int descriptor, char* into, std::size_t room, off_t offset) {
    for (;;) {
        const ssize_t got = ::pread(descriptor, into, room, offset);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Each pass asks for what is still missing, at the matching offset: with size 100 and a first
// pread giving 60, the next asks for 40 bytes at offset + 60, and a 0 then returns 60. An error
// after a partial read still returns -1.
ssize_t readFullyAt(int descriptor, char* into, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            readSomeAt(descriptor, into + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

int writeAll(int descriptor, const char* next, std::size_t left) {
    if (descriptor < 0) return EBADF;
    while (left > 0) {
        const ssize_t written = ::write(descriptor, next, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

// A null text still reads the descriptor to its end, discarding what comes.
int readToEnd(int descriptor, std::string* text) {
    char buffer[1 << 14];
    for (;;) {
        const ssize_t got = readSome(descriptor, buffer, sizeof buffer);
        if (got < 0) return errno;
        if (got == 0) return 0;
        if (text) text->append(buffer, static_cast<std::size_t>(got));
    }
}

int readWholeFile(int descriptor, std::string& contents) {
    // Cleared before anything else, so that even when fstat fails the string ends up holding only
    // this file's bytes.
    contents.clear();
    // Room for the whole file at once: a string that grows as it fills copies
    // what it holds at each step, and touches about twice the file's size.
    struct stat info {};
    // Only a regular file's st_size is a byte count worth reserving; for a pipe, or a size of 0,
    // the string simply grows as it fills.
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        contents.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[65536];
    return forEachChunk(descriptor, buffer, sizeof buffer, [&](const char* data, std::size_t size) {
        contents.append(data, size);
        return true;
    });
}

}  // namespace Marrow
