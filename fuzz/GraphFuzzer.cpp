// Fuzz target: reading arbitrary bytes as an action graph in one of aquery's
// forms (GRAPH_FORMAT, fixed per target), from a regular file as
// tarnwick-aquery reads one, and making the record of every compile action
// it gives with every rule list populated.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/FuzzSettings.h"
#include "core/graph/GraphBdfWriter.h"
#include "core/graph/GraphInput.h"
#include "core/graph/GraphSchema.h"
#include "core/graph/ReadActionGraph.h"
#include "lib/Exception.h"

namespace {

struct Fixture {
    std::unique_ptr<Tarnwick::Graph::ActionGraphSchema> schema =
        Tarnwick::Graph::loadActionGraphSchema(TARNWICK_GRAPH_SCHEMA_PATH);
    Tarnwick::Settings settings = TarnwickFuzz::richSettings();
    Tarnwick::CompiledRules rules = Tarnwick::compileRules(settings);
    int graphFd = ::memfd_create("graph", 0);

    Fixture() {
        if (graphFd < 0) TarnwickFuzz::violated("memfd_create failed");
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    // Written over the last input, then cut to this one's length.
    if (::pwrite(f.graphFd, data, size, 0) != static_cast<ssize_t>(size) ||
        ::ftruncate(f.graphFd, static_cast<off_t>(size)) != 0 ||
        ::lseek(f.graphFd, 0, SEEK_SET) != 0) {
        TarnwickFuzz::violated("cannot write the graph bytes");
    }
    Tarnwick::Graph::GraphInput input(f.graphFd, "fuzz input");
    try {
        Tarnwick::Graph::readActionGraph(
            *f.schema, input, Tarnwick::Graph::GraphFormat::GRAPH_FORMAT,
            [&f](Tarnwick::Graph::CompileAction& action) {
                if (action.arguments.empty()) TarnwickFuzz::violated("an action without arguments");
                std::string compilerName;
                const std::string record =
                    Tarnwick::Graph::compileRecord(action, f.rules, f.settings, compilerName);
                if (record.empty()) return;
                if (!TarnwickFuzz::startsLikeARecord(record)) {
                    TarnwickFuzz::violated("record does not start with the tag and owner lines");
                }
                if (record.back() != '\n') {
                    TarnwickFuzz::violated("record does not end with a line feed");
                }
            });
    } catch (const Tarnwick::Graph::InputError&) {
        return 0;  // a defined outcome: the input is refused with a message
    } catch (const Tarnwick::RewriteError&) {
        return 0;  // a replacement rule that fails on an argument
    }
    return 0;
}
