// Reading the shared settings with one precedence for every command, and their help screen.
#include "core/SharedOptions.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/program_options.hpp>
#include <sstream>
#include <utility>
#include <vector>

#include "core/KvsetKeys.h"
#include "lib/Exception.h"
#include "lib/config/KvsetParser.h"

namespace po = boost::program_options;
namespace fs = boost::filesystem;

namespace Tarnwick {

namespace {

// A switch that only kvset files set; anything but "true" or "false" is an
// error that names the file it came from.
void checkExactArguments(const po::parsed_options& parsed, const std::string& file) {
    // Each kvset file's values are checked here, before they are stored, so a bad value fails the
    // run even when an earlier source already set the key and would win the store.
    for (const auto& option : parsed.options) {
        if (option.string_key != kExactArgumentsKey || option.value.empty()) continue;
        const std::string& value = option.value.front();
        if (value != "true" && value != "false") {
            throw Marrow::UsageError("Invalid value '", value, "' for ", kExactArgumentsKey,
                                     " in '", file, "': expected true or false");
        }
    }
}

// A path option whose value is read by pathOptionValue(): a value with
// blanks is one path.
class PathValue : public po::typed_value<fs::path> {
  public:
    // The pointer is handed to typed_value, so the parsed path lands in settings.workingDirectory
    // only when notify() runs.
    explicit PathValue(fs::path* store) : po::typed_value<fs::path>(store) {}

    // This override replaces typed_value's own parsing, which goes through a stream, and hands the
    // single token whole to pathOptionValue(), keeping blanks and the quoted form.
    void xparse(boost::any& store, const std::vector<std::string>& tokens) const override {
        po::validators::check_first_occurrence(store);
        store = pathOptionValue(po::validators::get_single_string(tokens));
    }
};

// The help texts of the other commands: spelled right, and with the
// defaults that hold for them.
std::string sourcesOf(const char* key, const char* variable) {
    // For example, ("tarnwick.projectname", "TARNWICK_PROJECT_NAME") gives "\nKvset option:
    // tarnwick.projectname\nEnvironment variable: TARNWICK_PROJECT_NAME", appended after the
    // sentence that ends with the default.
    return std::string("\nKvset option: ") + key + "\nEnvironment variable: " + variable;
}

// Adds the shared command-line options, in help-screen order: projectName,
// workingDirectory, bdfOutputDir, debug, kvset, splitByCompiler. Values are
// bound to `settings`.
void addSharedOptions(po::options_description& options, Settings& settings,
                      const SharedOptionsStyle& style) {
    // A non-empty default working directory selects the other commands' texts and is quoted in the
    // workingDirectory help.
    const bool own = !style.workingDirectoryDefault.empty();
    const std::string projectHelp =
        own ? "The project's name in Vellum Professional, which also names the BDF file. "
              "Default: the last part of the working directory." +
                  sourcesOf("tarnwick.projectname", "TARNWICK_PROJECT_NAME")
            : "The name of the project within Vellum Professional. If not explicitly specified, "
              "the project name will be taken from the working directory.\n"
              "Kvset option: tarnwick.projectname\n"
              "Envronment variable: TARNWICK_PROJECT_NAME";
    const std::string workingDirectoryHelp =
        own ? "The working directory that every record names, from which its compile runs "
              "(in a Bazel build, the execution root). Default: " +
                  style.workingDirectoryDefault + "." +
                  sourcesOf("tarnwick.workingdirectory", "TARNWICK_WORKING_DIR")
            : "The location that Vellum will use as the root of the project. This location "
              "should be the root of where bazel is invoked from. If this option is not set "
              "then the current working directory is used.\n"
              "Kvset option: tarnwick.workingdirectory\n"
              "Envronment variable: TARNWICK_WORKING_DIR";
    const std::string bdfOutputDirHelp =
        own ? "The directory that the BDF files are written to, which must exist and be "
              "writable. Default: the current directory." +
                  sourcesOf("tarnwick.bdfoutputdir", "TARNWICK_BDF_OUTPUT_DIR")
            : "Directory where output bdf is written to. If sandboxing is active, then the path "
              "should be in the /tmp directory on linux.\n"
              "Kvset option: tarnwick.bdfoutputdir\n"
              "Envronment variable: TARNWICK_BDF_OUTPUT_DIR";
    // With the short name, both "--splitByCompiler" and "-c" set the same switch.
    const char* splitByCompilerName =
        style.splitByCompilerShortName ? "splitByCompiler,c" : "splitByCompiler";
    // clang-format off
    options.add_options()
        ("projectName", po::value<std::string>(&settings.projectName), projectHelp.c_str())
        ("workingDirectory", new PathValue(&settings.workingDirectory),
         workingDirectoryHelp.c_str())
        ("bdfOutputDir", po::value<std::string>(&settings.bdfOutputDir), bdfOutputDirHelp.c_str())
        ("debug", po::bool_switch(&settings.debug), "Activate extended debugging information")
        ("kvset", po::value<std::vector<std::string>>()->multitoken()->composing(),
         "Additional kvset files to read in")
        (splitByCompilerName, po::bool_switch(&settings.splitByCompiler),
         "Produce a bdf named after each compiler driver found");
    // clang-format on
}

// Stores the environment, then the command line, then the default settings
// file and the --kvset files, in that order. The first store that gives a
// single-valued option a value wins; lists accumulate.
void storeSettingsSources(int argc, char** argv, const po::options_description& commandLine,
                          const po::options_description& hidden,
                          const po::positional_options_description& positional,
                          const std::string& defaultSettingsFile, Settings& settings,
                          po::variables_map& values) {
    // The default settings file comes first, so its single-valued keys win over those of any
    // --kvset file.
    std::vector<std::string> kvsetFiles{defaultSettingsFile};

    // The command line accepts the hidden options too, but the environment is parsed against the
    // visible ones only.
    po::options_description parsing;
    parsing.add(commandLine);
    if (!hidden.options().empty()) parsing.add(hidden);

    // Stored first, an environment variable wins over the same option on the command line.
    // Variables that environmentOption() maps to an empty name are skipped.
    po::store(po::parse_environment(commandLine, environmentOption), values);

    po::command_line_parser parser(argc, argv);
    parser.options(parsing);
    // Without positional options, words that are not options stay ignored.
    if (positional.max_total_count() > 0) parser.positional(positional);
    // If there are no positional options, the parser is given none, which leaves stray words
    // ignored.
    po::store(parser.run(), values);

    // --kvset is composing and multitoken, so every file named on the command line is read, in the
    // order given, after the default file.
    if (values.count("kvset")) {
        for (const auto& file : values["kvset"].as<std::vector<std::string>>()) {
            kvsetFiles.push_back(file);
        }
    }

    // The key list is built once and used for every file.
    const po::options_description kvsetKeys = kvsetOptions(&settings);
    for (const auto& file : kvsetFiles) {
        // Each file is parsed, checked and stored in turn. For single-valued keys, an earlier file
        // beats a later one; list keys gather from all files.
        po::parsed_options parsed = Marrow::parseKvsetFile(file, kvsetKeys);
        checkExactArguments(parsed, file);
        po::store(parsed, values);
    }
}

// Splits the replacement rules, checks the required options, copies the
// values into `settings` and derives the working directory, the project
// name and the output directory.
void finishSettings(po::variables_map& values, Settings& settings) {
    // A rule is split at its first ';' into pattern and replacement, then stored as (replacement,
    // pattern). "a;b;c" gives pattern "a" and replacement "b;c". A rule without ';', such as
    // "-O2", is both pattern and replacement.
    if (values.count("tarnwick.replacestring")) {
        for (const auto& rule : values["tarnwick.replacestring"].as<std::vector<std::string>>()) {
            const auto separator = rule.find(';');
            if (separator == std::string::npos) {
                settings.replacestring.emplace_back(rule, rule);
            } else {
                settings.replacestring.emplace_back(rule.substr(separator + 1),
                                                    rule.substr(0, separator));
            }
        }
    }

    // notify() writes the bound values into `settings` and throws for a missing required option.
    // Before it runs, the fields bound by addSharedOptions() are still empty.
    po::notify(values);

    // Only "true" turns the switch on. checkExactArguments() has already refused any other value
    // except "false", and a missing key means false.
    settings.exactarguments =
        values.count(kExactArgumentsKey) && values[kExactArgumentsKey].as<std::string>() == "true";

    // An empty path means that neither the command line nor the environment gave one. The kvset
    // value is used as a plain string, without pathOptionValue().
    if (settings.workingDirectory.empty()) {
        if (values.count("tarnwick.workingdirectory")) {
            settings.workingDirectory = values["tarnwick.workingdirectory"].as<std::string>();
        } else {
            settings.workingDirectory = fs::current_path();
        }
    }
    if (settings.projectName.empty()) {
        if (values.count("tarnwick.projectname")) {
            settings.projectName = values["tarnwick.projectname"].as<std::string>();
        } else {
            // "/src/proj" gives "proj". "/src/proj/" has "." as its filename, so the name is taken
            // from its parent path instead, which again gives "proj".
            fs::path name = settings.workingDirectory.filename();
            if (name == ".") name = settings.workingDirectory.parent_path().filename();
            settings.projectName = name.string();
        }
    }
    // When no source names an output directory, bdfOutputDir stays empty.
    if (settings.bdfOutputDir.empty() && values.count("tarnwick.bdfoutputdir")) {
        settings.bdfOutputDir = values["tarnwick.bdfoutputdir"].as<std::string>();
    }
}

}  // namespace

// --version and --help are added first, so they head the single help list, ahead of the command's
// own options and the shared ones.
SettingsReader::SettingsReader(SharedOptionsStyle style)
    : m_visible("Commandline Options"), m_style(std::move(style)) {
    // clang-format off
    m_visible.add_options()
        ("version,v", "print version string")
        ("help,h", "produce help message");
    // clang-format on
}

SettingsReader::Request SettingsReader::read(int argc, char** argv,
                                             const std::string& defaultSettingsFile,
                                             Settings& settings) {
    // The shared options are added only now, after the command has added its own through
    // ownOptions(), which gives the help-screen order.
    addSharedOptions(m_visible, settings, m_style);
    storeSettingsSources(argc, argv, m_visible, m_hidden, m_positional, defaultSettingsFile,
                         settings, m_values);
    // Help is checked before version, so asking for both gives Help. Either one returns before
    // notify(), so `settings` receives none of the bound values.
    if (m_values.count("help")) return Request::Help;
    if (m_values.count("version")) return Request::Version;
    finishSettings(m_values, settings);
    return Request::Run;
}

// The help text is the whole visible option list as boost prints it; the screen's second field is
// left empty.
Marrow::CommandRequest SettingsReader::screen(Request action) const {
    std::ostringstream table;
    table << m_visible;
    return {action, {}, table.str()};
}

// "\"a b\"" gives the path "a b". "\"a\" b" throws, because lexical_cast fails when the quoted
// string does not use up the whole text.
fs::path pathOptionValue(const std::string& text) {
    if (text.empty()) throw po::invalid_option_value(text);
    if (text.front() != '"') return fs::path(text);
    try {
        return boost::lexical_cast<fs::path>(text);
    } catch (const boost::bad_lexical_cast&) {
        throw po::invalid_option_value(text);
    }
}

// The hidden "word" option takes every positional word (-1 means no limit), so stray words land in
// `words` instead of being ignored.
void collectWords(SettingsReader& reader, std::vector<std::string>& words) {
    reader.hiddenOptions().add_options()("word", po::value<std::vector<std::string>>(&words));
    reader.positionalOptions().add("word", -1);
}

// For every other variable it returns an empty name, which parse_environment() takes as "not an
// option", so the variable is skipped.
std::string environmentOption(const std::string& variable) {
    if (variable == "TARNWICK_WORKING_DIR") return "workingDirectory";
    if (variable == "TARNWICK_BDF_OUTPUT_DIR") return "bdfOutputDir";
    if (variable == "TARNWICK_PROJECT_NAME") return "projectName";
    return std::string();
}

// The kvset keys are listed by printListedKvsetKeys(), after the three environment variables.
void printSourcesHelp(std::ostream& out) {
    out << "\n";
    out << "Environment Variables:\n"
           "  TARNWICK_WORKING_DIR\n"
           "  TARNWICK_BDF_OUTPUT_DIR\n"
           "  TARNWICK_PROJECT_NAME\n";
    out << "\n";
    out << "Kvset File Options:\n";
    printListedKvsetKeys(out);
}

}  // namespace Tarnwick
