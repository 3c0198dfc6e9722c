// Reading a whole action graph, in any of aquery's forms, into its compile actions.
#include "core/graph/ReadActionGraph.h"

#include "core/graph/GraphTables.h"
#include "core/graph/JsonPasses.h"
#include "core/graph/ProtoGraphReader.h"

namespace Tarnwick::Graph {

namespace {

// JsonProto goes to the passes reader; every other format that reaches here goes to the binary
// reader, which reads a stream of containers only for StreamedProto.
void read(const ActionGraphSchema& schema, GraphFormat format, GraphInput& input,
          GraphTables& tables) {
    try {
        if (format == GraphFormat::JsonProto) {
            readJsonInPasses(schema, input, tables);
        } else {
            readProtoGraph(schema, input, tables, format == GraphFormat::StreamedProto);
        }
    } catch (const InputError&) {
        // A failed read ends the input early; say so rather than how it ends.
        input.throwIfReadFailed();
        // Only an InputError from an input whose reads all succeeded goes on unchanged.
        throw;
    }
}

}  // namespace

void readActionGraph(const ActionGraphSchema& schema, GraphInput& input, GraphFormat format,
                     const std::function<void(CompileAction&)>& emit, bool emptyGraphIsGraph,
                     KeptTables* kept) {
    const std::string first = input.peek(kDetectionBytes);
    // Checked before emptiness, so an input that a failed read cut short is reported as that
    // failure, not as empty.
    input.throwIfReadFailed();
    if (first.empty()) {
        throw InputError(input.name() +
                         " is empty: expected the output of bazel aquery "
                         "--output=jsonproto, proto or streamed_proto");
    }
    // From here on the detected form is used, in the error message below as well.
    if (format == GraphFormat::Detect) format = detectGraphFormat(first);
    GraphTables tables(input.name(), emit);
    read(schema, format, input, tables);
    // Checked before finish(); with emptyGraphIsGraph, a graph without any element, such as "{}",
    // passes.
    if (tables.empty() && !emptyGraphIsGraph) {
        throw InputError(input.name() +
                         " holds no action graph: none of the actions, targets, configurations "
                         "or files that bazel aquery --output=" +
                         formatName(format) + " writes");
    }
    tables.finish();
    // Taken after finish(), so it shows the tables as they end.
    if (kept) *kept = tables.kept();
}

}  // namespace Tarnwick::Graph
