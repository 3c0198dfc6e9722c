// Where tarnwick-capture hands aquery's output to the action-graph reader.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cmd/tarnwick-capture/BazelArguments.h"
#include "cmd/tarnwick-capture/CaptureOptions.h"
#include "core/graph/GraphTypes.h"

namespace Tarnwick::Capture {

// The one place where tarnwick-capture hands aquery's output to the
// action-graph reader.

// The formats the reader reads.
std::vector<GraphFormat> readableGraphFormats();

struct CapturedBdf {
    std::size_t records = 0;
    std::vector<std::string> files;  // the BDF files written, by path
};

// Reads the action graph in `format` from `descriptor` as Bazel writes it and
// writes the records to the BDF files of `options` (replaced atomically, or
// appended to with options.append). `afterReading` runs once the whole graph
// is read and before any BDF is touched: it throws to leave every BDF as it
// was. `keep`, when set, is asked about each compile action to be written:
// false drops it. Throws on input that is not an action graph and on failed
// writes.
CapturedBdf writeCapturedBdf(int descriptor, GraphFormat format, const CaptureOptions& options,
                             const std::string& resourcesDir,
                             const std::function<void()>& afterReading,
                             const std::function<bool(const Graph::CompileAction&)>& keep = {});

}  // namespace Tarnwick::Capture
