#pragma once

#include <functional>

#include "GraphFormat.h"
#include "GraphInput.h"
#include "GraphSchema.h"
#include "GraphTypes.h"

namespace Tarnwick::Graph {

// The reading half of writeBdfFromActionGraph(): reads the whole graph from
// `input`, in `format` or the one its first bytes show, and hands each
// compile action to `emit` as soon as it is complete (see GraphTables).
// Throws InputError when the input is empty, is not an action graph in that
// form, or refers to what it never gives; Marrow::Exception when a read fails.
// With `emptyGraphIsGraph`, an input that is a graph with no element at all
// (Bazel writes "{}" for a query that matches no action) is read as an empty
// graph instead. Returns what the graph's tables held at the end.
KeptTables readActionGraph(const ActionGraphSchema& schema, GraphInput& input, GraphFormat format,
                     const std::function<void(CompileAction&)>& emit,
                     bool emptyGraphIsGraph = false);

}  // namespace Tarnwick::Graph
