#include "Duplicates.h"

#include <map>

namespace Tarnwick::Bdf {

namespace {

using Compilation = std::pair<std::string, std::string>;

bool namesCompilation(const ParsedRecord& record) { return !compileTarget(record).empty(); }

Compilation compilationOf(const ParsedRecord& record) {
    return {record.workingDir, compileTarget(record)};
}

}  // namespace

std::vector<bool> lastOfTheirCompilation(const std::vector<const ParsedRecord*>& records) {
    std::map<Compilation, std::size_t> last;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (namesCompilation(*records[i])) last[compilationOf(*records[i])] = i;
    }
    std::vector<bool> kept(records.size(), true);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (namesCompilation(*records[i])) kept[i] = last[compilationOf(*records[i])] == i;
    }
    return kept;
}

std::size_t duplicatedRecords(const std::vector<ParsedRecord>& records) {
    std::map<Compilation, std::size_t> count;
    for (const ParsedRecord& record : records) {
        if (namesCompilation(record)) ++count[compilationOf(record)];
    }
    std::size_t duplicated = 0;
    for (const auto& entry : count) {
        if (entry.second > 1) duplicated += entry.second;
    }
    return duplicated;
}

}  // namespace Tarnwick::Bdf
