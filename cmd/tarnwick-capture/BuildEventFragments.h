// The record fragments that one Bazel build made, read from its build event
// protocol file (--build_event_json_file).
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace Tarnwick::Capture {

// The output group of tarnwick's aspect (share/tarnwick/bazel/bdf.bzl).
extern const char* const kFragmentsOutputGroup;

struct BuildEventFragments {
    std::string executionRoot;           // workspaceInfo.localExecRoot; empty when not given
    std::vector<std::string> fragments;  // absolute paths, sorted, each once
};

// Reads the events (one JSON object a line) and collects the files of the
// fragments' output group of every completed target or aspect, following the
// named sets of files they refer to. A file is found under the execution root
// by its path prefix and name, else by its file:// URI. Throws
// Marrow::Error, naming `name`, for a line that is not JSON and for a
// fragment that is not on this machine (only in a remote cache).
BuildEventFragments readBuildEventFragments(std::istream& events, const std::string& name);

}  // namespace Tarnwick::Capture
