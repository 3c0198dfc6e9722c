// tarnwick's run: the schema file checked, the options read, the record decoded and appended.
#include "cmd/tarnwick/Driver.h"

#include <google/protobuf/stubs/common.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "cmd/tarnwick/Decoder.h"
#include "cmd/tarnwick/Revision.h"
#include "core/AppendRecord.h"
#include "core/BdfFileName.h"
#include "core/CommandMessages.h"
#include "core/ProtoSchema.h"
#include "core/ReplaceFile.h"
#include "core/ResourcePaths.h"
#include "core/SharedOptions.h"
#include "core/graph/BdfFragment.h"
#include "lib/ProtobufLog.h"
#include "lib/platform/CriticalSection.h"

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

namespace {

void printBanner() {
    std::cout << "tarnwick"
              << " Version: "
              << "1"
              << " B" << TARNWICK_REVISION << std::endl;
    std::cout << "Copyright (c) 2026 The tarnwick authors" << std::endl;
    std::cout << "Utility to produce a Brantic BDF during the Bazel build process." << std::endl;
}

// The banner, and for Help the help screen after it.
void printScreen(const Marrow::CommandRequest& screen, const char* program) {
    printBanner();
    if (screen.action != Marrow::CommandRequest::Action::Help) return;
    std::cout << "Usage: " << (program ? program : "")
              << " [options] [ -- <native-command-options> ] \n\n";
    std::cout << "Option precedance from highest to lowest:\n1. Commandline Options\n"
                 "2. Environment Variables\n3. Kvset Options\n\n";
    std::cout << screen.optionTable;
    printSourcesHelp(std::cout);
    std::cout << std::flush;
}

// tarnwick's messages, each as it is: no name in front, no pointer to --help.
Marrow::CommandEnding tarnwickEnding() {
    return {kScreenStatus,
            kUsageErrorStatus,
            kRunFailureStatus,
            [](const std::string& message) { std::cerr << message << std::endl; },
            [](const std::exception& error) {
                // protobuf's log handler has already written a failed check's report.
                if (dynamic_cast<const google::protobuf::FatalException*>(&error)) return;
                std::cerr << error.what() << std::endl;
            },
            [] { reportError(std::cerr, "tarnwick", "the run ended with an unknown error"); }};
}

// tarnwick's report of a decode that made no record, and the status it
// ends with: the run goes on without a record (0) unless the schema lacks
// what decoding needs.
int reportDecodeError(const DecodeError& error) {
    switch (error.kind) {
        case DecodeError::Kind::SchemaDoesNotParse:
            std::cerr << "Failed to parse .proto definitions in:" << fs::path(error.subject);
            return 0;
        case DecodeError::Kind::SchemaCheckFailed:
            // As protobuf's log reports a failed check.
            std::cerr << "[libprotobuf FATAL " << error.place.file << ":" << error.place.line
                      << "] CHECK failed: " << error.subject << ": \n"
                      << std::flush;
            return kRunFailureStatus;
        case DecodeError::Kind::InputDoesNotParse:
            std::cerr << "Failed to parse input: " << error.subject << std::endl;
            return 0;
    }
    return kRunFailureStatus;
}

}  // namespace

Marrow::CommandRequest startUp(int argc, char** argv) {
    return Marrow::requestFrom([&] {
        const fs::path definitions(definitionsPath());
        std::ostringstream missing;
        if (!fs::exists(fs::status(definitions))) {
            missing << "ERROR: " << definitions
                    << " does not exist and must for this tool to operate!";
            return Marrow::CommandRequest::usageError(missing.str());
        }
        if (!fs::is_regular_file(fs::status(definitions))) {
            missing << "ERROR: " << definitions
                    << " does exist but must be a file for this tool to operate!";
            return Marrow::CommandRequest::usageError(missing.str());
        }
        return optionParser.parse(argc, argv);
    });
}

// The aspect's input mode: the record fragment of one compile, from its
// argument list, with the same rules as a record of an action file.
int runArgumentsFile(const OptionParser& settings) {
    std::string text;
    if (!readSchemaFile(settings.argumentsFile, text)) {
        throw Marrow::Error("tarnwick: cannot read the argument list '" + settings.argumentsFile +
                            "'");
    }
    std::vector<std::string> arguments;
    try {
        arguments = Graph::readArgumentList(text);
    } catch (const Graph::FragmentError& error) {
        throw Marrow::Error("tarnwick: '" + settings.argumentsFile + "': " + error.what());
    }
    const CompiledRules rules = compileRules(settings);
    reportInvalidExclusions(rules, "tarnwick", std::cerr);
    replaceFile(settings.fragmentFile, Graph::fragmentText(Graph::makeFragment(
                                           settings.owner, arguments, rules, settings)));
    return 0;
}

int run() {
    if (!optionParser.argumentsFile.empty()) return runArgumentsFile(optionParser);
    std::stringstream record(std::ios::in | std::ios::out);
    std::string compilerName;
    if (const std::optional<DecodeError> error =
            performDecode(optionParser.targetInputFile, record, compilerName)) {
        return reportDecodeError(*error);
    }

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
    Marrow::Command command;
    command.parse = [&] { return startUp(argc, argv); };
    command.printScreen = [&](const Marrow::CommandRequest& screen) {
        printScreen(screen, argc > 0 ? argv[0] : nullptr);
    };
    command.run = run;
    return Marrow::runCommand(tarnwickEnding(), command);
}

}  // namespace Tarnwick
