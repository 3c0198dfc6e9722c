// Rewriting a BDF file from its own contents under one exclusive lock.
#include "core/RewriteFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/LockedFile.h"
#include "lib/Exception.h"
#include "lib/platform/CriticalSection.h"
#include "lib/platform/Descriptor.h"

namespace Tarnwick {

using namespace LockedFile;

// Holds the exclusive lock from opening through the rename: `rewrite` reads the locked descriptor,
// and its contents, if any, go to a temporary renamed over the file.
void rewriteFileStreamed(
    const std::string& path,
    const std::function<std::optional<ReplacementContents>(int descriptor)>& rewrite) {
    Marrow::CriticalSection held;
    const char* step = "";
    Marrow::Descriptor locked(openLocked(path, O_RDWR | O_NONBLOCK, F_WRLCK, &held, step));
    if (locked.get() < 0) throwOpenFailure(path, step);
    struct stat old {};
    // Taken under the lock, so replaceLocked() gives the new file this old file's owner, group and
    // mode.
    if (::fstat(locked.get(), &old) != 0) throwOpenFailure(path, "inspect");
    const std::optional<ReplacementContents> replacement = rewrite(locked.get());
    if (!replacement) return;
    // commit() is skipped because it would lock the path again; the flush and the rename are done
    // here under this lock.
    ReplacementWriter writer(path);
    (*replacement)(writer);
    if (::fsync(writer.m_descriptor) != 0) writer.fail(errno);
    writer.replaceLocked(old);
}

void rewriteFile(const std::string& path,
                 const std::function<std::optional<std::string>(const std::string&)>& rewrite) {
    // Declared outside the callback because the writer it returns refers to it and runs after the
    // callback has returned.
    std::optional<std::string> replacement;
    rewriteFileStreamed(path, [&](int descriptor) -> std::optional<ReplacementContents> {
        struct stat status {};
        if (::fstat(descriptor, &status) != 0) throwOpenFailure(path, "inspect");
        // Only a regular file is read and rewritten; any other kind is refused before reading.
        if (!S_ISREG(status.st_mode)) {
            MARROW_THROW("Cannot rewrite '", path, "': it is ", kindOf(status.st_mode),
                         "; it was left as it was");
        }
        std::string contents;
        if (const int failure = Marrow::readWholeFile(descriptor, contents)) {
            MARROW_THROW("Cannot read '", path, "': ", Marrow::ErrorNumber(failure));
        }
        replacement = rewrite(contents);
        // When nothing is returned, the file is left untouched.
        if (!replacement) return std::nullopt;
        return [&](ReplacementWriter& writer) { writer.write(*replacement); };
    });
}

}  // namespace Tarnwick
