// The global operator new and delete of the tarnwick executable: small blocks
// from a fixed region that is never given back, large ones and everything
// after the region is used up from malloc.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

struct Block {
    unsigned char* data;
    std::size_t size;
    unsigned char mark;
};

// Allocates blocks of the given sizes round after round, well past what the
// region holds (1 MiB), fills each with its own mark, then checks every block
// still holds its mark (blocks that overlapped would not) and gives them all
// back (a region block handed to free() would abort the process).
TEST(RunAllocatorTest, BlocksAreAlignedDisjointAndOutliveTheRegion) {
    const std::size_t sizes[] = {0,   1,    7,    15,    16,    17,    31,
                                 100, 1000, 4096, 65535, 65536, 65537, 200000};
    std::vector<Block> blocks;
    std::size_t total = 0;
    for (unsigned round = 0; total < (std::size_t{4} << 20); ++round) {
        for (const std::size_t size : sizes) {
            auto* data = static_cast<unsigned char*>(::operator new(size));
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % kAlignment, 0u) << size;
            const auto mark = static_cast<unsigned char>(blocks.size() * 31 + round);
            std::fill(data, data + size, mark);
            blocks.push_back({data, size, mark});
            total += size;
        }
    }
    std::vector<unsigned char*> starts;
    for (const Block& block : blocks) {
        EXPECT_EQ(std::count(block.data, block.data + block.size, block.mark),
                  static_cast<std::ptrdiff_t>(block.size));
        starts.push_back(block.data);
    }
    // Zero-byte blocks too have addresses of their own.
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(std::adjacent_find(starts.begin(), starts.end()), starts.end());
    for (const Block& block : blocks) ::operator delete(block.data, block.size);
}

// The library's containers and strings go through the same functions,
// whichever form of new and delete they use.
TEST(RunAllocatorTest, ContainersAndArrayFormsWork) {
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) texts.push_back(std::string(i % 300, 'x') + std::to_string(i));
    for (int i = 0; i < 20000; ++i)
        EXPECT_EQ(texts[i], std::string(i % 300, 'x') + std::to_string(i));
    texts.clear();
    texts.shrink_to_fit();

    std::unique_ptr<int[]> numbers(new int[100000]);
    for (int i = 0; i < 100000; ++i) numbers[i] = i;
    EXPECT_EQ(numbers[99999], 99999);
    auto* one = new (std::nothrow) double(2.5);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(*one, 2.5);
    delete one;
}

}  // namespace
