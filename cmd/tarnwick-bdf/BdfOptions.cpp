// Reading tarnwick-bdf's command line, with its help and version screens.
#include "BdfOptions.h"

#include <boost/program_options.hpp>
#include <iostream>
#include <stdexcept>

#include "VersionBanner.h"

namespace po = boost::program_options;

namespace Tarnwick::Bdf {

namespace {

void printHelp(const char* program, const po::options_description& visible) {
    const std::string name = program ? program : "tarnwick-bdf";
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
    std::cout << visible << "\n";
    std::cout << "Exit status:\n"
                 "  0  every file is whole (and the work is done)\n"
                 "  1  a file is damaged (check, compdb, verify), dedupe refused a damaged\n"
                 "     file, or a record failed verify\n"
                 "  2  a file cannot be read or written, or the command line is wrong;\n"
                 "     every BDF is then left as it was\n"
              << std::flush;
}

Subcommand subcommandNamed(const std::string& name) {
    if (name == "check") return Subcommand::Check;
    if (name == "dedupe") return Subcommand::Dedupe;
    if (name == "compdb") return Subcommand::Compdb;
    if (name == "verify") return Subcommand::Verify;
    throw std::invalid_argument("unknown subcommand '" + name +
                                "' (expected check, dedupe, compdb or verify)");
}

}  // namespace

bool parseBdfOptions(int argc, char** argv, BdfOptions& options) {
    po::options_description visible("Options");
    // clang-format off
    visible.add_options()
        ("version,v", "print version string")
        ("help,h", "produce help message")
        ("output", po::value<std::string>(&options.output),
         "compdb: the file to write (default compile_commands.json in the current "
         "directory); \"-\" writes to standard output")
        ("forClang", po::bool_switch(&options.forClang),
         "compdb: write arguments that clang-based tools accept: drop or translate the "
         "options only gcc knows (e.g. -fno-canonical-system-headers)")
        ("dropDamaged", po::bool_switch(&options.dropDamaged),
         "dedupe: also drop the damaged regions of the file instead of refusing it")
        ("compile", po::bool_switch(&options.compile),
         "verify: also compile every record that passed the quick look (-fsyntax-only)")
        ("jobs", po::value<unsigned>(&options.jobs),
         "verify: compiles at once (default: the number of cores)")
        ("timeout", po::value<unsigned>(&options.timeoutSeconds),
         "verify: seconds a compile may take before it is stopped and fails (default 300)")
        ("report", po::value<std::string>(&options.report),
         "verify: also write the report as JSON to this file")
        ("quiet", po::bool_switch(&options.quiet),
         "verify: no progress line (shown on a terminal only) or notes: only the report, "
         "warnings and errors");
    // clang-format on
    std::string subcommand;
    po::options_description hidden;
    hidden.add_options()("subcommand", po::value<std::string>(&subcommand))(
        "files", po::value<std::vector<std::string>>(&options.files));
    po::options_description all;
    all.add(visible).add(hidden);
    po::positional_options_description positional;
    positional.add("subcommand", 1).add("files", -1);

    po::variables_map values;
    po::store(po::command_line_parser(argc, argv).options(all).positional(positional).run(),
              values);
    po::notify(values);

    if (values.count("help") || values.count("version")) {
        printVersionBanner(std::cout, "tarnwick-bdf",
                           "Utility to check, de-duplicate and convert Brantic BDF files to a "
                           "JSON compilation database.");
        if (values.count("help")) printHelp(argc > 0 ? argv[0] : nullptr, visible);
        std::cout << std::flush;
        return false;
    }
    if (subcommand.empty()) throw std::invalid_argument("no subcommand given");
    options.subcommand = subcommandNamed(subcommand);
    if (options.files.empty()) throw std::invalid_argument(subcommand + ": no FILE given");
    if (options.subcommand == Subcommand::Dedupe && options.files.size() != 1) {
        throw std::invalid_argument("dedupe: takes exactly one FILE");
    }
    if (values.count("output") && options.subcommand != Subcommand::Compdb) {
        throw std::invalid_argument("--output belongs to compdb");
    }
    if (options.forClang && options.subcommand != Subcommand::Compdb) {
        throw std::invalid_argument("--forClang belongs to compdb");
    }
    if (options.dropDamaged && options.subcommand != Subcommand::Dedupe) {
        throw std::invalid_argument("--dropDamaged belongs to dedupe");
    }
    if (options.output.empty()) throw std::invalid_argument("compdb: --output is empty");
    if (options.subcommand != Subcommand::Verify) {
        for (const char* option : {"compile", "jobs", "timeout", "report", "quiet"}) {
            if (values.count(option) && !values[option].defaulted()) {
                throw std::invalid_argument(std::string("--") + option + " belongs to verify");
            }
        }
    }
    if (values.count("jobs") && options.jobs == 0) {
        throw std::invalid_argument("verify: --jobs must be at least 1");
    }
    if (options.timeoutSeconds == 0) {
        throw std::invalid_argument("verify: --timeout must be at least 1");
    }
    if (values.count("report") && options.report.empty()) {
        throw std::invalid_argument("verify: --report is empty");
    }
    return true;
}

}  // namespace Tarnwick::Bdf
