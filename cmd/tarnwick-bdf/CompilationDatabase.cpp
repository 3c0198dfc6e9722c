// compdb: one database entry per compilation, from its last record, and the JSON text.
#include "cmd/tarnwick-bdf/CompilationDatabase.h"

#include "cmd/tarnwick-bdf/ClangArguments.h"
#include "cmd/tarnwick-bdf/Duplicates.h"

namespace Tarnwick::Bdf {

namespace {

// Builds the prefix every warning starts with: the BDF path, the record's owner and its byte
// offset, so the reader can find the record.
std::string recordPlace(const SourcedRecord& sourced) {
    return *sourced.path + ": the record of " + sourced.record->owner + " at offset " +
           std::to_string(sourced.record->offset);
}

}  // namespace

nlohmann::json compilationDatabase(const std::vector<SourcedRecord>& records,
                                   std::vector<std::string>& warnings, bool forClang) {
    std::vector<const ParsedRecord*> plain;
    for (const SourcedRecord& sourced : records) plain.push_back(sourced.record);
    // Only plain record pointers go in, and the flags come back in step with `records`, so last[i]
    // is read for records[i].
    const std::vector<bool> last = lastOfTheirCompilation(plain);

    nlohmann::json database = nlohmann::json::array();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!last[i]) continue;
        const ParsedRecord& record = *records[i].record;
        // Only the last record of a compilation gets here. A source-less earlier record was
        // already skipped silently.
        if (record.source.empty()) {
            warnings.push_back(recordPlace(records[i]) +
                               " names no source (no argument after -c); it is left out");
            continue;
        }
        // The entry is still written, from the arguments that could be read; only the count of
        // unreadable lines goes into the warning.
        if (!record.parseFailures.empty()) {
            warnings.push_back(recordPlace(records[i]) + " has " +
                               std::to_string(record.parseFailures.size()) +
                               " line(s) whose arguments could not be read; they are left out");
        }
        nlohmann::json entry = {{"directory", record.workingDir},
                                {"arguments", forClang ? Bdf::forClang(record.args) : record.args},
                                {"file", record.source}};
        // The key is present only when -o was found, so a reader of the database must treat
        // "output" as optional.
        if (!record.output.empty()) entry["output"] = record.output;
        database.push_back(std::move(entry));
    }
    return database;
}

std::string databaseText(const nlohmann::json& database) {
    // The replace handler makes dump() substitute bad UTF-8 instead of throwing. With ensure_ascii
    // false, valid non-ASCII text stays as raw UTF-8.
    return database.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace Tarnwick::Bdf
