#pragma once

#include <string>
#include <vector>

namespace Tarnwick::Bdf {

enum class Subcommand { Check, Dedupe, Compdb };

struct BdfOptions {
    Subcommand subcommand = Subcommand::Check;
    std::vector<std::string> files;
    std::string output = "compile_commands.json";  // compdb's; "-" is standard output
    bool dropDamaged = false;                      // dedupe's
};

// Reads the command line. Returns false when a help or version screen was
// printed instead; throws std::exception with a message for a wrong command line.
bool parseBdfOptions(int argc, char** argv, BdfOptions& options);

}  // namespace Tarnwick::Bdf
