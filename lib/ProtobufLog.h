// The filter a front end puts on protobuf's log at its start.
#pragma once

namespace Marrow {

// Makes protobuf's log keep its errors and fatal check reports, and drop its
// warnings and notes (a schema without a `syntax` line, say, is no news to
// the user). Errors and fatal reports still go to the handler that was in
// place before, in its own format. Process-wide: the front ends call it once,
// at their start.
void installProtobufLogFilter();

}  // namespace Marrow
