#include "CaptureGraph.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>

#include "ActionGraph.h"
#include "AqueryDriver.h"
#include "BazelProcess.h"
#include "BdfFiles.h"
#include "ProtoSchema.h"
#include "RecordLayout.h"

namespace Tarnwick::Capture {

namespace {

const char kInputName[] = "bazel aquery's output";

// Bazel writes an action graph without actions as an empty object.
bool isEmptyGraph(const std::string& json) {
    std::string text = json;
    text.erase(
        std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
        text.end());
    return text == "{}";
}

std::vector<Aquery::CompileAction> compileActions(const std::string& json,
                                                  const std::string& resourcesDir) {
    if (isEmptyGraph(json)) return {};
    const std::string schemaPath = Aquery::schemaPathIn(resourcesDir);
    std::string schemaText;
    if (!readSchemaFile(schemaPath, schemaText)) {
        throw Aquery::InputError("The install tree lacks the action-graph schema " + schemaPath);
    }
    const Aquery::ActionGraphSchema schema(schemaText, schemaPath);
    return Aquery::readCompileActions(schema, json, kInputName);
}

}  // namespace

std::vector<GraphFormat> readableGraphFormats() { return {GraphFormat::JsonProto}; }

CapturedBdf writeCapturedBdf(int descriptor, GraphFormat, const CaptureOptions& options,
                             const std::string& resourcesDir,
                             const std::function<void()>& afterReading) {
    const std::string json = readToEnd(descriptor);
    afterReading();
    const auto files = Aquery::bdfFiles(compileActions(json, resourcesDir), options,
                                        options.includeToolConfigurations, std::cout);
    Aquery::writeBdfFiles(files, options.append);
    CapturedBdf captured;
    for (const auto& [path, contents] : files) {
        captured.records += parseBdf(contents).records.size();
        if (!options.append || !contents.empty()) captured.files.push_back(path);
    }
    return captured;
}

}  // namespace Tarnwick::Capture
