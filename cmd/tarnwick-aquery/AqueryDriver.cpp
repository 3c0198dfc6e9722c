// tarnwick-aquery's run: the aquery output opened and handed to the action-graph reader.
#include "cmd/tarnwick-aquery/AqueryDriver.h"

#include <unistd.h>

#include <iostream>

#include "core/BdfDirectory.h"
#include "core/CommandMessages.h"
#include "core/RecordLayout.h"
#include "core/ResourcePaths.h"
#include "core/SharedOptions.h"
#include "core/VersionBanner.h"
#include "core/graph/ActionGraphToBdf.h"
#include "core/graph/GraphSchema.h"
#include "lib/Exception.h"
#include "lib/FileHandle.h"
#include "lib/InstallTree.h"
#include "lib/ProtobufLog.h"
#include "lib/platform/CriticalSection.h"
#include "lib/platform/Process.h"

namespace Tarnwick::Aquery {

namespace {

// Used in the banner, the fallback usage line, the BDF options and the command ending.
const char kProgram[] = "tarnwick-aquery";

// Prints the banner for every screen request and, for help only, adds the usage text, the option
// table and the sources help; argv[0] is used in the usage line when there is one.
void printScreen(const Marrow::CommandRequest& screen, const char* program) {
    printVersionBanner(std::cout, kProgram,
                       "Utility to write a complete Brantic BDF from Bazel's action graph "
                       "(bazel aquery --output=jsonproto), one record per C/C++ compile action.");
    if (screen.action == Marrow::CommandRequest::Action::Help) {
        std::cout << "Usage: " << (program ? program : kProgram)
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
                     "Settings are read as tarnwick reads them: an environment variable wins "
                     "over the same option on the command line, which wins over the kvset "
                     "files; of those, the default settings file wins over --kvset files for "
                     "single values, and lists collect the entries of every file.\n\n";
        std::cout << screen.optionTable;
        printSourcesHelp(std::cout);
    }
    std::cout << std::flush;
}

}  // namespace

// The BDF directory and header settings are checked before the input is opened, so a bad setting
// is reported without reading anything.
void run(const AqueryOptions& options, const std::string& resourcesDir) {
    checkBdfDirectory(options);
    checkHeaderSettings(options);
    Graph::GraphSource source;
    // Unless the options name a format, the graph reader is asked to detect it from the input.
    source.format = Graph::givenGraphFormat(options, Graph::GraphFormat::Detect);
    // The quoted name, or "standard input", is what every message about the input shows.
    source.name = options.aqueryOutput == "-" ? "standard input" : "'" + options.aqueryOutput + "'";
    // Declared outside the branch so that the handle lives until writeBdfFromActionGraph returns;
    // standard input is used through its descriptor directly.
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
    Graph::writeBdfFromActionGraph(options, choices, actionGraphSchemaPathIn(resourcesDir), source,
                                   std::cout);
    std::cout << std::flush;
}

// Installs the protobuf log filter and the signal handling first. parse, printScreen and run are
// callbacks that runCommand chooses among, and they share options and resourcesDir by reference.
int runMain(int argc, char** argv) {
    Marrow::installProtobufLogFilter();
    Marrow::installWriterSignalHandling();
    AqueryOptions options;
    std::string resourcesDir;
    Marrow::Command command;
    command.parse = [&] {
        // resourcesDir is filled in here, and run depends on it, so parse must run before run.
        resourcesDir = Marrow::thisInstallTree().resourcesDir;
        return parseAqueryOptions(argc, argv, defaultSettingsFileIn(resourcesDir), options);
    };
    command.printScreen = [&](const Marrow::CommandRequest& screen) {
        printScreen(screen, argc > 0 ? argv[0] : nullptr);
    };
    command.run = [&] {
        run(options, resourcesDir);
        return kStatusSuccess;
    };
    return Marrow::runCommand(commandEnding(kProgram), command);
}

}  // namespace Tarnwick::Aquery
