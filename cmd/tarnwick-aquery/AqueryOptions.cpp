// tarnwick-aquery's command line, help and version screens, on top of tarnwick's settings.
#include "cmd/tarnwick-aquery/AqueryOptions.h"

#include <boost/program_options.hpp>
#include <string>
#include <vector>

#include "core/SharedOptions.h"
#include "lib/Exception.h"

namespace po = boost::program_options;

namespace Tarnwick::Aquery {

namespace {

// parseAqueryOptions(), throwing on every error.
Marrow::CommandRequest readAqueryOptions(int argc, char** argv,
                                         const std::string& defaultSettingsFile,
                                         AqueryOptions& options) {
    // The reader carries the options tarnwick-aquery shares with tarnwick; this command's own
    // options are added to it below, before read() runs.
    SettingsReader reader(SharedOptionsStyle{"the current directory"});
    std::vector<std::string> words;
    // collectWords ties `words` to the reader, so after read() it holds any bare words from the
    // command line, which the check below refuses.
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

    // Reading fills `options` from every source at once, so the checks that follow see the final
    // values.
    const SettingsReader::Request request = reader.read(argc, argv, defaultSettingsFile, options);
    // A request other than Run, such as a help or version screen, is returned at once and skips
    // the checks below.
    if (request != SettingsReader::Request::Run) return reader.screen(request);
    // Only options are accepted; the action graph is named by --aqueryOutput, never by a
    // positional word.
    if (!words.empty()) {
        throw Marrow::UsageError("Unexpected word '", words.front(),
                                 "': tarnwick-aquery takes options only (the action graph "
                                 "comes with --aqueryOutput FILE)");
    }
    // The format name is checked only here, after all sources are read, because any of them may
    // have set it.
    Graph::givenGraphFormat(options, Graph::GraphFormat::Detect);  // throws for a bad name
    // An empty request means the run goes ahead.
    return Marrow::CommandRequest{};
}

}  // namespace

Marrow::CommandRequest parseAqueryOptions(int argc, char** argv,
                                          const std::string& defaultSettingsFile,
                                          AqueryOptions& options) {
    // requestFrom turns what readAqueryOptions throws into the returned request, so the caller
    // gets a usage error as a value and nothing is printed here.
    return Marrow::requestFrom(
        [&] { return readAqueryOptions(argc, argv, defaultSettingsFile, options); });
}

}  // namespace Tarnwick::Aquery
