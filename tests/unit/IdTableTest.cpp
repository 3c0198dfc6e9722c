// The action graph's tables by id: every value found again under its id,
// whatever order and spread the ids come in, and memory that follows the
// number of values rather than the largest id.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/graph/IdTable.h"

namespace {

using Tarnwick::Graph::IdTable;
using Tarnwick::Graph::StringStore;

struct IdCase {
    const char* name;
    std::function<std::vector<std::uint32_t>()> ids;  // set in this order, value = position
    std::size_t maxBytes;
};

void PrintTo(const IdCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t last, std::uint32_t step = 1) {
    std::vector<std::uint32_t> ids;
    for (std::uint64_t id = first; id <= last; id += step) ids.push_back(static_cast<std::uint32_t>(id));
    return ids;
}

class IdTableTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(IdTableTest, FindsEveryValueUnderItsIdAndNoOther) {
    const std::vector<std::uint32_t> ids = GetParam().ids();
    IdTable<std::uint64_t> table;
    std::map<std::uint32_t, std::uint64_t> expected;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        table.set(ids[i], i);
        expected[ids[i]] = i;
    }
    EXPECT_EQ(table.size(), expected.size());
    for (const auto& [id, value] : expected) {
        const std::uint64_t* found = table.find(id);
        ASSERT_NE(found, nullptr) << "id " << id;
        EXPECT_EQ(*found, value) << "id " << id;
    }
    for (const std::uint32_t absent : {2u, 4095u, 4096u, 70000u, 123456789u, 0xfffffffeu}) {
        if (expected.count(absent) == 0) {
            EXPECT_FALSE(table.contains(absent)) << "id " << absent;
        }
    }
    std::size_t visited = 0;
    table.forEach([&visited](std::uint64_t) { ++visited; });
    EXPECT_EQ(visited, expected.size());
    EXPECT_LE(table.bytes(), GetParam().maxBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdTableTest,
    ::testing::Values(
        // Bazel's ids: dense from 1, each page full.
        IdCase{"DenseFromOne", [] { return range(1, 100000); }, 100000 * 9 + 64 * 1024},
        IdCase{"Backwards", [] { return range(1, 20000, 3); }, 1 << 20},
        IdCase{"ZeroAndTheLargest", [] { return std::vector<std::uint32_t>{0, 0xffffffffu, 1}; },
               1 << 20},
        // One id on each page, far apart: no page opened for most of them.
        IdCase{"SpreadOnPurpose", [] { return range(0, 1024u * 20000, 1024); }, 2 << 20},
        IdCase{"RandomlyLarge",
               [] {
                   std::vector<std::uint32_t> ids;
                   std::uint32_t x = 12345;
                   for (int i = 0; i < 5000; ++i) ids.push_back(x = x * 1664525u + 1013904223u);
                   return ids;
               },
               2 << 20},
        // Set far ahead while the table is small, then reached by the
        // pages: found, and replaced in place, not set twice.
        IdCase{"FarAheadThenReached",
               [] {
                   std::vector<std::uint32_t> ids{700000};
                   for (std::uint32_t id : range(1, 400000)) ids.push_back(id);
                   ids.push_back(700001);  // opens the page of 700000
                   ids.push_back(700000);
                   return ids;
               },
               1 << 23},
        IdCase{"SetAgain", [] { return std::vector<std::uint32_t>{5, 5, 5, 9, 5}; }, 1 << 20}),
    [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

TEST(StringStoreTest, KeepsEveryStringWhateverItsSize) {
    StringStore store;
    std::vector<std::string> texts{"", "a", std::string(1000, 'b'), std::string(3 << 20, 'c'), "d",
                                   std::string((1 << 20) - 1, 'e'), "f"};
    std::vector<std::string_view> kept;
    for (const std::string& text : texts) kept.push_back(store.keep(text));
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(kept[i], texts[i]) << "string " << i;
    EXPECT_GE(store.bytes(), (3u << 20) + (1u << 20));
    EXPECT_LE(store.bytes(), (3u << 20) + 3 * (1u << 20));
}

}  // namespace
