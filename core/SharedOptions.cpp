#include "SharedOptions.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/program_options.hpp>
#include <stdexcept>

#include "lib/config/KvsetParser.h"

namespace po = boost::program_options;
namespace fs = boost::filesystem;

namespace Tarnwick {

namespace {

// The keys listed on the help screen, in declaration order.
const char* const kKvsetKeys[] = {
    "tarnwick.bdfoutputdir",     "tarnwick.workingdirectory", "tarnwick.projectname",
    "tarnwick.searchvalue",      "tarnwick.trimprefix",       "tarnwick.replacestring",
    "tarnwick.excludearguments", "tarnwick.removeinclude",
};

const char kExactArguments[] = "tarnwick.exactarguments";

// A switch that only kvset files set; anything but "true" or "false" is an
// error that names the file it came from.
void checkExactArguments(const po::parsed_options& parsed, const std::string& file) {
    for (const auto& option : parsed.options) {
        if (option.string_key != kExactArguments || option.value.empty()) continue;
        const std::string& value = option.value.front();
        if (value != "true" && value != "false") {
            throw std::runtime_error("Invalid value '" + value + "' for " + kExactArguments +
                                     " in '" + file + "': expected true or false");
        }
    }
}

}  // namespace

void addSharedOptions(po::options_description& options, Settings& settings) {
    // clang-format off
    options.add_options()
        ("projectName", po::value<std::string>(&settings.projectName),
         "The name of the project within Vellum Professional. If not explicitly specified, "
         "the project name will be taken from the working directory.\n"
         "Kvset option: tarnwick.projectname\n"
         "Envronment variable: TARNWICK_PROJECT_NAME")
        ("workingDirectory", po::value<fs::path>(&settings.workingDirectory),
         "The location that Vellum will use as the root of the project. This location should "
         "be the root of where bazel is invoked from. If this option is not set then the "
         "current working directory is used.\n"
         "Kvset option: tarnwick.workingdirectory\n"
         "Envronment variable: TARNWICK_WORKING_DIR")
        ("bdfOutputDir", po::value<std::string>(&settings.bdfOutputDir),
         "Directory where output bdf is written to. If sandboxing is active, then the path "
         "should be in the /tmp directory on linux.\n"
         "Kvset option: tarnwick.bdfoutputdir\n"
         "Envronment variable: TARNWICK_BDF_OUTPUT_DIR")
        ("debug", po::bool_switch(&settings.debug), "Activate extended debugging information")
        ("kvset", po::value<std::vector<std::string>>()->multitoken()->composing(),
         "Additional kvset files to read in")
        ("splitByCompiler,c", po::bool_switch(&settings.splitByCompiler),
         "Produce a bdf named after each compiler driver found");
    // clang-format on
}

std::string environmentOption(const std::string& variable) {
    if (variable == "TARNWICK_WORKING_DIR") return "workingDirectory";
    if (variable == "TARNWICK_BDF_OUTPUT_DIR") return "bdfOutputDir";
    if (variable == "TARNWICK_PROJECT_NAME") return "projectName";
    return std::string();
}

std::string defaultSettingsFileIn(const std::string& resourcesDir) {
    return (fs::path(resourcesDir) / "tarnwick_settings.kvset").string();
}

void storeSettingsSources(int argc, char** argv, const po::options_description& commandLine,
                          const std::string& defaultSettingsFile, Settings& settings,
                          po::variables_map& values) {
    std::vector<std::string> kvsetFiles{defaultSettingsFile};

    po::options_description parsing;
    parsing.add(commandLine);

    // Store order fixes precedence: the first store that gives a single-valued
    // option a value wins; lists accumulate.
    po::store(po::parse_environment(commandLine, environmentOption), values);

    po::store(po::command_line_parser(argc, argv).options(parsing).run(), values);

    if (values.count("kvset")) {
        for (const auto& file : values["kvset"].as<std::vector<std::string>>()) {
            kvsetFiles.push_back(file);
        }
    }

    po::options_description kvsetOptions("Kvset File Options");
    // clang-format off
    kvsetOptions.add_options()
        ("tarnwick.bdfoutputdir", po::value<std::string>())
        ("tarnwick.workingdirectory", po::value<std::string>())
        ("tarnwick.projectname", po::value<std::string>())
        ("tarnwick.searchvalue",
         po::value<std::vector<std::string>>(&settings.searchvalue)->multitoken()->composing())
        ("tarnwick.trimprefix",
         po::value<std::vector<std::string>>(&settings.trimprefix)->multitoken()->composing())
        ("tarnwick.replacestring", po::value<std::vector<std::string>>()->multitoken()->composing())
        ("tarnwick.excludearguments",
         po::value<std::vector<std::string>>(&settings.excludearguments)->multitoken()->composing())
        ("tarnwick.removeinclude",
         po::value<std::vector<std::string>>(&settings.removeinclude)->multitoken()->composing())
        (kExactArguments, po::value<std::string>());
    // clang-format on
    for (const auto& file : kvsetFiles) {
        po::parsed_options parsed = Marrow::parseKvsetFile(file, kvsetOptions);
        checkExactArguments(parsed, file);
        po::store(parsed, values);
    }
}

void finishSettings(po::variables_map& values, Settings& settings) {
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

    po::notify(values);

    settings.exactarguments =
        values.count(kExactArguments) && values[kExactArguments].as<std::string>() == "true";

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
            fs::path name = settings.workingDirectory.filename();
            if (name == ".") name = settings.workingDirectory.parent_path().filename();
            settings.projectName = name.string();
        }
    }
    if (settings.bdfOutputDir.empty() && values.count("tarnwick.bdfoutputdir")) {
        settings.bdfOutputDir = values["tarnwick.bdfoutputdir"].as<std::string>();
    }
}

void printSourcesHelp(std::ostream& out) {
    out << "\n";
    out << "Environment Variables:\n"
           "  TARNWICK_WORKING_DIR\n"
           "  TARNWICK_BDF_OUTPUT_DIR\n"
           "  TARNWICK_PROJECT_NAME\n";
    out << "\n";
    out << "Kvset File Options:\n";
    for (const char* key : kKvsetKeys) out << "  " << key << "\n";
}

}  // namespace Tarnwick
