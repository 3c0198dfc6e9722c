#include "Output.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <iostream>

#include "lib/Exception.h"
#include "lib/FileHandle.h"

namespace fs = boost::filesystem;

namespace Tarnwick {

namespace {

int setLock(int descriptor, short type, int command) {
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0;  // to the end of the file, however far it grows
    int result;
    do {
        result = ::fcntl(descriptor, command, &request);
    } while (result == -1 && errno == EINTR);
    return result;
}

// Writes all of `data`; returns 0, or the errno of the write that failed.
int writeAll(int descriptor, const std::string& data) {
    if (descriptor < 0) return EBADF;
    const char* next = data.data();
    std::size_t left = data.size();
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

// Reads the whole file behind `descriptor` from its start; returns 0, or the
// errno of the read that failed.
int readAll(int descriptor, std::string& contents) {
    contents.clear();
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        contents.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
}

// Closes a descriptor when it goes out of scope, so that every way out of a
// locked section, an exception included, drops the lock.
class Descriptor {
  public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }
    int close() {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        return descriptor < 0 ? 0 : ::close(descriptor);
    }

  private:
    int m_descriptor;
};

// Defers SIGINT, SIGTERM and SIGHUP while a lock is held.
//
// The signals stay deliverable while a process waits for a lock: a signal
// then ends the run at once, and nothing has been written. They are blocked
// right after the lock is taken. A signal in the short gap between the two
// also ends the run before the first byte is written, and the kernel drops
// the dead process's lock, so no reader or writer ever sees a torn record.
// Blocking them before waiting instead would make a process that waits for a
// busy file deaf to Ctrl-C.
//
// A signal that arrives while they are blocked stays pending. end() restores
// the previous mask once the file is consistent again and the lock is
// released; the pending signal is then delivered with the disposition the
// process had all along (this tool installs no handler for them), so it ends
// the process as that signal asks, and the shell sees status 128+signal. A
// signal that the parent chose to ignore stays ignored.
class SignalDeferral {
  public:
    SignalDeferral() = default;
    ~SignalDeferral() { end(); }
    SignalDeferral(const SignalDeferral&) = delete;
    SignalDeferral& operator=(const SignalDeferral&) = delete;

    void begin() {
        if (m_active) return;
        sigset_t deferred;
        sigemptyset(&deferred);
        sigaddset(&deferred, SIGINT);
        sigaddset(&deferred, SIGTERM);
        sigaddset(&deferred, SIGHUP);
        m_active = ::sigprocmask(SIG_BLOCK, &deferred, &m_previous) == 0;
    }
    void end() {
        if (!m_active) return;
        m_active = false;
        const int savedErrno = errno;
        ::sigprocmask(SIG_SETMASK, &m_previous, nullptr);
        errno = savedErrno;
    }

  private:
    bool m_active = false;
    sigset_t m_previous{};
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` still names the file open at `descriptor`. A replacement
// renamed over it, or its removal, makes this false; an error that leaves
// the question open does not.
bool stillNamed(const std::string& path, const struct stat& locked) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return errno != ENOENT;
    return sameFile(locked, named);
}

bool stillNamed(const std::string& path, int descriptor) {
    struct stat locked {};
    if (::fstat(descriptor, &locked) != 0) return true;
    return stillNamed(path, locked);
}

// Opens `path` with `flags` (no O_CREAT), takes its whole-file lock of
// `type`, and starts `deferral` when one is given. Retries until the path
// names the locked file. Returns the descriptor; on failure returns -1 with
// errno set and `step` telling what failed.
int openLocked(const std::string& path, int flags, short type, SignalDeferral* deferral,
               const char*& step) {
    for (;;) {
        const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
        if (descriptor < 0) {
            step = "open";
            return -1;
        }
        if (setLock(descriptor, type, F_SETLKW) == -1) {
            const int error = errno;
            ::close(descriptor);
            errno = error;
            step = "lock";
            return -1;
        }
        if (deferral) deferral->begin();
        if (stillNamed(path, descriptor)) return descriptor;
        ::close(descriptor);
        if (deferral) deferral->end();
    }
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Flushes the directory entry of a rename or link. Best effort: a file
// system that cannot sync a directory still has the file in place.
void syncDirectory(const fs::path& directory) {
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

fs::path directoryOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Writes `contents` to a new temporary file `.<name>.XXXXXX` beside `path`
// with permission bits `mode`, and flushes it to disk. Returns its path;
// throws, leaving nothing behind, on failure.
std::string writeTemporary(const std::string& path, const ContentWriter& contents, mode_t mode) {
    // Past a file-size limit, write() must fail with EFBIG, so that the
    // temporary file is removed, rather than the process being killed.
    ::signal(SIGXFSZ, SIG_IGN);
    std::string name =
        (directoryOf(path) / ("." + fs::path(path).filename().string() + ".XXXXXX")).string();
    const int descriptor = ::mkostemp(&name[0], O_CLOEXEC);
    if (descriptor < 0) {
        const Marrow::ErrorNumber error;
        MARROW_THROW("Cannot write '", path, "': cannot create a temporary file beside it: ",
                     error, "; the file was left as it was");
    }
    int failure = ::fchmod(descriptor, mode) == 0 ? 0 : errno;
    if (failure == 0) failure = contents(descriptor);
    if (failure == 0 && ::fsync(descriptor) != 0) failure = errno;
    if (::close(descriptor) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        ::unlink(name.c_str());
        MARROW_THROW("Cannot write '", path, "': ", Marrow::ErrorNumber(failure),
                     "; the file was left as it was");
    }
    return name;
}

// Replaces the locked file at `path`, whose status is `old`, with `contents`.
void replaceLocked(const std::string& path, const struct stat& old, const ContentWriter& contents) {
    const std::string temporary = writeTemporary(path, contents, old.st_mode & 07777);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const Marrow::ErrorNumber error;
        ::unlink(temporary.c_str());
        MARROW_THROW("Cannot write '", path, "': ", error, "; the file was left as it was");
    }
    syncDirectory(directoryOf(path));
}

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

[[noreturn]] void throwOpenFailure(const std::string& path, const char* step) {
    const Marrow::ErrorNumber error;
    MARROW_THROW("Cannot ", step, " '", path, "': ", error);
}

}  // namespace

std::string bdfFileName(const Settings& settings, const std::string& compilerName,
                        std::ostream& debugOut) {
    std::string name = settings.projectName;
    if (settings.splitByCompiler && !compilerName.empty()) {
        name += "_" + fs::path(compilerName).stem().string();
    }
    fs::path file(name);
    if (!settings.bdfOutputDir.empty()) {
        if (settings.debug) debugOut << "setting output dir to: " << settings.bdfOutputDir << "\n";
        file = fs::path(settings.bdfOutputDir) / name;
    }
    file.replace_extension("bdf");
    return file.string();
}

void appendRecord(const std::string& path, const std::string& record) {
    appendContents(path, record.size(), [&record](int descriptor) { return writeAll(descriptor, record); });
}

void appendContents(const std::string& path, std::size_t size, const ContentWriter& record) {
    // Past a file-size limit, write() must fail with EFBIG rather than the
    // process being killed half-way through a record.
    ::signal(SIGXFSZ, SIG_IGN);

    // Until the path names the file that this process has locked and opened
    // for appending: a replacement renamed over the file while this process
    // waited for its lock would otherwise take the record away from readers.
    for (;;) {
        Marrow::FileHandle append(path, Marrow::FileHandle::Write | Marrow::FileHandle::Append |
                                            Marrow::FileHandle::Create);
        const int appendError = append.descriptor() < 0 ? errno : 0;

        Marrow::FileHandle lock(path, Marrow::FileHandle::Read | Marrow::FileHandle::Write);
        if (lock.descriptor() < 0) {
            // When the first open already failed, its reason is the one that
            // counts: in a read-only directory the second open only finds that
            // the file was never created.
            const Marrow::ErrorNumber error(appendError ? appendError : errno);
            append.close();
            MARROW_THROW("Cannot open BDF file '", path, "': ", error);
        }
        if (setLock(lock.descriptor(), F_WRLCK, F_SETLKW) == -1) {
            const Marrow::ErrorNumber error;
            append.close();
            lock.close();
            MARROW_THROW("Cannot lock BDF file '", path, "': ", error);
        }
        SignalDeferral deferral;
        deferral.begin();

        // Everything below happens under the lock. The length at the moment the
        // lock was taken is where a failed append is cut back to.
        struct stat before {};
        const bool sized = ::fstat(lock.descriptor(), &before) == 0;

        struct stat appended {};
        const bool sameAsAppended = appendError != 0 || !sized ||
                                    ::fstat(append.descriptor(), &appended) != 0 ||
                                    sameFile(appended, before);
        // `before` is the locked file's status: a failed fstat leaves the
        // question open, as it does in stillNamed().
        if (!sameAsAppended || (sized && !stillNamed(path, before))) {
            append.close();
            lock.close();
            continue;
        }

        int failure = appendError ? appendError : record(append.descriptor());
        if (failure != 0) {
            if (sized) {
                while (::ftruncate(lock.descriptor(), before.st_size) == -1 && errno == EINTR) {
                }
            }
            append.close();
            setLock(lock.descriptor(), F_UNLCK, F_SETLK);
            lock.close();
            MARROW_THROW("Cannot append to BDF file '", path, "': ", Marrow::ErrorNumber(failure),
                         "; the file was left as it was");
        }

        // Closing the append descriptor drops this process's lock on the file. A
        // failed close may mean lost data; cut the record back out if nobody has
        // appended since, which the lock taken again can tell.
        if (append.close() == -1) {
            const Marrow::ErrorNumber error;
            bool restored = false;
            struct stat after {};
            if (sized && setLock(lock.descriptor(), F_WRLCK, F_SETLKW) == 0 &&
                ::fstat(lock.descriptor(), &after) == 0 &&
                after.st_size == before.st_size + static_cast<off_t>(size)) {
                restored = ::ftruncate(lock.descriptor(), before.st_size) == 0;
            }
            setLock(lock.descriptor(), F_UNLCK, F_SETLK);
            lock.close();
            MARROW_THROW("Cannot append to BDF file '", path, "': ", error,
                         restored ? "; the file was left as it was"
                                  : "; the record may be incomplete");
        }
        setLock(lock.descriptor(), F_UNLCK, F_SETLK);
        lock.close();
        return;
    }
}

void writeRecordToBdf(const std::string& record, const std::string& compilerName,
                      const Settings& settings) {
    appendRecord(bdfFileName(settings, compilerName, std::cout), record);
}

void replaceFile(const std::string& path, const std::string& contents) {
    replaceFileWith(path, [&contents](int descriptor) { return writeAll(descriptor, contents); });
}

void replaceFileWith(const std::string& linkOrPath, const ContentWriter& contents) {
    const std::string path = replacementTarget(linkOrPath);
    for (;;) {
        SignalDeferral deferral;
        const char* step = "";
        Descriptor locked(openLocked(path, O_RDWR, F_WRLCK, &deferral, step));
        if (locked.get() >= 0) {
            struct stat old {};
            if (::fstat(locked.get(), &old) != 0) throwOpenFailure(path, "inspect");
            replaceLocked(path, old, contents);
            return;
        }
        if (errno != ENOENT) throwOpenFailure(path, step);

        // No file yet. link() puts the whole new file in place only if the
        // name is still free; when a writer created the file in the meantime,
        // its record is kept by replacing that file under its lock instead.
        deferral.begin();
        const std::string temporary = writeTemporary(path, contents, 0666 & ~currentUmask());
        const int linked = ::link(temporary.c_str(), path.c_str());
        const int linkError = errno;
        ::unlink(temporary.c_str());
        if (linked == 0) {
            syncDirectory(directoryOf(path));
            return;
        }
        if (linkError != EEXIST) {
            MARROW_THROW("Cannot write '", path, "': ", Marrow::ErrorNumber(linkError));
        }
    }
}

void rewriteFile(const std::string& linkOrPath,
                 const std::function<std::optional<std::string>(const std::string&)>& rewrite) {
    const std::string path = replacementTarget(linkOrPath);
    SignalDeferral deferral;
    const char* step = "";
    Descriptor locked(openLocked(path, O_RDWR, F_WRLCK, &deferral, step));
    if (locked.get() < 0) throwOpenFailure(path, step);
    struct stat old {};
    if (::fstat(locked.get(), &old) != 0) throwOpenFailure(path, "inspect");
    std::string contents;
    if (const int failure = readAll(locked.get(), contents)) {
        MARROW_THROW("Cannot read '", path, "': ", Marrow::ErrorNumber(failure));
    }
    const std::optional<std::string> replacement = rewrite(contents);
    if (replacement) {
        replaceLocked(path, old, [&replacement](int to) { return writeAll(to, *replacement); });
    }
}

std::string readLocked(const std::string& path) {
    const char* step = "";
    Descriptor locked(openLocked(path, O_RDONLY, F_RDLCK, nullptr, step));
    if (locked.get() < 0) throwOpenFailure(path, step);
    std::string contents;
    if (const int failure = readAll(locked.get(), contents)) {
        MARROW_THROW("Cannot read '", path, "': ", Marrow::ErrorNumber(failure));
    }
    return contents;
}

}  // namespace Tarnwick
