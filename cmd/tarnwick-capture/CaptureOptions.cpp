// tarnwick-capture's command line, help and version screens, on top of the shared settings.
#include "cmd/tarnwick-capture/CaptureOptions.h"

#include <algorithm>
#include <boost/program_options.hpp>
#include <cstring>

#include "core/SharedOptions.h"
#include "lib/Exception.h"

namespace po = boost::program_options;

namespace Tarnwick::Capture {

namespace {

// What a word before "--" that Bazel would take gets added to its message.
const char kAfterTerminator[] =
    "; Bazel options and target patterns go after \"--\": tarnwick-capture [options] -- "
    "[Bazel options] <target patterns>";

// The words before "--" that are neither options nor option values.
void refuseWords(const std::vector<std::string>& words) {
    // Only the first stray word is reported. An empty list means every word before "--" was an
    // option or an option's value.
    if (words.empty()) return;
    const std::string& word = words.front();
    // A word that Bazel would take, such as "-c" or "//...", gets the hint that it belongs after
    // "--". Any other word is refused as unexpected. Both cases throw Marrow::UsageError, which
    // the caller turns into exit status 2.
    if (looksLikeBazelArgument(word)) {
        throw Marrow::UsageError("'", word, "' is not an option of tarnwick-capture",
                                 kAfterTerminator);
    }
    throw Marrow::UsageError("Unexpected word '", word,
                             "': before \"--\" come tarnwick-capture's options only");
}

// parseCaptureOptions(), throwing on every error.
Marrow::CommandRequest readCaptureOptions(int argc, char** argv,
                                          const std::string& defaultSettingsFile,
                                          CaptureOptions& options) {
    // Everything after the first "--" is Bazel's.
    int ownArguments = argc;
    // The scan starts at 1 to skip the program name, and only the first "--" splits. For argv =
    // {prog, --quiet, --, -c, opt, //...}, i = 2 matches: ownArguments becomes 2 and
    // bazelArguments becomes {-c, opt, //...}. A later "--" stays among Bazel's words. Without any
    // "--", ownArguments stays argc.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ownArguments = i;
            // With "--" as the last word, this leaves bazelArguments empty.
            options.bazelArguments.assign(argv + i + 1, argv + argc);
            break;
        }
    }

    // -c, -k, -s, -j and -t are Bazel's; -c is not --splitByCompiler here.
    SettingsReader reader(SharedOptionsStyle{"the execution root that bazel info reports", false});
    // collectWords gathers, into `words`, the words that are neither options nor option values,
    // while reader.read parses. They are refused only after every other check below.
    std::vector<std::string> words;
    collectWords(reader, words);
    // The route is read as free text and checked after parsing, so that an unknown route gets its
    // own message listing graph and aspect.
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
        ("affectedBy", po::value<std::vector<std::string>>(&options.affectedBy)->composing(),
         "Records only for the compiles that a change of this file (relative to the current "
         "directory) can affect; may be given more than once")
        ("changedSince", po::value<std::string>(&options.changedSince),
         "Records only for the compiles that the files changed since this git revision "
         "(git diff --name-only, and untracked new files) can affect")
        ("baseBdf", po::value<std::string>(&options.baseBdf),
         "With --affectedBy or --changedSince: a complete BDF of the base revision; every "
         "compile whose record differs from its record there, or that it lacks, is kept too")
        ("quiet,q", po::bool_switch(&options.quiet),
         "No status lines (shown on a terminal only) or notes: only warnings, errors "
         "and Bazel's own output");
    // clang-format on
    Graph::addGraphOptions(reader.ownOptions(), options,
                           "The format to ask bazel aquery for: jsonproto, proto or "
                           "streamed_proto; by default the most economical one that the Bazel "
                           "in use writes");

    // Only argv[0] up to the "--" is parsed here, so Bazel's options after it never reach the
    // option parser.
    SettingsReader::Request request;
    try {
        request = reader.read(ownArguments, argv, defaultSettingsFile, options);
    } catch (const po::unknown_option& error) {
        throw Marrow::UsageError(error.what(), kAfterTerminator);
    }
    // A help or version request returns here, before the route and scope checks, so the screen
    // shows even when other options would be refused.
    if (request != SettingsReader::Request::Run) return reader.screen(request);

    // The working directory comes from Bazel only when neither its option nor its settings key
    // appears among the read values.
    const auto& values = reader.values();
    options.workingDirectoryFromBazel =
        !values.count("workingDirectory") && !values.count("tarnwick.workingdirectory");
    // The project name follows Bazel only when the working directory does too. An explicitly set
    // working directory therefore stops the name being taken from the execution root.
    options.projectNameFromBazel = options.workingDirectoryFromBazel &&
                                   !values.count("projectName") &&
                                   !values.count("tarnwick.projectname");

    // An empty --aqueryFormat leaves requestedFormat unset, and the format is then chosen later
    // for the Bazel in use.
    if (!options.aqueryFormat.empty()) {
        options.requestedFormat = Graph::givenGraphFormat(options, GraphFormat::Detect);
    }
    if (route != "graph" && route != "aspect") {
        throw Marrow::UsageError("--route " + route + ": the routes are graph and aspect");
    }
    options.aspectRoute = route == "aspect";
    // --withBuild adds outputs to the aspect route's single build, so it means nothing on the
    // graph route.
    if (options.withBuild && !options.aspectRoute) {
        throw Marrow::UsageError("--withBuild needs --route aspect");
    }
    // Scoped captures find their compiles through the graph route's queries. The message names
    // --route aspect when both it and --fragmentsFrom are given.
    if (options.scoped() && (options.aspectRoute || !options.fragmentsFrom.empty())) {
        throw Marrow::UsageError(
            options.aspectRoute ? "--route aspect" : "--fragmentsFrom",
            " cannot be combined with --affectedBy or --changedSince for now: the compiles "
            "that a change affects are found with the queries of the graph route");
    }
    // --baseBdf only widens a scoped capture, so it is refused without --affectedBy or
    // --changedSince.
    if (!options.baseBdf.empty() && !options.scoped()) {
        throw Marrow::UsageError("--baseBdf needs --affectedBy or --changedSince");
    }
    // --fragmentsFrom runs no Bazel step, so it alone may come without "--" and target patterns.
    // Stray words are still refused.
    if (ownArguments == argc && !options.fragmentsFrom.empty()) {
        refuseWords(words);
        return Marrow::CommandRequest{};
    }
    // Every other run needs "--" followed by the Bazel arguments.
    if (ownArguments == argc) {
        throw Marrow::UsageError(
            "No \"--\" and target patterns: give the Bazel options and target patterns after "
            "\"--\", e.g. tarnwick-capture --projectName myproject -- //...");
    }
    refuseWords(words);
    return Marrow::CommandRequest{};
}

}  // namespace

// readCaptureOptions throws on every error. The header promises that usage errors come back inside
// the returned request, and Marrow::requestFrom is the layer between the two.
Marrow::CommandRequest parseCaptureOptions(int argc, char** argv,
                                           const std::string& defaultSettingsFile,
                                           CaptureOptions& options) {
    return Marrow::requestFrom(
        [&] { return readCaptureOptions(argc, argv, defaultSettingsFile, options); });
}

}  // namespace Tarnwick::Capture
