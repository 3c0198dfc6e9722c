// The tarnwick-bdf command: one subcommand run on BDF files, and its exit status.
#pragma once

#include "lib/Command.h"

namespace Tarnwick::Bdf {

// The tarnwick-bdf command: reads the command line and runs one subcommand.
// Exit status 0 when every file is whole, 1 when one is damaged (or dedupe
// refused it, or a record failed verify), 2 when a file cannot be read or written or the command
// line is wrong.
int runMain(int argc, char** argv);

// The version screen, and for a Help request the help screen after it, on
// standard output; `program` is the name the command was run by (null:
// tarnwick-bdf). In BdfScreens.cpp.
void printBdfScreen(const Marrow::CommandRequest& screen, const char* program);

}  // namespace Tarnwick::Bdf
