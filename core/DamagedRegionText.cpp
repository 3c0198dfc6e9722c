// How reports show a damaged region (DamagedRegionText.h).

#include "core/DamagedRegionText.h"

#include "lib/Printable.h"
#include "lib/Strings.h"

namespace Tarnwick::Bdf {

namespace {

const std::size_t kShownLineBytes = 100;

std::string shownLine(const std::string& line) { return Marrow::shortened(line, kShownLineBytes); }

}  // namespace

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

}  // namespace Tarnwick::Bdf
