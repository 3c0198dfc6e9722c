// tarnwick-capture's run: bazel info, the prerequisite build, the queries, then the BDF files.
#include "cmd/tarnwick-capture/CaptureDriver.h"

#include <unistd.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>

#include "cmd/tarnwick-capture/AspectRoute.h"
#include "cmd/tarnwick-capture/BazelArguments.h"
#include "cmd/tarnwick-capture/BazelProcess.h"
#include "cmd/tarnwick-capture/BuildEventFragments.h"
#include "cmd/tarnwick-capture/CaptureGraph.h"
#include "cmd/tarnwick-capture/CaptureScope.h"
#include "cmd/tarnwick-capture/GeneratedInputs.h"
#include "cmd/tarnwick-capture/ScopeQuery.h"
#include "core/BdfDirectory.h"
#include "core/BdfInput.h"
#include "core/RecordLayout.h"
#include "core/ResourcePaths.h"
#include "core/SharedOptions.h"
#include "lib/Exception.h"
#include "lib/InstallTree.h"
#include "lib/ProtobufLog.h"
#include "lib/StatusLine.h"
#include "lib/Strings.h"
#include "lib/platform/CriticalSection.h"
#include "lib/platform/Descriptor.h"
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
// Bazel 4.2's aquery leaves out the actions that aspects make (the compiles
// of cc_proto_library's generated code among them) unless asked; later
// Bazels (7 among them) include them by default.
const char kIncludeAspects[] = "--include_aspects";
// Whatever download mode the user's options set (--remote_download_minimal
// or toplevel: Build without the Bytes), the prerequisites step leaves every
// file it builds or takes from the remote cache on disk: the compiles read
// them. Bazel 4.2 and 7 both take this flag; the last one given counts.
const char kDownloadAll[] = "--remote_download_outputs=all";
// The second query, for the files the compiles read: no command lines.
const char kNoCommandLines[] = "--include_commandline=false";
// How many missing files a message names.
constexpr std::size_t kNamedFiles = 10;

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

struct BazelInfo {
    std::string executionRoot;  // empty until known: the build's events name it
    std::string workspace;      // asked for by a scoped capture only
    GraphFormat format = GraphFormat::JsonProto;
    InputsQuery inputs = InputsQuery::Aquery;
    bool watchFiles = false;  // the scope's steps take kWatchFileSystem
};

// What a run with --keep_going met on the way: the steps that failed, and
// the records left out since files they read are missing.
struct Partial {
    bool keepGoing = false;
    std::vector<std::string> failedSteps;  // "bazel build failed with exit status 1"
    std::size_t dropped = 0;
    std::set<std::string> droppedOwners;
    std::set<std::string> missingFiles;
};

// The exit status of a step that may fail when the run keeps going: 0, or
// with --keep_going the step's own, noted in `partial`. Throws otherwise.
int stepStatus(BazelProcess& process, const std::string& step, Partial& partial) {
    if (!partial.keepGoing) {
        process.finish();
        return 0;
    }
    const int status = process.finishWithExitStatus();
    if (status != 0)
        partial.failedSteps.push_back(step + " failed with exit status " + std::to_string(status));
    return status;
}

// "a, b, c and 4 more".
std::string namedList(const std::set<std::string>& names) {
    std::string list;
    std::size_t named = 0;
    for (const std::string& name : names) {
        if (named == kNamedFiles) break;
        list += (named++ ? ", " : "") + name;
    }
    if (names.size() > named) list += " and " + std::to_string(names.size() - named) + " more";
    return list;
}

// The execution root in the output of `bazel info <keys>`; throws when it
// is not there.
std::string executionRootIn(const std::string& output, const std::vector<std::string>& keys) {
    const auto executionRoot = infoValue(output, keys, "execution_root");
    if (!executionRoot || executionRoot->empty()) {
        throw StepFailure("bazel info printed no execution_root");
    }
    return *executionRoot;
}

// `bazel info execution_root`, for a run without the prerequisites build,
// whose events would name it.
std::string infoExecutionRoot(const CaptureOptions& options, const BazelArguments& split,
                              CaptureProgress& progress) {
    const std::vector<std::string> keys{"execution_root"};
    const auto argv = bazelCommand(options, "info", joined(split.options, keys));
    progress.begin("info", shownCommand(argv));
    BazelProcess info(argv, "bazel info", true);
    return executionRootIn(outputOf(info), keys);
}

// `bazel info`: the release that decides the format, and the workspace of a
// scoped capture. The execution root comes from the prerequisites build's
// events: asked for here (it costs Bazel a fifth of a second more, each
// time), only when there is no such build.
BazelInfo readInfo(CaptureOptions& options, const BazelArguments& split,
                   CaptureProgress& progress) {
    std::vector<std::string> keys;
    if (options.noPrerequisites) keys.push_back("execution_root");
    keys.push_back("release");
    if (options.scoped()) keys.push_back("workspace");
    const auto argv = bazelCommand(options, "info", joined(split.options, keys));
    progress.begin("info", shownCommand(argv));
    BazelProcess info(argv, "bazel info", true);
    const std::string output = outputOf(info);
    BazelInfo found;
    if (options.noPrerequisites) {
        found.executionRoot = executionRootIn(output, keys);
        useExecutionRoot(options, found.executionRoot);
    }
    if (options.scoped()) {
        found.workspace = infoValue(output, keys, "workspace").value_or("");
        if (found.workspace.empty()) throw StepFailure("bazel info printed no workspace");
    }
    // The release is needed for the format unless one is asked for, and for
    // the query of the generated inputs unless there is no build.
    if (options.requestedFormat && options.noPrerequisites) {
        found.format = *options.requestedFormat;
        return found;
    }
    std::string release = infoValue(output, keys, "release").value_or("");
    // Bazel built from a source archive, as Debian's, names no release
    // ("development version"), while its client still knows the version it
    // was built as ("bazel 7.7.1").
    if (!bazelMajorVersion(release)) release = versionLine(options);
    found.format = options.requestedFormat ? *options.requestedFormat
                                           : chooseGraphFormat(release, readableGraphFormats());
    found.inputs = chooseInputsQuery(release);
    found.watchFiles = watchesFilesCheaply(release);
    return found;
}

// The prerequisites build; returns the execution root that its events name
// (empty when they name none).
std::string buildPrerequisites(const CaptureOptions& options, const BazelArguments& split,
                               CaptureProgress& progress, Partial& partial) {
    const BuildEventsFile events;
    const auto argv = bazelCommand(
        options, "build",
        joined(joined(split.options, {kPrerequisites, kDownloadAll,
                                      "--build_event_json_file=" + events.path(), "--"}),
               buildPatterns(split.patterns)));
    progress.begin("build", shownCommand(argv));
    BazelProcess build(argv, "bazel build", false);
    stepStatus(build, "bazel build", partial);
    return buildEventsExecutionRoot(events.path());
}

// The output of a query of the generated inputs, read by `read`; with
// --keep_going a failed query still counts when it printed something.
GeneratedInputs readInputsQuery(const std::vector<std::string>& argv, const std::string& step,
                                const char* nothing, CaptureProgress& progress, Partial& partial,
                                GeneratedInputs (*read)(const std::string&)) {
    progress.begin("inputs", shownCommand(argv));
    BazelProcess query(argv, step, true);
    std::string text;
    Marrow::readToEnd(query.output(), &text);
    if (stepStatus(query, step, partial) != 0 && text.empty()) {
        throw StepFailure(partial.failedSteps.back() + " and printed " + nothing);
    }
    try {
        return read(text);
    } catch (const std::runtime_error& error) {
        throw StepFailure(error.what());
    }
}

// The generated files that each compile reads: before Bazel 7 from a query
// with input files and without command lines, from Bazel 7 on the generated
// headers of each target's CcInfo. A scoped capture (`declared`) keeps the
// source files too, and from Bazel 7 on asks about the patterns' targets
// themselves only when they are the affected rules (`ownTargets`): theirs
// are the compiles it keeps.
GeneratedInputs queryGeneratedInputs(const CaptureOptions& options, const BazelArguments& split,
                                     InputsQuery how, bool declared, bool ownTargets,
                                     CaptureProgress& progress, Partial& partial) {
    if (how == InputsQuery::CcInfo) {
        const auto argv = bazelCommand(
            options, "cquery",
            joined(split.options, {"--output=starlark",
                                   "--starlark:expr=" + (declared ? kDeclaredHeadersExpression
                                                                  : kGeneratedHeadersExpression),
                                   "--",
                                   declared && ownTargets ? patternTargetsQuery(split.patterns)
                                                          : dependencyQuery(split.patterns)}));
        return readInputsQuery(
            argv,
            declared ? "bazel cquery of the headers" : "bazel cquery of the generated headers",
            "no list of them", progress, partial, readGeneratedHeaders);
    }
    const auto argv = bazelCommand(
        options, "aquery",
        joined(split.options, {"--output=jsonproto", kIncludeAspects, kNoCommandLines, "--",
                               generatedInputsQuery(compileActionQuery(split.patterns))}));
    return readInputsQuery(
        argv, "bazel aquery of the input files", "no action graph", progress, partial,
        declared ? +[](const std::string& graph) { return readGeneratedInputs(graph, true); }
                 : +[](const std::string& graph) { return readGeneratedInputs(graph); });
}

// Keeps the compiles whose generated inputs are on disk under the execution
// root; of the others, notes the owner and the missing files.
std::function<bool(const Graph::CompileAction&)> keepCompilesWithInputs(GeneratedFileCheck& check,
                                                                        Partial& partial) {
    return [&check, &partial](const Graph::CompileAction& action) {
        const std::vector<std::string> missing = check.missingFor(action);
        if (missing.empty()) return true;
        ++partial.dropped;
        partial.droppedOwners.insert(action.owner);
        partial.missingFiles.insert(missing.begin(), missing.end());
        return false;
    };
}

// Without --keep_going a record whose generated inputs are missing ends the
// run before any BDF is touched.
void throwIfInputsMissing(const Partial& partial) {
    if (partial.keepGoing || partial.missingFiles.empty()) return;
    const std::size_t count = partial.missingFiles.size();
    throw StepFailure(std::to_string(count) +
                      (count == 1 ? " generated file that the compiles read is"
                                  : " generated files that the compiles read are") +
                      " not on disk after the build: " + namedList(partial.missingFiles) +
                      " (read by " + namedList(partial.droppedOwners) + ")");
}

CapturedBdf queryAndWrite(const CaptureOptions& options, const BazelArguments& split,
                          const std::string& query, GraphFormat format,
                          const std::string& resourcesDir, CaptureProgress& progress,
                          const std::function<bool(const Graph::CompileAction&)>& keep,
                          Partial& partial) {
    const auto argv =
        bazelCommand(options, "aquery",
                     joined(split.options, {std::string("--output=") + formatName(format),
                                            kNoArtifacts, kIncludeAspects, "--", query}));
    progress.begin("aquery", shownCommand(argv));
    BazelProcess aquery(argv, "bazel aquery", true);
    // With --keep_going Bazel prints the graph of what it could analyse and
    // still fails; the graph is read and the failure noted.
    const auto finish = [&] {
        if (aquery.output() >= 0) Marrow::readToEnd(aquery.output(), nullptr);
        stepStatus(aquery, "bazel aquery", partial);
    };
    try {
        return writeCapturedBdf(
            aquery.output(), format, options, resourcesDir,
            [&] {
                finish();
                throwIfInputsMissing(partial);
                progress.begin("write", "writing the BDF");
            },
            keep);
    } catch (const StepFailure&) {
        throw;
    } catch (...) {
        // When Bazel failed as well, that is the failure to report.
        discardOutputAndFinish(aquery);
        throw;
    }
}

// What a run with --keep_going left out, on standard error.
void reportPartial(const Partial& partial, std::size_t records) {
    std::cerr << kProgram << ": a partial result (--keep_going)";
    for (std::size_t i = 0; i < partial.failedSteps.size(); ++i) {
        std::cerr << (i ? ", " : ": ") << partial.failedSteps[i];
    }
    if (!partial.failedSteps.empty()) {
        std::cerr << "; Bazel's errors above name the targets that failed";
    }
    std::cerr << "\n";
    if (partial.dropped > 0) {
        std::cerr << kProgram << ": " << partial.dropped
                  << (partial.dropped == 1 ? " record" : " records")
                  << " left out, since the build did not make files they read ("
                  << namedList(partial.missingFiles) << "): the compiles of "
                  << namedList(partial.droppedOwners) << "\n";
    }
    std::cerr << kProgram << ": " << records << (records == 1 ? " record" : " records")
              << " written; exit status " << kPartialStatus << "\n";
}

void reportNothingCaptured(const CaptureOptions& options, const CapturedBdf& captured,
                           const char* why = "the targets hold no C/C++ compile action") {
    std::cerr << kProgram << ": " << why << "; ";
    if (!options.append && captured.files.size() == 1) {
        std::cerr << captured.files.front() << " is now empty\n";
    } else {
        std::cerr << "no BDF file was changed\n";
    }
}

// The BDF files of a capture that found nothing: written as from an empty
// action graph.
CapturedBdf writeNoRecords(const CaptureOptions& options, const std::string& resourcesDir,
                           CaptureProgress& progress) {
    int ends[2];
    if (::pipe(ends) != 0) {
        throw Marrow::Error("No pipe for the empty action graph: ",
                            Marrow::ErrorNumber(errno).text());
    }
    Marrow::Descriptor reading(ends[0]);
    {
        Marrow::Descriptor writing(ends[1]);
        Marrow::writeAll(writing.get(), "{}", 2);
    }
    return writeCapturedBdf(reading.get(), GraphFormat::JsonProto, options, resourcesDir,
                            [&] { progress.begin("write", "writing the BDF"); });
}

// "3 changed files (1 in no package) affect 2 targets and 4 compiles: 4
// records written", on standard error.
void reportScope(const Scope& scope, std::size_t compiles, std::size_t records) {
    std::cerr << kProgram << ": " << scope.changedFiles
              << (scope.changedFiles == 1 ? " changed file" : " changed files");
    if (scope.inNoPackage > 0) std::cerr << " (" << scope.inNoPackage << " in no package)";
    std::cerr << (scope.changedFiles == 1 ? " affects " : " affect ") << scope.targets.size()
              << (scope.targets.size() == 1 ? " target" : " targets") << " and " << compiles
              << (compiles == 1 ? " compile" : " compiles") << ": " << records
              << (records == 1 ? " record" : " records") << " written\n";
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
    return Marrow::shellCommandLine(argv);
}

void useExecutionRoot(CaptureOptions& options, const std::string& executionRoot) {
    if (options.workingDirectoryFromBazel) options.workingDirectory = executionRoot;
    if (options.projectNameFromBazel) {
        options.projectName = fs::path(executionRoot).filename().string();
    }
    checkHeaderSettings(options);
}

int run(CaptureOptions& options, const std::string& resourcesDir, CaptureProgress& progress) {
    // Before Bazel's first step, which may take long.
    checkBdfDirectory(options);
    if (!options.fragmentsFrom.empty()) return runFragmentsFrom(options, progress);
    const BazelArguments split = splitArguments(options, progress);
    const std::string query = compileActionQuery(split.patterns);
    if (query.empty()) {
        throw Marrow::UsageError(
            "No target pattern to capture after \"--\": give the targets as to bazel build, "
            "e.g. -- //...");
    }
    if (options.aspectRoute) return runAspectRoute(options, split, progress);
    Partial partial;
    partial.keepGoing = keepsGoing(split.options);
    // A base read before the first Bazel step, which may take long.
    const BaseRecords base = options.baseBdf.empty()
                                 ? BaseRecords()
                                 : recordsByOutput(BdfInput(options.baseBdf).readRest());
    // Settings given by the user are checked before Bazel's first step.
    checkHeaderSettings(options);
    BazelInfo info = readInfo(options, split, progress);
    std::optional<Scope> scope;
    BazelArguments steps = split;
    // A scope's query and the steps after it take the file watcher where it
    // pays (Bazel 7.7.1, 10,000 targets: 1.5 s a step without it, 0.8 s
    // with it). Before the user's options, so that a --nowatchfs of theirs
    // counts.
    if (options.scoped() && info.watchFiles) {
        steps.options.insert(steps.options.begin(), kWatchFileSystem);
    }
    bool narrowed = false;  // the steps run on the affected rules
    if (options.scoped()) {
        scope = findScope(options, split, info.workspace, fs::current_path().string(),
                          info.watchFiles, progress);
        if (scope->everything) {
            if (progress.notes()) {
                std::cerr << kProgram << ": " << scope->everythingWhy
                          << ": capturing every compile of the patterns\n";
            }
            scope.reset();
        } else if (scope->targets.empty()) {
            if (info.executionRoot.empty()) {
                useExecutionRoot(options, infoExecutionRoot(options, split, progress));
            }
            const CapturedBdf captured = writeNoRecords(options, resourcesDir, progress);
            progress.summary(captured.records, captured.files, "no target affected");
            if (progress.notes()) {
                reportScope(*scope, 0, 0);
                reportNothingCaptured(options, captured, "the change affects no target");
            }
            return 0;
        } else if (patternTargetsQuery(scope->targets).size() > kLongestQueryArgument) {
            // Bazel 4.2's aquery reads no query file.
            if (progress.notes()) {
                std::cerr << kProgram << ": the " << scope->targets.size()
                          << " affected targets are too many for one Bazel command line: the "
                             "steps run on the patterns, and the records are chosen among "
                             "their compiles\n";
            }
        } else {
            steps.patterns = scope->targets;
            narrowed = true;
        }
    }
    GeneratedInputs generated;
    if (!options.noPrerequisites) {
        info.executionRoot = buildPrerequisites(options, steps, progress, partial);
        // A build that failed with --keep_going may have written no events.
        if (info.executionRoot.empty())
            info.executionRoot = infoExecutionRoot(options, steps, progress);
        useExecutionRoot(options, info.executionRoot);
    }
    if (!options.noPrerequisites || scope) {
        generated = queryGeneratedInputs(options, steps, info.inputs, scope.has_value(), narrowed,
                                         progress, partial);
    }
    const fs::path executionRoot(info.executionRoot);
    // Without the build a scoped capture reads the inputs but looks for none.
    const GeneratedInputs none;
    GeneratedFileCheck check(options.noPrerequisites ? none : generated,
                             [&executionRoot](const std::string& path) {
                                 boost::system::error_code error;
                                 return fs::exists(executionRoot / path, error);
                             });
    // Without the build nothing is made, and nothing is looked for.
    std::function<bool(const Graph::CompileAction&)> keep =
        options.noPrerequisites ? std::function<bool(const Graph::CompileAction&)>()
                                : keepCompilesWithInputs(check, partial);
    std::size_t affected = 0;
    const CompiledRules rules =
        scope && !options.baseBdf.empty() ? compileRules(options) : CompiledRules();
    if (scope) {
        const ScopedChoice choice{scope->change, generated,
                                  options.baseBdf.empty() ? nullptr : &base, &rules, &options};
        keep = [choice, inputsKept = std::move(keep),
                &affected](const Graph::CompileAction& action) {
            if (keptBecause(action, choice) == KeptBecause::Not) return false;
            ++affected;
            return !inputsKept || inputsKept(action);
        };
    }
    const CapturedBdf captured = queryAndWrite(options, steps, compileActionQuery(steps.patterns),
                                               info.format, resourcesDir, progress, keep, partial);
    progress.summary(captured.records, captured.files,
                     generatedInputsDetail(check.generatedFiles() - partial.missingFiles.size()));
    if (captured.records == 0 && progress.notes()) reportNothingCaptured(options, captured);
    if (scope && progress.notes()) reportScope(*scope, affected, captured.records);
    if (partial.failedSteps.empty() && partial.dropped == 0) return 0;
    reportPartial(partial, captured.records);
    return kPartialStatus;
}

int runMain(int argc, char** argv) {
    // Before anything takes the number of a closed standard input.
    const bool terminal = Marrow::onTerminal();
    Marrow::openStandardDescriptors();
    Marrow::installProtobufLogFilter();
    Marrow::installWriterSignalHandling();
    Marrow::announceInterrupts(
        "tarnwick-capture: interrupted; every BDF is as it was\n",
        "tarnwick-capture: interrupted while writing the BDF files; each is as it "
        "was or wholly written\n");
    CaptureOptions options;
    std::string resourcesDir;
    Marrow::Command command;
    command.parse = [&] {
        resourcesDir = Marrow::thisInstallTree().resourcesDir;
        return parseCaptureOptions(argc, argv, defaultSettingsFileIn(resourcesDir), options);
    };
    command.printScreen = [&](const Marrow::CommandRequest& screen) {
        printCaptureScreen(screen, argc > 0 ? argv[0] : nullptr);
    };
    command.run = [&] {
        CaptureProgress progress(Marrow::verbosity(terminal, options.quiet), std::cerr);
        return run(options, resourcesDir, progress);
    };
    return Marrow::runCommand(commandEnding(kProgram), command);
}

}  // namespace Tarnwick::Capture
