// Rewriting a BDF file from its own contents, read and replaced under one exclusive lock.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/ReplaceFile.h"

namespace Tarnwick {

// Reads the file at `path` under its exclusive lock and hands the contents to
// `rewrite`; when that returns new contents, they replace the file as
// replaceFile() does before the lock is released, so no append can fall
// between the read and the replacement. When `rewrite` returns nothing (or
// throws) the file is left alone. Throws Marrow::Error when the file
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

}  // namespace Tarnwick
