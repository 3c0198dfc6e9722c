#include "AqueryDriver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <iostream>

#include "ActionGraph.h"
#include "BdfFiles.h"
#include "CommandMessages.h"
#include "Output.h"
#include "ProtoSchema.h"
#include "ProtobufLog.h"
#include "SignalHandling.h"
#include "SharedOptions.h"
#include "lib/Exception.h"
#include "lib/FileHandle.h"
#include "lib/OptionParser.h"
#include "lib/platform/Process.h"

namespace fs = boost::filesystem;

namespace Tarnwick::Aquery {

namespace {

const char kProgram[] = "tarnwick-aquery";

std::string readSchema(const std::string& path) {
    std::string text;
    if (!readSchemaFile(path, text)) {
        throw InputError("Cannot read the schema " + path +
                         ", which the install tree must hold for this tool to operate");
    }
    return text;
}

// The whole input: the file `name`, or standard input for "-".
std::string readInput(const std::string& name, const std::string& shownName) {
    const bool standardInput = name == "-";
    Marrow::FileHandle file;
    if (!standardInput) {
        file.open(name, Marrow::FileHandle::Read);
        if (file.descriptor() < 0) {
            const Marrow::ErrorNumber error;
            MARROW_THROW("Cannot open the aquery output ", shownName, ": ", error);
        }
    }
    const int descriptor = standardInput ? STDIN_FILENO : file.descriptor();
    std::string contents;
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        contents.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            const Marrow::ErrorNumber error;
            file.close();
            MARROW_THROW("Cannot read the aquery output ", shownName, ": ", error);
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    file.close();
    return contents;
}

}  // namespace

std::string schemaPathIn(const std::string& resourcesDir) {
    return (fs::path(resourcesDir) / "integration" / "bazel" / "analysis_v2.proto").string();
}

void writeBdfFiles(const std::map<std::string, std::string>& files, bool append) {
    for (const auto& [path, contents] : files) {
        if (append) {
            if (!contents.empty()) appendRecord(path, contents);
        } else {
            replaceFile(path, contents);
        }
    }
}

void run(const AqueryOptions& options, const std::string& resourcesDir) {
    const std::string schemaPath = schemaPathIn(resourcesDir);
    const ActionGraphSchema schema(readSchema(schemaPath), schemaPath);
    const std::string shownName =
        options.aqueryOutput == "-" ? "standard input" : "'" + options.aqueryOutput + "'";
    const std::vector<CompileAction> actions =
        readCompileActions(schema, readInput(options.aqueryOutput, shownName), shownName);
    if (options.debug) {
        for (const CompileAction& action : actions) {
            std::cout << action.owner << " (" << action.configuration
                      << (action.toolConfiguration ? ", tool configuration" : "")
                      << "): " << action.arguments.size() << " arguments\n";
        }
    }
    const auto files = bdfFiles(actions, options, options.includeToolConfigurations, std::cout);
    std::cout << std::flush;
    writeBdfFiles(files, options.append);
}

int runMain(int argc, char** argv) {
    installProtobufLogFilter();
    installBdfSignalHandling();
    AqueryOptions options;
    std::string resourcesDir;
    try {
        resourcesDir = Marrow::installTreeFor(Marrow::thisImagePath()).resourcesDir;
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
        reportError(std::cerr, kProgram, error.what());
        return kRunFailureStatus;
    }
}

}  // namespace Tarnwick::Aquery
