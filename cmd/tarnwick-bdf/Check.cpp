#include "Check.h"

#include "Duplicates.h"

namespace Tarnwick::Bdf {

namespace {

const std::size_t kShownLineBytes = 100;

std::string shownLine(const std::string& line) {
    if (line.size() <= kShownLineBytes) return line;
    return line.substr(0, kShownLineBytes) + "...";
}

}  // namespace

std::string describeRegion(const DamagedRegion& region) {
    return "offset " + std::to_string(region.offset) + ": " + describe(region.kind) + ": " +
           shownLine(region.firstLine);
}

bool reportCheck(std::ostream& out, const std::string& path, const ParsedBdf& parsed) {
    out << path << ": " << parsed.records.size() << " whole records\n";
    for (const DamagedRegion& region : parsed.damaged) {
        out << path << ": damaged at " << describeRegion(region) << "\n";
    }
    out << path << ": " << duplicatedRecords(parsed.records)
        << " records share their output with another record (duplicates alone are not "
           "damage)\n";
    const bool whole = parsed.damaged.empty();
    out << path << ": "
        << (whole ? std::string("whole")
                  : "damaged, " + std::to_string(parsed.damaged.size()) + " damaged regions")
        << "\n";
    return whole;
}

}  // namespace Tarnwick::Bdf
