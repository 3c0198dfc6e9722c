// parseBdf: BDF bytes read back into whole records and damaged regions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordLayout.h"

namespace {

using Tarnwick::DamageKind;

// Each record opens with this tag line. Damage that starts at a record expects firstLine to be the
// tag without its line feed (kTagSize - 1 bytes). When the tag itself is cut, firstLine is the
// whole cut text, so in OnlyACutTag five bytes give a five-byte firstLine.
const std::string kTag = std::string(Tarnwick::kRecordTagLine) + "\n";

// Builds a record in the header order the reader accepts: tag, owner, mnemonic, an optional
// subtype, working_dir and project_name, then the body lines. An empty subtype drops that line, as
// in NoSubtype. kDisordered and kNoWorkingDir are built by hand because they break this order.
std::string record(const std::string& owner, const std::string& body,
                   const std::string& subtype = "[blaze.CppCompileInfo.cpp_compile_info]") {
    return kTag + "# owner: " + owner + "\n# mnemonic: CppCompile\n" +
           (subtype.empty() ? "" : "# subtype: " + subtype + "\n") +
           "working_dir=/ws\nproject_name=demo\n" + body;
}

// kOne ends in "arg=one.o\n", so CutInBodyThenNextRecord drops its last 3 bytes. That leaves a
// final line with no line feed, directly followed by kTwo's tag.
const std::string kOne = record("//a:one", "arg=gcc\narg=-c\narg=one.cc\narg=-o\narg=one.o\n");
const std::string kTwo = record("//a:two", "arg=gcc\narg=-c\narg=two.cc\n");

// An expected damaged region, compared field by field with parsed.damaged; offset and length are
// byte positions in the input.
struct Damage {
    std::size_t offset;
    std::size_t length;
    DamageKind kind;
    std::string firstLine;
};

struct ReaderCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> owners;  // of the whole records, in order
    std::vector<std::size_t> offsets;  // of the whole records
    std::vector<Damage> damaged;
};
// Prints only the case name, so a failing case is reported by name and not by its raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

// Worked lengths for the cases below: "junk\nmore\n" is 10 bytes, so GarbageFirst puts kOne at 10,
// and "garbage line\n" is 13. In CutInHeaderAtLineEnd the cut keeps kTagSize + 10 bytes and adds a
// line feed, so the damaged region is kTagSize + 11 bytes and kTwo starts right after it.
const std::size_t kTagSize = kTag.size();
// Mnemonic comes before owner. The reader must report HeaderDisorder over all of it and still find
// the kTwo that follows.
const std::string kDisordered =
    kTag + "# mnemonic: CppCompile\n# owner: //a:x\nworking_dir=/ws\nproject_name=demo\n";
// Has no working_dir line, so the whole text, body included, is expected as one HeaderDisorder
// region with no record.
const std::string kNoWorkingDir =
    kTag + "# owner: //a:x\n# mnemonic: CppCompile\nproject_name=demo\narg=gcc\n";

// clang-format off
const std::vector<ReaderCase> kCases = {
    {"Empty", "", {}, {}, {}},
    {"TwoWholeRecords", kOne + kTwo, {"//a:one", "//a:two"}, {0, kOne.size()}, {}},
    {"NoSubtype", record("//a:x", "arg=gcc\n", ""), {"//a:x"}, {0}, {}},
    {"HeaderOnly", record("//a:x", ""), {"//a:x"}, {0}, {}},
    {"NoTrailingLineFeed", kOne + kTwo.substr(0, kTwo.size() - 1), {"//a:one"}, {0},
     {{kOne.size(), kTwo.size() - 1, DamageKind::CutShort, kTag.substr(0, kTagSize - 1)}}},
    {"CutInHeaderAtLineEnd", kOne + kTwo.substr(0, kTagSize + 10) + "\n" + kTwo,
     {"//a:one", "//a:two"}, {0, kOne.size() + kTagSize + 11},
     {{kOne.size(), kTagSize + 11, DamageKind::CutShort, kTag.substr(0, kTagSize - 1)}}},
    {"CutInBodyThenNextRecord", kOne.substr(0, kOne.size() - 3) + kTwo,
     {"//a:two"}, {kOne.size() - 3},
     {{0, kOne.size() - 3, DamageKind::CutShort, kTag.substr(0, kTagSize - 1)}}},
    {"CutInTagThenNextRecord", kOne + kTag.substr(0, 12) + kTwo,
     {"//a:one", "//a:two"}, {0, kOne.size() + 12},
     {{kOne.size(), 12, DamageKind::CutShort, kTag.substr(0, 12)}}},
    {"CutInTagAtEnd", kOne + kTag.substr(0, 12), {"//a:one"}, {0},
     {{kOne.size(), 12, DamageKind::CutShort, kTag.substr(0, 12)}}},
    {"OnlyACutTag", kTag.substr(0, 5), {}, {},
     {{0, 5, DamageKind::CutShort, kTag.substr(0, 5)}}},
    {"GarbageFirst", "junk\nmore\n" + kOne, {"//a:one"}, {10},
     {{0, 10, DamageKind::OutsideRecord, "junk"}}},
    {"GarbageBetween", kOne + "garbage line\n" + kTwo, {"//a:one", "//a:two"},
     {0, kOne.size() + 13},
     {{kOne.size(), 13, DamageKind::OutsideRecord, "garbage line"}}},
    {"GarbageWithoutLineFeedOnly", "junk", {}, {},
     {{0, 4, DamageKind::OutsideRecord, "junk"}}},
    {"MnemonicBeforeOwner", kDisordered + kTwo, {"//a:two"}, {kDisordered.size()},
     {{0, kDisordered.size(), DamageKind::HeaderDisorder, kTag.substr(0, kTagSize - 1)}}},
    {"WorkingDirMissing", kNoWorkingDir, {}, {},
     {{0, kNoWorkingDir.size(), DamageKind::HeaderDisorder, kTag.substr(0, kTagSize - 1)}}},
};
// clang-format on

class RecordReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(RecordReaderTest, FindsRecordsAndDamage) {
    const ReaderCase& c = GetParam();
    const Tarnwick::ParsedBdf parsed = Tarnwick::parseBdf(c.bytes);
    std::vector<std::string> owners;
    std::vector<std::size_t> offsets;
    // Sums the lengths of records and damaged regions, so a byte counted twice or skipped changes
    // the total checked at the end.
    std::size_t covered = 0;
    for (const auto& r : parsed.records) {
        owners.push_back(r.owner);
        offsets.push_back(r.offset);
        covered += r.length;
    }
    EXPECT_EQ(owners, c.owners);
    EXPECT_EQ(offsets, c.offsets);
    // ASSERT stops the test on a count mismatch, so the loop below never indexes past
    // parsed.damaged.
    ASSERT_EQ(parsed.damaged.size(), c.damaged.size());
    for (std::size_t i = 0; i < c.damaged.size(); ++i) {
        EXPECT_EQ(parsed.damaged[i].offset, c.damaged[i].offset) << i;
        EXPECT_EQ(parsed.damaged[i].length, c.damaged[i].length) << i;
        EXPECT_EQ(parsed.damaged[i].kind, c.damaged[i].kind) << i;
        EXPECT_EQ(parsed.damaged[i].firstLine, c.damaged[i].firstLine) << i;
        covered += parsed.damaged[i].length;
    }
    // Records and damaged regions together hold every byte.
    EXPECT_EQ(covered, c.bytes.size());
}

// Each case name becomes the test name, so names must stay letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RecordReaderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FieldCase {
    const char* name;
    std::string body;
    std::vector<std::string> args;
    std::vector<std::string> parseFailures;
    std::string output;
    std::string source;
};
void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const std::vector<FieldCase> kFieldCases = {
    {"OutputAndSource", "arg=gcc\narg=-c\narg=a.cc\narg=-o\narg=a.o\n",
     {"gcc", "-c", "a.cc", "-o", "a.o"}, {}, "a.o", "a.cc"},
    {"JoinedOutput", "arg=gcc\narg=-oa.o\narg=-c\narg=a.cc\n",
     {"gcc", "-oa.o", "-c", "a.cc"}, {}, "a.o", "a.cc"},
    {"NeitherOutputNorSource", "arg=gcc\narg=-E\n", {"gcc", "-E"}, {}, "", ""},
    {"CarriageReturnsAndBlanksKept", "arg=-DX=\"a b\r\"\narg=\r\narg=\n",
     {"-DX=\"a b\r\"", "\r", ""}, {}, "", ""},
    {"CommentsAreNoArguments",
     "arg=gcc\n# Origonal argument: -I/old\narg=-I/new\n# arg=-isystem\n",
     {"gcc", "-I/new"}, {}, "", ""},
    {"ParseFailures", "arg=gcc\n# parse failed!\n# tool: \"a\\nb\"\narg=-c\narg=x.c\n",
     {"gcc", "-c", "x.c"}, {"tool: \"a\\nb\""}, "", "x.c"},
};
// clang-format on

class RecordFieldTest : public ::testing::TestWithParam<FieldCase> {};

// Only the body varies; the header fields come from record() and are checked as fixed values. In
// ParseFailures the "# parse failed!" line marks the comment line after it, whose text without "#
// " becomes a parseFailures entry. Other comment lines give no argument.
TEST_P(RecordFieldTest, ReadsTheBody) {
    const FieldCase& c = GetParam();
    const Tarnwick::ParsedBdf parsed = Tarnwick::parseBdf(record("//a:x", c.body));
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_TRUE(parsed.damaged.empty());
    const Tarnwick::ParsedRecord& r = parsed.records[0];
    EXPECT_EQ(r.mnemonic, "CppCompile");
    EXPECT_EQ(r.subtype, "[blaze.CppCompileInfo.cpp_compile_info]");
    EXPECT_EQ(r.workingDir, "/ws");
    EXPECT_EQ(r.projectName, "demo");
    EXPECT_EQ(r.args, c.args);
    EXPECT_EQ(r.parseFailures, c.parseFailures);
    // Output comes from -o, separate or joined as in JoinedOutput's "-oa.o". In every case here,
    // source is the file after -c. Both stay empty when the arguments give none, as with -E.
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.source, c.source);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordFieldTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
