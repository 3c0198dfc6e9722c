#pragma once

#include <cstddef>
#include <vector>

#include "GraphInput.h"
#include "GraphSchema.h"
#include "GraphTables.h"

namespace Tarnwick::Graph {

// Which of the container's lists a read of the JSON takes.
enum class JsonLists {
    All,
    AllButActions,  // the lists of actions parsed, not read
    ActionsOnly,
    // The lists of actions neither parsed nor read, only their places noted
    // for readJsonActions(): a syntax error in them is not found.
    PassingOverActions,
};

// Where a list of the input lies: from its '[' to its ']'.
struct JsonListPlace {
    std::size_t offset;
    std::size_t length;
};

// Reads `input`, the output of `bazel aquery --output=jsonproto`, as a stream
// of parser events into `tables`: the container's lists that the schema
// declares (by their JSON names or their own) and `lists` selects, element by
// element; every other value is passed over. Returns the places of the lists
// of actions passed over. Throws InputError, naming the input, when it is not
// JSON, ends early or is not shaped as an action graph.
std::vector<JsonListPlace> readJsonGraph(const ActionGraphSchema& schema, GraphInput& input,
                                         GraphTables& tables, JsonLists lists);

// Reads the lists of actions at `places` of `input`, a regular file, that
// readJsonGraph() passed over. Throws InputError as it does, and
// Marrow::Exception when the input cannot be read again.
void readJsonActions(const ActionGraphSchema& schema, GraphInput& input,
                     const std::vector<JsonListPlace>& places, GraphTables& tables);

}  // namespace Tarnwick::Graph
