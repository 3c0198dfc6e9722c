// tarnwick-bdf compdb's logic: the compilation database made from records,
// one entry per compilation, and its text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/tarnwick-bdf/CompilationDatabase.h"
#include "core/RecordLayout.h"
#include "tests/support/RecordText.h"

namespace {

using TestSupport::record;

const std::vector<std::string> kA = {"gcc", "-c", "a.cc", "-o", "a.o"};

// Cases: of two records for the same source and output, the later one's arguments win; without
// "-o" there is no "output" key; a record naming no source makes no entry but a warning with the
// file, owner and offset; a record with an unreadable line still yields an entry and one warning
// counting that line.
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

// Each SourcedRecord holds the addresses of path and of a parsed record, so both must outlive the
// compilationDatabase call.
TEST_P(CompdbTest, MakesOneEntryPerCompilation) {
    const CompdbCase& c = GetParam();
    const std::string path = "f.bdf";
    const Tarnwick::ParsedBdf parsed = Tarnwick::parseBdf(c.bytes);
    std::vector<Tarnwick::Bdf::SourcedRecord> records;
    for (const auto& r : parsed.records) records.push_back({&path, &r});
    std::vector<std::string> warnings;
    EXPECT_EQ(Tarnwick::Bdf::compilationDatabase(records, warnings).dump(), c.json);
    // An ASSERT, because the loop below indexes warningParts by the warnings' count.
    ASSERT_EQ(warnings.size(), c.warningParts.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        // Only a part of each warning is checked, so its wording around that part may change.
        EXPECT_NE(warnings[i].find(c.warningParts[i]), std::string::npos) << warnings[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CompdbTest, ::testing::ValuesIn(kCompdbCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The byte 0xff, not valid UTF-8, comes out as U+FFFD (EF BF BD); the text is indented by two
// blanks and ends in a line feed.
TEST(CompdbTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const nlohmann::json database = {{{"file", std::string("a\xff.cc")}}};
    EXPECT_EQ(Tarnwick::Bdf::databaseText(database),
              "[\n  {\n    \"file\": \"a\xef\xbf\xbd.cc\"\n  }\n]\n");
}

}  // namespace
