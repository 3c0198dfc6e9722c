// verify: whether every record of the BDFs would compile for the analysis.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/RecordLayout.h"
#include "core/verify/FileChecks.h"

namespace Tarnwick::Bdf {

// verify: whether every record of the BDFs would compile for the analysis.

// A record that failed the quick look or its compile.
struct FailedRecord {
    std::size_t file = 0;  // index into VerifyResult::files
    std::size_t offset = 0;
    std::string owner;
    std::string source;
    std::string workingDir;
    std::vector<Problem> problems;           // the first one is the record's kind of failure
    std::vector<std::string> compilerLines;  // the start of the compiler's complaint
};

struct FileDamage {
    std::size_t file = 0;
    DamagedRegion region;
};

struct VerifyResult {
    std::vector<std::string> files;
    std::vector<std::size_t> unreadable;  // files that could not be read
    std::size_t records = 0;              // whole records, in the files that were read
    std::vector<FailedRecord> failures;   // in file and record order
    std::vector<FileDamage> damaged;      // in file order
    int endingSignal = 0;                 // the signal that ended the compiles early, else 0
};

// What verify reads of its command line.
struct VerifyOptions {
    std::vector<std::string> files;
    bool compile = false;           // compile the records that pass the quick look
    unsigned jobs = 0;              // compiles at once; 0: as many as there are cores
    bool quiet = false;             // no progress line
    bool onTerminal = false;        // standard error on a terminal (Marrow::onTerminal())
    unsigned timeoutSeconds = 300;  // per compile
    // Where a compiler named without a "/" is looked up: the front end passes
    // PATH.
    std::string searchPath = "/bin:/usr/bin";
    // Where the progress line and the notes go (the front end's standard
    // error); nowhere when null.
    std::ostream* messages = nullptr;
};

// Reads a BDF under its shared lock; prints why not and gives nothing when it cannot.
using ReadBdf = std::function<std::optional<std::string>(const std::string& path)>;

// Reads every file of `options`, looks at every whole record, and compiles
// those that passed when options.compile asks for it. Shows progress on
// standard error when options.progress. A SIGINT, SIGTERM or SIGHUP while
// the compiles run ends it at once, with endingSignal set (see runCompiles()).
VerifyResult verify(const VerifyOptions& options, const ReadBdf& read);

}  // namespace Tarnwick::Bdf
