#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/program_options.hpp>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/Exception.h"
#include "lib/config/KvsetParser.h"

namespace po = boost::program_options;

namespace {

struct Entry {
    std::string key;
    std::string value;
    bool unregistered;
};

bool operator==(const Entry& a, const Entry& b) {
    return a.key == b.key && a.value == b.value && a.unregistered == b.unregistered;
}

void PrintTo(const Entry& entry, std::ostream* out) {
    *out << "{\"" << entry.key << "\", \"" << entry.value << "\", "
         << (entry.unregistered ? "unregistered" : "registered") << "}";
}

po::options_description kvsetKeys() {
    po::options_description keys("Kvset File Options");
    keys.add_options()("tarnwick.projectname", po::value<std::string>())(
        "tarnwick.workingdirectory", po::value<std::string>())(
        "tarnwick.searchvalue", po::value<std::vector<std::string>>()->multitoken()->composing());
    return keys;
}

// Converts the parsed entries to plain values, checking on the way the fields
// every entry must carry whatever its line looked like.
std::vector<Entry> entriesOf(const po::parsed_options& parsed) {
    std::vector<Entry> entries;
    for (const auto& option : parsed.options) {
        EXPECT_EQ(1u, option.value.size()) << option.string_key;
        const std::string value = option.value.empty() ? std::string() : option.value.front();
        EXPECT_EQ((std::vector<std::string>{option.string_key, value}), option.original_tokens);
        EXPECT_EQ(-1, option.position_key);
        EXPECT_FALSE(option.case_insensitive);
        entries.push_back({option.string_key, value, option.unregistered});
    }
    return entries;
}

std::vector<Entry> parseText(const std::string& text) {
    const po::options_description keys = kvsetKeys();
    std::istringstream in(text);
    const po::parsed_options parsed = Marrow::parseKvsetFile(in, keys);
    EXPECT_EQ(&keys, parsed.description);
    return entriesOf(parsed);
}

struct LineCase {
    const char* name;
    std::string text;
    std::vector<Entry> expected;
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

class KvsetLines : public testing::TestWithParam<LineCase> {};

TEST_P(KvsetLines, YieldExpectedEntries) {
    EXPECT_EQ(GetParam().expected, parseText(GetParam().text));
}

const std::string kProject = "tarnwick.projectname";
const std::string kSearch = "tarnwick.searchvalue";

// clang-format off
const LineCase kSeparatorCases[] = {
    {"Space", "tarnwick.projectname demo\n", {{kProject, "demo", false}}},
    {"Equals", "tarnwick.projectname=demo\n", {{kProject, "demo", false}}},
    {"Tab", "tarnwick.projectname\tdemo\n", {{kProject, "demo", false}}},
    {"SpaceWinsOverEarlierEquals", "tarnwick.projectname=my demo\n",
     {{"tarnwick.projectname=my", "demo", true}}},
    {"SpaceBeforeEquals", "tarnwick.projectname = demo\n", {{kProject, "= demo", false}}},
    {"EqualsWinsOverEarlierTab", "tarnwick.projectname\t=demo\n",
     {{"tarnwick.projectname\t", "demo", true}}},
    {"TabAfterEqualsStaysInValue", "tarnwick.projectname=a\tb\n", {{kProject, "a\tb", false}}},
    {"TabThenSpaceSplitsAtSpace", "tarnwick.projectname\t demo\n",
     {{"tarnwick.projectname\t", "demo", true}}},
    {"TwoSpacesKeepOneInValue", "tarnwick.projectname  demo\n", {{kProject, " demo", false}}},
    {"BlanksInsideValueKept", "tarnwick.projectname a  b\tc\n", {{kProject, "a  b\tc", false}}},
    {"EqualsWithoutValue", "tarnwick.projectname=\n", {{kProject, "", false}}},
    {"KeyAlone", "tarnwick.projectname\n", {}},
    {"KeyWithTrailingBlanksOnly", "tarnwick.projectname  \t\n", {}},
};

const LineCase kCommentAndLayoutCases[] = {
    {"Empty", "", {}},
    {"BlankLinesAndComments", "\n   \n\t\n# a b\n; a=b\n/ a b\n", {}},
    {"HashComment", "#tarnwick.projectname demo\n", {}},
    {"SemicolonComment", ";tarnwick.projectname demo\n", {}},
    {"SingleSlashComment", "/tarnwick.projectname demo\n", {}},
    {"AbsolutePathLineIsComment", "/usr/bin/gcc -c x.c\n", {}},
    {"IndentedComments", "   # a b\n\t; a b\n \t/ a b\n", {}},
    {"HashAfterKeyIsValue", "tarnwick.projectname a#b\n", {{kProject, "a#b", false}}},
    {"SeparatorHashIsValue", "tarnwick.projectname #b\n", {{kProject, "#b", false}}},
    {"IndentedEntry", "  \ttarnwick.projectname demo \t\n", {{kProject, "demo", false}}},
    {"OtherCLocaleBlanksTrimmed", "\v\ftarnwick.projectname demo\f\v\n",
     {{kProject, "demo", false}}},
    {"CrLfLineEnds", "tarnwick.projectname a\r\n#c d\r\n\r\ntarnwick.searchvalue b\r\n",
     {{kProject, "a", false}, {kSearch, "b", false}}},
    {"LastLineWithoutLineFeed", "tarnwick.searchvalue a\ntarnwick.searchvalue b",
     {{kSearch, "a", false}, {kSearch, "b", false}}},
    {"RepeatedKeyKeepsFileOrder",
     "tarnwick.searchvalue z\ntarnwick.projectname p\ntarnwick.searchvalue a\n",
     {{kSearch, "z", false}, {kProject, "p", false}, {kSearch, "a", false}}},
    {"ByteOrderMarkBecomesPartOfKey", "\xEF\xBB\xBFtarnwick.projectname demo\nx.y z\n",
     {{"\xEF\xBB\xBFtarnwick.projectname", "demo", true}, {"x.y", "z", true}}},
};

const LineCase kKeyAndValueCases[] = {
    {"UpperCaseAndUnderscore", "TARNWICK.PROJECT_NAME demo\n", {{kProject, "demo", false}}},
    {"MixedCaseAndHyphens", "Tarnwick.Search-Value=x\n", {{kSearch, "x", false}}},
    {"HyphensAndUnderscoresAnywhere", "_tarnwick-.project__name- x\n",
     {{kProject, "x", false}}},
    {"NonAsciiBytesKept", "TARNWICK.\xC3\x84ND x\n", {{"tarnwick.\xC3\x84nd", "x", true}}},
    {"DigitsAndDotsKept", "A.1-B_2 x\n", {{"a.1b2", "x", true}}},
    {"UnregisteredKey", "tarnwick.targetinputfile x.pb\n",
     {{"tarnwick.targetinputfile", "x.pb", true}}},
    {"PrefixOfRegisteredKeyIsUnregistered", "tarnwick.project x\n",
     {{"tarnwick.project", "x", true}}},
    {"QuotesKept", "tarnwick.workingdirectory \"/a b/c\"\n",
     {{"tarnwick.workingdirectory", "\"/a b/c\"", false}}},
    {"BackslashesKept", "tarnwick.searchvalue a\\tb\\\n", {{kSearch, "a\\tb\\", false}}},
    {"ValueCaseKept", "tarnwick.searchvalue Tool: X_Y-Z\n", {{kSearch, "Tool: X_Y-Z", false}}},
};
// clang-format on

std::string caseName(const testing::TestParamInfo<LineCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(KvsetSeparators, KvsetLines, testing::ValuesIn(kSeparatorCases), caseName);
INSTANTIATE_TEST_SUITE_P(KvsetCommentsAndLayout, KvsetLines,
                         testing::ValuesIn(kCommentAndLayoutCases), caseName);
INSTANTIATE_TEST_SUITE_P(KvsetKeysAndValues, KvsetLines, testing::ValuesIn(kKeyAndValueCases),
                         caseName);

TEST(KvsetParsingIterator, StartsOnFirstEntryAndStaysAtEnd) {
    const po::options_description keys = kvsetKeys();
    std::istringstream in("# comment\ntarnwick.projectname a\n\n");
    Marrow::KvsetParsingIterator it(in, keys);
    const Marrow::KvsetParsingIterator end;
    ASSERT_NE(end, it);
    EXPECT_EQ(kProject, it->string_key);
    ++it;
    EXPECT_EQ(end, it);
    ++it;
    EXPECT_EQ(end, it);
}

TEST(KvsetParsingIterator, EmptyStreamStartsAtEnd) {
    const po::options_description keys = kvsetKeys();
    std::istringstream in("; nothing\n");
    EXPECT_EQ(Marrow::KvsetParsingIterator(), Marrow::KvsetParsingIterator(in, keys));
}

class KvsetFile : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kvset-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_dir = pattern;
    }
    void TearDown() override {
        for (const std::string& file : m_files) {
            std::remove(file.c_str());
        }
        rmdir(m_dir.c_str());
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        m_files.push_back(path);
        return path;
    }

    std::string m_dir;
    std::vector<std::string> m_files;
};

TEST_F(KvsetFile, ReadsNamedFile) {
    const std::string path = write("a.kvset", "tarnwick.projectname demo\nother x");
    const po::options_description keys = kvsetKeys();
    const std::vector<Entry> expected{{kProject, "demo", false}, {"other", "x", true}};
    EXPECT_EQ(expected, entriesOf(Marrow::parseKvsetFile(path, keys)));
}

TEST_F(KvsetFile, MissingFileNamesItInMessage) {
    const std::string path = m_dir + "/missing.kvset";
    try {
        Marrow::parseKvsetFile(path, kvsetKeys());
        FAIL() << "no exception";
    } catch (const Marrow::KvsetError& error) {
        EXPECT_EQ("Couldn't open '" + path + "' for reading!", error.what());
        EXPECT_STREQ("parseKvsetFile", error.function());
    }
}

TEST(KvsetParser, OptionWithoutLongNameIsRejectedBeforeReading) {
    po::options_description keys = kvsetKeys();
    keys.add_options()(",x", po::value<std::string>());
    std::istringstream in("tarnwick.projectname demo\n");
    try {
        Marrow::parseKvsetFile(in, keys);
        FAIL() << "no exception";
    } catch (const Marrow::KvsetError& error) {
        EXPECT_STREQ("INTERNAL ERROR: Found a kvset option which did not have a long name form!",
                     error.what());
    }
    EXPECT_EQ(0, in.tellg());
}

// The entries go through the option library's store step like any other source.
TEST(KvsetParser, StoresLikeOtherSources) {
    const po::options_description keys = kvsetKeys();
    std::istringstream in(
        "tarnwick.searchvalue a\nunknown.key x\ntarnwick.projectname p\ntarnwick.searchvalue b\n");
    po::variables_map map;
    po::store(Marrow::parseKvsetFile(in, keys), map);
    EXPECT_EQ("p", map["tarnwick.projectname"].as<std::string>());
    EXPECT_EQ((std::vector<std::string>{"a", "b"}),
              map["tarnwick.searchvalue"].as<std::vector<std::string>>());
    EXPECT_EQ(0u, map.count("unknown.key"));
}

TEST(KvsetParser, RepeatedSingleKeyErrorNamesKeyWithoutDashes) {
    const po::options_description keys = kvsetKeys();
    std::istringstream in("tarnwick.projectname a\ntarnwick.projectname b\n");
    po::variables_map map;
    try {
        po::store(Marrow::parseKvsetFile(in, keys), map);
        FAIL() << "no exception";
    } catch (const po::multiple_occurrences& error) {
        EXPECT_STREQ("option 'tarnwick.projectname' cannot be specified more than once",
                     error.what());
    }
}

}  // namespace
