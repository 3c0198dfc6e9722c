// The options --aqueryFormat, --append and --includeToolConfigurations, and the format asked.
#include "core/graph/GraphSettings.h"

#include <boost/program_options.hpp>
#include <stdexcept>

#include "lib/Exception.h"

namespace po = boost::program_options;

namespace Tarnwick::Graph {

// bool_switch makes each flag false unless it is given. aqueryFormat stays empty when absent,
// which givenGraphFormat reads as not given.
void addGraphOptions(po::options_description& options, GraphSettings& settings,
                     const char* formatHelp) {
    // clang-format off
    options.add_options()
        ("aqueryFormat", po::value<std::string>(&settings.aqueryFormat), formatHelp)
        ("append", po::bool_switch(&settings.append),
         "Append the records to the BDF files, in one locked append per file, instead of "
         "replacing each file atomically")
        ("includeToolConfigurations", po::bool_switch(&settings.includeToolConfigurations),
         "Also write records for the actions of host and exec configurations, which build "
         "the tools the build runs");
    // clang-format on
}

// Parses only a non-empty value. For example, "--aqueryFormat=json" throws with 'json' quoted,
// while an absent option returns `otherwise` unchecked.
GraphFormat givenGraphFormat(const GraphSettings& settings, GraphFormat otherwise) {
    if (settings.aqueryFormat.empty()) return otherwise;
    GraphFormat format = otherwise;
    if (!parseGraphFormat(settings.aqueryFormat, format)) {
        throw Marrow::Error("--aqueryFormat takes jsonproto, proto or streamed_proto, not '",
                            settings.aqueryFormat, "'");
    }
    return format;
}

}  // namespace Tarnwick::Graph
