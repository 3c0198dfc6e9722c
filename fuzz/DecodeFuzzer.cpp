// Fuzz target: decoding arbitrary action-file bytes with the shipped schema,
// then scanning and writing the record, with every rule list populated. The
// schema and the rules are compiled once: only the action file varies.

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

#include "cmd/tarnwick/Decoder.h"
#include "fuzz/FuzzSettings.h"
#include "core/RecordLayout.h"
#include "core/Rewriter.h"

namespace {

// Swallows whatever the decode would write to standard error (it returns its
// errors; most inputs do not parse).
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct Fixture {
    Tarnwick::ActionDecoder decoder{TARNWICK_SCHEMA_PATH};
    Tarnwick::Settings settings = TarnwickFuzz::richSettings();
    Tarnwick::CompiledRules rules = Tarnwick::compileRules(settings);
    int actionFd = -1;
    std::string actionPath;
    NullBuffer sink;

    Fixture() {
        std::ifstream in(TARNWICK_SCHEMA_PATH, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (text.str().empty() || decoder.prepare(text.str())) {
            TarnwickFuzz::violated("cannot compile the schema " TARNWICK_SCHEMA_PATH);
        }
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
    // Written over the last input, then cut to this one's length.
    if (::pwrite(f.actionFd, data, size, 0) != static_cast<ssize_t>(size) ||
        ::ftruncate(f.actionFd, static_cast<off_t>(size)) != 0) {
        TarnwickFuzz::violated("cannot write the action bytes");
    }
    std::stringstream record(std::ios::in | std::ios::out);
    std::string compilerName;
    try {
        f.decoder.decode(f.actionPath, f.rules, record, compilerName, f.settings);
    } catch (const Tarnwick::RewriteError&) {
        return 0;  // a defined outcome: the run ends without a record
    } catch (const Tarnwick::HeaderValueError&) {
        return 0;  // likewise: an owner or mnemonic that no record can hold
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
