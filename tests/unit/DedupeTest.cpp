// tarnwick-bdf's logic: which records dedupe keeps, and the compilation
// database compdb makes from records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompilationDatabase.h"
#include "Dedupe.h"
#include "RecordLayout.h"

namespace {

std::string record(const std::string& owner, const std::string& workingDir,
                   const std::vector<std::string>& args, const std::string& extraBody = "") {
    std::string text = std::string(Tarnwick::kRecordTagLine) + "\n# owner: " + owner +
                       "\n# mnemonic: CppCompile\nworking_dir=" + workingDir +
                       "\nproject_name=demo\n";
    for (const std::string& arg : args) text += "arg=" + arg + "\n";
    return text + extraBody;
}

std::vector<std::string> owners(const std::string& bytes) {
    std::vector<std::string> result;
    for (const auto& r : Tarnwick::parseBdf(bytes).records) result.push_back(r.owner);
    return result;
}

struct DedupeCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> keptOwners;
    std::size_t dropped;
    std::size_t droppedRegions;
};
void PrintTo(const DedupeCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> kA = {"gcc", "-c", "a.cc", "-o", "a.o"};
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

TEST(DedupeTest, KeptRecordsStayByteForByte) {
    const std::string kept = record("k", "/ws", {"gcc", "-DX=\"a\r\"", "-c", "k.cc"}, "# note\n");
    const std::string bytes = record("1", "/ws", {"gcc", "-c", "k.cc"}) + kept;
    EXPECT_EQ(Tarnwick::Bdf::dedupe(bytes, Tarnwick::parseBdf(bytes)).contents, kept);
}

struct CompdbCase {
    const char* name;
    std::string bytes;
    std::string json;  // the database, dumped without indentation
    std::vector<std::string> warningParts;  // one part of each warning, in order
};
void PrintTo(const CompdbCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const std::vector<CompdbCase> kCompdbCases = {
    {"Entry", record("//a:a", "/ws", kA),
     R"([{"arguments":["gcc","-c","a.cc","-o","a.o"],"directory":"/ws","file":"a.cc","output":"a.o"}])",
     {}},
    {"LastRecordWins", record("//a:1", "/ws", {"gcc", "-c", "a.cc", "-o", "a.o", "-O1"}) +
                       record("//a:2", "/ws", kA),
     R"([{"arguments":["gcc","-c","a.cc","-o","a.o"],"directory":"/ws","file":"a.cc","output":"a.o"}])",
     {}},
    {"NoOutputNoOutputField", record("//a:a", "/ws", {"gcc", "-c", "a.cc"}),
     R"([{"arguments":["gcc","-c","a.cc"],"directory":"/ws","file":"a.cc"}])", {}},
    {"NoSourceLeftOut", record("//a:pre", "/ws", {"gcc", "-E", "x.h"}), "[]",
     {"f.bdf: the record of //a:pre at offset 0 names no source"}},
    {"ParseFailureLeftOutWithWarning",
     record("//a:a", "/ws", {"gcc", "-c", "a.cc"}, "# parse failed!\n# tool: \"a\\nb\"\n"),
     R"([{"arguments":["gcc","-c","a.cc"],"directory":"/ws","file":"a.cc"}])",
     {"the record of //a:a at offset 0 has 1 line(s) whose arguments could not be read"}},
};
// clang-format on

class CompdbTest : public ::testing::TestWithParam<CompdbCase> {};

TEST_P(CompdbTest, MakesOneEntryPerCompilation) {
    const CompdbCase& c = GetParam();
    const std::string path = "f.bdf";
    const Tarnwick::ParsedBdf parsed = Tarnwick::parseBdf(c.bytes);
    std::vector<Tarnwick::Bdf::SourcedRecord> records;
    for (const auto& r : parsed.records) records.push_back({&path, &r});
    std::vector<std::string> warnings;
    EXPECT_EQ(Tarnwick::Bdf::compilationDatabase(records, warnings).dump(), c.json);
    ASSERT_EQ(warnings.size(), c.warningParts.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        EXPECT_NE(warnings[i].find(c.warningParts[i]), std::string::npos) << warnings[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CompdbTest, ::testing::ValuesIn(kCompdbCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompdbTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const nlohmann::json database = {{{"file", std::string("a\xff.cc")}}};
    EXPECT_EQ(Tarnwick::Bdf::databaseText(database),
              "[\n  {\n    \"file\": \"a\xef\xbf\xbd.cc\"\n  }\n]\n");
}

}  // namespace
