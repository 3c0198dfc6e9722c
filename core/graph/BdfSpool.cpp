#include "BdfSpool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>
#include <cerrno>

#include "LockedFile.h"
#include "ReplaceFile.h"
#include "lib/Exception.h"

namespace Tarnwick::Graph {

namespace {

constexpr std::size_t kFlushAt = 1 << 20;

}  // namespace

BdfSpool::BdfSpool(const std::string& bdfPath, Mode mode, ReplacementWriter::OldFileCheck check)
    : m_bdfPath(bdfPath) {
    if (mode == Mode::Replace) {
        m_replacement = std::make_unique<ReplacementWriter>(bdfPath, std::move(check));
        return;
    }
    const boost::filesystem::path parent = boost::filesystem::path(bdfPath).parent_path();
    const std::string directory = parent.empty() ? "." : parent.string();
    m_descriptor = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_descriptor < 0) {
        // A file system without nameless files: a named one, removed at once.
        std::string name = directory + "/." + boost::filesystem::path(bdfPath).filename().string() +
                           ".XXXXXX";
        m_descriptor = ::mkostemp(&name[0], O_CLOEXEC);
        if (m_descriptor >= 0) ::unlink(name.c_str());
    }
    if (m_descriptor < 0) {
        const Marrow::ErrorNumber error;
        MARROW_THROW("Cannot write '", bdfPath, "': cannot create a temporary file beside it: ",
                     error, "; the file was left as it was");
    }
}

BdfSpool::~BdfSpool() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

void BdfSpool::flush() {
    if (m_replacement) {
        m_replacement->write(m_buffer);
    } else if (const int failure = LockedFile::writeAll(m_descriptor, m_buffer.data(), m_buffer.size())) {
        MARROW_THROW("Cannot write '", m_bdfPath, "': ", Marrow::ErrorNumber(failure),
                     "; the file was left as it was");
    }
    m_buffer.clear();
}

void BdfSpool::add(const std::string& record) {
    m_buffer += record;
    m_size += record.size();
    if (m_buffer.size() >= kFlushAt) flush();
}

void BdfSpool::commit() {
    flush();
    m_replacement->commit();
}

int BdfSpool::copyTo(int descriptor) {
    if (const int failure = LockedFile::writeAll(m_descriptor, m_buffer.data(), m_buffer.size())) {
        return failure;
    }
    m_buffer.clear();
    char chunk[1 << 16];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(m_descriptor, chunk, sizeof chunk, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        if (const int failure = LockedFile::writeAll(descriptor, chunk, static_cast<std::size_t>(got))) {
            return failure;
        }
        offset += got;
    }
}

}  // namespace Tarnwick::Graph
