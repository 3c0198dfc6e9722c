// Reading and writing one string field of protobuf's text form, escapes and all.
#pragma once

#include <string>

namespace Tarnwick {

// Reading compiler arguments exactly as the build passed them: one argument
// per string field, its text-form escapes undone byte for byte.

// When `line` is a text-form string field, `<key>: "<literal>"` with the
// literal taking up the whole rest of the line, stores the literal with its
// escapes undone in `value` and returns true. Otherwise returns false.
bool readStringField(const std::string& line, std::string& value);

// `<key>: "<value>"` with the value escaped as protobuf's text form escapes a
// string: the line the listener sees for that field once trimmed.
std::string stringFieldLine(const std::string& key, const std::string& value);

}  // namespace Tarnwick
