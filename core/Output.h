#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "Settings.h"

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
// The locked-file pieces are in LockedFile.cpp (with readLocked), appending
// in AppendRecord.cpp, replacing in ReplaceFile.cpp.

// <bdfOutputDir>/<projectName>[_<driver stem>] with its extension replaced by
// "bdf". With debug and an output directory, announces the directory on `debugOut`.
std::string bdfFileName(const Settings& settings, const std::string& compilerName,
                        std::ostream& debugOut);

// Appends `record` to the file at `path` under an exclusive whole-file record
// lock. Either the whole record is appended or the file is left as it was;
// throws Marrow::Exception with the system's error text on failure. A
// symbolic link at `path` is followed only where LinkRule.h allows it.
void appendRecord(const std::string& path, const std::string& record);

// Writes contents to `descriptor`; returns 0, or the errno of the write that
// failed.
using ContentWriter = std::function<int(int descriptor)>;

// appendRecord() with the record, `size` bytes long, written by `record`.
void appendContents(const std::string& path, std::size_t size, const ContentWriter& record);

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
// Every retry ends. Failures throw Marrow::Exception naming the path.
class ReplacementWriter {
  public:
    // Looks at the old file, open and locked at `descriptor`, before it is
    // replaced; throws Marrow::Exception to leave it as it was.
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

// Reads the file at `path` under its exclusive lock and hands the contents to
// `rewrite`; when that returns new contents, they replace the file as
// replaceFile() does before the lock is released, so no append can fall
// between the read and the replacement. When `rewrite` returns nothing (or
// throws) the file is left alone. Throws Marrow::Exception when the file
// cannot be opened, locked, read or replaced, or is not a regular file.
void rewriteFile(const std::string& path,
                 const std::function<std::optional<std::string>(const std::string&)>& rewrite);

// New contents, written by this function to `writer` a chunk at a time.
using ReplacementContents = std::function<void(ReplacementWriter& writer)>;

// rewriteFile() for a file too large to hold at once: `rewrite` reads the
// locked file itself through `descriptor` (open for reading and writing, at
// its start) and returns what writes the new contents, which may read the
// file again, or nothing to leave the file alone. Unlike rewriteFile(), it
// leaves to `rewrite` what to make of a file that is not a regular one.
void rewriteFileStreamed(
    const std::string& path,
    const std::function<std::optional<ReplacementContents>(int descriptor)>& rewrite);

// The contents of the file at `path`, read under a shared lock, so never half
// of an append. Throws Marrow::Exception when it cannot be opened or read.
std::string readLocked(const std::string& path);

}  // namespace Tarnwick
