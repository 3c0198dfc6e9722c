// verify's report as text and as JSON, with a summary by kind of failure.
#include "core/verify/VerifyReport.h"

#include <map>

#include "core/DamagedRegionText.h"
#include "lib/Printable.h"

namespace Tarnwick::Bdf {

namespace {

// The text is unescaped, so callers pass it through Marrow::printable. For example, file "a.bdf",
// owner x, offset 120 and an empty source give "a.bdf: the record of x at offset 120 (no source)".
std::string recordPlace(const VerifyResult& result, const FailedRecord& failed) {
    return result.files[failed.file] + ": the record of " + failed.owner + " at offset " +
           std::to_string(failed.offset) + " (" +
           (failed.source.empty() ? std::string("no source") : failed.source) + ")";
}

// Seeds all six kinds with 0, so callers see every kind, zero counts included. A record counts
// once, under its first problem, and this relies on every FailedRecord holding at least one
// problem. The std::map iterates in enumerator order, the same as kFailureKinds.
std::map<FailureKind, std::size_t> failedByKind(const VerifyResult& result) {
    std::map<FailureKind, std::size_t> count;
    for (FailureKind kind : kFailureKinds) count[kind] = 0;
    for (const FailedRecord& failed : result.failures) ++count[failed.problems.front().kind];
    return count;
}

}  // namespace

// A damaged region or an unreadable file fails the run even when every record passed.
bool everythingPassed(const VerifyResult& result) {
    return result.unreadable.empty() && result.failures.empty() && result.damaged.empty();
}

void printVerifyReport(std::ostream& out, const VerifyResult& result) {
    for (const FailedRecord& failed : result.failures) {
        // Each problem gets its own line prefixed by the record's place. The line ends in ":" when
        // compiler lines follow.
        for (const Problem& problem : failed.problems) {
            out << Marrow::printable(recordPlace(result, failed)) << ": " << kindName(problem.kind)
                << ": " << Marrow::printable(problem.message)
                << (failed.compilerLines.empty() ? "\n" : ":\n");
        }
        for (const std::string& line : failed.compilerLines) {
            out << "    " << Marrow::printable(line) << "\n";
        }
    }
    for (const FileDamage& damage : result.damaged) {
        out << Marrow::printable(result.files[damage.file]) << ": damaged at "
            << describeRegion(damage.region) << "\n";
    }
    // Each unreadable index stands for a distinct file, so this cannot underflow: 5 files with 1
    // unreadable give "in 4 files".
    const std::size_t read = result.files.size() - result.unreadable.size();
    // Every failure is also counted in records, so 400 records with 3 failures print "397 ok, 3
    // failed".
    out << "verified " << result.records << " records in " << read
        << " files: " << result.records - result.failures.size() << " ok, "
        << result.failures.size() << " failed\n";
    // The text summary leaves out kinds with no failures.
    for (const auto& [kind, count] : failedByKind(result)) {
        if (count > 0) out << "  " << kindName(kind) << ": " << count << "\n";
    }
    if (!result.damaged.empty()) out << "  damaged regions: " << result.damaged.size() << "\n";
    if (!result.unreadable.empty()) {
        out << "  files that could not be read: " << result.unreadable.size() << "\n";
    }
}

// Files are named by path here rather than by index, so the JSON stands on its own.
nlohmann::json verifyReportJson(const VerifyResult& result) {
    nlohmann::json unreadable = nlohmann::json::array();
    for (std::size_t file : result.unreadable) unreadable.push_back(result.files[file]);
    nlohmann::json byKind = nlohmann::json::object();
    // Unlike the text summary, all six kinds appear, zeros included.
    for (const auto& [kind, count] : failedByKind(result)) byKind[kindName(kind)] = count;
    nlohmann::json damaged = nlohmann::json::array();
    for (const FileDamage& damage : result.damaged) {
        damaged.push_back({{"file", result.files[damage.file]},
                           {"offset", damage.region.offset},
                           {"length", damage.region.length},
                           {"kind", describe(damage.region.kind)},
                           {"firstLine", damage.region.firstLine}});
    }
    nlohmann::json failures = nlohmann::json::array();
    for (const FailedRecord& failed : result.failures) {
        nlohmann::json problems = nlohmann::json::array();
        for (const Problem& problem : failed.problems) {
            problems.push_back({{"kind", kindName(problem.kind)}, {"message", problem.message}});
        }
        // "kind" is the first problem's kind, the same one the summary counts the record under.
        failures.push_back({{"file", result.files[failed.file]},
                            {"offset", failed.offset},
                            {"owner", failed.owner},
                            {"source", failed.source},
                            {"workingDir", failed.workingDir},
                            {"kind", kindName(failed.problems.front().kind)},
                            {"problems", problems},
                            {"compilerOutput", failed.compilerLines}});
    }
    return {{"files", result.files},
            {"unreadableFiles", unreadable},
            {"records", result.records},
            {"ok", result.records - result.failures.size()},
            {"failed", result.failures.size()},
            {"failedByKind", byKind},
            {"damagedRegions", damaged},
            {"failures", failures},
            {"passed", everythingPassed(result)}};
}

}  // namespace Tarnwick::Bdf
