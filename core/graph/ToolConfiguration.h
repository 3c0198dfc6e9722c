// Telling the compiles of tool configurations (host and exec) by name and output path.
#pragma once

#include <string>
#include <vector>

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

// True when a compiler command line writes its output (-o PATH or -oPATH)
// into a tool configuration's output tree. For actions listed without their
// files (bazel aquery --include_artifacts=false), whose host configuration
// Bazel 4.2 names like a target configuration, e.g. k8-opt.
bool writesToolOutput(const std::vector<std::string>& arguments);

}  // namespace Tarnwick::Graph
