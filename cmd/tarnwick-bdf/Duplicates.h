#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "RecordLayout.h"

namespace Tarnwick::Bdf {

// Two records stand for the same compilation when they share a working
// directory and what they compile to (the output, else the source). A record
// that names neither stands for itself.

// For each record, whether it is the last of those for its compilation.
std::vector<bool> lastOfTheirCompilation(const std::vector<const ParsedRecord*>& records);

// How many records share their compilation with another record.
std::size_t duplicatedRecords(const std::vector<ParsedRecord>& records);

}  // namespace Tarnwick::Bdf
