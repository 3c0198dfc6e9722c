// tarnwick-aquery's run: the aquery output opened and handed to the action-graph reader.
#include "AqueryDriver.h"

#include <unistd.h>

#include <iostream>
#include <stdexcept>

#include "ActionGraphToBdf.h"
#include "BdfDirectory.h"
#include "CommandMessages.h"
#include "GraphSchema.h"
#include "RecordLayout.h"
#include "SharedOptions.h"
#include "lib/Exception.h"
#include "lib/FileHandle.h"
#include "lib/ProtobufLog.h"
#include "lib/platform/CriticalSection.h"
#include "lib/platform/Process.h"
#include "ResourcePaths.h"
#include "lib/InstallTree.h"

namespace Tarnwick::Aquery {

namespace {

const char kProgram[] = "tarnwick-aquery";

}  // namespace

void run(const AqueryOptions& options, const std::string& resourcesDir) {
    checkBdfDirectory(options);
    checkHeaderSettings(options);
    Graph::GraphSource source;
    source.format = Graph::givenGraphFormat(options, Graph::GraphFormat::Detect);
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
    choices.warnings = &std::cerr;
    choices.program = kProgram;
    Graph::writeBdfFromActionGraph(options, choices, actionGraphSchemaPathIn(resourcesDir),
                                   source, std::cout);
    std::cout << std::flush;
}

int runMain(int argc, char** argv) {
    Marrow::installProtobufLogFilter();
    Marrow::installWriterSignalHandling();
    AqueryOptions options;
    std::string resourcesDir;
    try {
        resourcesDir = Marrow::thisInstallTree().resourcesDir;
        if (!parseAqueryOptions(argc, argv, defaultSettingsFileIn(resourcesDir), options)) {
            return 0;
        }
    } catch (const std::exception& error) {
        reportUsageError(std::cerr, kProgram, error.what());
        return kSettingsFailureStatus;
    }
    try {
        run(options, resourcesDir);
        return kStatusSuccess;
    } catch (const std::exception& error) {
        std::cout << std::flush;
        reportError(std::cerr, kProgram, error.what());
        return kRunFailureStatus;
    }
}

}  // namespace Tarnwick::Aquery
