// tarnwick-bdf's help and version screens.
#pragma once

#include "lib/Command.h"

namespace Tarnwick::Bdf {

// The version screen, and for a Help request the help screen after it, on
// standard output; `program` is the name the command was run by (null:
// tarnwick-bdf).
void printBdfScreen(const Marrow::CommandRequest& screen, const char* program);

}  // namespace Tarnwick::Bdf
