// aquery's output from Bazel's pipe read into the BDF files, with tarnwick-capture's choices.
#include "cmd/tarnwick-capture/CaptureGraph.h"

#include <iostream>

#include "core/ResourcePaths.h"
#include "core/graph/ActionGraphToBdf.h"
#include "core/graph/GraphSchema.h"

namespace Tarnwick::Capture {

std::vector<GraphFormat> readableGraphFormats() {
    return {GraphFormat::JsonProto, GraphFormat::Proto, GraphFormat::StreamedProto};
}

CapturedBdf writeCapturedBdf(int descriptor, GraphFormat format, const CaptureOptions& options,
                             const std::string& resourcesDir,
                             const std::function<void()>& afterReading,
                             const std::function<bool(const Graph::CompileAction&)>& keep) {
    Graph::GraphSource source;
    source.descriptor = descriptor;
    source.format = format;
    source.name = "bazel aquery's output";
    Graph::GraphBdfOptions choices;
    choices.append = options.append;
    choices.includeToolConfigurations = options.includeToolConfigurations;
    choices.emptyGraphIsGraph = true;
    // The driver's callback goes here: in queryAndWrite it reads aquery's pipe to its end, takes
    // Bazel's exit status and throws when generated inputs are missing, so a failure stops the run
    // before a BDF is written.
    choices.beforeWriting = afterReading;
    choices.warnings = &std::cerr;
    choices.program = "tarnwick-capture";
    choices.keep = keep;
    const Graph::GraphBdfResult result = Graph::writeBdfFromActionGraph(
        options, choices, actionGraphSchemaPathIn(resourcesDir), source, std::cout);
    std::cout << std::flush;
    CapturedBdf captured;
    captured.records = result.records;
    // When appending, a file that took no records is not listed. Otherwise every file is listed,
    // even with zero records, so reportNothingCaptured can name a single file as now empty.
    for (const auto& [path, records] : result.recordsByFile) {
        if (!options.append || records > 0) captured.files.push_back(path);
    }
    return captured;
}

}  // namespace Tarnwick::Capture
