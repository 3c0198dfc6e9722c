// One run from action graph to BDF files: the schema, the reader and the writer put together.
#include "core/graph/ActionGraphToBdf.h"

#include <iomanip>
#include <ostream>

#include "core/graph/GraphBdfWriter.h"
#include "core/graph/GraphInput.h"
#include "core/graph/GraphSchema.h"
#include "core/graph/GraphTables.h"
#include "core/graph/ReadActionGraph.h"

namespace Tarnwick::Graph {

// Reads the whole graph before any BDF is touched. Each kept compile action goes to the writer as
// it is read, then the beforeWriting hook runs, and only then does commit() put the spooled
// records in place. A throw while reading or from the hook therefore comes before anything is
// written.
GraphBdfResult writeBdfFromActionGraph(const Settings& settings, const GraphBdfOptions& options,
                                       const std::string& schemaPath, const GraphSource& source,
                                       std::ostream& debugOut) {
    const auto schema = loadActionGraphSchema(schemaPath);
    GraphInput input(source.descriptor, source.name);
    GraphBdfWriter writer(settings, options.append, options.includeToolConfigurations, debugOut);
    if (options.warnings)
        reportInvalidExclusions(writer.rules(), options.program, *options.warnings);
    KeptTables kept;
    readActionGraph(
        *schema, input, source.format,
        [&](CompileAction& action) {
            // A tool configuration's action is not passed to the keep callback unless such actions
            // are written. It still goes to writer.add(), and the writer was built with
            // includeToolConfigurations.
            const bool written = !action.toolConfiguration || options.includeToolConfigurations;
            if (written && options.keep && !options.keep(action)) return;
            writer.add(action);
        },
        options.emptyGraphIsGraph, settings.debug ? &kept : nullptr);
    if (settings.debug) {
        // Shows the byte count in MiB with one decimal: 3670016 bytes prints 3.5. defaultfloat
        // then undoes std::fixed on the caller's stream.
        debugOut << "kept of the action graph: " << kept.targets << " targets, "
                 << kept.configurations << " configurations, " << kept.artifacts
                 << " output files, " << kept.fragments << " path fragments, about " << std::fixed
                 << std::setprecision(1) << static_cast<double>(kept.bytes) / (1024 * 1024)
                 << " MiB\n"
                 << std::defaultfloat;
    }
    if (options.beforeWriting) options.beforeWriting();
    GraphBdfResult result;
    result.recordsByFile = writer.commit();
    // The total is the sum over all files, e.g. 3 and 4 records give 7.
    for (const auto& [path, count] : result.recordsByFile) result.records += count;
    return result;
}

}  // namespace Tarnwick::Graph
