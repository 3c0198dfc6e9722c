// The settings of every command that writes records from Bazel's action graph.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <string>

#include "core/Settings.h"
#include "core/graph/GraphFormat.h"

namespace Tarnwick::Graph {

// The settings of every command that writes records from Bazel's action
// graph: those shared with tarnwick, and how the graph is read and written.
struct GraphSettings : Settings {
    // jsonproto, proto or streamed_proto; empty: not given.
    std::string aqueryFormat;
    // Append the run's records instead of replacing the BDF files.
    bool append = false;
    // Keep the actions of host and exec configurations (tools built for the build).
    bool includeToolConfigurations = false;
};

// Adds --aqueryFormat (described by `formatHelp`), --append and
// --includeToolConfigurations, bound to `settings`.
void addGraphOptions(boost::program_options::options_description& options, GraphSettings& settings,
                     const char* formatHelp);

// The format --aqueryFormat names; `otherwise` when it was not given. Throws
// Marrow::Error, naming the value, for any other name.
GraphFormat givenGraphFormat(const GraphSettings& settings, GraphFormat otherwise);

}  // namespace Tarnwick::Graph
