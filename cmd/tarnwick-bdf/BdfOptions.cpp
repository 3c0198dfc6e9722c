// Reading tarnwick-bdf's command line, with its help and version screens.
#include "cmd/tarnwick-bdf/BdfOptions.h"

#include <boost/program_options.hpp>
#include <sstream>

#include "lib/Exception.h"

namespace po = boost::program_options;

namespace Tarnwick::Bdf {

namespace {

// Names are compared exactly; any other word is a usage error that lists the four valid names.
Subcommand subcommandNamed(const std::string& name) {
    if (name == "check") return Subcommand::Check;
    if (name == "dedupe") return Subcommand::Dedupe;
    if (name == "compdb") return Subcommand::Compdb;
    if (name == "verify") return Subcommand::Verify;
    throw Marrow::UsageError("unknown subcommand '", name,
                             "' (expected check, dedupe, compdb or verify)");
}

// parseBdfOptions(), throwing on every error.
Marrow::CommandRequest readBdfOptions(int argc, char** argv, BdfOptions& options) {
    // Only these visible options go into the help screen's option table.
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
    // The first positional word is the subcommand and all the rest are files: "check a.bdf b.bdf"
    // gives the subcommand "check" and the files a.bdf and b.bdf.
    positional.add("subcommand", 1).add("files", -1);

    po::variables_map values;
    po::store(po::command_line_parser(argc, argv).options(all).positional(positional).run(),
              values);
    // notify stores the parsed values into the fields of `options`.
    po::notify(values);

    // Help or version comes before every check below; when both are given, help wins.
    if (values.count("help") || values.count("version")) {
        std::ostringstream table;
        table << visible;
        using Action = Marrow::CommandRequest::Action;
        return Marrow::CommandRequest{
            values.count("help") ? Action::Help : Action::Version, {}, table.str()};
    }
    if (subcommand.empty()) throw Marrow::UsageError("no subcommand given");
    options.subcommand = subcommandNamed(subcommand);
    if (options.files.empty()) throw Marrow::UsageError(subcommand, ": no FILE given");
    if (options.subcommand == Subcommand::Dedupe && options.files.size() != 1) {
        throw Marrow::UsageError("dedupe: takes exactly one FILE");
    }
    // values.count is used here because `output` already has a non-empty default, so its value
    // alone cannot tell whether the option was given.
    if (values.count("output") && options.subcommand != Subcommand::Compdb) {
        throw Marrow::UsageError("--output belongs to compdb");
    }
    if (options.forClang && options.subcommand != Subcommand::Compdb) {
        throw Marrow::UsageError("--forClang belongs to compdb");
    }
    if (options.dropDamaged && options.subcommand != Subcommand::Dedupe) {
        throw Marrow::UsageError("--dropDamaged belongs to dedupe");
    }
    // This runs for every subcommand, but only an explicit --output="" can make the value empty.
    if (options.output.empty()) throw Marrow::UsageError("compdb: --output is empty");
    if (options.subcommand != Subcommand::Verify) {
        for (const char* option : {"compile", "jobs", "timeout", "report", "quiet"}) {
            // A bool_switch is always present in `values` with a default of false, so defaulted()
            // is what tells an option that was given from one that was not; jobs, timeout and
            // report appear only when given.
            if (values.count(option) && !values[option].defaulted()) {
                throw Marrow::UsageError("--", option, " belongs to verify");
            }
        }
    }
    // Only an explicit --jobs 0 is refused; the field's own 0 means as many compiles as there are
    // cores.
    if (values.count("jobs") && options.jobs == 0) {
        throw Marrow::UsageError("verify: --jobs must be at least 1");
    }
    // The default is 300, and a timeout given to any other subcommand has already been refused, so
    // only an explicit --timeout 0 for verify reaches this.
    if (options.timeoutSeconds == 0) {
        throw Marrow::UsageError("verify: --timeout must be at least 1");
    }
    if (values.count("report") && options.report.empty()) {
        throw Marrow::UsageError("verify: --report is empty");
    }
    return Marrow::CommandRequest{};
}

}  // namespace

Marrow::CommandRequest parseBdfOptions(int argc, char** argv, BdfOptions& options) {
    // requestFrom turns a thrown usage error into the returned request, and nothing is printed
    // here.
    return Marrow::requestFrom([&] { return readBdfOptions(argc, argv, options); });
}

}  // namespace Tarnwick::Bdf
