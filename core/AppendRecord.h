// Appending one whole record to a BDF file under its exclusive lock (see ReplaceFile.h).
#pragma once

#include <cstddef>
#include <string>

#include "core/ContentWriter.h"

namespace Tarnwick {

// Appends `record` to the file at `path` under an exclusive whole-file record
// lock. Either the whole record is appended or the file is left as it was;
// throws Marrow::Error with the system's error text on failure. A
// symbolic link at `path` is followed only where LinkRule.h allows it.
void appendRecord(const std::string& path, const std::string& record);

// appendRecord() with the record, `size` bytes long, written by `record`.
void appendContents(const std::string& path, std::size_t size, const ContentWriter& record);

}  // namespace Tarnwick
