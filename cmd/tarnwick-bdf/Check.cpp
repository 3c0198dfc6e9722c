// check: the tally of a BDF's pieces and the report printed from it.
#include "cmd/tarnwick-bdf/Check.h"

#include "lib/Printable.h"

namespace Tarnwick::Bdf {

// Counts are summed piece by piece, and the duplicate count lives across add calls, so duplicates
// in different pieces are still found; the records themselves are not kept.
void CheckTally::add(const ParsedBdf& piece) {
    m_records += piece.records.size();
    for (const ParsedRecord& record : piece.records) m_duplicates.add(record);
    for (const DamagedRegion& region : piece.damaged) {
        m_damaged.push_back(region);
        // Each region is cut as soon as it is stored, so the tally keeps only what the report
        // shows.
        keepWhatIsShown(m_damaged.back());
    }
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
    // Only damage makes a file not whole; duplicated records do not count.
    const bool whole = tally.damaged().empty();
    out << shownPath << ": "
        << (whole ? std::string("whole")
                  : "damaged, " + std::to_string(tally.damaged().size()) + " damaged regions")
        << "\n";
    return whole;
}

}  // namespace Tarnwick::Bdf
