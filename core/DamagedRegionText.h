// How reports show a damaged region of a BDF.
#pragma once

// How reports show a damaged region of a BDF: its offset, its kind and the
// start of its first line, safe to print.

#include <string>

#include "core/RecordLayout.h"

namespace Tarnwick::Bdf {

// "offset N: <kind>: <the start of its first line>", safe to print.
std::string describeRegion(const DamagedRegion& region);

// Cuts the region's first line to what describeRegion() shows of it.
void keepWhatIsShown(DamagedRegion& region);

}  // namespace Tarnwick::Bdf
