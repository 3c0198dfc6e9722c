#include "Check.h"

#include "lib/Printable.h"
#include "lib/Strings.h"

namespace Tarnwick::Bdf {

namespace {

const std::size_t kShownLineBytes = 100;

std::string shownLine(const std::string& line) { return Marrow::shortened(line, kShownLineBytes); }

}  // namespace

void CheckTally::add(const ParsedBdf& piece) {
    m_records += piece.records.size();
    for (const ParsedRecord& record : piece.records) m_duplicates.add(record);
    for (const DamagedRegion& region : piece.damaged) {
        m_damaged.push_back(region);
        keepWhatIsShown(m_damaged.back());
    }
}

void keepWhatIsShown(DamagedRegion& region) {
    // One byte more than is shown, so that the report still marks the cut.
    if (region.firstLine.size() > kShownLineBytes + 1) {
        region.firstLine.resize(kShownLineBytes + 1);
        region.firstLine.shrink_to_fit();
    }
}

std::string describeRegion(const DamagedRegion& region) {
    return "offset " + std::to_string(region.offset) + ": " + describe(region.kind) + ": " +
           Marrow::printable(shownLine(region.firstLine));
}

bool reportCheck(std::ostream& out, const std::string& path, const CheckTally& tally) {
    const std::string shownPath = Marrow::printable(path);
    out << shownPath << ": " << tally.records() << " whole records\n";
    for (const DamagedRegion& region : tally.damaged()) {
        out << shownPath << ": damaged at " << describeRegion(region) << "\n";
    }
    out << shownPath << ": " << tally.duplicated()
        << " records share their output with another record (duplicates alone are not "
           "damage)\n";
    const bool whole = tally.damaged().empty();
    out << shownPath << ": "
        << (whole ? std::string("whole")
                  : "damaged, " + std::to_string(tally.damaged().size()) + " damaged regions")
        << "\n";
    return whole;
}

}  // namespace Tarnwick::Bdf
