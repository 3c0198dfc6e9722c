#include "CaptureDriver.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/path.hpp>
#include <iostream>
#include <sstream>

#include "BazelArguments.h"
#include "BazelProcess.h"
#include "BdfDirectory.h"
#include "CaptureGraph.h"
#include "ProtobufLog.h"
#include "RecordLayout.h"
#include "SharedOptions.h"
#include "SignalHandling.h"
#include "lib/OptionParser.h"
#include "lib/platform/Process.h"

namespace fs = boost::filesystem;

namespace Tarnwick::Capture {

namespace {

const char kProgram[] = "tarnwick-capture";
const char kPrerequisites[] = "--output_groups=compilation_prerequisites_INTERNAL_";
// A record needs an action's target, configuration and command line, none of
// its input or output files. Without them Bazel 4.2's jsonproto is half the
// size and printed in a third of the time.
const char kNoArtifacts[] = "--include_artifacts=false";

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Options and patterns apart; `bazel help build` is asked only when the
// arguments cannot be split without it.
BazelArguments splitArguments(const CaptureOptions& options, CaptureProgress& progress) {
    if (!needsOptionTable(options.bazelArguments)) {
        return splitBazelArguments(options.bazelArguments,
                                   [](const std::string&) { return false; });
    }
    const auto argv = bazelCommand(options, "help", {"build"});
    progress.begin("help", shownCommand(argv));
    BazelProcess help(argv, "bazel help", true);
    const std::set<std::string> table = valueOptions(outputOf(help));
    return splitBazelArguments(options.bazelArguments,
                               [&](const std::string& option) { return table.count(option) > 0; });
}

// The first line of `bazel <startup options> --version`, which the client
// answers without a server; empty when it fails (the format is then the one
// every Bazel writes).
std::string versionLine(const CaptureOptions& options) {
    std::string line;
    try {
        BazelProcess version(bazelCommand(options, "--version", {}), "bazel --version", true);
        std::istringstream lines(outputOf(version));
        std::getline(lines, line);
    } catch (const StepFailure&) {
        line.clear();
    }
    return line;
}

// `bazel info`: the execution root, and the release that decides the format.
GraphFormat readInfo(CaptureOptions& options, const BazelArguments& split,
                     CaptureProgress& progress) {
    const auto argv =
        bazelCommand(options, "info", joined(split.options, {"execution_root", "release"}));
    progress.begin("info", shownCommand(argv));
    BazelProcess info(argv, "bazel info", true);
    const std::string output = outputOf(info);
    const auto executionRoot = infoValue(output, "execution_root");
    if (!executionRoot || executionRoot->empty()) {
        throw StepFailure("bazel info printed no execution_root");
    }
    if (options.workingDirectoryFromBazel) options.workingDirectory = *executionRoot;
    if (options.projectNameFromBazel) {
        options.projectName = fs::path(*executionRoot).filename().string();
    }
    checkHeaderSettings(options);
    if (options.requestedFormat) return *options.requestedFormat;
    std::string release = infoValue(output, "release").value_or("");
    // Bazel built from a source archive, as Debian's, names no release
    // ("development version"), while its client still knows the version it
    // was built as ("bazel 7.7.1").
    if (!bazelMajorVersion(release)) release = versionLine(options);
    return chooseGraphFormat(release, readableGraphFormats());
}

void buildPrerequisites(const CaptureOptions& options, const BazelArguments& split,
                        CaptureProgress& progress) {
    const auto argv = bazelCommand(
        options, "build",
        joined(joined(split.options, {kPrerequisites, "--"}), buildPatterns(split.patterns)));
    progress.begin("build", shownCommand(argv));
    BazelProcess build(argv, "bazel build", false);
    build.finish();
}

CapturedBdf queryAndWrite(const CaptureOptions& options, const BazelArguments& split,
                          const std::string& query, GraphFormat format,
                          const std::string& resourcesDir, CaptureProgress& progress) {
    const auto argv = bazelCommand(
        options, "aquery",
        joined(split.options,
               {std::string("--output=") + formatName(format), kNoArtifacts, "--", query}));
    progress.begin("aquery", shownCommand(argv));
    BazelProcess aquery(argv, "bazel aquery", true);
    try {
        return writeCapturedBdf(aquery.output(), format, options, resourcesDir, [&] {
            discardOutputAndFinish(aquery);
            progress.begin("write", "writing the BDF");
        });
    } catch (const StepFailure&) {
        throw;
    } catch (...) {
        // When Bazel failed as well, that is the failure to report.
        discardOutputAndFinish(aquery);
        throw;
    }
}

void reportNothingCaptured(const CaptureOptions& options, const CapturedBdf& captured) {
    std::cerr << kProgram << ": the targets hold no C/C++ compile action; ";
    if (!options.append && captured.files.size() == 1) {
        std::cerr << captured.files.front() << " is now empty\n";
    } else {
        std::cerr << "no BDF file was changed\n";
    }
}

}  // namespace

std::vector<std::string> bazelCommand(const CaptureOptions& options, const std::string& command,
                                      const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{options.bazel};
    argv.insert(argv.end(), options.startupOptions.begin(), options.startupOptions.end());
    argv.push_back(command);
    return joined(argv, arguments);
}

std::string shownCommand(const std::vector<std::string>& argv) {
    std::string shown;
    for (const std::string& arg : argv) {
        if (!shown.empty()) shown += ' ';
        if (!arg.empty() &&
            arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "0123456789-_=/.,:@+%") == std::string::npos) {
            shown += arg;
        } else {
            shown += '\'';
            for (char c : arg) shown += c == '\'' ? std::string("'\\''") : std::string(1, c);
            shown += '\'';
        }
    }
    return shown;
}

void run(CaptureOptions& options, const std::string& resourcesDir, CaptureProgress& progress) {
    // Before Bazel's first step, which may take long.
    checkBdfDirectory(options);
    const BazelArguments split = splitArguments(options, progress);
    const std::string query = compileActionQuery(split.patterns);
    if (query.empty()) {
        throw UsageError(
            "No target pattern to capture after \"--\": give the targets as to bazel build, "
            "e.g. -- //...");
    }
    const GraphFormat format = readInfo(options, split, progress);
    if (!options.noPrerequisites) buildPrerequisites(options, split, progress);
    const CapturedBdf captured =
        queryAndWrite(options, split, query, format, resourcesDir, progress);
    progress.summary(captured.records, captured.files);
    if (captured.records == 0 && !options.quiet) reportNothingCaptured(options, captured);
}

int runMain(int argc, char** argv) {
    openStandardDescriptors();
    installProtobufLogFilter();
    installBdfSignalHandling();
    announceInterrupts("tarnwick-capture: interrupted; every BDF is as it was\n",
                       "tarnwick-capture: interrupted while writing the BDF files; each is as it "
                       "was or wholly written\n");
    CaptureOptions options;
    std::string resourcesDir;
    try {
        resourcesDir = Marrow::installTreeFor(Marrow::thisImagePath()).resourcesDir;
        if (!parseCaptureOptions(argc, argv, defaultSettingsFileIn(resourcesDir), options)) {
            return 0;
        }
    } catch (const std::exception& error) {
        reportUsageError(std::cerr, kProgram, error.what());
        return kSettingsFailureStatus;
    }
    CaptureProgress progress(showProgress(options.quiet), std::cerr);
    try {
        run(options, resourcesDir, progress);
        return 0;
    } catch (const UsageError& error) {
        reportUsageError(std::cerr, kProgram, error.what());
        return kSettingsFailureStatus;
    } catch (const StepFailure& error) {
        reportError(std::cerr, kProgram, std::string(error.what()) + "; every BDF is as it was");
        return kRunFailureStatus;
    } catch (const std::exception& error) {
        std::cout << std::flush;
        reportError(std::cerr, kProgram, error.what());
        return kRunFailureStatus;
    }
}

}  // namespace Tarnwick::Capture
