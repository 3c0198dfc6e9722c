// tarnwick-bdf's help and version screens.
#include <iostream>
#include <string>

#include "cmd/tarnwick-bdf/BdfDriver.h"
#include "core/VersionBanner.h"

namespace Tarnwick::Bdf {

namespace {

// `optionTable` is the table of visible options that readBdfOptions rendered; it is printed after
// the subcommand descriptions.
void printHelp(const char* program, const std::string& optionTable) {
    // With no program name, the help uses the fixed name.
    const std::string name = program ? program : "tarnwick-bdf";
    // These descriptions state behaviour the driver implements, such as dedupe refusing a damaged
    // file unless --dropDamaged is given, so they must change along with it.
    std::cout << "Usage: " << name << " check FILE...\n"
              << "  or:  " << name << " dedupe FILE [--dropDamaged]\n"
              << "  or:  " << name << " compdb FILE... [--output PATH] [--forClang]\n"
              << "  or:  " << name
              << " verify FILE... [--compile] [--jobs N] [--report PATH] [--quiet]\n\n"
              << "Subcommands:\n"
                 "  check FILE...   Reads each BDF under a shared lock and reports its whole\n"
                 "                  records, every damaged region (byte offset, kind, first\n"
                 "                  line) and the records whose output occurs more than once.\n"
                 "                  Duplicates alone are not damage. A FIFO or a pipe is\n"
                 "                  read as it comes (one with no writer is refused); a\n"
                 "                  device or a directory is refused, by every subcommand.\n"
                 "  dedupe FILE     Keeps the last record for each working directory and\n"
                 "                  output, drops the earlier ones, and replaces the file\n"
                 "                  atomically while holding its exclusive lock. A damaged\n"
                 "                  file is refused and left alone unless --dropDamaged is\n"
                 "                  given.\n"
                 "  compdb FILE...  Writes a JSON compilation database (compile_commands.json)\n"
                 "                  with one entry per record, the last record winning per\n"
                 "                  working directory and output. Arguments that could not be\n"
                 "                  read and damaged regions are left out with a warning.\n"
                 "                  With --forClang, gcc's own options that clang-based\n"
                 "                  tools (clangd, clang-tidy) reject are dropped or\n"
                 "                  translated in the database; the BDF stays as it is.\n"
                 "  verify FILE...  Tells whether every whole record would compile where the\n"
                 "                  analysis runs it, without changing the file: its working\n"
                 "                  directory, compiler (a path, or on PATH), source and the\n"
                 "                  files of -include, -imacros and @file arguments exist, and\n"
                 "                  no \"# parse failed!\" line dropped an argument. A missing\n"
                 "                  file under bazel-out/ is generated: tarnwick-capture or a\n"
                 "                  build makes it. With --compile, every record that passed\n"
                 "                  is also compiled from its working directory with\n"
                 "                  -fsyntax-only, writing no file. Reports each failed record\n"
                 "                  and a summary by kind, with the damaged regions.\n\n";
    std::cout << optionTable << "\n";
    // Statuses 0, 1 and 2 here are the ones runMain returns, as its header also describes.
    std::cout << "Exit status:\n"
                 "  0  every file is whole (and the work is done)\n"
                 "  1  a file is damaged (check, compdb, verify), dedupe refused a damaged\n"
                 "     file, or a record failed verify\n"
                 "  2  a file cannot be read or written, or the command line is wrong;\n"
                 "     every BDF is then left as it was\n"
              << std::flush;
}

}  // namespace

void printBdfScreen(const Marrow::CommandRequest& screen, const char* program) {
    // The banner is printed for both the version and the help request.
    printVersionBanner(std::cout, "tarnwick-bdf",
                       "Utility to check, de-duplicate and convert Brantic BDF files to a "
                       "JSON compilation database.");
    // Only a Help request adds the usage text and the option table after the banner.
    if (screen.action == Marrow::CommandRequest::Action::Help) {
        printHelp(program, screen.optionTable);
    }
    // Flushed so that the screen is fully out before the process ends.
    std::cout << std::flush;
}

}  // namespace Tarnwick::Bdf
