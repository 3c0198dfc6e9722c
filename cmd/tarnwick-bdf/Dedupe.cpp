#include "Dedupe.h"

#include "Duplicates.h"

namespace Tarnwick::Bdf {

Deduped dedupe(const std::string& bytes, const ParsedBdf& parsed) {
    std::vector<const ParsedRecord*> records;
    for (const ParsedRecord& record : parsed.records) records.push_back(&record);
    const std::vector<bool> kept = lastOfTheirCompilation(records);

    Deduped result;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!kept[i]) {
            ++result.dropped;
            continue;
        }
        ++result.kept;
        result.contents.append(bytes, records[i]->offset, records[i]->length);
    }
    result.droppedRegions = parsed.damaged.size();
    for (const DamagedRegion& region : parsed.damaged) result.droppedRegionBytes += region.length;
    return result;
}

}  // namespace Tarnwick::Bdf
