// tarnwick-aquery's command line, help and version screens, on top of tarnwick's settings.
#include "AqueryOptions.h"

#include <boost/program_options.hpp>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "SharedOptions.h"
#include "VersionBanner.h"

namespace po = boost::program_options;

namespace Tarnwick::Aquery {

namespace {

void printBanner() {
    printVersionBanner(std::cout, "tarnwick-aquery",
                       "Utility to write a complete Brantic BDF from Bazel's action graph "
                       "(bazel aquery --output=jsonproto), one record per C/C++ compile action.");
}

void printHelp(const char* program, const po::options_description& commandLine) {
    std::cout << "Usage: " << (program ? program : "tarnwick-aquery")
              << " --aqueryOutput FILE [options]\n\n"
                 "  bazel aquery --output=jsonproto 'mnemonic(\"CppCompile\", deps(//...))' "
                 "> actions.json\n"
                 "  tarnwick-aquery --aqueryOutput actions.json \\\n"
                 "      --workingDirectory \"$(bazel info execution_root)\" "
                 "--projectName myproject --bdfOutputDir \"$BDF_DIR\"\n\n"
                 "By default each BDF file is replaced as a whole; with --append the records "
                 "are added to it. Exit status: 0 success, 2 a wrong command line or "
                 "settings, or the input could not be read as an action graph or a BDF "
                 "could not be written (every BDF is then left as it was).\n\n"
                 "Settings are read as tarnwick reads them: an environment variable wins over "
                 "the same option on the command line, which wins over the kvset files; of "
                 "those, the default settings file wins over --kvset files for single values, "
                 "and lists collect the entries of every file.\n\n";
    std::cout << commandLine;
    printSourcesHelp(std::cout);
    std::cout << std::flush;
}

}  // namespace

bool parseAqueryOptions(int argc, char** argv, const std::string& defaultSettingsFile,
                        AqueryOptions& options) {
    SettingsReader reader(SharedOptionsStyle{"the current directory"});
    std::vector<std::string> words;
    collectWords(reader, words);
    // clang-format off
    reader.ownOptions().add_options()
        ("aqueryOutput", po::value<std::string>(&options.aqueryOutput)->required(),
         "The output of `bazel aquery --output=jsonproto`, an action graph; \"-\" reads "
         "standard input. One record is written for each CppCompile action in it.");
    // clang-format on
    Graph::addGraphOptions(reader.ownOptions(), options,
                           "The form of the input: jsonproto, proto or streamed_proto (bazel "
                           "aquery --output=...). By default it is told from the input's first "
                           "bytes.");

    const SettingsReader::Request request =
        reader.read(argc, argv, defaultSettingsFile, options);
    if (request == SettingsReader::Request::Run) {
        if (!words.empty()) {
            throw std::runtime_error("Unexpected word '" + words.front() +
                                     "': tarnwick-aquery takes options only (the action graph "
                                     "comes with --aqueryOutput FILE)");
        }
        Graph::givenGraphFormat(options, Graph::GraphFormat::Detect);  // throws for a bad name
        return true;
    }
    printBanner();
    if (request == SettingsReader::Request::Help) {
        printHelp(argc > 0 ? argv[0] : nullptr, reader.visibleOptions());
    }
    std::cout << std::flush;
    return false;
}

}  // namespace Tarnwick::Aquery
