#include "Driver.h"

#include <google/protobuf/stubs/common.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <iostream>
#include <iterator>
#include <sstream>

#include "AppendRecord.h"
#include "BdfFileName.h"
#include "BdfFragment.h"
#include "Decoder.h"
#include "ProtoSchema.h"
#include "ReplaceFile.h"
#include "lib/ProtobufLog.h"
#include "lib/platform/CriticalSection.h"
#include "ResourcePaths.h"

namespace fs = boost::filesystem;

namespace Tarnwick {

// Constructed first: its base locates the install tree before main() runs.
OptionParser optionParser;

std::string definitionsPath() { return extraActionSchemaPathIn(optionParser.resourcesDir); }

std::string readDefinitions() {
    std::string text;
    readSchemaFile(definitionsPath(), text);
    return text;
}

bool startUp(int argc, char** argv) {
    try {
        const fs::path definitions(definitionsPath());
        if (!fs::exists(fs::status(definitions))) {
            std::cerr << "ERROR: " << definitions
                      << " does not exist and must for this tool to operate!" << std::endl;
            return false;
        }
        if (!fs::is_regular_file(fs::status(definitions))) {
            std::cerr << "ERROR: " << definitions
                      << " does exist but must be a file for this tool to operate!" << std::endl;
            return false;
        }
        return optionParser.parse(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return false;
    }
}

// The aspect's input mode: the record fragment of one compile, from its
// argument list, with the same rules as a record of an action file.
int runArgumentsFile(const OptionParser& settings) {
    std::string text;
    if (!readSchemaFile(settings.argumentsFile, text)) {
        throw std::runtime_error("tarnwick: cannot read the argument list '" +
                                 settings.argumentsFile + "'");
    }
    std::vector<std::string> arguments;
    try {
        arguments = Graph::readArgumentList(text);
    } catch (const Graph::FragmentError& error) {
        throw std::runtime_error("tarnwick: '" + settings.argumentsFile + "': " + error.what());
    }
    const CompiledRules rules = compileRules(settings);
    reportInvalidExclusions(rules, "tarnwick", std::cerr);
    replaceFile(settings.fragmentFile,
                Graph::fragmentText(Graph::makeFragment(settings.owner, arguments, rules, settings)));
    return 0;
}

int run() {
    if (!optionParser.argumentsFile.empty()) return runArgumentsFile(optionParser);
    std::stringstream record(std::ios::in | std::ios::out);
    std::string compilerName;
    performDecode(optionParser.targetInputFile, record, compilerName);

    record.seekg(0, std::ios::end);
    const auto size = record.tellg();
    if (!(size > 0)) return 0;
    record.seekg(0, std::ios::beg);

    appendRecord(bdfFileName(optionParser, compilerName, std::cout), record.str());
    return 0;
}

int runMain(int argc, char** argv) {
    Marrow::installProtobufLogFilter();
    Marrow::installWriterSignalHandling();
    if (!startUp(argc, argv)) return 1;
    try {
        return run();
    } catch (const google::protobuf::FatalException&) {
        // protobuf's log handler has already written the check report.
        return kRunFailureStatus;
    } catch (const std::exception& error) {
        const std::string text = error.what();
        std::cerr << text;
        if (text.empty() || text.back() != '\n') std::cerr << '\n';
        std::cerr << std::flush;
        return kRunFailureStatus;
    } catch (...) {
        std::cerr << "tarnwick: the run ended with an unknown error" << std::endl;
        return kRunFailureStatus;
    }
}

}  // namespace Tarnwick
