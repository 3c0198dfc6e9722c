/*
 * Verifies BDF files. Each file is read whole and parsed in 64 KiB pieces, and every record gets a
 * quick look; damaged regions and problem records are collected into the result. When compiling is
 * asked for, each record that passed is kept only as its file, offset and length, and the file's
 * bytes are held. After all files are read, compileAll() parses each record again as its compile
 * starts and runs syntax-only compiles in parallel. Failures from both stages are then sorted by
 * file and offset.
 */
#include "Verify.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>

#include "CompileCheck.h"
#include "CompileRunner.h"
#include "Progress.h"
#include "RecordPieces.h"

namespace Tarnwick::Bdf {

namespace {

// How much of a file is parsed at once: the parsed records of one piece are
// all that the quick look holds besides the file itself. Small, so that they
// stay in the processor's caches, and so that the memory freed after one
// piece serves the next one as it is, rather than going back to the system
// and being faulted in again.
const std::size_t kPieceBytes = 64 << 10;

// A position rather than a parsed record, so that pending compiles hold little memory; recordAt()
// rebuilds the record from the kept bytes.
struct ToCompile {
    std::size_t file;
    std::size_t offset;
    std::size_t length;
};

unsigned coreCount() {
    cpu_set_t set;
    // Counts the CPUs this process may run on; otherwise falls back to hardware_concurrency().
    // Either way the result is at least 1.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string searchPath() {
    const char* path = std::getenv("PATH");
    // Falls back to "/bin:/usr/bin" when PATH is unset.
    return path ? path : "/bin:/usr/bin";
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
    // A compile that never started reports the runner's error text instead.
    return outcome.errorText;
}

// The one record at `at` of `bytes`, parsed again.
ParsedRecord recordAt(const std::string& bytes, const ToCompile& at) {
    ParsedBdf parsed = parseBdf(std::string_view(bytes).substr(at.offset, at.length));
    ParsedRecord record = std::move(parsed.records.at(0));
    // Parsing the slice gives offsets from 0, so the record's offset is set back to its place in
    // the file.
    record.offset = at.offset;
    return record;
}

void compileAll(const BdfOptions& options, const std::vector<std::string>& contents,
                const std::vector<ToCompile>& toCompile, QuickLook& look, Progress& progress,
                VerifyResult& result) {
    // Holds each record from the moment its job is built until its compile finishes, then erases
    // it, so only running compiles keep parsed records.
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
                          syntaxOnlyArguments(record.args)};
    };
    const auto finished = [&](std::size_t index, CompileOutcome&& outcome) {
        const auto job = running.find(index);
        ++done;
        // Anything other than a normal exit with status 0 counts as a compile error.
        if (outcome.end != CompileOutcome::End::Exited || outcome.code != 0) {
            FailedRecord failed = failedRecord(
                toCompile[index].file, job->second,
                {{FailureKind::CompileError, whyItFailed(outcome, options.timeoutSeconds)}});
            // Compiler output lines are attached only when a compiler actually ran.
            if (outcome.end != CompileOutcome::End::NotStarted) {
                failed.compilerLines = firstErrorLines(outcome.errorText);
            }
            result.failures.push_back(std::move(failed));
        }
        running.erase(job);
        show(true);
    };
    show(true);
    // A jobs option of 0 means one job per available core.
    runCompiles(toCompile.size(), jobAt, options.jobs == 0 ? coreCount() : options.jobs,
                std::chrono::seconds(options.timeoutSeconds), finished, [&] { show(false); });
}

}  // namespace

VerifyResult verify(const BdfOptions& options, const ReadBdf& read) {
    VerifyResult result;
    result.files = options.files;
    QuickLook look(searchPath());
    Progress progress(std::cerr, !options.quiet && ::isatty(STDERR_FILENO));
    // Filled only when compiling, with the bytes that recordAt() later parses again.
    std::vector<std::string> contents(options.files.size());  // kept for the compiles
    std::vector<ToCompile> toCompile;
    for (std::size_t file = 0; file < options.files.size(); ++file) {
        std::optional<std::string> bytes = read(options.files[file]);
        if (!bytes) {
            // An unreadable file is recorded by its index and skipped.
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
                }
                // Shows a running record count with total 0 while files are scanned.
                progress.show("", result.records, 0, result.failures.size());
            }
        });
        // The bytes are moved only after forEachPiece() returns, since the pieces are views into
        // them.
        if (options.compile) contents[file] = std::move(*bytes);
    }
    if (!toCompile.empty()) compileAll(options, contents, toCompile, look, progress, result);
    progress.clear();
    // Compile failures arrive in completion order after the quick-look failures; sorting puts all
    // failures in file order, and a stable sort keeps ties in the order they were added.
    std::stable_sort(result.failures.begin(), result.failures.end(),
                     [](const FailedRecord& a, const FailedRecord& b) {
                         return a.file != b.file ? a.file < b.file : a.offset < b.offset;
                     });
    return result;
}

}  // namespace Tarnwick::Bdf
