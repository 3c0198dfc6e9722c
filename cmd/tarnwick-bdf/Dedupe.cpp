// dedupe: which records and ranges of a BDF are kept, and the new contents made from them.
#include "cmd/tarnwick-bdf/Dedupe.h"

#include "cmd/tarnwick-bdf/Check.h"

namespace Tarnwick::Bdf {

// Indices into m_records keep growing across calls, so several pieces form one scan. m_last[c] is
// overwritten by each record of compilation c, ending on the latest one. resize() fills the slots
// of compilations not yet seen, which are never read.
void DedupeScan::add(const ParsedBdf& piece) {
    for (const ParsedRecord& record : piece.records) {
        const std::size_t compilation = m_compilations.numberOf(record);
        if (compilation != Compilations::kNone) {
            if (compilation >= m_last.size()) m_last.resize(compilation + 1);
            m_last[compilation] = m_records.size();
        }
        m_records.push_back({record.offset, record.length, compilation});
    }
    for (const DamagedRegion& region : piece.damaged) {
        m_damaged.push_back(region);
        // keepWhatIsShown is given the stored copy, not the loop's.
        keepWhatIsShown(m_damaged.back());
    }
}

// A record counts when it belongs to no compilation or is its compilation's last. For example,
// A(c0), B(none), C(c0) gives m_last[0]=2, so B and C count: 2.
std::size_t DedupeScan::kept() const {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const std::size_t compilation = m_records[i].compilation;
        if (compilation == Compilations::kNone || m_last[compilation] == i) ++kept;
    }
    return kept;
}

std::size_t DedupeScan::dropped() const { return m_records.size() - kept(); }

std::size_t DedupeScan::damagedBytes() const {
    std::size_t bytes = 0;
    for (const DamagedRegion& region : m_damaged) bytes += region.length;
    return bytes;
}

// Kept records that touch are merged into one range. Records {0,10} and {10,5} become {0,15}. A
// dropped or damaged stretch between them starts a new range.
std::vector<KeptRange> DedupeScan::keptRanges() const {
    std::vector<KeptRange> ranges;
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const Seen& seen = m_records[i];
        if (seen.compilation != Compilations::kNone && m_last[seen.compilation] != i) continue;
        if (!ranges.empty() && ranges.back().offset + ranges.back().length == seen.offset) {
            ranges.back().length += seen.length;
        } else {
            ranges.push_back({seen.offset, seen.length});
        }
    }
    return ranges;
}

Deduped dedupe(const std::string& bytes, const ParsedBdf& parsed) {
    DedupeScan scan;
    scan.add(parsed);
    Deduped result;
    // Only kept ranges are copied, so damaged regions and dropped records vanish from the
    // contents. Offsets must lie within `bytes`, or append throws.
    for (const KeptRange& range : scan.keptRanges()) {
        result.contents.append(bytes, range.offset, range.length);
    }
    result.kept = scan.kept();
    result.dropped = scan.dropped();
    result.droppedRegions = scan.damaged().size();
    result.droppedRegionBytes = scan.damagedBytes();
    return result;
}

}  // namespace Tarnwick::Bdf
