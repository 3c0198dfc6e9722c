// Replacing a BDF file whole: a temporary written beside it, then renamed over it under its lock.
#include "core/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cerrno>

#include "core/LinkRule.h"
#include "core/LockedFile.h"
#include "lib/Exception.h"
#include "lib/TempFile.h"
#include "lib/UmaskScope.h"
#include "lib/platform/Descriptor.h"

namespace fs = boost::filesystem;

namespace Tarnwick {

using namespace LockedFile;

namespace {

// How often commit() tries again when the file appears or vanishes between
// two of its steps, and nameTemporary() when a name it picked is taken.
constexpr int kAttempts = 100;

bool writableInPlace(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

[[noreturn]] void refuseKind(const std::string& path, mode_t mode) {
    MARROW_THROW("Cannot write '", path, "': it is ", kindOf(mode),
                 ", which is neither replaced nor written in place; it was left as it was");
}

// Throws when `path` is a symbolic link whose target does not exist: the
// link is kept, and nothing is made where it points.
void refuseDanglingLink(const std::string& path) {
    boost::system::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return;
    const fs::path target = fs::read_symlink(path, error);
    MARROW_THROW("Cannot write '", path, "': it is a symbolic link to '", target.string(),
                 "', which does not exist; it was left as it was. Remove the link, or create "
                 "the file it names");
}

}  // namespace

ReplacementWriter::ReplacementWriter(const std::string& path, OldFileCheck check)
    : m_path(path), m_check(std::move(check)) {
    if (openInPlace()) return;
    // An unnamed file vanishes with the process, however that ends, so a run
    // stopped before the commit leaves nothing behind. Where there is none,
    // a named one is removed by the destructor.
    m_descriptor = Marrow::openTemporaryBeside(m_path, O_WRONLY, &m_temporaryName);
    if (m_descriptor < 0) {
        const Marrow::ErrorNumber error;
        MARROW_THROW("Cannot write '", m_path,
                     "': cannot create a temporary file beside it: ", error,
                     "; the file was left as it was");
    }
}

bool ReplacementWriter::openInPlace() {
    refuseUnfollowableLink(m_path);
    struct stat info {};
    if (::stat(m_path.c_str(), &info) != 0) {
        // Nothing there, or nothing that can be looked at: commit() finds
        // out which, and says so.
        if (errno == ENOENT) refuseDanglingLink(m_path);
        return false;
    }
    if (S_ISREG(info.st_mode)) return false;
    if (!writableInPlace(info.st_mode)) refuseKind(m_path, info.st_mode);
    // A FIFO waits here for its reader, as any writer's open does.
    m_descriptor = openFollowingAllowedLinks(m_path, O_WRONLY);
    if (m_descriptor < 0) throwOpenFailure(m_path, "open");
    m_inPlace = true;
    if (::fstat(m_descriptor, &info) != 0) fail(errno);
    if (writableInPlace(info.st_mode)) return true;
    // Replaced by another kind of file since it was looked at.
    abandon();
    if (S_ISREG(info.st_mode)) return false;
    refuseKind(m_path, info.st_mode);
}

ReplacementWriter::~ReplacementWriter() { abandon(); }

void ReplacementWriter::abandon() {
    if (m_descriptor >= 0) ::close(m_descriptor);
    m_descriptor = -1;
    m_inPlace = false;
    if (!m_temporaryName.empty()) ::unlink(m_temporaryName.c_str());
    m_temporaryName.clear();
}

void ReplacementWriter::fail(int error) {
    const bool inPlace = m_inPlace;
    abandon();
    MARROW_THROW("Cannot write '", m_path, "': ", Marrow::ErrorNumber(error),
                 inPlace ? "" : "; the file was left as it was");
}

void ReplacementWriter::write(const char* data, std::size_t size) {
    if (m_descriptor < 0) fail(EBADF);
    if (const int failure = Marrow::writeAll(m_descriptor, data, size)) fail(failure);
    if (m_inPlace) return;
    m_written += size;
    // Large files: the disk starts on what is written while more is made,
    // so that commit()'s flush waits for the last part only.
    if (m_written - m_writebackFrom >= kWritebackStep) {
        ::sync_file_range(m_descriptor, static_cast<off_t>(m_writebackFrom),
                          static_cast<off_t>(m_written - m_writebackFrom), SYNC_FILE_RANGE_WRITE);
        m_writebackFrom = m_written;
    }
}

void ReplacementWriter::write(const ContentWriter& contents) {
    if (m_descriptor < 0) fail(EBADF);
    if (const int failure = contents(m_descriptor)) fail(failure);
}

void ReplacementWriter::commit() {
    if (m_descriptor < 0) fail(EBADF);
    if (m_inPlace) {
        const int closed = ::close(m_descriptor);
        m_descriptor = -1;
        if (closed != 0) fail(errno);
        m_inPlace = false;
        return;
    }
    if (::fsync(m_descriptor) != 0) fail(errno);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Marrow::CriticalSection held;
        const char* step = "";
        Marrow::Descriptor locked(openLocked(m_path, O_RDWR, F_WRLCK, &held, step));
        if (locked.get() >= 0) {
            struct stat old {};
            if (::fstat(locked.get(), &old) != 0) {
                const int error = errno;
                abandon();
                errno = error;
                throwOpenFailure(m_path, "inspect");
            }
            if (!S_ISREG(old.st_mode)) {
                abandon();
                refuseKind(m_path, old.st_mode);
            }
            if (m_check) m_check(locked.get(), m_path);
            replaceLocked(old);
            return;
        }
        if (errno != ENOENT) {
            const int error = errno;
            abandon();
            errno = error;
            throwOpenFailure(m_path, step);
        }
        refuseDanglingLink(m_path);
        // No file yet. A link puts the whole new file in place only if the
        // name is still free; when a writer created the file in the meantime,
        // its record is kept by replacing that file under its lock instead.
        held.begin();
        if (linkAsNew(0666 & ~Marrow::currentUmask())) return;
    }
    abandon();
    MARROW_THROW("Cannot write '", m_path, "': it kept appearing and vanishing while ", kAttempts,
                 " attempts were made to replace it; the file was left as it was");
}

bool ReplacementWriter::linkAsNew(mode_t mode) {
    if (::fchmod(m_descriptor, mode) != 0) fail(errno);
    const int linkError = m_temporaryName.empty()
                              ? Marrow::linkDescriptor(m_descriptor, m_path)
                              : (::link(m_temporaryName.c_str(), m_path.c_str()) == 0 ? 0 : errno);
    if (linkError != 0) {
        if (linkError == EEXIST) return false;
        abandon();
        MARROW_THROW("Cannot write '", m_path, "': ", Marrow::ErrorNumber(linkError));
    }
    abandon();  // the file lives on under its new name
    syncDirectory(directoryOf(m_path));
    return true;
}

std::string ReplacementWriter::nameTemporary() {
    if (!m_temporaryName.empty()) return m_temporaryName;
    std::string name = Marrow::nameTemporaryBeside(m_descriptor, m_path, kAttempts);
    if (name.empty()) fail(errno);
    m_temporaryName = name;
    return name;
}

void ReplacementWriter::replaceLocked(const struct stat& old) {
    // The same owner and group first: changing them clears set-ID bits,
    // which the new file never gets anyway.
    struct stat mine {};
    if (::fstat(m_descriptor, &mine) != 0) fail(errno);
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
        ::fchown(m_descriptor, old.st_uid, old.st_gid) != 0) {
        const Marrow::ErrorNumber error;
        abandon();
        MARROW_THROW("Cannot replace '", m_path, "': it belongs to user ", old.st_uid,
                     " and group ", old.st_gid, ", which its replacement cannot be given (", error,
                     "); the file was left as it was. Run this as its owner or as root");
    }
    if (::fchmod(m_descriptor, old.st_mode & 0777) != 0) fail(errno);
    const std::string temporary = nameTemporary();
    const int closed = ::close(m_descriptor);
    m_descriptor = -1;
    if (closed != 0) fail(errno);
    if (::rename(temporary.c_str(), m_path.c_str()) != 0) fail(errno);
    m_temporaryName.clear();
    syncDirectory(directoryOf(m_path));
}

void replaceFile(const std::string& path, const std::string& contents) {
    ReplacementWriter writer(path);
    writer.write(contents);
    writer.commit();
}

void replaceFileWith(const std::string& path, const ContentWriter& contents) {
    ReplacementWriter writer(path);
    writer.write(contents);
    writer.commit();
}

}  // namespace Tarnwick
