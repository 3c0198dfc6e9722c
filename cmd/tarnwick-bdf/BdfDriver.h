// The tarnwick-bdf command: one subcommand run on BDF files, and its exit status.
#pragma once

namespace Tarnwick::Bdf {

// The tarnwick-bdf command: reads the command line and runs one subcommand.
// Exit status 0 when every file is whole, 1 when one is damaged (or dedupe
// refused it, or a record failed verify), 2 when a file cannot be read or written or the command line is
// wrong.
int runMain(int argc, char** argv);

}  // namespace Tarnwick::Bdf
