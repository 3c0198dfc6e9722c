// compdb: a JSON compilation database made from BDF records.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/RecordLayout.h"

namespace Tarnwick::Bdf {

// compdb: a JSON compilation database from BDF records.

struct SourcedRecord {
    const std::string* path;  // of the BDF file the record is in
    const ParsedRecord* record;
};

// One entry per compilation, from the last of its records, in the order of
// those records: "directory" (working_dir=), "arguments" (the arg= lines),
// "file" (the argument after -c) and "output" (the -o argument, when there is
// one). A record without a source cannot be an entry; it is left out. Each
// record left out, and each with arguments that could not be read, adds a
// warning naming its owner. With `forClang`, the arguments are those that
// clang-based tools accept (see ClangArguments.h).
nlohmann::json compilationDatabase(const std::vector<SourcedRecord>& records,
                                   std::vector<std::string>& warnings, bool forClang = false);

// The database as written to a file: indented, ending in a line feed. Bytes
// that are not UTF-8 become U+FFFD, as JSON text allows nothing else.
std::string databaseText(const nlohmann::json& database);

}  // namespace Tarnwick::Bdf
