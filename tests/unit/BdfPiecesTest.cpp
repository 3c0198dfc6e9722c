// forEachPiece over a stream: a BDF read a step at a time gives what one
// parse of the whole file gives, and a stretch longer than the longest one is
// a single damaged region that is never held whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/RecordLayout.h"
#include "core/BdfPieces.h"

namespace {

using Tarnwick::DamageKind;

// Every record below begins with the core's own tag line, so these tests follow that constant.
const std::string kTag = Tarnwick::kRecordTagLine;

// A whole CppCompile record with owner `owner`; the default body is three argument lines.
std::string record(const std::string& owner,
                   const std::string& body = "arg=gcc\narg=-c\narg=a.cc\n") {
    return kTag + "\n# owner: " + owner + "\n# mnemonic: CppCompile\nworking_dir=/ws\n" +
           "project_name=p\n" + body;
}

// One line per record and damaged region: offset, length, owner or kind and first line.
std::vector<std::string> lines(const Tarnwick::ParsedBdf& parsed) {
    // Records and damaged regions go in one list, each as "offset+length", then the owner or the
    // damage kind and first line.
    std::vector<std::string> out;
    for (const auto& r : parsed.records) {
        out.push_back(std::to_string(r.offset) + "+" + std::to_string(r.length) + " " + r.owner);
    }
    for (const auto& d : parsed.damaged) {
        out.push_back(std::to_string(d.offset) + "+" + std::to_string(d.length) + " " +
                      Tarnwick::describe(d.kind) + ": " + d.firstLine);
    }
    // Sorting makes the comparison blind to the order in which pieces report records and damaged
    // regions.
    std::sort(out.begin(), out.end());
    return out;
}

// The pieces of `bytes` read `step` bytes at a time, gathered.
std::vector<std::string> streamed(const std::string& bytes, std::size_t pieceBytes,
                                  std::size_t step, std::size_t longest) {
    std::size_t next = 0;
    // The reader copies at most `room` bytes from where it stopped and returns 0 once `bytes` is
    // used up, which ends the stream.
    const Tarnwick::Bdf::ReadBytes read = [&](char* into, std::size_t room) {
        const std::size_t length = std::min(room, bytes.size() - next);
        std::memcpy(into, bytes.data() + next, length);
        next += length;
        return length;
    };
    Tarnwick::ParsedBdf all;
    Tarnwick::Bdf::forEachPiece(
        read, pieceBytes,
        [&](Tarnwick::ParsedBdf& piece) {
            // Pieces are concatenated as they arrive; lines() sorts them afterwards.
            all.records.insert(all.records.end(), piece.records.begin(), piece.records.end());
            all.damaged.insert(all.damaged.end(), piece.damaged.begin(), piece.damaged.end());
        },
        longest, step);
    return lines(all);
}

TEST(StreamedPiecesTest, AddUpToTheWholeFileForEveryStepAndPieceSize) {
    const std::string a = record("a"), b = record("b");
    // The input mixes leading junk, a record cut off after 70 bytes, text between records, two
    // bare tag lines, a stray "x" and a final tag line cut to 10 bytes, so pieces must cut through
    // damage as well as through records.
    const std::string bytes = "junk\n" + a + b.substr(0, 70) + a + "outside\n" + b + b + kTag +
                              "\n" + kTag + "\n" + a + "x" + b + kTag.substr(0, 10);
    const std::vector<std::string> whole = lines(Tarnwick::parseBdf(bytes));
    // Steps of one byte, seven bytes, one tag line and more than the whole file, each with pieces
    // of one byte, one record and more than the whole file, must all match one parse of the whole
    // input.
    for (std::size_t step : {std::size_t(1), std::size_t(7), kTag.size(), bytes.size() * 2}) {
        for (std::size_t pieceBytes : {std::size_t(1), a.size(), bytes.size() * 2}) {
            EXPECT_EQ(streamed(bytes, pieceBytes, step, Tarnwick::kLongestStretch), whole)
                << "step " << step << ", pieces of " << pieceBytes;
        }
    }
}

struct LongCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> parsed;  // with a longest stretch of 200 bytes
};
void PrintTo(const LongCase& c, std::ostream* out) { *out << c.name; }

const std::string kA = record("a");
// At 305 bytes this line is longer than the 200-byte stretch the long cases allow.
const std::string kLongLine = "arg=" + std::string(300, 'x') + "\n";
const std::string kTooLong = "more than 64 MiB without a record start: ";

// clang-format off
const std::vector<LongCase> kLongCases = {
    {"LeadWithoutALineFeed", std::string(500, '\0') + "\n" + kA,
     {"0+501 " + kTooLong + std::string(200, '\0'), "501+" + std::to_string(kA.size()) + " a"}},
    {"RecordWithALongLineBetweenWholeOnes", kA + record("long", kLongLine) + kA,
     {"0+" + std::to_string(kA.size()) + " a",
      std::to_string(kA.size()) + "+" + std::to_string(record("long", kLongLine).size()) + " " +
          kTooLong + kTag,
      std::to_string(kA.size() + record("long", kLongLine).size()) + "+" +
          std::to_string(kA.size()) + " a"}},
    {"RecordRunningIntoALongStretchToTheEnd", kA + std::string(1500, 'z'),
     {"0+" + std::to_string(kA.size() + 1500) + " " + kTooLong + kTag}},
    {"ShortStretchesStayRecords", kA + kA + kA + kA,
     {"0+" + std::to_string(kA.size()) + " a",
      std::to_string(kA.size()) + "+" + std::to_string(kA.size()) + " a",
      std::to_string(2 * kA.size()) + "+" + std::to_string(kA.size()) + " a",
      std::to_string(3 * kA.size()) + "+" + std::to_string(kA.size()) + " a"}},
};
// clang-format on

class LongStretchTest : public ::testing::TestWithParam<LongCase> {};

TEST_P(LongStretchTest, IsOneDamagedRegion) {
    std::vector<std::string> expected = GetParam().parsed;
    std::sort(expected.begin(), expected.end());
    // Each case is read a byte at a time and 64 bytes at a time, with pieces of one byte and a
    // longest stretch of 200 bytes.
    for (std::size_t step : {std::size_t(1), std::size_t(64)}) {
        EXPECT_EQ(streamed(GetParam().bytes, 1, step, 200), expected) << "step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LongStretchTest, ::testing::ValuesIn(kLongCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An input that never ends without a record start is read on with bounded room.
TEST(StreamedPiecesTest, EndlessStretchIsReadWithBoundedRoom) {
    std::size_t given = 0;
    std::size_t mostRoom = 0;
    const Tarnwick::Bdf::ReadBytes zeros = [&](char* into, std::size_t room) {
        mostRoom = std::max(mostRoom, room);
        // Gives zeros for every byte asked for until 8 MiB have been given, then 0 to end the
        // input.
        const std::size_t length = given < (std::size_t(8) << 20) ? room : 0;
        std::memset(into, 0, length);
        given += length;
        return length;
    };
    std::vector<Tarnwick::DamagedRegion> damaged;
    Tarnwick::Bdf::forEachPiece(
        zeros, 1,
        [&](Tarnwick::ParsedBdf& piece) {
            EXPECT_TRUE(piece.records.empty());
            damaged.insert(damaged.end(), piece.damaged.begin(), piece.damaged.end());
        },
        4096, 1024);
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0].kind, DamageKind::TooLong);
    // All 8 MiB of zeros come back as a single TooLong region, not one region per stretch.
    EXPECT_EQ(damaged[0].length, given);
    EXPECT_EQ(damaged[0].firstLine.size(), 1024u);
    // The first line is kept at 1024 bytes, and no read asked for more than 1024 bytes, so memory
    // stays bounded however long the input runs.
    EXPECT_EQ(mostRoom, 1024u);
}

}  // namespace
