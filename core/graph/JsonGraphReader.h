// Reading aquery's JSON output, whole or a list at a time, into the graph's tables.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/graph/GraphInput.h"
#include "core/graph/GraphSchema.h"
#include "core/graph/GraphTables.h"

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

// Where a list of actions lies in the input: from its '[' to its ']'. Or,
// for a value that is not a list, why it cannot be one.
struct JsonListPlace {
    std::size_t offset;
    std::size_t length;
    std::string error;  // empty for a list
};

// Reads `input`, the output of `bazel aquery --output=jsonproto`, as a stream
// of parser events into `tables`: the container's lists that the schema
// declares (by their JSON names or their own) and `lists` selects, element by
// element; every other value is passed over. With PassingOverActions it adds
// the place of each list of actions to `places` as it passes over it, the
// values given where such a list belongs included. Throws InputError, naming
// the input, when it is not JSON, ends early or is not shaped as an action
// graph.
void readJsonGraph(const ActionGraphSchema& schema, GraphInput& input, GraphTables& tables,
                   JsonLists lists, std::vector<JsonListPlace>* places = nullptr);

// Reads the lists of actions at `places` of `input`, a regular file, that
// readJsonGraph() passed over. Throws InputError as it does, and
// Marrow::Error when the input cannot be read again.
void readJsonActions(const ActionGraphSchema& schema, GraphInput& input,
                     const std::vector<JsonListPlace>& places, GraphTables& tables);

}  // namespace Tarnwick::Graph
