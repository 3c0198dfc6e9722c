// Opening a BDF for reading, refusing what is no file, FIFO or pipe, and reading it in steps.
#include "core/BdfInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/LockedFile.h"
#include "lib/Exception.h"

namespace Tarnwick {

using namespace LockedFile;

namespace {

void waitForData(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags != -1) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

int openForReading(const std::string& path) {
    const char* step = "";
    // Without O_NONBLOCK, opening a FIFO waits until a writer opens it.
    const int descriptor = openLocked(path, O_RDONLY | O_NONBLOCK, F_RDLCK, nullptr, step);
    if (descriptor < 0) throwOpenFailure(path, step);
    return descriptor;
}

}  // namespace

std::size_t readSome(int descriptor, const std::string& path, char* into, std::size_t room) {
    const ssize_t got = Marrow::readSome(descriptor, into, room);
    if (got < 0) MARROW_THROW("Cannot read '", path, "': ", Marrow::ErrorNumber());
    return static_cast<std::size_t>(got);
}

void readRange(int descriptor, const std::string& path, std::size_t offset, char* into,
               std::size_t size) {
    const ssize_t got = Marrow::readFullyAt(descriptor, into, size, static_cast<off_t>(offset));
    if (got < 0) MARROW_THROW("Cannot read '", path, "': ", Marrow::ErrorNumber());
    if (static_cast<std::size_t>(got) < size) {
        MARROW_THROW("Cannot read '", path, "': it became shorter while locked");
    }
}

const char* whyNotReadable(const struct stat& info) {
    if (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)) return nullptr;
    if (S_ISDIR(info.st_mode)) return "it is a directory";
    if (S_ISCHR(info.st_mode)) return "it is a character device";
    if (S_ISBLK(info.st_mode)) return "it is a block device";
    return "it is not a regular file, a FIFO or a pipe";
}

BdfInput::BdfInput(const std::string& path) : m_path(path), m_descriptor(openForReading(path)) {
    struct stat info {};
    if (::fstat(m_descriptor.get(), &info) != 0) throwOpenFailure(path, "inspect");
    if (const char* why = whyNotReadable(info)) {
        MARROW_THROW("Cannot read '", path, "': ", why, ", not a BDF");
    }
    m_pipe = S_ISFIFO(info.st_mode);
    // A regular file reads the same either way; a pipe waits for its
    // writer's bytes from the first read on (see read()).
    if (!m_pipe) waitForData(m_descriptor.get());
}

std::size_t BdfInput::read(char* into, std::size_t room) {
    if (!m_pipe || !m_firstRead) return readSome(m_descriptor.get(), m_path, into, room);
    m_firstRead = false;
    // Still without waiting: the end now means that no writer has the FIFO
    // open, and nothing is ever to come.
    const ssize_t got = Marrow::readSome(m_descriptor.get(), into, room);
    const int error = got < 0 ? errno : 0;
    if (got == 0) {
        MARROW_THROW("Cannot read '", m_path,
                     "': it is a FIFO or a pipe that no program writes to");
    }
    waitForData(m_descriptor.get());
    if (error == EAGAIN) return readSome(m_descriptor.get(), m_path, into, room);
    if (got < 0) MARROW_THROW("Cannot read '", m_path, "': ", Marrow::ErrorNumber(error));
    return static_cast<std::size_t>(got);
}

std::string BdfInput::readRest() {
    std::string contents;
    struct stat info {};
    if (!m_pipe && ::fstat(m_descriptor.get(), &info) == 0 && info.st_size > 0) {
        contents.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[65536];
    while (const std::size_t got = read(buffer, sizeof buffer)) contents.append(buffer, got);
    return contents;
}

}  // namespace Tarnwick
