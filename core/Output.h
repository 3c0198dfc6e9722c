#pragma once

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
//
// While a writer holds a lock the core calls the front end's lock hooks
// (LockedFile.h); the front ends defer signals there (SignalHandling.h). The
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
// throws Marrow::Exception with the system's error text on failure.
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
// renames it over the old file while the old file's exclusive lock is held;
// the new file gets the old one's permission bits (0666 less the umask when
// there was none). A missing file is created whole, without losing a record
// that a concurrent writer appends first. When `path` is a symbolic link its
// target takes the new contents and the link stays. A writer destroyed
// without a commit, or whose write or commit failed, leaves the old file
// exactly as it was and removes its temporary file. Failures throw
// Marrow::Exception with the system's error text.
class ReplacementWriter {
  public:
    explicit ReplacementWriter(const std::string& path);
    ~ReplacementWriter();
    ReplacementWriter(const ReplacementWriter&) = delete;
    ReplacementWriter& operator=(const ReplacementWriter&) = delete;

    void write(const char* data, std::size_t size);
    void write(const std::string& chunk) { write(chunk.data(), chunk.size()); }
    // Lets `contents` write its bytes to the temporary file.
    void write(const ContentWriter& contents);
    void commit();

    // The file that commit() replaces: the path, or a symbolic link's target.
    const std::string& path() const { return m_path; }

  private:
    friend void rewriteFileStreamed(
        const std::string&,
        const std::function<std::optional<std::function<void(ReplacementWriter&)>>(int)>&);

    void abandon();
    [[noreturn]] void fail(int error);
    // The old file is locked: gives the new one `mode` and renames it over.
    void replaceLocked(mode_t mode);
    // No old file: links the new one in place with `mode`; false when a file
    // appeared there meanwhile.
    bool linkAsNew(mode_t mode);
    std::string nameTemporary();

    std::string m_path;
    int m_descriptor = -1;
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
// cannot be opened, locked, read or replaced.
void rewriteFile(const std::string& path,
                 const std::function<std::optional<std::string>(const std::string&)>& rewrite);

// New contents, written by this function to `writer` a chunk at a time.
using ReplacementContents = std::function<void(ReplacementWriter& writer)>;

// rewriteFile() for a file too large to hold at once: `rewrite` reads the
// locked file itself through `descriptor` (open for reading and writing, at
// its start) and returns what writes the new contents, which may read the
// file again, or nothing to leave the file alone.
void rewriteFileStreamed(
    const std::string& path,
    const std::function<std::optional<ReplacementContents>(int descriptor)>& rewrite);

// The contents of the file at `path`, read under a shared lock, so never half
// of an append. Throws Marrow::Exception when it cannot be opened or read.
std::string readLocked(const std::string& path);

}  // namespace Tarnwick
