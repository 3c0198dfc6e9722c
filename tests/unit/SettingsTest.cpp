// Where each setting comes from: environment, command line, the default
// settings file of the install tree and the extra --kvset files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/program_options/errors.hpp>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "lib/Exception.h"
#include "cmd/tarnwick/OptionParser.h"
#include "lib/config/KvsetParser.h"

namespace fs = boost::filesystem;
namespace po = boost::program_options;

namespace {

// The variables SetUp saves and clears, so values in the shell running the tests cannot decide a
// case.
const char* const kVariables[] = {"TARNWICK_WORKING_DIR", "TARNWICK_BDF_OUTPUT_DIR",
                                  "TARNWICK_PROJECT_NAME"};

// Each test gets its own install tree with a default settings file, and an
// environment without the tool's variables; both are undone afterwards.
class SettingsSources : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : kVariables) {
            const char* value = getenv(name);
            // nullopt records that the variable was unset, which TearDown must tell apart from set
            // but empty: tests below show that an empty value behaves differently from none.
            m_savedEnvironment.emplace_back(
                name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        // Boost replaces each % with a random hex digit, so each test gets a tree of its own.
        m_root = fs::temp_directory_path() / fs::unique_path("tarnwick-settings-%%%%-%%%%-%%%%");
        fs::create_directories(m_root / "bin");
        fs::create_directories(m_root / "resources");
        // An empty default file must exist before parsing: a missing one fails even for --help, as
        // MissingDefaultFileFailsNamingItsPath shows.
        writeDefaultSettings("");
        // The parser is given a binary path under bin/; the tests show that it then reads the
        // default settings from resources/tarnwick_settings.kvset in the same root.
        m_parser = std::make_unique<Tarnwick::OptionParser>((m_root / "bin/tarnwick").string());
    }

    void TearDown() override {
        for (const auto& [name, value] : m_savedEnvironment) {
            if (value) {
                // The third argument 1 overwrites whatever a test set.
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        // remove_all with an error code does not throw, so a failed cleanup cannot fail the test
        // from TearDown.
        boost::system::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    std::string defaultSettingsPath() const {
        return (m_root / "resources" / "tarnwick_settings.kvset").string();
    }

    void writeDefaultSettings(const std::string& text) { write(defaultSettingsPath(), text); }

    // Returns the path so the test can pass it after --kvset.
    std::string writeExtra(const std::string& name, const std::string& text) {
        const std::string path = (m_root / name).string();
        write(path, text);
        return path;
    }

    // Runs the parser's read with the program name in front of the given
    // words; true for a run.
    bool parse(std::vector<std::string> words) {
        // The program name becomes argv[0], as in a real start.
        words.insert(words.begin(), "tarnwick");
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        // argv ends with a null pointer as the system's does; argc counts only the words.
        argv.push_back(nullptr);
        // True only for a run: a help or version screen returns false.
        return m_parser->read(static_cast<int>(words.size()), argv.data()).action ==
               Marrow::CommandRequest::Action::Run;
    }

    // Parses with --targetInputFile given, expecting the settings to be complete.
    void parseComplete(std::vector<std::string> words) {
        // --targetInputFile is required on the command line and the settings files cannot supply
        // it, so without it every run would fail.
        words.insert(words.end(), {"--targetInputFile", "action.xa"});
        ASSERT_TRUE(parse(words));
    }

    // The parser holds the parsed settings as its own fields.
    const Tarnwick::OptionParser& settings() const { return *m_parser; }

  private:
    static void write(const std::string& path, const std::string& text) {
        // Binary mode writes the text byte for byte.
        fs::ofstream out(fs::path(path), std::ios::binary);
        out << text;
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedEnvironment;
    fs::path m_root;
    std::unique_ptr<Tarnwick::OptionParser> m_parser;
};

// --- Precedence of the single-valued settings -------------------------------

struct SingleSetting {
    // Names the test; the other fields give the setting's environment variable, option,
    // settings-file key and an accessor for its value.
    const char* name;
    const char* variable;
    const char* option;
    const char* key;
    std::string (*read)(const Tarnwick::OptionParser&);
};

// These three settings follow one precedence rule, so each is run against every source
// combination.
const SingleSetting kSingleSettings[] = {
    {"ProjectName", "TARNWICK_PROJECT_NAME", "--projectName", "tarnwick.projectname",
     [](const Tarnwick::OptionParser& s) { return s.projectName; }},
    {"BdfOutputDir", "TARNWICK_BDF_OUTPUT_DIR", "--bdfOutputDir", "tarnwick.bdfoutputdir",
     [](const Tarnwick::OptionParser& s) { return s.bdfOutputDir; }},
    {"WorkingDirectory", "TARNWICK_WORKING_DIR", "--workingDirectory", "tarnwick.workingdirectory",
     [](const Tarnwick::OptionParser& s) { return s.workingDirectory.string(); }},
};

void PrintTo(const SingleSetting& setting, std::ostream* out) { *out << setting.name; }

// Which sources give the setting a value; the first of them in this order must win.
struct Sources {
    // Each flag puts a distinct value for the setting into that source; winner is the value
    // expected to be read.
    const char* name;
    bool environment;
    bool commandLine;
    bool defaultFile;
    bool extraFile;
    const char* winner;
};

// The cases fix the order environment, command line, default file, extra file: each winner is the
// first source set in that order. For example, EnvironmentAndExtraFile skips the two unset sources
// between them.
const Sources kSourceCases[] = {
    {"All", true, true, true, true, "/from/environment"},
    {"CommandLineAndFiles", false, true, true, true, "/from/command-line"},
    {"BothFiles", false, false, true, true, "/from/default"},
    {"ExtraFileOnly", false, false, false, true, "/from/extra"},
    {"EnvironmentAndExtraFile", true, false, false, true, "/from/environment"},
};

void PrintTo(const Sources& sources, std::ostream* out) { *out << sources.name; }

// Combine pairs each of the three settings with each of the five source cases, giving fifteen
// tests.
class SettingsPrecedence : public SettingsSources,
                           public testing::WithParamInterface<std::tuple<SingleSetting, Sources>> {
};

TEST_P(SettingsPrecedence, FirstSourceInStoreOrderWins) {
    const SingleSetting& setting = std::get<0>(GetParam());
    const Sources& sources = std::get<1>(GetParam());
    std::vector<std::string> words;
    if (sources.environment) {
        setenv(setting.variable, "/from/environment", 1);
    }
    if (sources.commandLine) {
        words.insert(words.end(), {setting.option, "/from/command-line"});
    }
    if (sources.defaultFile) {
        writeDefaultSettings(std::string(setting.key) + " /from/default\n");
    }
    if (sources.extraFile) {
        // The extra file goes on the command line after --kvset, so only the key inside it differs
        // from the default-file case.
        words.insert(words.end(), {"--kvset", writeExtra("extra.kvset", std::string(setting.key) +
                                                                            " /from/extra\n")});
    }
    parseComplete(words);
    EXPECT_EQ(sources.winner, setting.read(settings()));
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsPrecedence,
                         testing::Combine(testing::ValuesIn(kSingleSettings),
                                          testing::ValuesIn(kSourceCases)),
                         [](const testing::TestParamInfo<SettingsPrecedence::ParamType>& info) {
                             // Test names read setting_sources, for example ProjectName_All.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// --kvset takes several paths at once and they are read in the order given, so second, listed
// first, supplies the value.
TEST_F(SettingsSources, EarlierExtraFileWinsOverLaterOne) {
    const std::string first = writeExtra("first.kvset", "tarnwick.projectname first\n");
    const std::string second = writeExtra("second.kvset", "tarnwick.projectname second\n");
    parseComplete({"--kvset", second, first});
    EXPECT_EQ("second", settings().projectName);
}

// An empty TARNWICK_PROJECT_NAME still counts as a source ahead of --projectName b. With nothing
// else set, the name is derived from the working directory: /home/u/proj gives proj.
TEST_F(SettingsSources, EmptyEnvironmentProjectNamePassesOverCommandLineAndIsDerived) {
    setenv("TARNWICK_PROJECT_NAME", "", 1);
    parseComplete({"--projectName", "b", "--workingDirectory", "/home/u/proj"});
    EXPECT_EQ("proj", settings().projectName);
}

// With the same empty variable, a project name in the default file is used instead of the derived
// one.
TEST_F(SettingsSources, EmptyEnvironmentProjectNameFallsBackToKvset) {
    setenv("TARNWICK_PROJECT_NAME", "", 1);
    writeDefaultSettings("tarnwick.projectname fromfile\n");
    parseComplete({"--projectName", "b", "--workingDirectory", "/home/u/proj"});
    EXPECT_EQ("fromfile", settings().projectName);
}

// For the output directory an empty variable also shadows --bdfOutputDir, and nothing is derived,
// so it stays empty.
TEST_F(SettingsSources, EmptyEnvironmentOutputDirPassesOverCommandLine) {
    setenv("TARNWICK_BDF_OUTPUT_DIR", "", 1);
    parseComplete({"--bdfOutputDir", "/out"});
    EXPECT_EQ("", settings().bdfOutputDir);
}

// Keys match ignoring case and underscores: TARNWICK.PROJECT_NAME sets tarnwick.projectname.
TEST_F(SettingsSources, KvsetKeyIsNormalised) {
    writeDefaultSettings("TARNWICK.PROJECT_NAME upper\n");
    parseComplete({"--workingDirectory", "/home/u/proj"});
    EXPECT_EQ("upper", settings().projectName);
}

// With no source the output directory stays empty and the working directory is the process's
// current one.
TEST_F(SettingsSources, NoSourceLeavesOutputDirEmptyAndUsesCurrentDirectory) {
    parseComplete({});
    EXPECT_EQ("", settings().bdfOutputDir);
    EXPECT_EQ(fs::current_path(), settings().workingDirectory);
}

// A settings-file value runs to the end of the line, blanks included, and the derived project name
// is its last component, c.
TEST_F(SettingsSources, KvsetWorkingDirectoryTakesBlanksUnquoted) {
    writeDefaultSettings("tarnwick.workingdirectory /a b/c\n");
    parseComplete({});
    EXPECT_EQ("/a b/c", settings().workingDirectory.string());
    EXPECT_EQ("c", settings().projectName);
}

// Double quotes around an environment value are removed, keeping the blank inside.
TEST_F(SettingsSources, QuotedEnvironmentWorkingDirectoryTakesBlanks) {
    setenv("TARNWICK_WORKING_DIR", "\"/a b/c\"", 1);
    parseComplete({});
    EXPECT_EQ("/a b/c", settings().workingDirectory.string());
}

// Keys for command-line-only settings are ignored in files: the input file stays the one from the
// command line and debug stays false.
TEST_F(SettingsSources, KvsetCannotSetCommandLineOnlySettings) {
    writeDefaultSettings("tarnwick.targetinputfile fromfile.xa\ntarnwick.debug true\n");
    parseComplete({});
    EXPECT_EQ("action.xa", settings().targetInputFile);
    EXPECT_FALSE(settings().debug);
}

// --- Lists --------------------------------------------------------------------

TEST_F(SettingsSources, ListsJoinInFileOrder) {
    // List values add up rather than override: first the default file's lines in file order, then
    // each --kvset file in the order given, as the expected vectors show.
    writeDefaultSettings(
        "tarnwick.searchvalue a\n"
        "tarnwick.trimprefix bash -c\n"
        "tarnwick.searchvalue a2\n"
        "tarnwick.excludearguments -E\n"
        "tarnwick.removeinclude /usr/include\n");
    const std::string first = writeExtra("first.kvset",
                                         "tarnwick.searchvalue b\n"
                                         "tarnwick.removeinclude /opt/include\n");
    const std::string second = writeExtra("second.kvset",
                                          "tarnwick.searchvalue c\n"
                                          "tarnwick.trimprefix /bin/sh -c\n");
    parseComplete({"--kvset", first, "--kvset", second});
    EXPECT_EQ((std::vector<std::string>{"a", "a2", "b", "c"}), settings().searchvalue);
    EXPECT_EQ((std::vector<std::string>{"bash -c", "/bin/sh -c"}), settings().trimprefix);
    EXPECT_EQ((std::vector<std::string>{"-E"}), settings().excludearguments);
    EXPECT_EQ((std::vector<std::string>{"/usr/include", "/opt/include"}), settings().removeinclude);
}

// A path given twice is read twice and its entries are not merged, so x appears twice.
TEST_F(SettingsSources, FileGivenTwiceIsReadTwice) {
    const std::string extra = writeExtra("extra.kvset", "tarnwick.searchvalue x\n");
    parseComplete({"--kvset", extra, extra});
    EXPECT_EQ((std::vector<std::string>{"x", "x"}), settings().searchvalue);
}

// Each value splits at its first semicolon into pattern before and replacement after. a;b;c gives
// pattern a and replacement b;c, abc with no semicolon is both, ;x has an empty pattern and x; has
// an empty replacement.
TEST_F(SettingsSources, ReplacementRulesSplitAtFirstSemicolon) {
    writeDefaultSettings(
        "tarnwick.replacestring foo;bar\n"
        "tarnwick.replacestring a;b;c\n"
        "tarnwick.replacestring abc\n");
    const std::string extra = writeExtra("extra.kvset",
                                         "tarnwick.replacestring ;x\n"
                                         "tarnwick.replacestring x;\n");
    parseComplete({"--kvset", extra});
    // (replacement, pattern)
    const std::vector<std::pair<std::string, std::string>> expected{
        {"bar", "foo"}, {"b;c", "a"}, {"abc", "abc"}, {"x", ""}, {"", "x"}};
    EXPECT_EQ(expected, settings().replacestring);
}

// --- Derived project name -----------------------------------------------------

struct DerivedName {
    const char* workingDirectory;
    const char* projectName;
};

// Prints the pair as from -> to in gtest's failure output.
void PrintTo(const DerivedName& name, std::ostream* out) {
    *out << '"' << name.workingDirectory << "\" -> \"" << name.projectName << '"';
}

class SettingsDerivedProjectName : public SettingsSources,
                                   public testing::WithParamInterface<DerivedName> {};

// The name is the last path component once trailing slashes and a final . are dropped. The root
// stays /, . alone gives an empty name, and a relative proj gives proj.
TEST_P(SettingsDerivedProjectName, ComesFromWorkingDirectory) {
    parseComplete({"--workingDirectory", GetParam().workingDirectory});
    EXPECT_EQ(GetParam().projectName, settings().projectName);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsDerivedProjectName,
                         testing::Values(DerivedName{"/home/u/proj", "proj"},
                                         DerivedName{"/home/u/proj/", "proj"},
                                         DerivedName{"/home/u/proj/.", "proj"},
                                         DerivedName{"/", "/"}, DerivedName{".", ""},
                                         DerivedName{"proj", "proj"}));

// --- Errors -------------------------------------------------------------------

TEST_F(SettingsSources, MissingExtraFileFailsEvenWithHelp) {
    // Appending a suffix to a file that exists gives a missing file in a directory that exists.
    const std::string missing = writeExtra("present.kvset", "") + ".missing";
    for (const char* screen : {"--help", "--version"}) {
        SCOPED_TRACE(screen);
        // The file error must come before either screen is printed, so the captured standard
        // output must stay empty.
        testing::internal::CaptureStdout();
        try {
            parse({screen, "--kvset", missing});
            ADD_FAILURE() << "no exception";
        } catch (const Marrow::KvsetError& error) {
            EXPECT_EQ("Couldn't open '" + missing + "' for reading!", error.what());
        }
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
    }
}

TEST_F(SettingsSources, MissingDefaultFileFailsNamingItsPath) {
    // Removes the file SetUp wrote; the error names the full default path whether a run or a help
    // screen was asked for.
    fs::remove(defaultSettingsPath());
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--targetInputFile", "action.xa"},
          std::vector<std::string>{"--help"}}) {
        SCOPED_TRACE(words.front());
        testing::internal::CaptureStdout();
        try {
            parse(words);
            ADD_FAILURE() << "no exception";
        } catch (const Marrow::KvsetError& error) {
            EXPECT_EQ("Couldn't open '" + defaultSettingsPath() + "' for reading!", error.what());
        }
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
    }
}

// Within one file a single-valued key may appear only once, and Boost's own error reports it;
// across files the earlier file wins instead.
TEST_F(SettingsSources, SingleValuedKeyTwiceInOneFileFails) {
    writeDefaultSettings("tarnwick.projectname a\ntarnwick.projectname b\n");
    try {
        parseComplete({});
        FAIL() << "no exception";
    } catch (const po::multiple_occurrences& error) {
        EXPECT_STREQ("option 'tarnwick.projectname' cannot be specified more than once",
                     error.what());
    }
}

// Unquoted blanks in the variable are kept, giving one path rather than several words.
TEST_F(SettingsSources, UnquotedBlankInEnvironmentWorkingDirectoryIsOnePath) {
    setenv("TARNWICK_WORKING_DIR", "/a b/c", 1);
    parseComplete({});
    EXPECT_EQ("/a b/c", settings().workingDirectory.string());
}

// Text after the closing quote makes the value invalid; the message quotes the raw value and names
// the workingDirectory option.
TEST_F(SettingsSources, QuotedEnvironmentWorkingDirectoryWithMoreAfterItFails) {
    setenv("TARNWICK_WORKING_DIR", "\"/a b\"/c", 1);
    try {
        parseComplete({});
        FAIL() << "no exception";
    } catch (const po::invalid_option_value& error) {
        const std::string message = error.what();
        EXPECT_NE(std::string::npos, message.find("\"/a b\"/c")) << message;
        EXPECT_NE(std::string::npos, message.find("workingDirectory")) << message;
    }
}

// Unlike an empty project name, an empty working-directory variable is an error.
TEST_F(SettingsSources, EmptyEnvironmentWorkingDirectoryFails) {
    setenv("TARNWICK_WORKING_DIR", "", 1);
    EXPECT_THROW(parseComplete({}), po::invalid_option_value);
}

// Neither the default file nor an extra file, with or without the tarnwick. prefix, satisfies the
// required --targetInputFile.
TEST_F(SettingsSources, TargetInputFileFromKvsetStillMissing) {
    writeDefaultSettings("tarnwick.targetinputfile fromfile.xa\n");
    const std::string extra = writeExtra("extra.kvset", "targetinputfile fromfile.xa\n");
    try {
        parse({"--kvset", extra});
        FAIL() << "no exception";
    } catch (const po::required_option& error) {
        EXPECT_STREQ("the option '--targetInputFile' is required but missing", error.what());
    }
}

}  // namespace

namespace {

// tarnwick.exactarguments: only settings files set it, and for a single key the
// first file that sets one wins.
struct ExactCase {
    const char* name;
    const char* defaultFile;
    const char* extraFile;
    bool expected;
};

// The default file is read before the extra one, so whenever it sets the key its value wins,
// whether true or false.
TEST_F(SettingsSources, ExactArgumentsFromTheFirstFileThatSetsIt) {
    // clang-format off
    const ExactCase cases[] = {
        {"Neither", "", "", false},
        {"DefaultTrue", "tarnwick.exactarguments true\n", "", true},
        {"ExtraOnly", "", "tarnwick.exactarguments true\n", true},
        {"DefaultWinsOverExtra", "tarnwick.exactarguments true\n", "tarnwick.exactarguments false\n", true},
        {"DefaultFalseWins", "tarnwick.exactarguments false\n", "tarnwick.exactarguments true\n", false},
    };
    // clang-format on
    for (const ExactCase& c : cases) {
        // Both files are rewritten at the same paths for each case; an empty text leaves the key
        // unset.
        writeDefaultSettings(c.defaultFile);
        const std::string extra = writeExtra("exact.kvset", c.extraFile);
        // A parser of its own per case: parse() fills the settings once.
        const fs::path root = fs::path(defaultSettingsPath()).parent_path().parent_path();
        Tarnwick::OptionParser parser((root / "bin" / "tarnwick").string());
        std::vector<std::string> words{"tarnwick", "--kvset", extra, "--targetInputFile", "a"};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        ASSERT_EQ(parser.parse(static_cast<int>(words.size()), argv.data()).action,
                  Marrow::CommandRequest::Action::Run)
            << c.name;
        EXPECT_EQ(c.expected, parser.exactarguments) << c.name;
    }
}

// Only true and false are accepted; the error names the value, the key and the file.
TEST_F(SettingsSources, ExactArgumentsRejectsOtherValuesNamingTheFile) {
    const std::string extra = writeExtra("bad.kvset", "tarnwick.exactarguments on\n");
    try {
        parse({"--kvset", extra, "--targetInputFile", "a"});
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_EQ("Invalid value 'on' for tarnwick.exactarguments in '" + extra +
                      "': expected true or false",
                  std::string(error.what()));
    }
}

// A second occurrence in one file fails, as it does for the other single-valued keys.
TEST_F(SettingsSources, ExactArgumentsTwiceInOneFileIsAnError) {
    writeDefaultSettings("tarnwick.exactarguments true\ntarnwick.exactarguments false\n");
    EXPECT_THROW(parse({"--targetInputFile", "a"}), std::exception);
}

}  // namespace
