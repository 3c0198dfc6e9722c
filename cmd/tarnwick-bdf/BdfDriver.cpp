// tarnwick-bdf's subcommands (check, dedupe, compdb, verify) run on the files they name.
#include "cmd/tarnwick-bdf/BdfDriver.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <optional>

#include "cmd/tarnwick-bdf/BdfOptions.h"
#include "cmd/tarnwick-bdf/Check.h"
#include "cmd/tarnwick-bdf/CompilationDatabase.h"
#include "cmd/tarnwick-bdf/Dedupe.h"
#include "cmd/tarnwick-bdf/VerifyCommand.h"
#include "core/BdfInput.h"
#include "core/BdfPieces.h"
#include "core/CommandMessages.h"
#include "core/RecordLayout.h"
#include "core/RewriteFile.h"
#include "core/verify/VerifyReport.h"
#include "lib/Exception.h"
#include "lib/Printable.h"
#include "lib/StatusLine.h"
#include "lib/platform/CriticalSection.h"
#include "lib/platform/Signals.h"

namespace Tarnwick::Bdf {

namespace {

const char* const kProgram = "tarnwick-bdf";
// What check and dedupe parse at a time; they hold no more of a file than
// this and the longest stretch without a record start (kLongestStretch).
constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

// Every error is reported through reportError under the program's name.
void printError(const std::exception& error) { reportError(std::cerr, kProgram, error.what()); }

void warn(const std::string& text) {
    // Warnings go to standard error, after the program name, with their text passed through
    // Marrow::printable.
    std::cerr << kProgram << ": warning: " << Marrow::printable(text) << "\n";
}

// Reads one BDF under its shared lock; prints why not and returns nothing
// when it cannot be read.
std::optional<std::string> readBdf(const std::string& path) {
    try {
        // The whole file is read into memory; compdb and verify use this, while check and dedupe
        // read piece by piece.
        return BdfInput(path).readRest();
    } catch (const std::exception& error) {
        printError(error);
        return std::nullopt;
    }
}

// Parses each file in pieces of at most kPieceBytes, so a large file is never held whole. A file
// that cannot be opened or read gives status 2 and no report, and check goes on to the next file.
int runCheck(const BdfOptions& options) {
    int status = kStatusSuccess;
    for (const std::string& path : options.files) {
        CheckTally tally;
        try {
            BdfInput input(path);
            // The reader lambda fills `into` with at most `room` bytes; each parsed piece is added
            // to the tally and then let go.
            forEachPiece([&](char* into, std::size_t room) { return input.read(into, room); },
                         kPieceBytes, [&](const ParsedBdf& piece) { tally.add(piece); });
        } catch (const std::exception& error) {
            printError(error);
            status = kStatusRunError;
            continue;
        }
        // std::max keeps an earlier status 2 from an unreadable file from being lowered to 1 by a
        // later damaged one.
        if (!reportCheck(std::cout, path, tally)) status = std::max(status, kStatusProblemsFound);
    }
    return status;
}

// For example: "a.bdf: kept 10 records, dropped 2 earlier records of the same output and 1 damaged
// regions (40 bytes)".
std::string dedupeSummary(const std::string& path, const DedupeScan& scan) {
    std::string summary = path + ": kept " + std::to_string(scan.kept()) + " records, dropped " +
                          std::to_string(scan.dropped()) + " earlier records of the same output";
    if (!scan.damaged().empty()) {
        summary += " and " + std::to_string(scan.damaged().size()) + " damaged regions (" +
                   std::to_string(scan.damagedBytes()) + " bytes)";
    }
    // This wording matches runDedupe, which returns no replacement in exactly this case.
    if (scan.dropped() == 0 && scan.damaged().empty()) summary += "; the file is unchanged";
    return summary;
}

// The kept ranges of the locked old file, copied into the new one.
ReplacementContents copyRanges(int descriptor, const std::string& path,
                               std::vector<KeptRange> ranges) {
    // The lambda is returned and runs after copyRanges has returned, so it takes the descriptor
    // and path by value and moves the ranges in.
    return [descriptor, path, ranges = std::move(ranges)](ReplacementWriter& writer) {
        std::vector<char> buffer(kPieceBytes);
        for (const KeptRange& range : ranges) {
            // Each range is copied in steps of at most kPieceBytes; a range of 2.5 MiB goes as 1
            // MiB, 1 MiB and 0.5 MiB.
            for (std::size_t done = 0; done < range.length;) {
                const std::size_t step = std::min(buffer.size(), range.length - done);
                readRange(descriptor, path, range.offset + done, buffer.data(), step);
                writer.write(buffer.data(), step);
                done += step;
            }
        }
    };
}

int runDedupe(const BdfOptions& options) {
    // The parser has made sure dedupe has exactly one file.
    const std::string& path = options.files.front();
    std::vector<DamagedRegion> refused;
    std::string summary;
    // The callback gets the descriptor of the locked file. Returning nullopt leaves the file as it
    // was, and returning contents replaces it with them.
    rewriteFileStreamed(path, [&](int descriptor) -> std::optional<ReplacementContents> {
        struct stat info {};
        if (::fstat(descriptor, &info) != 0) {
            MARROW_THROW("Cannot inspect '", path, "': ", Marrow::ErrorNumber());
        }
        // Only a regular file is accepted, because copyRanges reads the kept ranges again by
        // offset after the scan, and a FIFO or pipe cannot be read that way.
        if (!S_ISREG(info.st_mode)) {
            const char* why = whyNotReadable(info);
            // When whyNotReadable gives no reason, the file is taken to be a FIFO or a pipe.
            MARROW_THROW("Cannot de-duplicate '", path, "': ", why ? why : "it is a FIFO or a pipe",
                         ", not a regular file; it was left as it was");
        }
        DedupeScan scan;
        forEachPiece(
            [&](char* into, std::size_t room) { return readSome(descriptor, path, into, room); },
            kPieceBytes, [&](const ParsedBdf& piece) { scan.add(piece); });
        // A damaged file without --dropDamaged is refused: its regions are kept for the message,
        // and the file stays as it was.
        if (!scan.damaged().empty() && !options.dropDamaged) {
            refused = scan.damaged();
            return std::nullopt;
        }
        // The summary is set only for a file that is not refused, so it is printed only on that
        // path.
        summary = dedupeSummary(path, scan);
        // If nothing is dropped and nothing is damaged, no rewrite happens and the file is left
        // untouched.
        if (scan.dropped() == 0 && scan.damaged().empty()) return std::nullopt;
        return copyRanges(descriptor, path, scan.keptRanges());
    });
    // The refusal is reported after rewriteFileStreamed has returned, and gives exit status 1.
    if (!refused.empty()) {
        std::cerr << kProgram << ": " << path << " is damaged; it was left as it was:\n";
        for (const DamagedRegion& region : refused) {
            std::cerr << "  " << describeRegion(region) << "\n";
        }
        std::cerr << kProgram << ": run `" << kProgram << " dedupe --dropDamaged " << path
                  << "` to drop the damaged regions as well\n";
        return kStatusProblemsFound;
    }
    std::cout << Marrow::printable(summary) << "\n";
    return kStatusSuccess;
}

// Every file is read and parsed before anything is written, so one unreadable file ends the run
// with status 2 and no database at all.
int runCompdb(const BdfOptions& options) {
    std::vector<ParsedBdf> parsed;
    for (const std::string& path : options.files) {
        const std::optional<std::string> bytes = readBdf(path);
        if (!bytes) {
            std::cerr << kProgram << ": no compilation database written\n";
            return kStatusRunError;
        }
        // `records` below points into `parsed` and `options.files`, so neither may change while
        // the records are in use.
        parsed.push_back(parseBdf(*bytes));
    }

    int status = kStatusSuccess;
    std::vector<SourcedRecord> records;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        // Damaged regions are skipped with a warning and give status 1, but the database is still
        // written.
        for (const DamagedRegion& region : parsed[i].damaged) {
            warn(options.files[i] + ": skipped damaged region at " + describeRegion(region));
            status = kStatusProblemsFound;
        }
        for (const ParsedRecord& record : parsed[i].records) {
            records.push_back({&options.files[i], &record});
        }
    }
    std::vector<std::string> warnings;
    const nlohmann::json database = compilationDatabase(records, warnings, options.forClang);
    for (const std::string& warning : warnings) warn(warning);
    const std::string text = databaseText(database);

    // With "-" the database goes to standard output, and a failed write gives status 2.
    if (options.output == "-") {
        std::cout << text << std::flush;
        if (!std::cout) {
            std::cerr << kProgram << ": cannot write the compilation database to standard output\n";
            return kStatusRunError;
        }
        return status;
    }
    // replaceFile writes the whole text to the given path, and then a line counts the entries and
    // the records they came from.
    replaceFile(options.output, text);
    std::cout << options.output << ": " << database.size() << " entries from " << records.size()
              << " records\n";
    return status;
}

int runVerify(const BdfOptions& options) {
    // verify reads every file through readBdf, which prints why a file cannot be read.
    const VerifyResult result = verify(verifyOptions(options), readBdf);
    // A run stopped by a signal is handed to endAsSignalled before any report is printed.
    if (result.endingSignal != 0) Marrow::endAsSignalled(result.endingSignal);
    printVerifyReport(std::cout, result);
    std::cout << std::flush;
    if (!options.report.empty()) {
        replaceFile(options.report, databaseText(verifyReportJson(result)));
    }
    // An unreadable file gives status 2, which takes precedence over records that failed.
    if (!result.unreadable.empty()) return kStatusRunError;
    return everythingPassed(result) ? kStatusSuccess : kStatusProblemsFound;
}

int runSubcommand(const BdfOptions& options) {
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
    // This is reached only for a value outside the enum.
    return kStatusRunError;
}

}  // namespace

int runMain(int argc, char** argv) {
    // Whether the command runs on a terminal is asked first and stored in the options, because it
    // is not an option on the command line.
    const bool terminal = Marrow::onTerminal();
    Marrow::installWriterSignalHandling();
    BdfOptions options;
    options.onTerminal = terminal;
    Marrow::Command command;
    command.parse = [&] { return parseBdfOptions(argc, argv, options); };
    command.printScreen = [&](const Marrow::CommandRequest& screen) {
        printBdfScreen(screen, argc > 0 ? argv[0] : nullptr);
    };
    command.run = [&] { return runSubcommand(options); };
    // All three callbacks capture `options`, argc and argv by reference, so they are valid only
    // during this call.
    return Marrow::runCommand(commandEnding(kProgram), command);
}

}  // namespace Tarnwick::Bdf
