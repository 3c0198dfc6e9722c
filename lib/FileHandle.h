// A plain value around a POSIX file descriptor, opened from a set of mode bits.
#pragma once

#include <cstdint>
#include <string>

namespace Marrow {

// A plain value around a POSIX file descriptor. Failure to open leaves the
// handle empty; nothing is ever closed implicitly.
class FileHandle {
  public:
    // NoFollow: a symbolic link as the last element is not followed (the
    // open fails with ELOOP).
    enum Mode : unsigned {
        Read = 1,
        Write = 2,
        Create = 4,
        Truncate = 8,
        Append = 16,
        NoFollow = 32
    };

    FileHandle() = default;
    FileHandle(const std::string& path, unsigned mode);

    FileHandle& open(const std::string& path, unsigned mode);
    int descriptor() const { return m_held ? m_descriptor : -1; }
    int close();

    // The open(2) flags for a set of mode bits.
    static int openFlags(unsigned mode);

  private:
    std::int32_t m_descriptor = -1;
    bool m_held = false;
};

}  // namespace Marrow
