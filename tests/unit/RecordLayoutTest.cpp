// parseBdf: BDF bytes read back into whole records and damaged regions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/RecordLayout.h"

namespace {

using Tarnwick::DamageKind;

// kTag ends with its line feed, so kTag.substr(0, kTagSize - 1) is the bare tag text that a
// damaged region reports as its first line.
const std::string kTag = std::string(Tarnwick::kRecordTagLine) + "\n";

// Builds a whole record: the tag line, then owner, mnemonic, a subtype line left out when subtype
// is "", working_dir and project_name, then the body as given.
std::string record(const std::string& owner, const std::string& body,
                   const std::string& subtype = "[blaze.CppCompileInfo.cpp_compile_info]") {
    return kTag + "# owner: " + owner + "\n# mnemonic: CppCompile\n" +
           (subtype.empty() ? "" : "# subtype: " + subtype + "\n") +
           "working_dir=/ws\nproject_name=demo\n" + body;
}

// kOne ends with "arg=one.o\n", so cutting 3 bytes leaves the line "arg=one" without a line feed,
// and cutting 6 leaves just "arg=".
const std::string kOne = record("//a:one", "arg=gcc\narg=-c\narg=one.cc\narg=-o\narg=one.o\n");
const std::string kTwo = record("//a:two", "arg=gcc\narg=-c\narg=two.cc\n");

// Expected damaged region: offset, byte count, kind, and first line without its line feed.
struct Damage {
    std::size_t offset;
    std::size_t length;
    DamageKind kind;
    std::string firstLine;
};

struct ReaderCase {
    const char* name;
    std::string bytes;
    // Expected records and damage for one input.
    std::vector<std::string> owners;  // of the whole records, in order
    std::vector<std::size_t> offsets;  // of the whole records
    std::vector<Damage> damaged;
};
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

const std::size_t kTagSize = kTag.size();
// The mnemonic comes before the owner here, so the header is out of order and the whole record
// becomes HeaderDisorder damage.
const std::string kDisordered =
    kTag + "# mnemonic: CppCompile\n# owner: //a:x\nworking_dir=/ws\nproject_name=demo\n";
// project_name follows with no working_dir line, which is also HeaderDisorder.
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
    // The cut line and the next tag line read like an argument that ends with
    // the tag text; the whole header after it tells them apart.
    {"CutAfterAnArgumentPrefixThenNextRecord", kOne.substr(0, kOne.size() - 6) + kTwo,
     {"//a:two"}, {kOne.size() - 6},
     {{0, kOne.size() - 6, DamageKind::CutShort, kTag.substr(0, kTagSize - 1)}}},
    {"CutTwiceThenNextRecord", kOne.substr(0, kOne.size() - 3) + kTwo.substr(0, kTagSize + 20) + kOne,
     {"//a:one"}, {kOne.size() - 3 + kTagSize + 20},
     {{0, kOne.size() - 3 + kTagSize + 20, DamageKind::CutShort, kTag.substr(0, kTagSize - 1)}}},
    {"TagTextAtALineEndWithoutAHeaderAfterIt", "junk" + kTag + "more\n", {}, {},
     {{0, 9 + kTagSize, DamageKind::OutsideRecord, "junk" + kTag.substr(0, kTagSize - 1)}}},
};
// clang-format on

class RecordReaderTest : public ::testing::TestWithParam<ReaderCase> {};

// Offsets in the table follow from byte counts: "garbage line\n" is 13 bytes, so kTwo starts at
// kOne.size() + 13; a header cut after kTagSize + 10 bytes plus "\n" makes damage of kTagSize +
// 11; and "junk" + kTag + "more\n" is one OutsideRecord region of 9 + kTagSize bytes, because no
// header follows the tag text.
TEST_P(RecordReaderTest, FindsRecordsAndDamage) {
    const ReaderCase& c = GetParam();
    const Tarnwick::ParsedBdf parsed = Tarnwick::parseBdf(c.bytes);
    std::vector<std::string> owners;
    std::vector<std::size_t> offsets;
    // Record lengths and damage lengths are added up to check that together they cover the input.
    std::size_t covered = 0;
    for (const auto& r : parsed.records) {
        owners.push_back(r.owner);
        offsets.push_back(r.offset);
        covered += r.length;
    }
    EXPECT_EQ(owners, c.owners);
    EXPECT_EQ(offsets, c.offsets);
    // ASSERT stops the test on a count mismatch, so the indexed loop below stays in range.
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

// Test names come from the case name.
INSTANTIATE_TEST_SUITE_P(Cases, RecordReaderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every shape a whole record can take, the tag text inside its lines
// included: the reader takes each one whole, alone, between other records,
// and after a record cut short.
struct ShapeCase {
    // A whole record whose lines may contain the tag text, and the owner it must parse to.
    const char* name;
    std::string bytes;
    std::string owner;
};
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

// The tag text without a line feed, placed inside lines to check that it starts a new record only
// when a whole header follows it.
const std::string kTagText = Tarnwick::kRecordTagLine;

// clang-format off
const std::vector<ShapeCase> kShapes = {
    {"NoSubtype", record("//a:x", "arg=gcc\n", ""), "//a:x"},
    {"EmptyOwner", record("", "arg=gcc\n"), ""},
    {"EmptyBody", record("//a:x", ""), "//a:x"},
    {"CommentBodyOnly",
     record("//a:x", "# parse failed!\n# tool: \"a\\nb\"\n# Origonal argument: x\n# arg=-isystem\n"),
     "//a:x"},
    {"NonUtf8Bytes", record("//a:\xff\xfe", "arg=-DB=\xff\xc3\narg=\r\narg=\x80\n", "[\xfe]"),
     "//a:\xff\xfe"},
    {"ArgumentHoldingTheTagText", record("//a:x", "arg=-DT=" + kTagText + "\narg=-c\n"), "//a:x"},
    {"ArgumentEndingTheRecordWithTheTagText", record("//a:x", "arg=-c\narg=x" + kTagText + "\n"),
     "//a:x"},
    {"TagTextAsAComment", record("//a:x", "# " + kTagText + "\narg=gcc\n"), "//a:x"},
    // As close as a whole record comes to a record cut short and the next one.
    {"TagTextThenHeaderLikeComments",
     record("//a:x", "arg=" + kTagText + "\n# owner: //a:y\n# mnemonic: CppCompile\n"
                     "# subtype: [s]\n# working_dir=/ws\n"),
     "//a:x"},
    {"OwnerEndingWithTheTagText", record("//a:" + kTagText, "arg=gcc\n"), "//a:" + kTagText},
    {"SubtypeEndingWithTheTagText", record("//a:x", "arg=gcc\n", "[s]" + kTagText), "//a:x"},
    {"WorkingDirAndProjectEndingWithTheTagText",
     kTag + "# owner: //a:x\n# mnemonic: CppCompile\nworking_dir=/ws" + kTagText +
         "\nproject_name=p" + kTagText + "\narg=gcc\n",
     "//a:x"},
};
// clang-format on

class RecordShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// A shape read alone is one record of exactly its own bytes.
TEST_P(RecordShapeTest, IsOneWholeRecord) {
    const ShapeCase& c = GetParam();
    const Tarnwick::ParsedBdf parsed = Tarnwick::parseBdf(c.bytes);
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_TRUE(parsed.damaged.empty()) << parsed.damaged[0].firstLine;
    EXPECT_EQ(parsed.records[0].owner, c.owner);
    EXPECT_EQ(parsed.records[0].length, c.bytes.size());
}

// Two copies sit back to back between kOne and kTwo; the second copy starting at kOne.size() +
// c.bytes.size() shows the first copy did not run into it.
TEST_P(RecordShapeTest, IsWholeBetweenOtherRecords) {
    const ShapeCase& c = GetParam();
    const Tarnwick::ParsedBdf parsed = Tarnwick::parseBdf(kOne + c.bytes + c.bytes + kTwo);
    EXPECT_TRUE(parsed.damaged.empty());
    ASSERT_EQ(parsed.records.size(), 4u);
    EXPECT_EQ(parsed.records[1].offset, kOne.size());
    EXPECT_EQ(parsed.records[2].offset, kOne.size() + c.bytes.size());
    EXPECT_EQ(parsed.records[2].length, c.bytes.size());
}

// After a cut kOne, the cut part is one CutShort region of cut.size() bytes, and the shape starts
// right after it.
TEST_P(RecordShapeTest, IsWholeAfterARecordCutShort) {
    const ShapeCase& c = GetParam();
    const std::string cut = kOne.substr(0, kOne.size() - 3);
    const Tarnwick::ParsedBdf parsed = Tarnwick::parseBdf(cut + c.bytes);
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_EQ(parsed.records[0].offset, cut.size());
    EXPECT_EQ(parsed.records[0].length, c.bytes.size());
    ASSERT_EQ(parsed.damaged.size(), 1u);
    EXPECT_EQ(parsed.damaged[0].kind, DamageKind::CutShort);
    EXPECT_EQ(parsed.damaged[0].length, cut.size());
}

INSTANTIATE_TEST_SUITE_P(Shapes, RecordShapeTest, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// A record body and the fields parseBdf must read from it, with output and source left empty when
// none is found.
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

// Header fields come from record's defaults; output is the -o value, given separately or joined,
// and source is "a.cc" or "x.c" in the cases that have one. An arg value runs to the line feed, so
// "\r" is kept and "arg=" gives "".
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
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.source, c.source);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordFieldTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every field of every record and damaged region, one line each.
std::vector<std::string> everything(const Tarnwick::ParsedBdf& parsed) {
    std::vector<std::string> lines;
    for (const Tarnwick::ParsedRecord& r : parsed.records) {
        // Brackets around each argument and braces around each failure keep empty values visible,
        // and the separators make a value that moved to another field change the line.
        std::string line = std::to_string(r.offset) + "+" + std::to_string(r.length) + " " +
                           r.owner + "|" + r.mnemonic + "|" + r.subtype + "|" + r.workingDir + "|" +
                           r.projectName + "|" + r.output + "|" + r.source + "|";
        for (const std::string& arg : r.args) line += "[" + arg + "]";
        for (const std::string& failure : r.parseFailures) line += "{" + failure + "}";
        lines.push_back(line);
    }
    // Damaged regions come after all records, each named by describe(kind).
    for (const Tarnwick::DamagedRegion& d : parsed.damaged) {
        lines.push_back(std::to_string(d.offset) + "+" + std::to_string(d.length) + " " +
                        Tarnwick::describe(d.kind) + ": " + d.firstLine);
    }
    return lines;
}

// Reading into a ParsedBdf that holds an earlier read leaves nothing of it.
struct ReuseCase {
    // Bytes for a first read and for a second read into the same ParsedBdf.
    const char* name;
    std::string earlier;
    std::string bytes;
};
void PrintTo(const ReuseCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const std::vector<ReuseCase> kReuseCases = {
    {"SubtypeThenNone", kOne, record("//a:x", "arg=gcc\n", "")},
    {"OutputThenNone", kOne, kTwo},
    {"SourceThenNone", kOne, record("//a:x", "arg=gcc\narg=-E\n")},
    {"ParseFailuresThenNone", record("//a:x", "# parse failed!\n# tool: x\narg=gcc\n"), kTwo},
    {"MoreArgumentsThenFewer", kOne, record("//a:x", "arg=gcc\n")},
    {"FewerArgumentsThenMore", kTwo, kOne},
    {"MoreRecordsThenFewer", kOne + kTwo + kOne, kTwo},
    {"DamageThenNone", "junk\n" + kOne + "garbage\n", kOne},
    {"RecordThenOnlyDamage", kOne + kTwo, kDisordered + "junk"},
    {"RecordThenNothing", kOne, ""},
};
// clang-format on

class RecordReuseTest : public ::testing::TestWithParam<ReuseCase> {};

// parseBdf(bytes, parsed) refills an existing result; comparing every field with a fresh read
// catches a leftover subtype, output, source, failure, argument, record or damaged region from the
// earlier read.
TEST_P(RecordReuseTest, GivesWhatAFreshReadGives) {
    const ReuseCase& c = GetParam();
    // The earlier read leaves fields that the second input does not have, which must not survive.
    Tarnwick::ParsedBdf parsed = Tarnwick::parseBdf(c.earlier);
    Tarnwick::parseBdf(c.bytes, parsed);
    EXPECT_EQ(everything(parsed), everything(Tarnwick::parseBdf(c.bytes)));
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordReuseTest, ::testing::ValuesIn(kReuseCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
