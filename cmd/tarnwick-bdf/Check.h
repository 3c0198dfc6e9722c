// check: the tally of a BDF's records, damage and duplicates, and the report on it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cmd/tarnwick-bdf/Duplicates.h"
#include "core/DamagedRegionText.h"
#include "core/RecordLayout.h"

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

}  // namespace Tarnwick::Bdf
