// Reading aquery's JSON in passes, so that each action finds what it refers to already read.
#pragma once

#include "core/graph/GraphInput.h"
#include "core/graph/GraphSchema.h"
#include "core/graph/GraphTables.h"

namespace Tarnwick::Graph {

// Reads aquery's JSON from `input` into `tables`. From a regular file in two
// passes, so that each action finds what it refers to already known: first
// everything but the actions, whose lists are passed over unparsed, then only
// the lists of actions. From a pipe in one pass, the actions waiting for what
// comes after them. Throws what readJsonGraph() throws; an error is the first
// that a whole read of the document would meet, wherever the passes met it.
void readJsonInPasses(const ActionGraphSchema& schema, GraphInput& input, GraphTables& tables);

}  // namespace Tarnwick::Graph
