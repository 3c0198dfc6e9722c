// A BDF opened to be read a step at a time: a file under its shared lock, or a FIFO or pipe.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "lib/platform/Descriptor.h"

namespace Tarnwick {

// A BDF opened to be read from its start to its end, a step at a time, so
// that a reader need not hold all of it. A regular file is read under its
// shared lock, so never half of an append. A FIFO or a pipe is read as it
// comes, without waiting for a writer to appear: with none there, it is
// refused. A device, a directory or anything else is refused, so that a
// read of /dev/zero cannot go on for ever.
class BdfInput {
  public:
    // Throws Marrow::Error with a message naming `path` when it cannot
    // be opened, locked or is refused.
    explicit BdfInput(const std::string& path);

    // Reads up to `room` bytes into `into`; returns how many, 0 at the end
    // only. Throws Marrow::Error when the read fails.
    std::size_t read(char* into, std::size_t room);

    // Everything from here to the end.
    std::string readRest();

    int descriptor() const { return m_descriptor.get(); }

  private:
    std::string m_path;
    Marrow::Descriptor m_descriptor;
    bool m_firstRead = true;
    bool m_pipe = false;
};

// Marrow::readSome() of up to `room` bytes; throws Marrow::Error naming
// `path` when it fails.
std::size_t readSome(int descriptor, const std::string& path, char* into, std::size_t room);

// The `size` bytes from `offset` (Marrow::readFullyAt()), all of them;
// throws Marrow::Error naming `path` when they cannot be read.
void readRange(int descriptor, const std::string& path, std::size_t offset, char* into,
               std::size_t size);

// Why the file with status `info` cannot be a BDF that is read, or nullptr
// when it can: it is a regular file, a FIFO or a pipe.
const char* whyNotReadable(const struct stat& info);

}  // namespace Tarnwick
