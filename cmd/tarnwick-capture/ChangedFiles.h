// The files a change touched, as Bazel sees them: by workspace path, each with its package and
// label.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Tarnwick::Capture {

// What a changed file can change.
enum class ChangeKind {
    Everything,  // Bazel's own settings or Starlark: any compile (.bazelrc, WORKSPACE, .bzl...)
    Build,       // a BUILD or BUILD.bazel file: every compile of its package's rules
    Source,      // a file of a package, on disk: the compiles that declare it as an input
    Deleted,     // a file of a package, no longer on disk: as Build, and as Source
    NoPackage    // no BUILD file in its directory or above: nothing
};

struct ChangedFile {
    std::string path;  // relative to the workspace, "/"-separated
    ChangeKind kind = ChangeKind::NoPackage;
    // The package that holds it ("" for the root package): Build's own,
    // Source's and Deleted's nearest.
    std::string package;
    std::string label;   // Source and Deleted: "//pkg:rel/path", "//:x" in the root package
    std::string reason;  // Everything: what kind of file it is, for the message
};

// Whether the workspace path names a regular file or a directory (""
// being the workspace itself).
using WorkspaceFileExists = std::function<bool(const std::string& path)>;

// Why a file by this workspace path can change every compile ("a .bazelrc",
// "a .bzl file", "the WORKSPACE file"...); nothing when it cannot.
std::optional<std::string> changesEverything(const std::string& path);

// The package of a workspace path: the nearest directory, its own or above,
// that holds a BUILD or BUILD.bazel file; nothing when none does.
std::optional<std::string> packageOf(const std::string& path, const WorkspaceFileExists& exists);

// The label of a file in `package`: "//pkg:sub/x.h", "//:x.h".
std::string fileLabel(const std::string& package, const std::string& path);

// Sorts out one changed file by its workspace path.
ChangedFile classifyChangedFile(const std::string& path, const WorkspaceFileExists& exists);

// A FILE of the command line as a workspace path: `file` taken from
// `currentDirectory` (both absolute paths unless `file` is), made lexically
// normal, relative to `workspace`. Nothing when it is outside the workspace
// or is the workspace itself.
std::optional<std::string> workspacePath(const std::string& currentDirectory,
                                         const std::string& file, const std::string& workspace);

// The paths of a `git ... -z` listing: NUL-terminated, none empty.
std::vector<std::string> nulSeparatedPaths(const std::string& listing);

// The git commands that list the files changed since `revision` in
// `workspace` (deleted and renamed ones by both names) and the untracked
// new ones, each path relative to the workspace.
std::vector<std::string> gitDiffCommand(const std::string& workspace, const std::string& revision);
std::vector<std::string> gitUntrackedCommand(const std::string& workspace);
// The git commands that succeed when `workspace` is in a git work tree, and
// when `revision` names a commit there.
std::vector<std::string> gitWorkTreeCommand(const std::string& workspace);
std::vector<std::string> gitRevisionCommand(const std::string& workspace,
                                            const std::string& revision);

}  // namespace Tarnwick::Capture
