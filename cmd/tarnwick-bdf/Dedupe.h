#pragma once

#include <cstddef>
#include <string>

#include "RecordLayout.h"

namespace Tarnwick::Bdf {

// dedupe: the file without the earlier records of each compilation and
// without its damaged regions.
struct Deduped {
    std::string contents;
    std::size_t kept = 0;
    std::size_t dropped = 0;          // records
    std::size_t droppedRegions = 0;   // damaged regions
    std::size_t droppedRegionBytes = 0;
};

// `parsed` is parseBdf(bytes). The kept records stay byte for byte, in order.
Deduped dedupe(const std::string& bytes, const ParsedBdf& parsed);

}  // namespace Tarnwick::Bdf
