#pragma once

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
// SIGINT, SIGTERM and SIGHUP that arrive while a lock is held are deferred
// until the file is consistent again and the lock is released; the process
// then ends as the signal asks. A signal that arrives before the lock is
// taken ends the process at once, before anything was written.

// <bdfOutputDir>/<projectName>[_<driver stem>] with its extension replaced by
// "bdf". With debug and an output directory, announces the directory on `debugOut`.
std::string bdfFileName(const Settings& settings, const std::string& compilerName,
                        std::ostream& debugOut);

// Appends `record` to the file at `path` under an exclusive whole-file record
// lock. Either the whole record is appended or the file is left as it was;
// throws Marrow::Exception with the system's error text on failure.
void appendRecord(const std::string& path, const std::string& record);

// Writes a file's contents to `descriptor`; returns 0, or the errno of the
// write that failed.
using ContentWriter = std::function<int(int descriptor)>;

// appendRecord() with the record, `size` bytes long, written by `record`.
void appendContents(const std::string& path, std::size_t size, const ContentWriter& record);

// Names the BDF file for this run and appends the record to it.
void writeRecordToBdf(const std::string& record, const std::string& compilerName,
                      const Settings& settings);

// Replaces the file at `path` with `contents`, atomically: a temporary file
// `.<name>.XXXXXX` in the same directory is written, flushed and renamed over
// the old file while the old file's exclusive lock is held. The new file gets
// the old one's permission bits (0666 less the umask when there was none). A
// missing file is created whole, without losing a record that a concurrent
// writer appends first. On failure the old file is left exactly as it was,
// no temporary file is left behind, and Marrow::Exception is thrown with the
// system's error text.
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

// The contents of the file at `path`, read under a shared lock, so never half
// of an append. Throws Marrow::Exception when it cannot be opened or read.
std::string readLocked(const std::string& path);

}  // namespace Tarnwick
