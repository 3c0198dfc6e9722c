// Text made safe to print on a terminal, control bytes and bad UTF-8 escaped.
#pragma once

#include <string>
#include <string_view>

namespace Marrow {

// `text` made safe to print on a terminal: every control byte (C0, DEL), every
// C1 control written as UTF-8 and every byte that is not part of valid UTF-8
// is written as an escape: "\t", "\n", "\r", else "\xNN" with two lower-case
// hex digits. Printable ASCII and valid UTF-8 other than C1 controls stay as
// they are. A backslash stays too, so the result reads as the text it shows.
std::string printable(std::string_view text);

}  // namespace Marrow
