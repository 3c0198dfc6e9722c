// Fuzz target: decoding arbitrary action-file bytes with the shipped schema,
// then scanning and writing the record, with every rule list populated.

#include <google/protobuf/stubs/logging.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "Decoder.h"
#include "FuzzSettings.h"
#include "Rewriter.h"

namespace {

// Swallows the "Failed to parse input" lines that most inputs produce.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct Fixture {
    std::string schema;
    std::string schemaPath = TARNWICK_SCHEMA_PATH;
    Tarnwick::Settings settings = TarnwickFuzz::richSettings();
    int actionFd = -1;
    std::string actionPath;
    NullBuffer sink;

    Fixture() {
        std::ifstream in(schemaPath, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        schema = text.str();
        if (schema.empty()) TarnwickFuzz::violated("cannot read the schema " TARNWICK_SCHEMA_PATH);
        actionFd = ::memfd_create("action", 0);
        if (actionFd < 0) TarnwickFuzz::violated("memfd_create failed");
        actionPath = "/proc/self/fd/" + std::to_string(actionFd);
        google::protobuf::SetLogHandler(nullptr);
        previousErr = std::cerr.rdbuf(&sink);
    }
    // std::cerr outlives this object and is flushed at exit.
    ~Fixture() { std::cerr.rdbuf(previousErr); }

    std::streambuf* previousErr = nullptr;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    if (::ftruncate(f.actionFd, 0) != 0 ||
        ::pwrite(f.actionFd, data, size, 0) != static_cast<ssize_t>(size)) {
        TarnwickFuzz::violated("cannot write the action bytes");
    }
    std::stringstream record(std::ios::in | std::ios::out);
    std::string compilerName;
    try {
        Tarnwick::decodeAction(f.schema, f.schemaPath, f.actionPath, record, compilerName,
                               f.settings);
    } catch (const Tarnwick::RewriteError&) {
        return 0;  // a defined outcome: the run ends without a record
    }
    const std::string written = record.str();
    if (!written.empty()) {
        if (!TarnwickFuzz::startsLikeARecord(written)) {
            TarnwickFuzz::violated("record does not start with the tag and owner lines");
        }
        if (written.back() != '\n') TarnwickFuzz::violated("record does not end with a line feed");
    }
    return 0;
}
