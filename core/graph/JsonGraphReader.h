#pragma once

#include <streambuf>
#include <string>

#include "GraphSchema.h"
#include "GraphTables.h"

namespace Tarnwick::Graph {

// Which of the container's lists a pass over the JSON reads.
enum class JsonLists { All, AllButActions, ActionsOnly };

// Reads `input`, the output of `bazel aquery --output=jsonproto`, as a stream
// of parser events into `tables`: the container's lists that the schema
// declares (by their JSON names or their own) and `lists` selects, element by
// element; every other value is passed over. Throws InputError, naming the
// input as `inputName`, when it is not JSON, ends early or is not shaped as
// an action graph.
void readJsonGraph(const ActionGraphSchema& schema, std::streambuf& input, GraphTables& tables,
                   JsonLists lists, const std::string& inputName);

}  // namespace Tarnwick::Graph
