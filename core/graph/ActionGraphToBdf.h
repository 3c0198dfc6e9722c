// Writing BDF files from Bazel's action graph: one record per C/C++ compile action.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "core/Settings.h"
#include "core/graph/GraphFormat.h"
#include "core/graph/GraphTypes.h"

namespace Tarnwick::Graph {

// What a run writes, besides the settings shared with tarnwick.
struct GraphBdfOptions {
    bool append = false;                     // append instead of replacing each BDF
    bool includeToolConfigurations = false;  // keep host and exec configurations' compiles
    // Read a graph with no element at all ("{}") as an empty graph, not as
    // input that holds no action graph: for a caller that ran the query itself.
    bool emptyGraphIsGraph = false;
    // Called once the whole graph has been read, before any BDF is touched;
    // it throws to leave every BDF as it was.
    std::function<void()> beforeWriting;
    // Where warnings go, each as "<program>: warning: ...", once per run (an
    // excluded-argument pattern that is not a valid regular expression);
    // nowhere when null.
    std::ostream* warnings = nullptr;
    std::string program;
    // When set, asked about each compile action that is to be written (tool
    // configurations' only with includeToolConfigurations): false drops it.
    std::function<bool(const CompileAction&)> keep;
};

// Where the action graph comes from.
struct GraphSource {
    int descriptor = -1;  // open for reading: a regular file or a pipe; not closed
    GraphFormat format = GraphFormat::Detect;
    std::string name;  // how messages name it, e.g. "'actions.json'" or "standard input"
};

// The records a run wrote, by BDF path, and in all.
struct GraphBdfResult {
    std::map<std::string, std::size_t> recordsByFile;
    std::size_t records = 0;
};

// Reads the action graph from `source`, in the format it names or the one
// its first bytes show, and writes one record per C/C++ compile
// action to the BDF file(s) that `settings` name: each file is replaced
// atomically under the writers' lock, or with options.append its records are
// added in one locked append. `schemaPath` is the action-graph schema
// (analysis_v2.proto, see ResourcePaths.h). Debug lines go to
// `debugOut`; nothing else is printed.
//
// The records come in the order of the actions in the input, except that an
// action that refers to something the input gives only after it comes once
// that has arrived (see GraphTables). Memory is bounded by the graph's
// tables and the actions that wait, not by the number of actions: the
// records go to temporary files as they are made.
//
// Throws Graph::InputError when the input is not a usable action graph (a
// binary one cut short included) or the schema is unusable, and Marrow::Error when the input cannot
// be read or a BDF cannot be written. After any throw every BDF is as it was.
GraphBdfResult writeBdfFromActionGraph(const Settings& settings, const GraphBdfOptions& options,
                                       const std::string& schemaPath, const GraphSource& source,
                                       std::ostream& debugOut);

}  // namespace Tarnwick::Graph
