// Which records stand for the same compilation: numbering and counting them.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/RecordLayout.h"

namespace Tarnwick::Bdf {

// Two records stand for the same compilation when they share a working
// directory and what they compile to (the output, else the source). A record
// that names neither stands for itself.

// Numbers the compilations of records read one at a time, 0 for the first
// seen, holding one copy of each working directory and target only.
class Compilations {
  public:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    // The compilation of `record`, or kNone when it names none.
    std::size_t numberOf(const ParsedRecord& record);
    std::size_t size() const { return m_numbers.size(); }

  private:
    std::unordered_map<std::string, std::size_t> m_directories;
    // The directory's number, as bytes, then the target.
    std::unordered_map<std::string, std::size_t> m_numbers;
};

// For each record, whether it is the last of those for its compilation.
std::vector<bool> lastOfTheirCompilation(const std::vector<const ParsedRecord*>& records);

// Counts the records of each compilation, to tell how many share theirs.
class DuplicateCount {
  public:
    void add(const ParsedRecord& record);
    // How many records share their compilation with another record.
    std::size_t duplicated() const;

  private:
    Compilations m_compilations;
    std::vector<std::size_t> m_records;  // by compilation
};

}  // namespace Tarnwick::Bdf
