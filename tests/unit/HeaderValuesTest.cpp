// The values that a record header and the settings carry: header values
// with line breaks refused, path option values read whole, and invalid
// exclusion patterns named.

#include <gtest/gtest.h>

#include <boost/program_options/errors.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/RecordLayout.h"
#include "core/Rewriter.h"
#include "core/SharedOptions.h"

namespace {

using Tarnwick::HeaderValueError;

// One header value set apart from plain defaults.
enum class Field { None, Owner, Mnemonic, Subtype, WorkingDir, Project };

struct HeaderCase {
    const char* name;
    Field field;
    std::string value;
    const char* refused;  // the start of the message, or null when written
};
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const std::vector<HeaderCase> kHeaderCases = {
    {"PlainValues", Field::None, "", nullptr},
    {"OtherControlBytesPass", Field::Owner, "//a:b\tc\x1b[0m", nullptr},
    {"BlanksPass", Field::WorkingDir, "/w s", nullptr},
    {"OwnerWithLineFeed", Field::Owner, "//a:b\nc",
     "The action's owner \"//a:b\\nc\" holds a line feed"},
    {"OwnerWithCarriageReturn", Field::Owner, "//a:b\r", "The action's owner \"//a:b\\r\" holds"},
    {"MnemonicWithLineFeed", Field::Mnemonic, "Cpp\nCompile",
     "The action's mnemonic \"Cpp\\nCompile\" holds"},
    {"SubtypeWithCarriageReturn", Field::Subtype, "[s]\r", "The action's subtype "},
    {"WorkingDirectoryWithLineFeed", Field::WorkingDir, "/w\ns",
     "The working directory \"/w\\ns\" holds"},
    {"ProjectNameWithLineFeed", Field::Project, "p\n", "The project name \"p\\n\" holds"},
};
// clang-format on

class HeaderValueTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderValueTest, WritesAWholeHeaderOrNothing) {
    const HeaderCase& c = GetParam();
    std::string owner = "//a:b", mnemonic = "CppCompile", subtype = "[s]";
    Tarnwick::Settings settings;
    settings.workingDirectory = "/ws";
    settings.projectName = "p";
    switch (c.field) {
        case Field::None:
            break;
        case Field::Owner:
            owner = c.value;
            break;
        case Field::Mnemonic:
            mnemonic = c.value;
            break;
        case Field::Subtype:
            subtype = c.value;
            break;
        case Field::WorkingDir:
            settings.workingDirectory = c.value;
            break;
        case Field::Project:
            settings.projectName = c.value;
            break;
    }
    const bool fromSettings = c.field == Field::WorkingDir || c.field == Field::Project;
    std::ostringstream out;
    if (!c.refused) {
        Tarnwick::writeRecordHeader(out, owner, mnemonic, subtype, settings);
        const Tarnwick::ParsedBdf read = Tarnwick::parseBdf(out.str());
        ASSERT_EQ(read.records.size(), 1u);
        EXPECT_TRUE(read.damaged.empty());
        EXPECT_EQ(read.records[0].owner, owner);
        EXPECT_EQ(read.records[0].workingDir, settings.workingDirectory.string());
        EXPECT_NO_THROW(Tarnwick::checkHeaderSettings(settings));
        return;
    }
    try {
        Tarnwick::writeRecordHeader(out, owner, mnemonic, subtype, settings);
        FAIL() << "written: " << out.str();
    } catch (const HeaderValueError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(c.refused, 0), 0u) << error.what();
        EXPECT_NE(std::string(error.what()).find("no record is written"), std::string::npos);
    }
    EXPECT_EQ(out.str(), "");
    if (fromSettings) {
        EXPECT_THROW(Tarnwick::checkHeaderSettings(settings), HeaderValueError);
    } else {
        EXPECT_NO_THROW(Tarnwick::checkHeaderSettings(settings));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderValueTest, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct PathCase {
    const char* name;
    std::string text;
    std::string path;  // what it stands for
    bool valid;
};
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const std::vector<PathCase> kPathCases = {
    {"Plain", "/ws/root", "/ws/root", true},
    {"Blank", "/ws/with blank", "/ws/with blank", true},
    {"LeadingAndTrailingBlanks", " /ws/ ", " /ws/ ", true},
    {"Tab", "/ws/a\tb", "/ws/a\tb", true},
    {"QuoteInside", "/ws/a\"b", "/ws/a\"b", true},
    {"AmpersandUnquoted", "/ws/a&b", "/ws/a&b", true},
    {"Quoted", "\"/a b/c\"", "/a b/c", true},
    {"QuotedWithEscapes", "\"/a&\"b&&c\"", "/a\"b&c", true},
    {"Empty", "", "", false},
    {"QuotedThenMore", "\"/a\" b", "", false},
};
// clang-format on

class PathOptionValueTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathOptionValueTest, TakesTheWholeValue) {
    const PathCase& c = GetParam();
    if (c.valid) {
        EXPECT_EQ(Tarnwick::pathOptionValue(c.text).string(), c.path);
    } else {
        EXPECT_THROW(Tarnwick::pathOptionValue(c.text),
                     boost::program_options::invalid_option_value);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PathOptionValueTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ExclusionCase {
    const char* name;
    std::vector<std::string> patterns;
    std::vector<std::string> named;  // the invalid patterns the messages name, in order
};
void PrintTo(const ExclusionCase& c, std::ostream* out) { *out << c.name; }

const std::vector<ExclusionCase> kExclusionCases = {
    {"NoPatterns", {}, {}},
    {"ValidPatterns", {"-W.*", "a|b"}, {}},
    {"OneInvalid", {"-W.*", "("}, {"("}},
    {"TwoInvalid", {"[", "ok", "*x"}, {"[", "*x"}},
};

class InvalidExclusionTest : public ::testing::TestWithParam<ExclusionCase> {};

TEST_P(InvalidExclusionTest, NamesEachInvalidPatternOnce) {
    const ExclusionCase& c = GetParam();
    Tarnwick::Settings settings;
    settings.excludearguments = c.patterns;
    const std::vector<std::string> messages =
        Tarnwick::invalidExclusionMessages(Tarnwick::compileRules(settings));
    ASSERT_EQ(messages.size(), c.named.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::string start =
            "invalid regular expression '" + c.named[i] + "' in tarnwick.excludearguments: ";
        EXPECT_EQ(messages[i].rfind(start, 0), 0u) << messages[i];
        EXPECT_NE(messages[i].find("\"# parse failed!\""), std::string::npos) << messages[i];
    }
    std::ostringstream err;
    Tarnwick::reportInvalidExclusions(Tarnwick::compileRules(settings), "cmd", err);
    std::string expected;
    for (const std::string& message : messages) expected += "cmd: warning: " + message + "\n";
    EXPECT_EQ(err.str(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidExclusionTest, ::testing::ValuesIn(kExclusionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
