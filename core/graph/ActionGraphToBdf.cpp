#include "ActionGraphToBdf.h"

#include <utility>

#include "GraphBdfWriter.h"
#include "GraphInput.h"
#include "GraphSchema.h"
#include "GraphTables.h"
#include "JsonGraphReader.h"

namespace Tarnwick::Graph {

bool parseGraphFormat(const std::string& name, GraphFormat& format) {
    static const std::pair<const char*, GraphFormat> kNames[] = {
        {"jsonproto", GraphFormat::JsonProto},
        {"proto", GraphFormat::Proto},
        {"streamed_proto", GraphFormat::StreamedProto},
    };
    for (const auto& [known, value] : kNames) {
        if (name == known) {
            format = value;
            return true;
        }
    }
    return false;
}

namespace {

// Reads aquery's JSON: from a regular file in two passes, everything but the
// actions first, so that each action finds what it refers to already known;
// from a pipe in one, the actions waiting for what comes after them.
void readJson(const ActionGraphSchema& schema, GraphInput& input, GraphTables& tables) {
    if (input.rewind()) {
        readJsonGraph(schema, input, tables, JsonLists::AllButActions, input.name());
        if (!input.rewind()) input.throwIfReadFailed();
        readJsonGraph(schema, input, tables, JsonLists::ActionsOnly, input.name());
    } else {
        readJsonGraph(schema, input, tables, JsonLists::All, input.name());
    }
}

}  // namespace

GraphBdfResult writeBdfFromActionGraph(const Settings& settings, const GraphBdfOptions& options,
                                       const std::string& schemaPath, const GraphSource& source,
                                       std::ostream& debugOut) {
    const auto schema = loadActionGraphSchema(schemaPath);
    GraphInput input(source.descriptor, source.name);
    GraphBdfWriter writer(settings, options.append, options.includeToolConfigurations, debugOut);
    GraphTables tables(source.name, [&writer](CompileAction& action) { writer.add(action); });
    try {
        if (input.peek(1).empty()) {
            input.throwIfReadFailed();
            throw InputError(source.name +
                             " is empty: expected the output of "
                             "bazel aquery --output=jsonproto");
        }
        readJson(*schema, input, tables);
    } catch (const InputError&) {
        input.throwIfReadFailed();
        throw;
    }
    if (tables.empty()) {
        throw InputError(source.name +
                         " holds no action graph: none of the actions, targets, configurations "
                         "or files that bazel aquery --output=jsonproto writes");
    }
    tables.finish();
    GraphBdfResult result;
    result.recordsByFile = writer.commit();
    for (const auto& [path, count] : result.recordsByFile) result.records += count;
    return result;
}

}  // namespace Tarnwick::Graph
