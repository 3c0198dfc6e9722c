// The settings entry point as a command with options of its own uses it:
// positional words after "--", help and version requests, and the shared
// sources still read in their order.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/program_options.hpp>
#include <string>
#include <vector>

#include "core/SharedOptions.h"

namespace fs = boost::filesystem;
namespace po = boost::program_options;
using Tarnwick::SettingsReader;

namespace {

struct ReaderCase {
    const char* name;
    std::vector<std::string> words;
    SettingsReader::Request request;
    std::vector<std::string> passedOn;  // the words after "--"
    bool quiet;
};

// A command that takes --quiet and hands every word after "--" to another program.
const ReaderCase kCases[] = {
    {"NoWords", {}, SettingsReader::Request::Run, {}, false},
    {"OwnSwitch", {"--quiet"}, SettingsReader::Request::Run, {}, true},
    {"WordsAfterDoubleDash",
     {"--quiet", "--", "build", "--config=x", "//app:all"},
     SettingsReader::Request::Run,
     {"build", "--config=x", "//app:all"},
     true},
    // After "--" an option of the command's own is just a word.
    {"OwnOptionAfterDoubleDash",
     {"--", "--quiet", "--projectName"},
     SettingsReader::Request::Run,
     {"--quiet", "--projectName"},
     false},
    {"Help", {"--help", "--", "build"}, SettingsReader::Request::Help, {"build"}, false},
    {"Version", {"-v"}, SettingsReader::Request::Version, {}, false},
    {"HelpWinsOverVersion", {"--version", "--help"}, SettingsReader::Request::Help, {}, false},
};

void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

class SettingsReaderTest : public testing::TestWithParam<ReaderCase> {
  protected:
    void SetUp() override {
        for (const char* name :
             {"TARNWICK_WORKING_DIR", "TARNWICK_BDF_OUTPUT_DIR", "TARNWICK_PROJECT_NAME"}) {
            if (getenv(name)) GTEST_SKIP() << name << " is set in the test's environment";
        }
        m_root = fs::temp_directory_path() / fs::unique_path("tarnwick-reader-%%%%-%%%%");
        fs::create_directories(m_root);
        fs::ofstream(m_root / "defaults.kvset") << "tarnwick.projectname fromfile\n";
    }
    void TearDown() override {
        boost::system::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    std::string defaults() const { return (m_root / "defaults.kvset").string(); }

  private:
    fs::path m_root;
};

TEST_P(SettingsReaderTest, OwnOptionsPositionalWordsAndRequests) {
    Tarnwick::Settings settings;
    bool quiet = false;
    std::vector<std::string> passedOn;
    SettingsReader reader;
    reader.ownOptions().add_options()("quiet", po::bool_switch(&quiet), "say nothing");
    reader.hiddenOptions().add_options()("passedOn",
                                         po::value<std::vector<std::string>>(&passedOn));
    reader.positionalOptions().add("passedOn", -1);

    std::vector<std::string> words = GetParam().words;
    words.insert(words.begin(), "command");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    const SettingsReader::Request request =
        reader.read(static_cast<int>(argv.size()), argv.data(), defaults(), settings);

    EXPECT_EQ(GetParam().request, request);
    if (request != SettingsReader::Request::Run) {
        // Nothing is derived for a screen; the words are there to read.
        EXPECT_EQ("", settings.projectName);
        const auto& values = reader.values();
        EXPECT_EQ(GetParam().passedOn.empty(), values.count("passedOn") == 0);
        // The screen's request carries the help screen's options.
        const Marrow::CommandRequest screen = reader.screen(request);
        EXPECT_EQ(request, screen.action);
        EXPECT_EQ("", screen.message);
        std::ostringstream table;
        table << reader.visibleOptions();
        EXPECT_EQ(table.str(), screen.optionTable);
        EXPECT_NE(std::string::npos, screen.optionTable.find("--quiet")) << screen.optionTable;
        return;
    }
    EXPECT_EQ(GetParam().passedOn, passedOn);
    EXPECT_EQ(GetParam().quiet, quiet);
    EXPECT_EQ("fromfile", settings.projectName);
    // The help screen shows the command's own options but not the hidden ones.
    std::ostringstream screen;
    screen << reader.visibleOptions();
    EXPECT_NE(std::string::npos, screen.str().find("--quiet")) << screen.str();
    EXPECT_EQ(std::string::npos, screen.str().find("passedOn")) << screen.str();
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsReaderTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
