// The steps that find what a change can affect: git, the files on disk, and bazel query.
#include "cmd/tarnwick-capture/CaptureScope.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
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
std::vector<std::string> gitListing(const std::vector<std::string>& argv, CaptureProgress& progress) {
    progress.begin("git", shownCommand(argv));
    BazelProcess git(argv, "'" + shownCommand(argv) + "'", true);
    return nulSeparatedPaths(outputOf(git));
}

std::set<std::string> changedPaths(const CaptureOptions& options, const std::string& workspace,
                                   const std::string& currentDirectory,
                                   CaptureProgress& progress) {
    std::set<std::string> paths;
    for (const std::string& file : options.affectedBy) {
        const auto path = workspacePath(currentDirectory, file, workspace);
        if (!path) {
            throw Marrow::UsageError("--affectedBy ", file, ": the file is outside the workspace ",
                                     workspace);
        }
        paths.insert(*path);
    }
    if (!options.changedSince.empty()) {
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

// The output of one `bazel query`, with --keep_going. Query takes none of
// the build options that the other steps get, nor the bazelrc files' build
// options: the implicit dependencies that those choose (the protobuf
// compiler of --proto_compiler, say) are then the rules' defaults, which may
// not load. Those errors are Bazel's exit status 3, and what it could load
// is still followed; its messages are shown when it fails otherwise.
std::string queryOutput(const CaptureOptions& options, const std::string& query,
                        CaptureProgress& progress) {
    const auto argv = bazelCommand(options, "query",
                                   {"--output=label_kind", "--keep_going", "--", query});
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
                const std::string& workspace, const std::string& currentDirectory,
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
                    scope.everythingWhy = path + " changed, " + file.reason +
                                          ", which can change any compile";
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

    // Only the files that some BUILD file names are targets.
    if (!fileLabels.empty()) {
        std::set<std::string> known;
        for (const QueriedTarget& target :
             readLabelKinds(queryOutput(options, packageFilesQuery(filePackages),
                                        progress))) {
            if (fileLabels.count(target.label)) known.insert(target.label);
        }
        fileLabels = std::move(known);
    }
    scope.change.wholePackages = packages;
    const std::string query = affectedTargetsQuery(dependencyQuery(split.patterns), fileLabels,
                                                   packages, !options.baseBdf.empty());
    if (query.empty()) return scope;
    for (const QueriedTarget& target :
         readLabelKinds(queryOutput(options, query, progress))) {
        if (target.kind.find("toolchain") != std::string::npos) {
            scope.everything = true;
            scope.everythingWhy = target.label + " (" + target.kind +
                                  ") depends on a changed file, and a toolchain can change any "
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
