// tarnwick-bdf's command line: the subcommand, its files and its options.
#pragma once

#include <string>
#include <vector>

#include "lib/Command.h"

namespace Tarnwick::Bdf {

enum class Subcommand { Check, Dedupe, Compdb, Verify };

struct BdfOptions {
    Subcommand subcommand = Subcommand::Check;
    std::vector<std::string> files;
    std::string output = "compile_commands.json";  // compdb's; "-" is standard output
    bool forClang = false;                         // compdb's
    bool dropDamaged = false;                      // dedupe's
    // verify's
    bool compile = false;
    unsigned jobs = 0;   // 0: as many as there are cores
    std::string report;  // the JSON report's path; empty: none
    bool quiet = false;
    bool onTerminal = false;        // Marrow::onTerminal(), asked at start; not an option
    unsigned timeoutSeconds = 300;  // per compile
};

// Reads the command line. Returns what it asks for, a usage error with its
// message included; prints nothing.
Marrow::CommandRequest parseBdfOptions(int argc, char** argv, BdfOptions& options);

}  // namespace Tarnwick::Bdf
