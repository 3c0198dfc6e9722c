// The values that a record header and the settings carry: header values
// with line breaks refused, path option values read whole, and invalid
// exclusion patterns named.

#include <gtest/gtest.h>

#include <boost/program_options/errors.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "RecordLayout.h"
#include "Rewriter.h"
#include "SharedOptions.h"

namespace {

using Tarnwick::HeaderValueError;

struct HeaderCase {
    const char* name;
    std::string owner = "//a:b";
    std::string mnemonic = "CppCompile";
    std::string subtype = "[s]";
    std::string workingDir = "/ws";
    std::string project = "p";
    const char* refused;  // the start of the message, or null when written
};
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

HeaderCase headerCase(const char* name, const char* refused) {
    HeaderCase c;
    c.name = name;
    c.refused = refused;
    return c;
}

std::vector<HeaderCase> headerCases() {
    std::vector<HeaderCase> cases;
    HeaderCase c = headerCase("PlainValues", nullptr);
    cases.push_back(c);
    c = headerCase("OtherControlBytesAndBlanksPass", nullptr);
    c.owner = "//a:b\tc\x1b[0m";
    c.workingDir = "/w s";
    c.project = "p q";
    cases.push_back(c);
    c = headerCase("OwnerWithLineFeed", "The action's owner \"//a:b\\nc\" holds a line feed");
    c.owner = "//a:b\nc";
    cases.push_back(c);
    c = headerCase("OwnerWithCarriageReturn", "The action's owner \"//a:b\\r\" holds");
    c.owner = "//a:b\r";
    cases.push_back(c);
    c = headerCase("MnemonicWithLineFeed", "The action's mnemonic \"Cpp\\nCompile\" holds");
    c.mnemonic = "Cpp\nCompile";
    cases.push_back(c);
    c = headerCase("SubtypeWithCarriageReturn", "The action's subtype ");
    c.subtype = "[s]\r";
    cases.push_back(c);
    c = headerCase("WorkingDirectoryWithLineFeed", "The working directory \"/w\\ns\" holds");
    c.workingDir = "/w\ns";
    cases.push_back(c);
    c = headerCase("ProjectNameWithLineFeed", "The project name \"p\\n\" holds");
    c.project = "p\n";
    cases.push_back(c);
    return cases;
}

class HeaderValueTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderValueTest, WritesAWholeHeaderOrNothing) {
    const HeaderCase& c = GetParam();
    Tarnwick::Settings settings;
    settings.workingDirectory = c.workingDir;
    settings.projectName = c.project;
    std::ostringstream out;
    if (!c.refused) {
        Tarnwick::writeRecordHeader(out, c.owner, c.mnemonic, c.subtype, settings);
        const Tarnwick::ParsedBdf read = Tarnwick::parseBdf(out.str());
        ASSERT_EQ(read.records.size(), 1u);
        EXPECT_TRUE(read.damaged.empty());
        EXPECT_EQ(read.records[0].owner, c.owner);
        EXPECT_EQ(read.records[0].workingDir, c.workingDir);
        return;
    }
    try {
        Tarnwick::writeRecordHeader(out, c.owner, c.mnemonic, c.subtype, settings);
        FAIL() << "written: " << out.str();
    } catch (const HeaderValueError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(c.refused, 0), 0u) << error.what();
        EXPECT_NE(std::string(error.what()).find("no record is written"), std::string::npos);
    }
    EXPECT_EQ(out.str(), "");
    const bool fromSettings = c.workingDir != "/ws" || c.project != "p";
    if (fromSettings) {
        EXPECT_THROW(Tarnwick::checkHeaderSettings(settings), HeaderValueError);
    } else {
        EXPECT_NO_THROW(Tarnwick::checkHeaderSettings(settings));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderValueTest, ::testing::ValuesIn(headerCases()),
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
