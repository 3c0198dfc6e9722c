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
    "options. Before the first -- come the options below only: a Bazel option there "
    "(-c opt, -k, --config=ci), a pattern or any other word ends the run with status 2; "
    "--splitByCompiler has no short form here.\n\n"
    "The steps. (1) bazel info execution_root release. (2) bazel build "
    "--output_groups=compilation_prerequisites_INTERNAL_ of the patterns, which "
    "makes every generated file that the compiles read: it runs the genrules and other "
    "actions that write them, and compiles and links the tools that those run (in Bazel's "
    "host or exec configuration), but compiles none of the targets' own sources "
    "(--noPrerequisites leaves it out). (3) bazel aquery --include_artifacts=false of "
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
    "compile action matched: the BDF is then empty), 2 a wrong command line or "
    "settings, a Bazel step that failed, a generated file that the compiles read "
    "missing after the build, or a BDF that could not be written (every BDF is then "
    "left as it was), 3 a partial result with --keep_going among Bazel's options "
    "(a Bazel step failed or records were left out, named on standard error; the "
    "BDF holds every other compile's record). Ctrl-C (status 130) stops Bazel's step too "
    "and leaves every BDF as it was, unless it comes while the BDF files are written at "
    "the end: each file is then as it was or wholly written. A line says which.\n\n"
    "The settings come from the sources of tarnwick-aquery, in its order: the environment "
    "variables first, then the command line, then the default settings file and the "
    "--kvset files; for lists, every file adds its entries.\n\n";

// What a word before "--" that Bazel would take gets added to its message.
const char kAfterTerminator[] =
    "; Bazel options and target patterns go after \"--\": tarnwick-capture [options] -- "
    "[Bazel options] <target patterns>";

// The words before "--" that are neither options nor option values.
void refuseWords(const std::vector<std::string>& words) {
    if (words.empty()) return;
    const std::string& word = words.front();
    if (looksLikeBazelArgument(word)) {
        throw std::runtime_error("'" + word + "' is not an option of tarnwick-capture" +
                                 kAfterTerminator);
    }
    throw std::runtime_error("Unexpected word '" + word +
                             "': before \"--\" come tarnwick-capture's options only");
}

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

}  // namespace

bool parseCaptureOptions(int argc, char** argv, const std::string& defaultSettingsFile,
                         CaptureOptions& options) {
    // Everything after the first "--" is Bazel's.
    int ownArguments = argc;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ownArguments = i;
            options.bazelArguments.assign(argv + i + 1, argv + argc);
            break;
        }
    }

    // -c, -k, -s, -j and -t are Bazel's; -c is not --splitByCompiler here.
    SettingsReader reader(SharedOptionsStyle{"the execution root that bazel info reports", false});
    std::vector<std::string> words;
    collectWords(reader, words);
    std::string route;
    // clang-format off
    reader.ownOptions().add_options()
        ("bazel", po::value<std::string>(&options.bazel)->default_value("bazel"),
         "The Bazel executable; without a \"/\" it is looked up on PATH")
        ("startupOption", po::value<std::vector<std::string>>(&options.startupOptions)->composing(),
         "A Bazel startup option for every step, e.g. --startupOption=--output_base=DIR; "
         "may be given more than once")
        ("noPrerequisites", po::bool_switch(&options.noPrerequisites),
         "Leave out the build of what the compiles read (generated headers and sources); "
         "the records may then name files that do not exist yet")
        ("route", po::value<std::string>(&route)->default_value("graph"),
         "graph: the steps above; aspect (Bazel 7 and later): one bazel build with "
         "tarnwick's aspect (@tarnwick//:bdf.bzl%bdf_aspect), whose record fragments "
         "Bazel caches like any output, and the BDF from the fragments that the build's "
         "events name: no aquery")
        ("withBuild", po::bool_switch(&options.withBuild),
         "With --route aspect: build the patterns' default outputs too, in the same "
         "bazel build")
        ("fragmentsFrom", po::value<std::string>(&options.fragmentsFrom),
         "Run no Bazel step: write the BDF from the fragments named by this build event "
         "file, of a build with --config=tarnwick_aspect and --build_event_json_file")
        ("quiet,q", po::bool_switch(&options.quiet),
         "No status lines (shown on a terminal only) or notes: only warnings, errors "
         "and Bazel's own output");
    // clang-format on
    Graph::addGraphOptions(reader.ownOptions(), options,
                           "The format to ask bazel aquery for: jsonproto, proto or "
                           "streamed_proto; by default the most economical one that the Bazel "
                           "in use writes");

    SettingsReader::Request request;
    try {
        request = reader.read(ownArguments, argv, defaultSettingsFile, options);
    } catch (const po::unknown_option& error) {
        throw std::runtime_error(error.what() + std::string(kAfterTerminator));
    }
    if (request != SettingsReader::Request::Run) {
        printScreens(request == SettingsReader::Request::Help, argc > 0 ? argv[0] : nullptr,
                     reader.visibleOptions());
        return false;
    }

    const auto& values = reader.values();
    options.workingDirectoryFromBazel =
        !values.count("workingDirectory") && !values.count("tarnwick.workingdirectory");
    options.projectNameFromBazel = options.workingDirectoryFromBazel &&
                                   !values.count("projectName") &&
                                   !values.count("tarnwick.projectname");

    if (!options.aqueryFormat.empty()) {
        options.requestedFormat = Graph::givenGraphFormat(options, GraphFormat::Detect);
    }
    if (route != "graph" && route != "aspect") {
        throw std::runtime_error("--route " + route + ": the routes are graph and aspect");
    }
    options.aspectRoute = route == "aspect";
    if (options.withBuild && !options.aspectRoute) {
        throw std::runtime_error("--withBuild needs --route aspect");
    }
    if (ownArguments == argc && !options.fragmentsFrom.empty()) {
        refuseWords(words);
        return true;
    }
    if (ownArguments == argc) {
        throw std::runtime_error(
            "No \"--\" and target patterns: give the Bazel options and target patterns after "
            "\"--\", e.g. tarnwick-capture --projectName myproject -- //...");
    }
    refuseWords(words);
    return true;
}

}  // namespace Tarnwick::Capture
