// The read and write loops on POSIX descriptors: interrupted calls retried,
// short transfers continued, in one place; and a descriptor that closes itself.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace Marrow {

// Closes a descriptor when it goes out of scope, so that every way out of a
// section that holds it (an exception included) lets it go. Movable.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor() { close(); }
    Descriptor(Descriptor&& other) noexcept : m_descriptor(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_descriptor; }
    // Gives the descriptor up without closing it.
    int release();
    // Closes it now (once); returns close()'s result, 0 when none was held.
    int close();

  private:
    int m_descriptor = -1;
};

// read(2) of up to `room` bytes, retried while interrupted: the bytes read,
// 0 at the end only, or -1 with errno set (EAGAIN included).
ssize_t readSome(int descriptor, char* into, std::size_t room);

// pread(2) the same way, from `offset`.
ssize_t readSomeAt(int descriptor, char* into, std::size_t room, off_t offset);

// `size` bytes from `offset`, as many reads as it takes: how many were read
// (fewer than `size` only at the end of the file), or -1 with errno set.
ssize_t readFullyAt(int descriptor, char* into, std::size_t size, off_t offset);

// Writes all of `data`; returns 0, or the errno of the write that failed
// (EBADF for a negative descriptor).
int writeAll(int descriptor, const char* data, std::size_t size);

// Reads from where the descriptor stands to its end, appending to `*text`
// (or keeping nothing when it is null); returns 0, or the errno of the read
// that failed, which ends the text where it happened.
int readToEnd(int descriptor, std::string* text);

// The whole file behind `descriptor` from its start (pread, so the offset is
// left alone), held at once; returns 0 or the errno of the read that failed.
int readWholeFile(int descriptor, std::string& contents);

// Reads the file behind `descriptor` from its start (pread) a buffer at a
// time and hands each piece to `take(const char*, std::size_t)`, until the
// end or until `take` returns false. Returns 0, or the errno of the read that
// failed.
template <typename Take>
int forEachChunk(int descriptor, char* buffer, std::size_t size, Take&& take) {
    for (off_t offset = 0;;) {
        const ssize_t got = readSomeAt(descriptor, buffer, size, offset);
        if (got < 0) return errno;
        if (got == 0 || !take(static_cast<const char*>(buffer), static_cast<std::size_t>(got))) {
            return 0;
        }
        offset += got;
    }
}

}  // namespace Marrow
