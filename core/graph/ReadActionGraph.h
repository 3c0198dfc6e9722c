// Reading a whole action graph, in any of aquery's forms, into its compile actions.
#pragma once

#include <functional>

#include "core/graph/GraphFormat.h"
#include "core/graph/GraphInput.h"
#include "core/graph/GraphSchema.h"
#include "core/graph/GraphTypes.h"

namespace Tarnwick::Graph {

// The reading half of writeBdfFromActionGraph(): reads the whole graph from
// `input`, in `format` or the one its first bytes show, and hands each
// compile action to `emit` as soon as it is complete (see GraphTables).
// Throws InputError when the input is empty, is not an action graph in that
// form, or refers to what it never gives; Marrow::Error when a read fails.
// With `emptyGraphIsGraph`, an input that is a graph with no element at all
// (Bazel writes "{}" for a query that matches no action) is read as an empty
// graph instead. With `kept`, also says there what the graph's tables held
// at the end (a walk over them: asked for only when it is shown).
void readActionGraph(const ActionGraphSchema& schema, GraphInput& input, GraphFormat format,
                     const std::function<void(CompileAction&)>& emit,
                     bool emptyGraphIsGraph = false, KeptTables* kept = nullptr);

}  // namespace Tarnwick::Graph
