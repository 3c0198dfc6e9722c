// tarnwick-bdf dedupe's logic: which records it keeps, byte for byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/tarnwick-bdf/Dedupe.h"
#include "core/RecordLayout.h"
#include "tests/support/RecordText.h"

namespace {

using TestSupport::record;

// The owners of the records parsed from bytes, in file order.
std::vector<std::string> owners(const std::string& bytes) {
    std::vector<std::string> result;
    for (const auto& r : Tarnwick::parseBdf(bytes).records) result.push_back(r.owner);
    return result;
}

// dropped counts duplicate records removed, droppedRegions the damaged stretches left out,
// keptOwners the survivors in order.
struct DedupeCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> keptOwners;
    std::size_t dropped;
    std::size_t droppedRegions;
};
void PrintTo(const DedupeCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> kA = {"gcc", "-c", "a.cc", "-o", "a.o"};
// In the cases, a compilation is keyed by working directory, source and output, with the source
// standing in when there is no "-o": of 1, 2 and 3 for a.cc only 3 stays, after b; records with
// neither source nor output are all kept; "junk\n" and a record cut to 30 bytes are two damaged
// regions.
const std::vector<std::string> kB = {"gcc", "-c", "b.cc", "-o", "b.o"};

// clang-format off
const std::vector<DedupeCase> kDedupeCases = {
    {"LastOfThreeKept", record("1", "/ws", kA) + record("b", "/ws", kB) + record("2", "/ws", kA) +
                        record("3", "/ws", kA), {"b", "3"}, 2, 0},
    {"OtherWorkingDirectoryIsAnotherCompilation",
     record("1", "/ws", kA) + record("2", "/other", kA), {"1", "2"}, 0, 0},
    {"SourceStandsInForAMissingOutput",
     record("1", "/ws", {"gcc", "-c", "a.cc"}) + record("2", "/ws", {"gcc", "-c", "a.cc"}),
     {"2"}, 1, 0},
    {"RecordsNamingNeitherAreAllKept",
     record("1", "/ws", {"gcc", "-E"}) + record("2", "/ws", {"gcc", "-E"}), {"1", "2"}, 0, 0},
    {"DamagedRegionsDropped", "junk\n" + record("1", "/ws", kA) + record("2", "/ws", kB).substr(0, 30),
     {"1"}, 0, 2},
};
// clang-format on

class DedupeTest : public ::testing::TestWithParam<DedupeCase> {};

// Besides the counts, the output must parse again with no damaged region.
TEST_P(DedupeTest, KeepsTheLastRecordOfEachCompilation) {
    const DedupeCase& c = GetParam();
    const Tarnwick::Bdf::Deduped deduped = Tarnwick::Bdf::dedupe(c.bytes, Tarnwick::parseBdf(c.bytes));
    EXPECT_EQ(owners(deduped.contents), c.keptOwners);
    EXPECT_EQ(deduped.kept, c.keptOwners.size());
    EXPECT_EQ(deduped.dropped, c.dropped);
    EXPECT_EQ(deduped.droppedRegions, c.droppedRegions);
    EXPECT_TRUE(Tarnwick::parseBdf(deduped.contents).damaged.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DedupeTest, ::testing::ValuesIn(kDedupeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The surviving record, with its quote, carriage return and comment line, comes out exactly as its
// input bytes.
TEST(DedupeTest, KeptRecordsStayByteForByte) {
    const std::string kept = record("k", "/ws", {"gcc", "-DX=\"a\r\"", "-c", "k.cc"}, "# note\n");
    const std::string bytes = record("1", "/ws", {"gcc", "-c", "k.cc"}) + kept;
    EXPECT_EQ(Tarnwick::Bdf::dedupe(bytes, Tarnwick::parseBdf(bytes)).contents, kept);
}

}  // namespace
