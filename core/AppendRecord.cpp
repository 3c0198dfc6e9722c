// Appending one whole record to a BDF file under its exclusive lock.
#include "core/AppendRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/LinkRule.h"
#include "core/LockedFile.h"
#include "lib/Exception.h"
#include "lib/FileHandle.h"
#include "lib/platform/Descriptor.h"

namespace Tarnwick {

using namespace LockedFile;

void appendRecord(const std::string& path, const std::string& record) {
    appendContents(path, record.size(), [&record](int descriptor) {
        return Marrow::writeAll(descriptor, record.data(), record.size());
    });
}

void appendContents(const std::string& path, std::size_t size, const ContentWriter& record) {
    // A symbolic link is followed once LinkRule.h has allowed it.
    unsigned noFollow = Marrow::FileHandle::NoFollow;
    // Until the path names the file that this process has locked and opened
    // for appending: a replacement renamed over the file while this process
    // waited for its lock would otherwise take the record away from readers.
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        Marrow::FileHandle append(path, Marrow::FileHandle::Write | Marrow::FileHandle::Append |
                                            Marrow::FileHandle::Create | noFollow);
        const int appendError = append.descriptor() < 0 ? errno : 0;

        Marrow::FileHandle lock(path,
                                Marrow::FileHandle::Read | Marrow::FileHandle::Write | noFollow);
        if (noFollow && (appendError == ELOOP || (lock.descriptor() < 0 && errno == ELOOP))) {
            append.close();
            lock.close();
            refuseUnfollowableLink(path);
            noFollow = 0;
            continue;
        }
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
        Marrow::CriticalSection held;
        held.begin();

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
            MARROW_THROW(
                "Cannot append to BDF file '", path, "': ", error,
                restored ? "; the file was left as it was" : "; the record may be incomplete");
        }
        setLock(lock.descriptor(), F_UNLCK, F_SETLK);
        lock.close();
        return;
    }
    MARROW_THROW("Cannot append to BDF file '", path, "': it was replaced each of the ",
                 kLockAttempts, " times this process held its lock; nothing was written");
}

}  // namespace Tarnwick
