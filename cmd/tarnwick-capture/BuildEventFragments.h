// The record fragments that one Bazel build made, read from its build event
// protocol file (--build_event_json_file).
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "lib/TempFile.h"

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

// The execution root that the events name (workspaceInfo.localExecRoot),
// read up to the event that names it; empty when none does. Throws
// Marrow::Error, naming `name`, for a line before it that is not JSON.
std::string readBuildEventExecutionRoot(std::istream& events, const std::string& name);

// A private temporary directory for one build's event file, under $TMPDIR or
// /tmp, removed with everything in it when this goes.
class BuildEventsFile {
  public:
    BuildEventsFile() : m_directory("tarnwick-capture-events.", "the build events") {}

    // The file, for --build_event_json_file.
    std::string path() const { return m_directory.path() + "/events.json"; }

  private:
    Marrow::TemporaryDirectory m_directory;
};

// The fragments and the execution root of the event file at `path`. Throws
// StepFailure when it cannot be read, Marrow::Error as readBuildEventFragments.
BuildEventFragments readBuildEventsFile(const std::string& path);

// The execution root that the event file at `path` names; empty when it
// names none or cannot be read.
std::string buildEventsExecutionRoot(const std::string& path);

}  // namespace Tarnwick::Capture
