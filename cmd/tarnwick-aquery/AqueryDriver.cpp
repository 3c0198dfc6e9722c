#include "AqueryDriver.h"

#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ActionGraph.h"
#include "BdfFiles.h"
#include "Output.h"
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
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in) {
        throw InputError("Cannot read the schema " + path +
                         ", which the install tree must hold for this tool to operate");
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::vector<CompileAction> readInput(const ActionGraphSchema& schema, const std::string& name) {
    const bool standardInput = name == "-";
    const std::string shownName = standardInput ? "standard input" : "'" + name + "'";
    Marrow::FileHandle file;
    if (!standardInput) {
        file.open(name, Marrow::FileHandle::Read);
        if (file.descriptor() < 0) {
            const Marrow::ErrorNumber error;
            MARROW_THROW("Cannot open the aquery output ", shownName, ": ", error);
        }
    }
    google::protobuf::io::FileInputStream input(standardInput ? STDIN_FILENO : file.descriptor());
    std::vector<CompileAction> actions;
    try {
        actions = readCompileActions(schema, input, shownName);
    } catch (const InputError&) {
        // A read that failed is the better reason.
        if (input.GetErrno() != 0) {
            const Marrow::ErrorNumber error(input.GetErrno());
            file.close();
            MARROW_THROW("Cannot read the aquery output ", shownName, ": ", error);
        }
        file.close();
        throw;
    }
    file.close();
    return actions;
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
    const std::vector<CompileAction> actions = readInput(schema, options.aqueryOutput);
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
    } catch (const std::exception& error) {
        std::string text = error.what();
        if (text.empty() || text.back() != '\n') text += '\n';
        std::cerr << kProgram << ": " << text << std::flush;
        return kRunFailureStatus;
    }
}

}  // namespace Tarnwick::Aquery
