// Reading the settings every command shares: environment, command line and kvset files.
#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/positional_options.hpp>
#include <boost/program_options/variables_map.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "lib/Command.h"

namespace Tarnwick {

// How a command shows the shared options. tarnwick's help texts are its own
// and fixed; the other commands write theirs and say where their working
// directory comes from.
struct SharedOptionsStyle {
    // Empty: tarnwick's texts. Otherwise the other commands' texts, with
    // this as the default working directory, e.g. "the current directory".
    std::string workingDirectoryDefault;
    // --splitByCompiler also answers to -c.
    bool splitByCompilerShortName = true;
};

// The one way every command of the install tree reads its settings: the
// environment variables, the options they share on the command line, the
// default settings file and the --kvset files, stored in one order so that
// precedence is the same everywhere, plus each command's own options.
//
//   SettingsReader reader;
//   reader.ownOptions().add_options()("aqueryOutput", ...);
//   const auto action = reader.read(argc, argv, defaultSettingsFileIn(resourcesDir), settings);
//   if (action != SettingsReader::Request::Run) return reader.screen(action);
//
// Reading prints nothing; the command shows its own screens.
class SettingsReader {
  public:
    // What the command line asked for: Run, Help or Version.
    using Request = Marrow::CommandRequest::Action;

    explicit SettingsReader(SharedOptionsStyle style = {});

    // The command's own options, shown on the help screen after --version
    // and --help and before the shared ones. Bind their values to the
    // command's settings.
    boost::program_options::options_description& ownOptions() { return m_visible; }

    // Options read from the command line but left off the help screen, and
    // the positional words they take (for example the words after "--").
    // Without positional options, words that are not options are ignored.
    boost::program_options::options_description& hiddenOptions() { return m_hidden; }
    boost::program_options::positional_options_description& positionalOptions() {
        return m_positional;
    }

    // Stores the environment, then the command line, then
    // `defaultSettingsFile` and the --kvset files, in that order: the first
    // store that gives a single-valued option a value wins; lists
    // accumulate. Every settings file is read even for help or version.
    // For a run it then splits the replacement rules, checks the required
    // options, and derives the working directory, the project name and the
    // output directory into `settings`. Throws on every error.
    Request read(int argc, char** argv, const std::string& defaultSettingsFile, Settings& settings);

    // The options for the help screen, after read(): "Commandline Options",
    // the command's own, then the shared ones.
    const boost::program_options::options_description& visibleOptions() const { return m_visible; }

    // The request for the help or version screen `action`, after read(),
    // with the options of visibleOptions() for the help screen.
    Marrow::CommandRequest screen(Request action) const;

    // Every value read, for checks of the command's own.
    const boost::program_options::variables_map& values() const { return m_values; }

  private:
    // --version, --help, the command's own options, then (once read) the
    // shared ones: one list, so that the help screen shows no groups.
    boost::program_options::options_description m_visible;
    boost::program_options::options_description m_hidden;
    boost::program_options::positional_options_description m_positional;
    boost::program_options::variables_map m_values;
    SharedOptionsStyle m_style;
};

// The path that the value of a path option (--workingDirectory,
// TARNWICK_WORKING_DIR) stands for: the whole text, blanks and all. A value
// that starts with a double quote is a quoted string with "&" as its escape
// character, which must take up the whole value, and stands for the text
// inside the quotes. Throws boost::program_options::invalid_option_value for
// an empty value and for a quoted one that does not take up the whole value.
boost::filesystem::path pathOptionValue(const std::string& text);

// Makes the words that are neither options nor option values, which tarnwick
// ignores, land in `words`, for a command that refuses them.
void collectWords(SettingsReader& reader, std::vector<std::string>& words);

// TARNWICK_WORKING_DIR, TARNWICK_BDF_OUTPUT_DIR and TARNWICK_PROJECT_NAME map
// to their options; every other variable maps to nothing.
std::string environmentOption(const std::string& variable);

// The parts of the help screen after the command-line options: the empty
// line, the environment variables, the empty line and the kvset keys.
void printSourcesHelp(std::ostream& out);

}  // namespace Tarnwick
