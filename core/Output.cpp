#include "Output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Past a file-size limit, write() must fail with EFBIG rather than the
    // process being killed half-way through a record.
    ::signal(SIGXFSZ, SIG_IGN);

    Marrow::FileHandle append(
        path, Marrow::FileHandle::Write | Marrow::FileHandle::Append | Marrow::FileHandle::Create);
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

    // Everything below happens under the lock. The length at the moment the
    // lock was taken is where a failed append is cut back to.
    struct stat before {};
    const bool sized = ::fstat(lock.descriptor(), &before) == 0;

    int failure = appendError ? appendError : writeAll(append.descriptor(), record);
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
            after.st_size == before.st_size + static_cast<off_t>(record.size())) {
            restored = ::ftruncate(lock.descriptor(), before.st_size) == 0;
        }
        setLock(lock.descriptor(), F_UNLCK, F_SETLK);
        lock.close();
        MARROW_THROW("Cannot append to BDF file '", path, "': ", error,
                     restored ? "; the file was left as it was" : "; the record may be incomplete");
    }
    setLock(lock.descriptor(), F_UNLCK, F_SETLK);
    lock.close();
}

void writeRecordToBdf(const std::string& record, const std::string& compilerName,
                      const Settings& settings) {
    appendRecord(bdfFileName(settings, compilerName, std::cout), record);
}

}  // namespace Tarnwick
