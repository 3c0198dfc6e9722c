#pragma once

#include <string>

namespace Tarnwick {

// Encodes an ExtraActionInfo written in protobuf text format into the wire
// format, with the message types compiled at run time from `schemaText` —
// the same dynamic route the tool takes to decode it. Throws
// std::runtime_error naming the problem when the schema or the text is bad.
std::string encodeAction(const std::string& schemaText, const std::string& textFormat);

}  // namespace Tarnwick
