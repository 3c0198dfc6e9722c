#include "BdfDriver.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include "BdfOptions.h"
#include "Check.h"
#include "CommandMessages.h"
#include "CompilationDatabase.h"
#include "Dedupe.h"
#include "Output.h"
#include "RecordLayout.h"
#include "SignalHandling.h"
#include "Verify.h"
#include "VerifyReport.h"

namespace Tarnwick::Bdf {

namespace {

const char* const kProgram = "tarnwick-bdf";
constexpr int kWhole = kStatusSuccess;
constexpr int kDamaged = kStatusProblemsFound;
constexpr int kTrouble = kStatusRunError;

void printError(const std::exception& error) { reportError(std::cerr, kProgram, error.what()); }

void warn(const std::string& text) { std::cerr << kProgram << ": warning: " << text << "\n"; }

// Reads one BDF under its shared lock; prints why not and returns nothing
// when it cannot be read.
std::optional<std::string> readBdf(const std::string& path) {
    try {
        return readLocked(path);
    } catch (const std::exception& error) {
        printError(error);
        return std::nullopt;
    }
}

int runCheck(const BdfOptions& options) {
    int status = kWhole;
    for (const std::string& path : options.files) {
        const std::optional<std::string> bytes = readBdf(path);
        if (!bytes) {
            status = kTrouble;
            continue;
        }
        if (!reportCheck(std::cout, path, parseBdf(*bytes))) status = std::max(status, kDamaged);
    }
    return status;
}

std::string dedupeSummary(const std::string& path, const Deduped& deduped) {
    std::string summary = path + ": kept " + std::to_string(deduped.kept) + " records, dropped " +
                          std::to_string(deduped.dropped) +
                          " earlier records of the same output";
    if (deduped.droppedRegions > 0) {
        summary += " and " + std::to_string(deduped.droppedRegions) + " damaged regions (" +
                   std::to_string(deduped.droppedRegionBytes) + " bytes)";
    }
    if (deduped.dropped == 0 && deduped.droppedRegions == 0) summary += "; the file is unchanged";
    return summary;
}

int runDedupe(const BdfOptions& options) {
    const std::string& path = options.files.front();
    std::vector<DamagedRegion> refused;
    std::string summary;
    try {
        rewriteFile(path, [&](const std::string& bytes) -> std::optional<std::string> {
            const ParsedBdf parsed = parseBdf(bytes);
            if (!parsed.damaged.empty() && !options.dropDamaged) {
                refused = parsed.damaged;
                return std::nullopt;
            }
            const Deduped deduped = dedupe(bytes, parsed);
            summary = dedupeSummary(path, deduped);
            if (deduped.dropped == 0 && deduped.droppedRegions == 0) return std::nullopt;
            return deduped.contents;
        });
    } catch (const std::exception& error) {
        printError(error);
        return kTrouble;
    }
    if (!refused.empty()) {
        std::cerr << kProgram << ": " << path << " is damaged; it was left as it was:\n";
        for (const DamagedRegion& region : refused) {
            std::cerr << "  " << describeRegion(region) << "\n";
        }
        std::cerr << kProgram << ": run `" << kProgram << " dedupe --dropDamaged " << path
                  << "` to drop the damaged regions as well\n";
        return kDamaged;
    }
    std::cout << summary << "\n";
    return kWhole;
}

int runCompdb(const BdfOptions& options) {
    std::vector<ParsedBdf> parsed;
    for (const std::string& path : options.files) {
        const std::optional<std::string> bytes = readBdf(path);
        if (!bytes) {
            std::cerr << kProgram << ": no compilation database written\n";
            return kTrouble;
        }
        parsed.push_back(parseBdf(*bytes));
    }

    int status = kWhole;
    std::vector<SourcedRecord> records;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        for (const DamagedRegion& region : parsed[i].damaged) {
            warn(options.files[i] + ": skipped damaged region at " + describeRegion(region));
            status = kDamaged;
        }
        for (const ParsedRecord& record : parsed[i].records) {
            records.push_back({&options.files[i], &record});
        }
    }
    std::vector<std::string> warnings;
    const nlohmann::json database = compilationDatabase(records, warnings);
    for (const std::string& warning : warnings) warn(warning);
    const std::string text = databaseText(database);

    if (options.output == "-") {
        std::cout << text << std::flush;
        if (!std::cout) {
            std::cerr << kProgram << ": cannot write the compilation database to standard output\n";
            return kTrouble;
        }
        return status;
    }
    try {
        replaceFile(options.output, text);
    } catch (const std::exception& error) {
        printError(error);
        return kTrouble;
    }
    std::cout << options.output << ": " << database.size() << " entries from " << records.size()
              << " records\n";
    return status;
}

int runVerify(const BdfOptions& options) {
    VerifyResult result;
    try {
        result = verify(options, readBdf);
    } catch (const std::exception& error) {
        printError(error);
        return kTrouble;
    }
    printVerifyReport(std::cout, result);
    std::cout << std::flush;
    if (!options.report.empty()) {
        try {
            replaceFile(options.report, databaseText(verifyReportJson(result)));
        } catch (const std::exception& error) {
            printError(error);
            return kTrouble;
        }
    }
    if (!result.unreadable.empty()) return kTrouble;
    return everythingPassed(result) ? kWhole : kDamaged;
}

}  // namespace

int runMain(int argc, char** argv) {
    installBdfSignalHandling();
    BdfOptions options;
    try {
        if (!parseBdfOptions(argc, argv, options)) return kWhole;
    } catch (const std::exception& error) {
        reportUsageError(std::cerr, kProgram, error.what());
        return kStatusUsageError;
    }
    switch (options.subcommand) {
        case Subcommand::Check:
            return runCheck(options);
        case Subcommand::Dedupe:
            return runDedupe(options);
        case Subcommand::Compdb:
            return runCompdb(options);
        case Subcommand::Verify:
            return runVerify(options);
    }
    return kTrouble;
}

}  // namespace Tarnwick::Bdf
