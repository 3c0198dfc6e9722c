#pragma once

#include <string>

namespace Tarnwick::Graph {

// Tool configurations build the programs that the build runs rather than
// its targets. Bazel 7 marks them with is_tool; older versions give no such
// field, so they are told by name: the host configuration and its output
// directory "host", and the exec configurations.

// True when a path below the execution root is an output of a tool
// configuration: bazel-out/<tool configuration>/...
bool isToolOutputPath(const std::string& execPath);

// True when a configuration's mnemonic names a tool configuration.
bool isToolConfigurationName(const std::string& mnemonic);

}  // namespace Tarnwick::Graph
