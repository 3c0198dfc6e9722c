// Keeping a command that replaces a project's BDF from dropping another project's records.
#pragma once

#include <optional>
#include <string>

#include "core/ReplaceFile.h"

namespace Tarnwick {

// Project names that differ only after their last dot (app.v1, app.v2) give
// the same BDF file name (app.bdf), as the listener names it. A command that
// replaces a project's BDF must then not take the other project's records
// with it.

// The project_name= value of the first record in the file open at
// `descriptor` that is not `project`; nothing when every record is of
// `project`. Reads the file from its start, a piece at a time; returns an
// errno through `error` (0 when the read went well).
std::optional<std::string> otherProjectIn(int descriptor, const std::string& project, int& error);

// A check for ReplacementWriter that refuses to replace a BDF holding a
// record of any project but `project`, naming both.
ReplacementWriter::OldFileCheck refuseOtherProjects(const std::string& project);

}  // namespace Tarnwick
