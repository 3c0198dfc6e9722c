#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <random>

#include "LockedFile.h"
#include "Output.h"
#include "lib/Exception.h"

namespace fs = boost::filesystem;

namespace Tarnwick {

using namespace LockedFile;

namespace {

// The name a replacement is renamed to. When `path` is a symbolic link, its
// target takes the new contents and the link stays, so that whoever reads or
// appends through the link keeps seeing the same file.
std::string replacementTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    boost::system::error_code error;
    const fs::path target = fs::weakly_canonical(fs::path(path), error);
    return error ? path : target.string();
}

// `.<name>.` beside `path`, the start of every temporary file's name.
std::string temporaryPrefix(const std::string& path) {
    return (directoryOf(path) / ("." + fs::path(path).filename().string() + ".")).string();
}

// The path through which an unnamed file open at `descriptor` can be linked.
std::string descriptorPath(int descriptor) {
    return "/proc/self/fd/" + std::to_string(descriptor);
}

// An unnamed temporary file in the directory of `path`, or -1 when the file
// system or the system offers none.
int openUnnamed(const std::string& path) {
    const int descriptor =
        ::open(directoryOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0) return -1;
    // It is named, when the time comes, through /proc.
    if (::access(descriptorPath(descriptor).c_str(), F_OK) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

}  // namespace

ReplacementWriter::ReplacementWriter(const std::string& linkOrPath)
    : m_path(replacementTarget(linkOrPath)) {
    // An unnamed file vanishes with the process, however that ends, so a run
    // stopped before the commit leaves nothing behind. Where there is none,
    // a named one is removed by the destructor.
    m_descriptor = openUnnamed(m_path);
    if (m_descriptor < 0) {
        m_temporaryName = temporaryPrefix(m_path) + "XXXXXX";
        m_descriptor = ::mkostemp(&m_temporaryName[0], O_CLOEXEC);
        if (m_descriptor < 0) {
            const Marrow::ErrorNumber error;
            m_temporaryName.clear();
            MARROW_THROW("Cannot write '", m_path,
                         "': cannot create a temporary file beside it: ", error,
                         "; the file was left as it was");
        }
    }
}

ReplacementWriter::~ReplacementWriter() { abandon(); }

void ReplacementWriter::abandon() {
    if (m_descriptor >= 0) ::close(m_descriptor);
    m_descriptor = -1;
    if (!m_temporaryName.empty()) ::unlink(m_temporaryName.c_str());
    m_temporaryName.clear();
}

void ReplacementWriter::fail(int error) {
    abandon();
    MARROW_THROW("Cannot write '", m_path, "': ", Marrow::ErrorNumber(error),
                 "; the file was left as it was");
}

void ReplacementWriter::write(const char* data, std::size_t size) {
    if (m_descriptor < 0) fail(EBADF);
    if (const int failure = writeAll(m_descriptor, data, size)) fail(failure);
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
    if (::fsync(m_descriptor) != 0) fail(errno);
    for (;;) {
        HeldLock held;
        const char* step = "";
        Descriptor locked(openLocked(m_path, O_RDWR, F_WRLCK, &held, step));
        if (locked.get() >= 0) {
            struct stat old {};
            if (::fstat(locked.get(), &old) != 0) {
                const int error = errno;
                abandon();
                errno = error;
                throwOpenFailure(m_path, "inspect");
            }
            replaceLocked(old.st_mode & 07777);
            return;
        }
        if (errno != ENOENT) {
            const int error = errno;
            abandon();
            errno = error;
            throwOpenFailure(m_path, step);
        }
        // No file yet. A link puts the whole new file in place only if the
        // name is still free; when a writer created the file in the meantime,
        // its record is kept by replacing that file under its lock instead.
        held.begin();
        if (linkAsNew(0666 & ~currentUmask())) return;
    }
}

bool ReplacementWriter::linkAsNew(mode_t mode) {
    if (::fchmod(m_descriptor, mode) != 0) fail(errno);
    const int linked =
        m_temporaryName.empty()
            ? ::linkat(AT_FDCWD, descriptorPath(m_descriptor).c_str(), AT_FDCWD, m_path.c_str(),
                       AT_SYMLINK_FOLLOW)
            : ::link(m_temporaryName.c_str(), m_path.c_str());
    const int linkError = errno;
    if (linked != 0) {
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
    static const char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    const std::string prefix = temporaryPrefix(m_path);
    for (;;) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name += kLetters[letter(random)];
        if (::linkat(AT_FDCWD, descriptorPath(m_descriptor).c_str(), AT_FDCWD, name.c_str(),
                     AT_SYMLINK_FOLLOW) == 0) {
            m_temporaryName = name;
            return name;
        }
        if (errno != EEXIST) fail(errno);
    }
}

void ReplacementWriter::replaceLocked(mode_t mode) {
    if (::fchmod(m_descriptor, mode) != 0) fail(errno);
    const std::string temporary = nameTemporary();
    const int closed = ::close(m_descriptor);
    m_descriptor = -1;
    if (closed != 0) fail(errno);
    if (::rename(temporary.c_str(), m_path.c_str()) != 0) fail(errno);
    m_temporaryName.clear();
    syncDirectory(directoryOf(m_path));
}

void replaceFile(const std::string& linkOrPath, const std::string& contents) {
    ReplacementWriter writer(linkOrPath);
    writer.write(contents);
    writer.commit();
}

void replaceFileWith(const std::string& linkOrPath, const ContentWriter& contents) {
    ReplacementWriter writer(linkOrPath);
    writer.write(contents);
    writer.commit();
}

void rewriteFileStreamed(
    const std::string& linkOrPath,
    const std::function<std::optional<ReplacementContents>(int descriptor)>& rewrite) {
    const std::string path = replacementTarget(linkOrPath);
    HeldLock held;
    const char* step = "";
    Descriptor locked(openLocked(path, O_RDWR, F_WRLCK, &held, step));
    if (locked.get() < 0) throwOpenFailure(path, step);
    struct stat old {};
    if (::fstat(locked.get(), &old) != 0) throwOpenFailure(path, "inspect");
    const std::optional<ReplacementContents> replacement = rewrite(locked.get());
    if (!replacement) return;
    ReplacementWriter writer(path);
    (*replacement)(writer);
    if (::fsync(writer.m_descriptor) != 0) writer.fail(errno);
    writer.replaceLocked(old.st_mode & 07777);
}

void rewriteFile(const std::string& linkOrPath,
                 const std::function<std::optional<std::string>(const std::string&)>& rewrite) {
    std::optional<std::string> replacement;
    rewriteFileStreamed(linkOrPath, [&](int descriptor) -> std::optional<ReplacementContents> {
        std::string contents;
        if (const int failure = readAll(descriptor, contents)) {
            MARROW_THROW("Cannot read '", replacementTarget(linkOrPath),
                         "': ", Marrow::ErrorNumber(failure));
        }
        replacement = rewrite(contents);
        if (!replacement) return std::nullopt;
        return [&](ReplacementWriter& writer) { writer.write(*replacement); };
    });
}

}  // namespace Tarnwick
