// Replacing a BDF file whole: the new version written beside it, renamed over it under its lock.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/ContentWriter.h"

namespace Tarnwick {

// Locked access to BDF files. Every writer takes an exclusive fcntl record
// lock on the whole file; readers take a shared one. A file is only ever
// replaced by renaming a new one over it while the old one is locked, and a
// writer that waited for the old file's lock follows the path to the new one.
// A symbolic link in a path's last element is followed only where the rule
// of LinkRule.h allows.
//
// While a writer holds a lock the core calls the front end's lock hooks
// (LockedFile.h); the front ends defer signals there (CriticalSection.h). The
// functions here print nothing and change no process-wide state.
//
// The locked-file pieces are in LockedFile.h, appending in AppendRecord.h,
// rewriting in place of the old contents in RewriteFile.h, reading in
// ReadLocked.h.

// A new version of the file at `path`, written in chunks and put in place
// whole by commit(). The chunks go to a temporary file in the same directory:
// an unnamed one where the file system offers it, which vanishes with the
// process however that ends, else `.<name>.XXXXXX`. commit() flushes it and
// renames it over the directory entry `path` while the old file's exclusive
// lock is held. The new file keeps the old one's owner, group and permission
// bits, never its set-ID or sticky bits; when it cannot be given that owner
// and group, commit() refuses. A missing file is created whole, with 0666
// less the umask, without losing a record that a concurrent writer appends
// first.
//
// A symbolic link at `path` is followed to lock the old file only where
// LinkRule.h allows it; the new file then takes the link's place, and the
// link's target is never written. A link to nothing is refused. A FIFO or a
// character device at `path` is written in place, chunk by chunk, without a
// lock; any other kind of file that is not a regular one is refused.
//
// A writer destroyed without a commit, or whose write or commit failed,
// leaves the old file exactly as it was and removes its temporary file.
// Every retry ends. Failures throw Marrow::Error naming the path.
class ReplacementWriter {
  public:
    // Looks at the old file, open and locked at `descriptor`, before it is
    // replaced; throws Marrow::Error to leave it as it was.
    using OldFileCheck = std::function<void(int descriptor, const std::string& path)>;

    explicit ReplacementWriter(const std::string& path, OldFileCheck check = nullptr);
    ~ReplacementWriter();
    ReplacementWriter(const ReplacementWriter&) = delete;
    ReplacementWriter& operator=(const ReplacementWriter&) = delete;

    void write(const char* data, std::size_t size);
    void write(const std::string& chunk) { write(chunk.data(), chunk.size()); }
    // Lets `contents` write its bytes to the temporary file.
    void write(const ContentWriter& contents);
    void commit();

    const std::string& path() const { return m_path; }

  private:
    // Replaces the file under a lock it holds already (RewriteFile.h).
    friend void rewriteFileStreamed(
        const std::string&,
        const std::function<std::optional<std::function<void(ReplacementWriter&)>>(int)>&);

    void abandon();
    [[noreturn]] void fail(int error);
    // Opens a FIFO or character device at the path for writing in place;
    // false when the path names a regular file or nothing.
    bool openInPlace();
    // The old file, with status `old`, is locked: gives the new one its
    // owner, group and mode, and renames it over.
    void replaceLocked(const struct stat& old);
    // No old file: links the new one in place with `mode`; false when a file
    // appeared there meanwhile.
    bool linkAsNew(mode_t mode);
    std::string nameTemporary();

    std::string m_path;
    OldFileCheck m_check;
    int m_descriptor = -1;
    bool m_inPlace = false;       // m_descriptor is the FIFO or device itself
    std::string m_temporaryName;  // empty while the temporary file has no name
    // Bytes written by write(const char*, ...), and from where the disk has
    // not been asked to write them yet.
    std::size_t m_written = 0;
    std::size_t m_writebackFrom = 0;
    static constexpr std::size_t kWritebackStep = 8 << 20;
};

// Replaces the file at `path` with `contents`, atomically, as a
// ReplacementWriter given them in one chunk does.
void replaceFile(const std::string& path, const std::string& contents);

// replaceFile() with the contents written by `contents` to the temporary file.
void replaceFileWith(const std::string& path, const ContentWriter& contents);

}  // namespace Tarnwick
