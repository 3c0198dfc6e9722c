#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Duplicates.h"
#include "RecordLayout.h"

namespace Tarnwick::Bdf {

// check: what a BDF holds, for one file, gathered from its pieces in order
// (see BdfPieces.h) without keeping their records.
class CheckTally {
  public:
    void add(const ParsedBdf& piece);

    std::size_t records() const { return m_records; }
    // The damaged regions, their first lines cut to what the report shows.
    const std::vector<DamagedRegion>& damaged() const { return m_damaged; }
    std::size_t duplicated() const { return m_duplicates.duplicated(); }

  private:
    std::size_t m_records = 0;
    std::vector<DamagedRegion> m_damaged;
    DuplicateCount m_duplicates;
};

// Prints the report on one file: its whole records, each damaged region and
// the duplicated records. Returns whether the file is whole.
bool reportCheck(std::ostream& out, const std::string& path, const CheckTally& tally);

// "offset N: <kind>: <the start of its first line>", safe to print.
std::string describeRegion(const DamagedRegion& region);

// Cuts the region's first line to what describeRegion() shows of it.
void keepWhatIsShown(DamagedRegion& region);

}  // namespace Tarnwick::Bdf
