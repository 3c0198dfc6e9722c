#include "CaptureOptions.h"

#include <algorithm>
#include <boost/program_options.hpp>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "SharedOptions.h"
#include "VersionBanner.h"

namespace po = boost::program_options;

namespace Tarnwick::Capture {

namespace {

const char kProgram[] = "tarnwick-capture";

// The help screen between the usage line and the options.
const char kHelpText[] =
    " [options] -- [Bazel options] <target patterns>\n\n"
    "  tarnwick-capture --projectName myproject --bdfOutputDir \"$BDF_DIR\" "
    "-- --config=ci -c opt //... -//third_party/...\n\n"
    "Run it from inside a Bazel workspace. After the first -- come the Bazel "
    "options and target patterns as bazel build takes them; a pattern with a "
    "leading - excludes. Every step gets the same startup options and Bazel "
    "options.\n\n"
    "The steps. (1) bazel info execution_root release. (2) bazel build "
    "--output_groups=compilation_prerequisites_INTERNAL_ of the patterns, which "
    "makes every generated file that the compiles read and compiles nothing "
    "(--noPrerequisites leaves it out). (3) bazel aquery of "
    "mnemonic(\"CppCompile\", deps(<patterns>)), read as Bazel writes it. (4) The "
    "BDF, written as tarnwick-aquery writes it.\n\n"
    "When an option is given without \"=value\" before other arguments, "
    "`bazel help build` tells whether it takes the next one as its value. "
    "The working directory of the records is Bazel's execution root unless "
    "--workingDirectory, TARNWICK_WORKING_DIR or tarnwick.workingdirectory sets "
    "one; the project name then defaults to the execution root's name. Options "
    "whose values start with \"-\" take them after \"=\" "
    "(--startupOption=--output_base=DIR).\n\n"
    "Bazel's own output goes to standard error. On a terminal, one status line "
    "per step and a summary follow it. Exit status: 0 success (also when no C/C++ "
    "compile action matched: the BDF is then empty), 1 option or settings "
    "error, 2 a Bazel step failed or the BDF could not be written (every BDF is "
    "then left as it was).\n\n"
    "The settings come from the sources of tarnwick-aquery, in its order: the environment "
    "variables first, then the command line, then the default settings file and the "
    "--kvset files; for lists, every file adds its entries.\n\n";

// The version screen, and with `help` the help screen after it.
void printScreens(bool help, const char* program, const po::options_description& commandLine) {
    printVersionBanner(std::cout, kProgram,
                       "Utility to write a complete Brantic BDF for the targets of a Bazel "
                       "workspace in one command: Bazel makes what the compiles read, then "
                       "its action graph gives one record per C/C++ compile action.");
    if (help) {
        std::cout << "Usage: " << (program ? program : kProgram) << kHelpText << commandLine;
        printSourcesHelp(std::cout);
    }
    std::cout << std::flush;
}

std::string formatList(const std::vector<GraphFormat>& formats) {
    std::string list;
    for (GraphFormat format : formats)
        list += std::string(list.empty() ? "" : ", ") + formatName(format);
    return list;
}

}  // namespace

bool parseCaptureOptions(int argc, char** argv, const std::string& defaultSettingsFile,
                         const std::vector<GraphFormat>& readable, CaptureOptions& options) {
    // Everything after the first "--" is Bazel's.
    int ownArguments = argc;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ownArguments = i;
            options.bazelArguments.assign(argv + i + 1, argv + argc);
            break;
        }
    }

    std::string format;
    po::options_description commandLine("Commandline Options");
    // clang-format off
    commandLine.add_options()
        ("version,v", "print version string")
        ("help,h", "produce help message")
        ("bazel", po::value<std::string>(&options.bazel)->default_value("bazel"),
         "The Bazel executable; without a \"/\" it is looked up on PATH")
        ("startupOption", po::value<std::vector<std::string>>(&options.startupOptions)->composing(),
         "A Bazel startup option for every step, e.g. --startupOption=--output_base=DIR; "
         "may be given more than once")
        ("noPrerequisites", po::bool_switch(&options.noPrerequisites),
         "Leave out the build of what the compiles read (generated headers and sources); "
         "the records may then name files that do not exist yet")
        ("aqueryFormat", po::value<std::string>(&format),
         "The format to ask bazel aquery for; by default the most economical one that the "
         "Bazel in use writes")
        ("quiet,q", po::bool_switch(&options.quiet),
         "Print nothing but errors (and Bazel's own output)")
        // tarnwick-aquery's own options.
        ("includeToolConfigurations", po::bool_switch(&options.includeToolConfigurations),
         "Keep the compile actions of host and exec configurations too (the tools that the "
         "build makes and runs)")
        ("append", po::bool_switch(&options.append),
         "Add the records at the end of each BDF file, one locked append per file, rather "
         "than replacing the file");
    // clang-format on
    addSharedOptions(commandLine, options);

    po::variables_map values;
    storeSettingsSources(ownArguments, argv, commandLine, defaultSettingsFile, options, values);

    if (values.count("help") || values.count("version")) {
        printScreens(values.count("help") > 0, argc > 0 ? argv[0] : nullptr, commandLine);
        return false;
    }

    options.workingDirectoryFromBazel =
        !values.count("workingDirectory") && !values.count("tarnwick.workingdirectory");
    options.projectNameFromBazel = options.workingDirectoryFromBazel &&
                                   !values.count("projectName") &&
                                   !values.count("tarnwick.projectname");
    finishSettings(values, options);

    if (!format.empty()) {
        options.aqueryFormat = parseGraphFormat(format);
        if (!options.aqueryFormat ||
            std::find(readable.begin(), readable.end(), *options.aqueryFormat) == readable.end()) {
            throw std::runtime_error("Invalid value '" + format +
                                     "' for --aqueryFormat: expected one of " +
                                     formatList(readable));
        }
    }
    if (ownArguments == argc) {
        throw std::runtime_error(
            "No \"--\" and target patterns: give the Bazel options and target patterns after "
            "\"--\", e.g. tarnwick-capture --projectName myproject -- //...");
    }
    return true;
}

}  // namespace Tarnwick::Capture
