#include "ActionGraphToBdf.h"

#include <iomanip>
#include <ostream>

#include "GraphBdfWriter.h"
#include "GraphInput.h"
#include "GraphSchema.h"
#include "GraphTables.h"
#include "JsonInput.h"
#include "ProtoGraphReader.h"
#include "ReadActionGraph.h"

namespace Tarnwick::Graph {

namespace {

void read(const ActionGraphSchema& schema, GraphFormat format, GraphInput& input,
          GraphTables& tables) {
    try {
        if (format == GraphFormat::JsonProto) {
            readJsonInput(schema, input, tables);
        } else {
            readProtoGraph(schema, input, tables, format == GraphFormat::StreamedProto);
        }
    } catch (const InputError&) {
        // A failed read ends the input early; say so rather than how it ends.
        input.throwIfReadFailed();
        throw;
    }
}

}  // namespace

void readActionGraph(const ActionGraphSchema& schema, GraphInput& input, GraphFormat format,
                     const std::function<void(CompileAction&)>& emit, bool emptyGraphIsGraph,
                     KeptTables* kept) {
    const std::string first = input.peek(kDetectionBytes);
    input.throwIfReadFailed();
    if (first.empty()) {
        throw InputError(input.name() +
                         " is empty: expected the output of bazel aquery "
                         "--output=jsonproto, proto or streamed_proto");
    }
    if (format == GraphFormat::Detect) format = detectGraphFormat(first);
    GraphTables tables(input.name(), emit);
    read(schema, format, input, tables);
    if (tables.empty() && !emptyGraphIsGraph) {
        throw InputError(input.name() +
                         " holds no action graph: none of the actions, targets, configurations "
                         "or files that bazel aquery --output=" +
                         formatName(format) + " writes");
    }
    tables.finish();
    if (kept) *kept = tables.kept();
}

GraphBdfResult writeBdfFromActionGraph(const Settings& settings, const GraphBdfOptions& options,
                                       const std::string& schemaPath, const GraphSource& source,
                                       std::ostream& debugOut) {
    const auto schema = loadActionGraphSchema(schemaPath);
    GraphInput input(source.descriptor, source.name);
    GraphBdfWriter writer(settings, options.append, options.includeToolConfigurations, debugOut);
    if (options.warnings)
        reportInvalidExclusions(writer.rules(), options.program, *options.warnings);
    KeptTables kept;
    readActionGraph(
        *schema, input, source.format,
        [&](CompileAction& action) {
            const bool written = !action.toolConfiguration || options.includeToolConfigurations;
            if (written && options.keep && !options.keep(action)) return;
            writer.add(action);
        },
        options.emptyGraphIsGraph, settings.debug ? &kept : nullptr);
    if (settings.debug) {
        debugOut << "kept of the action graph: " << kept.targets << " targets, "
                 << kept.configurations << " configurations, " << kept.artifacts
                 << " output files, " << kept.fragments << " path fragments, about " << std::fixed
                 << std::setprecision(1) << static_cast<double>(kept.bytes) / (1024 * 1024)
                 << " MiB\n"
                 << std::defaultfloat;
    }
    if (options.beforeWriting) options.beforeWriting();
    GraphBdfResult result;
    result.recordsByFile = writer.commit();
    for (const auto& [path, count] : result.recordsByFile) result.records += count;
    return result;
}

}  // namespace Tarnwick::Graph
