// dedupe: a BDF without the earlier records of each compilation or its damaged regions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cmd/tarnwick-bdf/Duplicates.h"
#include "core/RecordLayout.h"

namespace Tarnwick::Bdf {

// dedupe: the file without the earlier records of each compilation and
// without its damaged regions.

// A stretch of the old file that the new one takes over byte for byte.
struct KeptRange {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// What dedupe learns from the pieces of a file read in order (see
// BdfPieces.h): for each record its place and compilation only, so that
// the new file is written by copying ranges of the old one.
class DedupeScan {
  public:
    void add(const ParsedBdf& piece);

    std::size_t kept() const;
    std::size_t dropped() const;
    // The damaged regions, their first lines cut to what a report shows.
    const std::vector<DamagedRegion>& damaged() const { return m_damaged; }
    std::size_t damagedBytes() const;
    // The kept records, in order, neighbours joined into one range.
    std::vector<KeptRange> keptRanges() const;

  private:
    struct Seen {
        std::size_t offset;
        std::size_t length;
        std::size_t compilation;
    };
    Compilations m_compilations;
    std::vector<Seen> m_records;
    std::vector<std::size_t> m_last;  // by compilation: the index of its last record
    std::vector<DamagedRegion> m_damaged;
};

struct Deduped {
    std::string contents;
    std::size_t kept = 0;
    std::size_t dropped = 0;         // records
    std::size_t droppedRegions = 0;  // damaged regions
    std::size_t droppedRegionBytes = 0;
};

// `parsed` is parseBdf(bytes). The kept records stay byte for byte, in order.
Deduped dedupe(const std::string& bytes, const ParsedBdf& parsed);

}  // namespace Tarnwick::Bdf
