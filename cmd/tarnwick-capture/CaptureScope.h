// A capture scoped to a change: the changed files, then the queries that find what they can affect.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cmd/tarnwick-capture/AffectedCompiles.h"
#include "cmd/tarnwick-capture/BazelArguments.h"
#include "cmd/tarnwick-capture/CaptureOptions.h"
#include "cmd/tarnwick-capture/CaptureProgress.h"

namespace Tarnwick::Capture {

// What the change of a scoped capture reaches among the patterns' targets.
struct Scope {
    // A file changed that can change any compile: the capture is a whole
    // one, and `everythingWhy` says which file and why.
    bool everything = false;
    std::string everythingWhy;
    std::size_t changedFiles = 0;
    std::size_t inNoPackage = 0;
    // The rules whose compiles may be affected, as the patterns of the
    // capture's steps; none: nothing is affected.
    std::vector<TargetPattern> targets;
    ChangeScope change;
};

// The changed files of --affectedBy (from `currentDirectory`) and
// --changedSince (from git in `workspace`), sorted out, then `bazel query`
// of what in the patterns of `split` depends on them. Throws
// Marrow::UsageError for a FILE outside the workspace and StepFailure when
// git or a query fails. With `watchFiles` the query takes kWatchFileSystem.
Scope findScope(const CaptureOptions& options, const BazelArguments& split,
                const std::string& workspace, const std::string& currentDirectory, bool watchFiles,
                CaptureProgress& progress);

}  // namespace Tarnwick::Capture
