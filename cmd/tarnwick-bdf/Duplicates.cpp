// Numbering the compilations of records, and finding the last record of each.
#include "cmd/tarnwick-bdf/Duplicates.h"

namespace Tarnwick::Bdf {

// A directory is numbered in order of first appearance. The key is that number's raw bytes, which
// are always the same length, followed by the target. For example, (d1, a.o), (d2, a.o), (d1, a.o)
// get the numbers 0, 1, 0.
std::size_t Compilations::numberOf(const ParsedRecord& record) {
    const std::string& target = compileTarget(record);
    if (target.empty()) return kNone;
    const std::size_t directory =
        m_directories.emplace(record.workingDir, m_directories.size()).first->second;
    std::string key(reinterpret_cast<const char*>(&directory), sizeof directory);
    key += target;
    return m_numbers.emplace(std::move(key), m_numbers.size()).first->second;
}

// Makes two passes: the first records, for each compilation number, the index of its last record;
// the second keeps only that index. Records whose number is kNone are always kept.
std::vector<bool> lastOfTheirCompilation(const std::vector<const ParsedRecord*>& records) {
    Compilations compilations;
    std::vector<std::size_t> numbers;
    std::vector<std::size_t> last;
    for (std::size_t i = 0; i < records.size(); ++i) {
        numbers.push_back(compilations.numberOf(*records[i]));
        if (numbers[i] == Compilations::kNone) continue;
        if (numbers[i] >= last.size()) last.resize(numbers[i] + 1);
        last[numbers[i]] = i;
    }
    std::vector<bool> kept(records.size(), true);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (numbers[i] != Compilations::kNone) kept[i] = last[numbers[i]] == i;
    }
    return kept;
}

void DuplicateCount::add(const ParsedRecord& record) {
    const std::size_t number = m_compilations.numberOf(record);
    if (number == Compilations::kNone) return;
    if (number >= m_records.size()) m_records.resize(number + 1);
    ++m_records[number];
}

// With per-compilation counts 3, 1 and 2, the result is 3 + 2 = 5.
std::size_t DuplicateCount::duplicated() const {
    std::size_t duplicated = 0;
    for (std::size_t count : m_records) {
        if (count > 1) duplicated += count;
    }
    return duplicated;
}

}  // namespace Tarnwick::Bdf
