// The aspect route: one bazel build with tarnwick's aspect, then the BDF from its fragments.
#include "cmd/tarnwick-capture/AspectRoute.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include "cmd/tarnwick-capture/BazelProcess.h"
#include "cmd/tarnwick-capture/CaptureDriver.h"
#include "core/BdfDirectory.h"
#include "core/graph/BdfFragment.h"
#include "core/graph/GraphBdfWriter.h"
#include "lib/platform/Descriptor.h"

namespace Tarnwick::Capture {

// Runs one `bazel build` that applies the aspect and asks for the fragment output group, then
// reads the build event JSON file for the fragment paths and feeds each parsed fragment to a
// GraphBdfWriter that writes the BDF to standard output. runAspectRoute and runFragmentsFrom both
// end in finishRun, which calls writeFragments and reports the result; runFragmentsFrom skips the
// build and reads an event file the user names. writeFragments needs the execution root from the
// events when options.workingDirectoryFromBazel is set, and applies it to the options before the
// writer is built. Under --keep_going a nonzero build exit yields kPartialStatus instead of a
// thrown StepFailure.
const char* const kAspect = "@tarnwick//:bdf.bzl%bdf_aspect";

namespace {

const char kProgram[] = "tarnwick-capture";

// O_CLOEXEC keeps the descriptor out of any process spawned later. On a failed read the descriptor
// is closed before throwing, so neither path leaks it.
std::string readFragmentFile(const std::string& path) {
    std::string text;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || Marrow::readToEnd(descriptor, &text) < 0) {
        if (descriptor >= 0) ::close(descriptor);
        throw StepFailure("cannot read the record fragment '" + path + "'");
    }
    ::close(descriptor);
    return text;
}

// An empty failedStep means the build succeeded and the result is 0. Otherwise the BDF is still
// written from whatever fragments the events name, and the message tells the user that the result
// is partial.
int finishRun(CaptureOptions& options, const BuildEventFragments& found, CaptureProgress& progress,
              const std::string& failedStep) {
    progress.begin("write", "writing the BDF");
    const CapturedBdf captured = writeFragments(options, found);
    progress.summary(captured.records, captured.files, fragmentsDetail(found.fragments.size()));
    if (failedStep.empty()) return 0;
    std::cerr << kProgram << ": a partial result (--keep_going): " << failedStep
              << "; Bazel's errors above name the targets that failed\n"
              << kProgram << ": " << captured.records
              << (captured.records == 1 ? " record" : " records") << " written; exit status "
              << kPartialStatus << "\n";
    return kPartialStatus;
}

}  // namespace

std::vector<std::string> aspectBuildArguments(const BazelArguments& split, bool withBuild,
                                              const std::string& eventsFile) {
    std::vector<std::string> arguments = split.options;
    // Used only when withBuild is false, where it replaces Bazel's default outputs so that only
    // the fragments and the compiles' prerequisites are built. For example, it gives
    // "--output_groups=tarnwick_bdf,compilation_prerequisites_INTERNAL_".
    const std::string groups =
        std::string(kFragmentsOutputGroup) + ",compilation_prerequisites_INTERNAL_";
    arguments.push_back(std::string("--aspects=") + kAspect);
    if (withBuild) {
        // The "+" prefixes add both groups to the default outputs, so the user's targets are still
        // built as well.
        arguments.push_back("--output_groups=+" + std::string(kFragmentsOutputGroup) +
                            ",+compilation_prerequisites_INTERNAL_");
    } else {
        arguments.push_back("--output_groups=" + groups);
        // What the compiles read stays on disk whatever download mode the
        // user's options set, as for the other route's prerequisites.
        arguments.push_back("--remote_download_outputs=all");
    }
    arguments.push_back("--build_event_json_file=" + eventsFile);
    // With "--" in front of the patterns, Bazel takes an exclusion such as "-//x" as a pattern and
    // not as an option.
    arguments.push_back("--");
    const std::vector<std::string> patterns = buildPatterns(split.patterns);
    arguments.insert(arguments.end(), patterns.begin(), patterns.end());
    return arguments;
}

CapturedBdf writeFragments(CaptureOptions& options, const BuildEventFragments& found) {
    // Checked before useExecutionRoot, so an event file with no workspaceInfo fails here instead
    // of writing records against an empty root.
    if (options.workingDirectoryFromBazel && found.executionRoot.empty()) {
        throw StepFailure("the build events name no execution root (workspaceInfo)");
    }
    useExecutionRoot(options, found.executionRoot);
    Graph::GraphBdfWriter writer(options, options.append, options.includeToolConfigurations,
                                 std::cout);
    for (const std::string& path : found.fragments) {
        const Graph::Fragment fragment =
            Graph::parseFragment(readFragmentFile(path), "'" + path + "'");
        // Fragments from tool configurations are dropped unless the options ask for them; the
        // writer is also told the same flag.
        if (fragment.toolConfiguration && !options.includeToolConfigurations) continue;
        writer.addRecord(Graph::fragmentRecord(fragment, options), fragment.compilerName);
    }
    CapturedBdf captured;
    // commit yields each file with its record count. In append mode a file that gained no records
    // is not reported: {a: 3, b: 0} gives 3 records and files [a].
    for (const auto& [path, records] : writer.commit()) {
        captured.records += records;
        if (!options.append || records > 0) captured.files.push_back(path);
    }
    // Flushed here because the records went to std::cout, and the summary and any stderr message
    // come after this.
    std::cout << std::flush;
    return captured;
}

int runAspectRoute(CaptureOptions& options, const BazelArguments& split,
                   CaptureProgress& progress) {
    const BuildEventsFile events;
    const auto argv = bazelCommand(options, "build",
                                   aspectBuildArguments(split, options.withBuild, events.path()));
    progress.begin("build", shownCommand(argv));
    // With pipeOutput false, Bazel's standard output goes to our standard error, so nothing
    // pollutes the BDF written on std::cout.
    BazelProcess build(argv, "bazel build", false);
    std::string failedStep;
    // Under keep-going, a nonzero exit is recorded rather than thrown, so the fragments the events
    // do name are still written. Otherwise finish throws StepFailure and no BDF is touched.
    if (keepsGoing(split.options)) {
        const int status = build.finishWithExitStatus();
        if (status != 0)
            failedStep = "bazel build failed with exit status " + std::to_string(status);
    } else {
        build.finish();
    }
    // The event file is read only after the build has been waited for, so it holds the whole
    // build's events.
    return finishRun(options, readBuildEventsFile(events.path()), progress, failedStep);
}

int runFragmentsFrom(CaptureOptions& options, CaptureProgress& progress) {
    progress.begin("events", "reading " + options.fragmentsFrom);
    // No Bazel step runs, so failedStep is empty and the result is 0 unless a read or write
    // throws.
    return finishRun(options, readBuildEventsFile(options.fragmentsFrom), progress, std::string());
}

}  // namespace Tarnwick::Capture
