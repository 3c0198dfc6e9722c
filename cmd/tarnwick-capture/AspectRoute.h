// tarnwick-capture's aspect route (Bazel 7 and later): the BDF from the
// record fragments of tarnwick's aspect (share/tarnwick/bazel/bdf.bzl).
#pragma once

#include <string>
#include <vector>

#include "cmd/tarnwick-capture/BazelArguments.h"
#include "cmd/tarnwick-capture/BuildEventFragments.h"
#include "cmd/tarnwick-capture/CaptureGraph.h"
#include "cmd/tarnwick-capture/CaptureOptions.h"
#include "cmd/tarnwick-capture/CaptureProgress.h"

namespace Tarnwick::Capture {

// The aspect, as --aspects names it.
extern const char* const kAspect;

// The arguments of the route's one `bazel build`: the user's options, the
// aspect, the output groups (the fragments and what the compiles read; with
// `withBuild` added to the default outputs instead of replacing them), the
// build event file, then the patterns.
std::vector<std::string> aspectBuildArguments(const BazelArguments& split, bool withBuild,
                                              const std::string& eventsFile);

// Writes the BDF files of `options` from the fragments: the records of the
// execution root `found` names (unless a source set the working directory),
// tool configurations' left out unless options.includeToolConfigurations.
// Throws on a fragment that cannot be read and on failed writes; every BDF
// is then as it was.
CapturedBdf writeFragments(CaptureOptions& options, const BuildEventFragments& found);

// `bazel build` with the aspect, then the BDF from the fragments this build
// made. Returns 0, or kPartialStatus when the build failed with --keep_going.
int runAspectRoute(CaptureOptions& options, const BazelArguments& split, CaptureProgress& progress);

// The BDF from the build event file of a build of the user's own with
// --config=tarnwick_aspect: no Bazel step.
int runFragmentsFrom(CaptureOptions& options, CaptureProgress& progress);

}  // namespace Tarnwick::Capture
