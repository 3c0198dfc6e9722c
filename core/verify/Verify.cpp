// verify: the quick look at every record of the BDFs, then their compiles when asked.
#include "core/verify/Verify.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "core/BdfPieces.h"
#include "core/verify/CompileCheck.h"
#include "core/verify/CompileRunner.h"
#include "core/verify/NewEntries.h"
#include "core/verify/Progress.h"
#include "lib/Exception.h"
#include "lib/platform/Cores.h"

namespace Tarnwick::Bdf {

namespace {

// How much of a file is parsed at once: the parsed records of one piece are
// all that the quick look holds besides the file itself. Small, so that they
// stay in the processor's caches, and so that the memory freed after one
// piece serves the next one as it is, rather than going back to the system
// and being faulted in again.
const std::size_t kPieceBytes = 64 << 10;
// A larger response file is passed on as it is, unread.
const off_t kResponseFileBytes = 64 << 20;

struct ToCompile {
    std::size_t file;
    std::size_t offset;
    std::size_t length;
};

// Where the progress line and the notes go: options.messages, or a stream
// that drops them.
std::ostream& messagesOf(const VerifyOptions& options) {
    static std::ostream nowhere(nullptr);
    return options.messages ? *options.messages : nowhere;
}

FailedRecord failedRecord(std::size_t file, const ParsedRecord& record,
                          std::vector<Problem> problems) {
    FailedRecord failed;
    failed.file = file;
    failed.offset = record.offset;
    failed.owner = record.owner;
    failed.source = record.source;
    failed.workingDir = record.workingDir;
    failed.problems = std::move(problems);
    return failed;
}

std::string whyItFailed(const CompileOutcome& outcome, unsigned limitSeconds) {
    switch (outcome.end) {
        case CompileOutcome::End::Exited:
            return "the compiler ended with status " + std::to_string(outcome.code);
        case CompileOutcome::End::Signalled:
            return "the compiler was ended by signal " + std::to_string(outcome.code) + " (" +
                   ::strsignal(outcome.code) + ")";
        case CompileOutcome::End::TimedOut:
            return "no result within " + std::to_string(limitSeconds) +
                   " s; the compile was stopped";
        case CompileOutcome::End::NotStarted:
            break;
    }
    return outcome.errorText;
}

// Reads the response files that a record in `workingDir` names: regular files only.
ReadResponseFile responseFilesIn(const std::string& workingDir) {
    return [workingDir](const std::string& path) -> std::optional<std::string> {
        std::string joined;
        const std::string& file = underDirectory(workingDir, path, joined);
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_size > kResponseFileBytes) {
            return std::nullopt;
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
}

// How many compiles run at once: --jobs (else one per core), fewer when the
// limit of open files allows fewer, which standard error notes.
unsigned compilesAtOnce(unsigned jobs, std::ostream& messages) {
    const unsigned wanted = jobs == 0 ? Marrow::usableCores() : jobs;
    std::size_t limit = 0;
    const std::size_t room = compilesTheDescriptorsAllow(&limit);
    if (room == 0) {
        throw Marrow::Error("verify cannot run a compile: the limit of open files (", limit,
                            ") is used up; raise it (ulimit -n) and run verify again");
    }
    if (room >= wanted) return wanted;
    messages << "tarnwick-bdf: verify runs " << room << " compiles at once, not " << wanted
             << ": the limit of open files (" << limit << ") allows no more\n";
    return static_cast<unsigned>(room);
}

// The one record at `at` of `bytes`, parsed again.
ParsedRecord recordAt(const std::string& bytes, const ToCompile& at) {
    ParsedBdf parsed = parseBdf(std::string_view(bytes).substr(at.offset, at.length));
    ParsedRecord record = std::move(parsed.records.at(0));
    record.offset = at.offset;
    return record;
}

// Watches the working directory of `record` and the directory of its source.
void watchDirectories(const ParsedRecord& record, NewEntries& entries) {
    entries.watch(record.workingDir);
    std::string joined;
    const boost::filesystem::path source(underDirectory(record.workingDir, record.source, joined));
    if (source.has_parent_path()) entries.watch(source.parent_path().string());
}

// Returns the signal that ended the compiles early, or 0.
int compileAll(const VerifyOptions& options, const std::vector<std::string>& contents,
               const std::vector<ToCompile>& toCompile, FileChecks& look, Progress& progress,
               VerifyResult& result) {
    std::map<std::size_t, ParsedRecord> running;
    std::size_t done = 0;
    const auto show = [&](bool force) {
        progress.show("compiled", done, toCompile.size(), result.failures.size(), force);
    };
    const auto jobAt = [&](std::size_t index) {
        const ToCompile& at = toCompile[index];
        const ParsedRecord& record =
            running.emplace(index, recordAt(contents[at.file], at)).first->second;
        return CompileJob{record.workingDir, look.compilerOf(record),
                          syntaxOnlyArguments(record.args, responseFilesIn(record.workingDir))};
    };
    const auto finished = [&](std::size_t index, CompileOutcome&& outcome) {
        const auto job = running.find(index);
        ++done;
        if (outcome.end != CompileOutcome::End::Exited || outcome.code != 0) {
            FailedRecord failed = failedRecord(
                toCompile[index].file, job->second,
                {{FailureKind::CompileError, whyItFailed(outcome, options.timeoutSeconds)}});
            if (outcome.end != CompileOutcome::End::NotStarted) {
                failed.compilerLines = firstErrorLines(outcome.errorText);
            }
            result.failures.push_back(std::move(failed));
        }
        running.erase(job);
        show(true);
    };
    const unsigned parallel = compilesAtOnce(options.jobs, messagesOf(options));
    show(true);
    return runCompiles(toCompile.size(), jobAt, parallel,
                       std::chrono::seconds(options.timeoutSeconds), finished,
                       [&] { show(false); });
}

}  // namespace

VerifyResult verify(const VerifyOptions& options, const ReadBdf& read) {
    VerifyResult result;
    result.files = options.files;
    std::ostream& messages = messagesOf(options);
    FileChecks look(options.searchPath);
    Progress progress(messages, Marrow::verbosity(options.onTerminal, options.quiet).status);
    std::vector<std::string> contents(options.files.size());  // kept for the compiles
    std::vector<ToCompile> toCompile;
    NewEntries entries;
    for (std::size_t file = 0; file < options.files.size(); ++file) {
        std::optional<std::string> bytes = read(options.files[file]);
        if (!bytes) {
            result.unreadable.push_back(file);
            continue;
        }
        forEachPiece(*bytes, kPieceBytes, [&](ParsedBdf& parsed) {
            for (DamagedRegion& region : parsed.damaged) {
                result.damaged.push_back({file, std::move(region)});
            }
            for (const ParsedRecord& record : parsed.records) {
                ++result.records;
                std::vector<Problem> problems = look.look(record);
                if (!problems.empty()) {
                    result.failures.push_back(failedRecord(file, record, std::move(problems)));
                } else if (options.compile) {
                    toCompile.push_back({file, record.offset, record.length});
                    watchDirectories(record, entries);
                }
                progress.show("", result.records, 0, result.failures.size());
            }
        });
        if (options.compile) contents[file] = std::move(*bytes);
    }
    std::vector<std::string> appeared;
    if (!toCompile.empty()) {
        entries.snapshot();
        result.endingSignal = compileAll(options, contents, toCompile, look, progress, result);
        if (result.endingSignal != 0) return result;
        appeared = entries.appeared();
    }
    progress.clear();
    for (const std::string& path : appeared) {
        messages << "tarnwick-bdf: verify: '" << path
                 << "' appeared while the compiles ran: a compile may have written it through "
                    "an option that verify does not know; it is left in place\n";
    }
    std::stable_sort(result.failures.begin(), result.failures.end(),
                     [](const FailedRecord& a, const FailedRecord& b) {
                         return a.file != b.file ? a.file < b.file : a.offset < b.offset;
                     });
    return result;
}

}  // namespace Tarnwick::Bdf
