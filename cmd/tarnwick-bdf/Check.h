#pragma once

#include <ostream>
#include <string>

#include "RecordLayout.h"

namespace Tarnwick::Bdf {

// check: what a BDF holds, for one file.
// Prints the report on one file: its whole records, each damaged region and
// the duplicated records. Returns whether the file is whole.
bool reportCheck(std::ostream& out, const std::string& path, const ParsedBdf& parsed);

// A damaged region as the messages show it:
// "offset <n>: <kind>: <first line, cut at 100 bytes>".
std::string describeRegion(const DamagedRegion& region);

}  // namespace Tarnwick::Bdf
