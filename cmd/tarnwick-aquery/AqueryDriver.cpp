#include "AqueryDriver.h"

#include <unistd.h>

#include <iostream>
#include <stdexcept>

#include "ActionGraphToBdf.h"
#include "GraphSchema.h"
#include "SharedOptions.h"
#include "lib/Exception.h"
#include "lib/FileHandle.h"
#include "lib/OptionParser.h"
#include "lib/platform/Process.h"

namespace Tarnwick::Aquery {

namespace {

const char kProgram[] = "tarnwick-aquery";

// An option value that the option parser lets through but the run cannot use.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace

void run(const AqueryOptions& options, const std::string& resourcesDir) {
    Graph::GraphSource source;
    if (!options.aqueryFormat.empty() &&
        !Graph::parseGraphFormat(options.aqueryFormat, source.format)) {
        throw UsageError("--aqueryFormat takes jsonproto, proto or streamed_proto, not '" +
                         options.aqueryFormat + "'");
    }
    source.name = options.aqueryOutput == "-" ? "standard input" : "'" + options.aqueryOutput + "'";
    Marrow::FileHandle file;
    if (options.aqueryOutput == "-") {
        source.descriptor = STDIN_FILENO;
    } else {
        file.open(options.aqueryOutput, Marrow::FileHandle::Read);
        if (file.descriptor() < 0) {
            const Marrow::ErrorNumber error;
            MARROW_THROW("Cannot open the aquery output ", source.name, ": ", error);
        }
        source.descriptor = file.descriptor();
    }
    Graph::GraphBdfOptions choices;
    choices.append = options.append;
    choices.includeToolConfigurations = options.includeToolConfigurations;
    Graph::writeBdfFromActionGraph(options, choices, Graph::actionGraphSchemaPathIn(resourcesDir),
                                   source, std::cout);
    std::cout << std::flush;
}

int runMain(int argc, char** argv) {
    AqueryOptions options;
    std::string resourcesDir;
    try {
        resourcesDir = Marrow::installTreeFor(Marrow::thisImagePath()).resourcesDir;
        if (!parseAqueryOptions(argc, argv, defaultSettingsFileIn(resourcesDir), options)) {
            return 0;
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return kSettingsFailureStatus;
    }
    try {
        run(options, resourcesDir);
        return 0;
    } catch (const UsageError& error) {
        std::cerr << kProgram << ": " << error.what() << std::endl;
        return kSettingsFailureStatus;
    } catch (const std::exception& error) {
        std::cout << std::flush;
        std::string text = error.what();
        if (text.empty() || text.back() != '\n') text += '\n';
        std::cerr << kProgram << ": " << text << std::flush;
        return kRunFailureStatus;
    }
}

}  // namespace Tarnwick::Aquery
