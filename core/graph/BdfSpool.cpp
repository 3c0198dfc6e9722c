// Spooling a BDF's records to a temporary file, then putting them in place or appending them.
#include "core/graph/BdfSpool.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>
#include <cerrno>

#include "core/LockedFile.h"
#include "core/ReplaceFile.h"
#include "lib/Exception.h"
#include "lib/TempFile.h"
#include "lib/platform/Descriptor.h"

namespace Tarnwick::Graph {

namespace {

// Records gather in memory until at least 1048576 bytes are buffered, then go out in one write.
constexpr std::size_t kFlushAt = 1 << 20;

}  // namespace

BdfSpool::BdfSpool(const std::string& bdfPath, Mode mode, ReplacementWriter::OldFileCheck check)
    : m_bdfPath(bdfPath) {
    // Replace mode spools into the ReplacementWriter and leaves m_descriptor at -1. Append mode
    // owns the temporary file, opened read-write because copyTo() reads it back.
    if (mode == Mode::Replace) {
        m_replacement = std::make_unique<ReplacementWriter>(bdfPath, std::move(check));
        return;
    }
    // Only ever read back: on a file system without nameless files, a named
    // one is removed at once.
    m_descriptor = Marrow::openTemporaryBeside(bdfPath, O_RDWR, nullptr);
    if (m_descriptor < 0) {
        const Marrow::ErrorNumber error;
        MARROW_THROW("Cannot write '", bdfPath,
                     "': cannot create a temporary file beside it: ", error,
                     "; the file was left as it was");
    }
}

BdfSpool::~BdfSpool() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

// On a failed write the exception leaves m_buffer unchanged; the buffer is cleared only after its
// bytes reached the replacement or the temporary file.
void BdfSpool::flush() {
    if (m_replacement) {
        m_replacement->write(m_buffer);
    } else if (const int failure =
                   Marrow::writeAll(m_descriptor, m_buffer.data(), m_buffer.size())) {
        MARROW_THROW("Cannot write '", m_bdfPath, "': ", Marrow::ErrorNumber(failure),
                     "; the file was left as it was");
    }
    m_buffer.clear();
}

void BdfSpool::add(const std::string& record) {
    m_buffer += record;
    // m_size counts every byte added, flushed or not, so size() is the spool's whole length.
    m_size += record.size();
    if (m_buffer.size() >= kFlushAt) flush();
}

void BdfSpool::commit() {
    flush();
    // Replace mode only: in Append mode m_replacement is null.
    m_replacement->commit();
}

int BdfSpool::copyTo(int descriptor) {
    // Writing the buffered tail to the temporary file first puts every record there, so the copy
    // below reads all of it back in 64 KiB chunks.
    if (const int failure = Marrow::writeAll(m_descriptor, m_buffer.data(), m_buffer.size())) {
        return failure;
    }
    m_buffer.clear();
    char chunk[1 << 16];
    int failure = 0;
    const int readFailure = Marrow::forEachChunk(
        m_descriptor, chunk, sizeof chunk, [&](const char* data, std::size_t size) {
            failure = Marrow::writeAll(descriptor, data, size);
            return failure == 0;
        });
    // A write failure stops the loop and is returned in preference to the read's result.
    return failure != 0 ? failure : readFailure;
}

}  // namespace Tarnwick::Graph
