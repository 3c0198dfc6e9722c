// Sorting changed files out by what they can change, and where they come from.
#include "cmd/tarnwick-capture/ChangedFiles.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/path.hpp>

namespace fs = boost::filesystem;

namespace Tarnwick::Capture {

namespace {

// Returns the part after the last '/', or the whole path when there is none: "a/b/BUILD" gives
// "BUILD".
std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns everything before the last '/', or "" when there is none. Repeated calls climb "a/b/c.h"
// to "a/b", then "a", then "", the workspace root.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The empty directory stands for the workspace root, so it joins without a leading slash: ("",
// "BUILD") gives "BUILD".
std::string joinedPath(const std::string& directory, const char* name) {
    return directory.empty() ? std::string(name) : directory + "/" + name;
}

bool isBuildFile(const std::string& path) {
    const std::string name = baseName(path);
    return name == "BUILD" || name == "BUILD.bazel";
}

}  // namespace

std::optional<std::string> changesEverything(const std::string& path) {
    const std::string name = baseName(path);
    // Matched by suffix of the base name, so "user.bazelrc" counts as well as ".bazelrc".
    if (boost::ends_with(name, ".bazelrc")) return std::string("a .bazelrc");
    if (boost::ends_with(name, ".bzl")) return std::string("a .bzl file");
    for (const char* file : {"WORKSPACE", "WORKSPACE.bazel", "WORKSPACE.bzlmod", "MODULE.bazel",
                             "MODULE.bazel.lock", "REPO.bazel", ".bazelversion"}) {
        // Exact base names only, in any directory; the reason names the file, e.g. "the
        // MODULE.bazel file".
        if (name == file) return "the " + name + " file";
    }
    return std::nullopt;
}

std::optional<std::string> packageOf(const std::string& path, const WorkspaceFileExists& exists) {
    // Starts at the file's own directory and climbs one level per pass. The root "" is tested once
    // before giving up, so a BUILD file at the workspace root yields package "" rather than none.
    for (std::string directory = directoryOf(path);; directory = directoryOf(directory)) {
        if (exists(joinedPath(directory, "BUILD")) || exists(joinedPath(directory, "BUILD.bazel")))
            return directory;
        if (directory.empty()) return std::nullopt;
    }
}

// Drops the package and its '/' from the path: package "a/b" and path "a/b/c/x.h" give
// "//a/b:c/x.h", while the root package keeps the whole path, "//:x.h". The path must lie under
// the package.
std::string fileLabel(const std::string& package, const std::string& path) {
    return "//" + package + ":" + (package.empty() ? path : path.substr(package.size() + 1));
}

ChangedFile classifyChangedFile(const std::string& path, const WorkspaceFileExists& exists) {
    ChangedFile file;
    file.path = path;
    // Checked first, without touching the disk, so a .bzl file is Everything even when no BUILD
    // file lies above it.
    if (const auto reason = changesEverything(path)) {
        file.kind = ChangeKind::Everything;
        file.reason = *reason;
        return file;
    }
    // A deleted BUILD file leaves its files to the package above.
    const std::optional<std::string> package = packageOf(path, exists);
    // With no BUILD file in the directory or above, the file keeps its default kind NoPackage,
    // with no package or label.
    if (!package) return file;
    file.package = *package;
    // A deleted BUILD file with no BUILD.bazel beside it still counts as Build, with the package
    // that packageOf found above it.
    if (isBuildFile(path)) {
        file.kind = ChangeKind::Build;
        return file;
    }
    file.label = fileLabel(*package, path);
    // Whether the file is on disk now decides Source or Deleted; both carry the label.
    file.kind = exists(path) ? ChangeKind::Source : ChangeKind::Deleted;
    return file;
}

std::optional<std::string> workspacePath(const std::string& currentDirectory,
                                         const std::string& file, const std::string& workspace) {
    // Normalization is purely lexical, with no symlinks resolved, so "./y" and "x/../y" both come
    // out as "y".
    const fs::path absolute =
        (fs::path(file).is_absolute() ? fs::path(file) : fs::path(currentDirectory) / file)
            .lexically_normal();
    const fs::path relative = absolute.lexically_relative(fs::path(workspace).lexically_normal());
    std::string text = relative.generic_string();
    while (boost::ends_with(text, "/.")) text.resize(text.size() - 2);
    // Empty or "." is the workspace itself; ".." or a leading "../" lies outside it, e.g.
    // "../other/x" taken from the workspace root.
    if (text.empty() || text == "." || text == ".." || boost::starts_with(text, "../"))
        return std::nullopt;
    return text;
}

std::vector<std::string> nulSeparatedPaths(const std::string& listing) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < listing.size()) {
        // A last path with no terminating NUL is still taken, and consecutive NULs produce no
        // empty entries.
        std::size_t end = listing.find('\0', start);
        if (end == std::string::npos) end = listing.size();
        if (end > start) paths.push_back(listing.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

std::vector<std::string> gitDiffCommand(const std::string& workspace, const std::string& revision) {
    // --no-renames lists a rename as its old and new paths, so both get classified. -z
    // NUL-terminates the paths for nulSeparatedPaths, and the final "--" ends the revision
    // arguments.
    return {"git",          "-C",         workspace, "diff",   "--name-only",
            "--no-renames", "--relative", "-z",      revision, "--"};
}

std::vector<std::string> gitUntrackedCommand(const std::string& workspace) {
    // --exclude-standard leaves out files that the standard git ignore rules exclude; tracked
    // changes come from gitDiffCommand instead.
    return {"git", "-C", workspace, "ls-files", "--others", "--exclude-standard", "-z"};
}

std::vector<std::string> gitWorkTreeCommand(const std::string& workspace) {
    return {"git", "-C", workspace, "rev-parse", "--is-inside-work-tree"};
}

std::vector<std::string> gitRevisionCommand(const std::string& workspace,
                                            const std::string& revision) {
    // The "^{commit}" suffix makes git peel a tag to its commit and fail for a revision that names
    // no commit. With --quiet, the exit status is the answer.
    return {"git", "-C", workspace, "rev-parse", "--verify", "--quiet", revision + "^{commit}"};
}

}  // namespace Tarnwick::Capture
