// The steps that find what a change can affect: git, the files on disk, and bazel query.
#include "cmd/tarnwick-capture/CaptureScope.h"

#include <fcntl.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>

#include "cmd/tarnwick-capture/BazelProcess.h"
#include "cmd/tarnwick-capture/CaptureDriver.h"
#include "cmd/tarnwick-capture/ChangedFiles.h"
#include "cmd/tarnwick-capture/ScopeQuery.h"
#include "lib/Exception.h"
#include "lib/TempFile.h"
#include "lib/platform/Descriptor.h"

namespace fs = boost::filesystem;

namespace Tarnwick::Capture {

namespace {

// The workspace paths that a git command lists.
std::vector<std::string> gitListing(const std::vector<std::string>& argv,
                                    CaptureProgress& progress) {
    progress.begin("git", shownCommand(argv));
    BazelProcess git(argv, "'" + shownCommand(argv) + "'", true);
    return nulSeparatedPaths(outputOf(git));
}

// The exit status of a git command whose output and messages are not shown.
int gitStatus(const std::vector<std::string>& argv, CaptureProgress& progress) {
    progress.begin("git", shownCommand(argv));
    const Marrow::Descriptor nothing(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    BazelProcess git(argv, "'" + shownCommand(argv) + "'", true, nothing.get());
    Marrow::readToEnd(git.output(), nullptr);
    return git.finishWithExitStatus();
}

// `directory` with its symbolic links resolved as far as it exists.
fs::path realDirectory(const std::string& directory) {
    boost::system::error_code error;
    const fs::path real = fs::weakly_canonical(directory, error);
    return error ? fs::path(directory) : real;
}

std::set<std::string> changedPaths(const CaptureOptions& options, const std::string& workspace,
                                   const std::string& currentDirectory, CaptureProgress& progress) {
    std::set<std::string> paths;
    const fs::path root = realDirectory(workspace);
    for (const std::string& file : options.affectedBy) {
        // The directory's symbolic links resolved, as Bazel resolves the
        // workspace's, but not the file's own.
        const fs::path given =
            (fs::path(file).is_absolute() ? fs::path(file) : fs::path(currentDirectory) / file)
                .lexically_normal();
        const std::string named =
            given.filename_is_dot() || given.filename().empty()
                ? given.string()
                : (realDirectory(given.parent_path().string()) / given.filename()).string();
        const auto path = workspacePath(currentDirectory, named, root.string());
        if (!path) {
            throw Marrow::UsageError("--affectedBy ", file, ": the file is outside the workspace ",
                                     workspace);
        }
        boost::system::error_code error;
        if (fs::is_directory(root / *path, error)) {
            throw Marrow::UsageError("--affectedBy ", file,
                                     ": a directory; name the files that changed");
        }
        paths.insert(*path);
    }
    if (!options.changedSince.empty()) {
        // git diff's own messages on these would be its usage screen.
        if (gitStatus(gitWorkTreeCommand(workspace), progress) != 0) {
            throw StepFailure("--changedSince " + options.changedSince + ": the workspace " +
                              workspace + " is not in a git work tree");
        }
        if (gitStatus(gitRevisionCommand(workspace, options.changedSince), progress) != 0) {
            throw StepFailure("--changedSince " + options.changedSince +
                              ": git knows no such revision in " + workspace);
        }
        for (const auto& argv :
             {gitDiffCommand(workspace, options.changedSince), gitUntrackedCommand(workspace)}) {
            const std::vector<std::string> listed = gitListing(argv, progress);
            paths.insert(listed.begin(), listed.end());
        }
    }
    return paths;
}

// The first of Bazel's messages that is an error, without its "ERROR: ";
// empty when there is none.
std::string firstError(const std::string& messages) {
    const std::string mark = "ERROR: ";
    std::size_t at = boost::starts_with(messages, mark) ? 0 : messages.find("\n" + mark);
    if (at == std::string::npos) return {};
    at = messages.find(mark, at) + mark.size();
    return messages.substr(at, messages.find('\n', at) - at);
}

// A file of text in a private temporary directory, for Bazel to read by
// its path; removed with the directory when this goes.
class FileForBazel {
  public:
    FileForBazel(const std::string& name, const std::string& text)
        : m_directory("tarnwick-capture-", name), m_path(m_directory.path() + "/" + name) {
        std::ofstream file(m_path, std::ios::binary);
        file << text;
        file.close();
        if (!file) throw StepFailure("Could not write " + m_path);
    }
    const std::string& path() const { return m_path; }

  private:
    Marrow::TemporaryDirectory m_directory;
    std::string m_path;
};

// The output of one `bazel query`, with --keep_going. Query takes none of
// the build options that the other steps get, nor the bazelrc files' build
// options: the implicit dependencies that those choose (the protobuf
// compiler of --proto_compiler, say) are then the rules' defaults, which may
// not load. Those errors are Bazel's exit status 3, and what it could load
// is still followed; its messages are shown when it fails otherwise. A
// query too long for one argument goes in a file, which both Bazel 4.2 and
// 7 read with --query_file.
std::string queryOutput(const CaptureOptions& options, const std::string& query, bool watchFiles,
                        CaptureProgress& progress) {
    std::vector<std::string> arguments{"--output=label_kind", "--keep_going"};
    if (watchFiles) arguments.insert(arguments.begin(), kWatchFileSystem);
    std::optional<FileForBazel> queryFile;
    if (query.size() <= kLongestQueryArgument) {
        arguments.insert(arguments.end(), {"--", query});
    } else {
        queryFile.emplace("query.txt", query);
        arguments.push_back("--query_file=" + queryFile->path());
    }
    const auto argv = bazelCommand(options, "query", arguments);
    progress.begin("query", shownCommand(argv));
    const char* directory = std::getenv("TMPDIR");
    Marrow::Descriptor messages(Marrow::openTemporaryBeside(
        std::string(directory && *directory ? directory : "/tmp") + "/tarnwick-capture-query",
        O_RDWR, nullptr));
    if (messages.get() < 0) {
        throw StepFailure("bazel query: no temporary file for its messages: " +
                          Marrow::ErrorNumber(errno).text());
    }
    BazelProcess process(argv, "bazel query", true, messages.get());
    std::string text;
    Marrow::readToEnd(process.output(), &text);
    const int status = process.finishWithExitStatus();
    if (status == 0) return text;
    std::string said;
    Marrow::readWholeFile(messages.get(), said);
    if (status == kPartialStatus) {
        if (progress.notes()) {
            const std::string error = firstError(said);
            std::cerr << "tarnwick-capture: bazel query could not load some dependencies"
                      << (error.empty() ? "" : " (" + error + ")")
                      << "; the dependencies that it loaded are followed\n";
        }
        return text;
    }
    std::cerr << said;
    throw StepFailure("bazel query failed with exit status " + std::to_string(status));
}

}  // namespace

Scope findScope(const CaptureOptions& options, const BazelArguments& split,
                const std::string& workspace, const std::string& currentDirectory, bool watchFiles,
                CaptureProgress& progress) {
    Scope scope;
    const fs::path root(workspace);
    const WorkspaceFileExists exists = [&root](const std::string& path) {
        boost::system::error_code error;
        return fs::exists(root / path, error);
    };
    std::set<std::string> fileLabels, filePackages, packages;
    for (const std::string& path : changedPaths(options, workspace, currentDirectory, progress)) {
        ++scope.changedFiles;
        const ChangedFile file = classifyChangedFile(path, exists);
        switch (file.kind) {
            case ChangeKind::Everything:
                if (!scope.everything) {
                    scope.everything = true;
                    scope.everythingWhy =
                        path + " changed: " + file.reason + " can change any compile";
                }
                break;
            case ChangeKind::NoPackage:
                ++scope.inNoPackage;
                break;
            case ChangeKind::Deleted:
                packages.insert(file.package);
                [[fallthrough]];
            case ChangeKind::Source:
                fileLabels.insert(file.label);
                filePackages.insert(file.package);
                scope.change.changedPaths.insert(path);
                break;
            case ChangeKind::Build:
                packages.insert(file.package);
                break;
        }
    }
    if (scope.everything) return scope;

    scope.change.wholePackages = packages;
    const std::string query =
        affectedTargetsQuery(dependencyQuery(split.patterns), fileLabels, filePackages, packages,
                             !options.baseBdf.empty());
    if (query.empty()) return scope;
    for (const QueriedTarget& target :
         readLabelKinds(queryOutput(options, query, watchFiles, progress))) {
        if (target.kind.find("toolchain") != std::string::npos) {
            scope.everything = true;
            scope.everythingWhy = target.label + " (" + target.kind +
                                  ") is affected by the change, and a toolchain can change any "
                                  "compile";
            return scope;
        }
        if (target.isGeneratedFile()) scope.change.changedPaths.insert(labelPath(target.label));
        if (!target.isRule()) continue;
        scope.targets.push_back({target.label, false});
        scope.change.candidates.insert(ownerKey(target.label));
    }
    return scope;
}

}  // namespace Tarnwick::Capture
