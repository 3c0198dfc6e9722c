// The filter on protobuf's log (see ProtobufLog.h).
#include "lib/ProtobufLog.h"

#include <google/protobuf/stubs/logging.h>

namespace pb = google::protobuf;

namespace Marrow {

namespace {

// The handler that was installed before the filter; null drops everything.
pb::LogHandler* previousHandler = nullptr;

void filter(pb::LogLevel level, const char* file, int line, const std::string& message) {
    if (level < pb::LOGLEVEL_ERROR || previousHandler == nullptr) return;
    previousHandler(level, file, line, message);
}

}  // namespace

void installProtobufLogFilter() {
    pb::LogHandler* const previous = pb::SetLogHandler(&filter);
    // Installed twice, the filter must not forward to itself.
    if (previous != &filter) previousHandler = previous;
}

}  // namespace Marrow
