// Reading aquery's binary action graph (proto or streamed_proto) into the graph's tables.
#pragma once

#include <string>

#include "core/graph/GraphInput.h"
#include "core/graph/GraphSchema.h"
#include "core/graph/GraphTables.h"

namespace Tarnwick::Graph {

// Reads aquery's binary action graph from `input` into `tables`, element by
// element, with the field numbers that the schema gives; every other field is
// passed over. `streamed`: --output=streamed_proto, a sequence of
// length-delimited ActionGraphContainer messages; otherwise --output=proto,
// one container. Throws InputError, naming the input, when it ends inside a
// message or is not an action graph in that form.
void readProtoGraph(const ActionGraphSchema& schema, GraphInput& input, GraphTables& tables,
                    bool streamed);

}  // namespace Tarnwick::Graph
