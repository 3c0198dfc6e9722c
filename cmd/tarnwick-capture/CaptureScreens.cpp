// tarnwick-capture's help and version screens.
#include <iostream>

#include "cmd/tarnwick-capture/CaptureDriver.h"
#include "core/SharedOptions.h"
#include "core/VersionBanner.h"

namespace Tarnwick::Capture {

namespace {

// Names the banner, and stands in for the program on the usage line when none is given.
const char kProgram[] = "tarnwick-capture";

// The help screen between the usage line and the options.
const char kHelpText[] =
    " [options] -- [Bazel options] <target patterns>\n\n"
    "  tarnwick-capture --projectName myproject --bdfOutputDir \"$BDF_DIR\" "
    "-- --config=ci -c opt //... -//third_party/...\n\n"
    "Run it from inside a Bazel workspace. After the first -- come the Bazel "
    "options and target patterns as bazel build takes them; a pattern with a "
    "leading - excludes. Every step gets the same startup options and Bazel "
    "options. Before the first -- come the options below only: a Bazel option there "
    "(-c opt, -k, --config=ci), a pattern or any other word ends the run with status 2; "
    "--splitByCompiler has no short form here.\n\n"
    "The steps. (1) bazel info execution_root release. (2) bazel build "
    "--output_groups=compilation_prerequisites_INTERNAL_ of the patterns, which "
    "makes every generated file that the compiles read: it runs the genrules and other "
    "actions that write them, and compiles and links the tools that those run (in Bazel's "
    "host or exec configuration), but compiles none of the targets' own sources "
    "(--noPrerequisites leaves it out). (3) bazel aquery --include_artifacts=false of "
    "mnemonic(\"CppCompile\", deps(<patterns>)), read as Bazel writes it. (4) The "
    "BDF, written as tarnwick-aquery writes it.\n\n"
    "Scoped to a change: with --affectedBy FILE (relative to the current directory; "
    "repeatable) or --changedSince REV (git diff --name-only --no-renames REV in the "
    "workspace, and the untracked new files), or both, only the compiles that the "
    "changed files can affect get a record: those that declare a changed file as an "
    "input (or a file the build makes of it), and every compile of a package whose BUILD "
    "file changed or lost a file. bazel query (loading only) finds the rules that depend on "
    "the files, and the steps above run on those alone. A .bazelrc, WORKSPACE, "
    "MODULE.bazel, .bzl file or toolchain can change any compile: the capture is then a "
    "whole one, and a line says why. With --baseBdf FILE, a whole BDF of the base revision, "
    "a compile whose record differs from the base's (or that the base lacks) is kept too, "
    "and a changed BUILD file reaches the targets that depend on its package. Nothing "
    "affected: the BDF is empty, and no build runs.\n\n"
    "When an option is given without \"=value\" before other arguments, "
    "`bazel help build` tells whether it takes the next one as its value. "
    "The working directory of the records is Bazel's execution root unless "
    "--workingDirectory, TARNWICK_WORKING_DIR or tarnwick.workingdirectory sets "
    "one; the project name then defaults to the execution root's name. Options "
    "whose values start with \"-\" take them after \"=\" "
    "(--startupOption=--output_base=DIR).\n\n"
    "Bazel's own output goes to standard error. On a terminal, one status line "
    "per step and a summary follow it. Exit status: 0 success (also when no C/C++ "
    "compile action matched: the BDF is then empty), 2 a wrong command line or "
    "settings, a Bazel step that failed, a generated file that the compiles read "
    "missing after the build, or a BDF that could not be written (every BDF is then "
    "left as it was), 3 a partial result with --keep_going among Bazel's options "
    "(a Bazel step failed or records were left out, named on standard error; the "
    "BDF holds every other compile's record). Ctrl-C (status 130) stops Bazel's step too "
    "and leaves every BDF as it was, unless it comes while the BDF files are written at "
    "the end: each file is then as it was or wholly written. A line says which.\n\n"
    "The settings come from the sources of tarnwick-aquery, in its order: the environment "
    "variables first, then the command line, then the default settings file and the "
    "--kvset files; for lists, every file adds its entries.\n\n";

}  // namespace

// The version banner heads every screen. Only a Help request adds anything after it, so a version
// request prints the banner alone.
void printCaptureScreen(const Marrow::CommandRequest& screen, const char* program) {
    printVersionBanner(std::cout, kProgram,
                       "Utility to write a complete Brantic BDF for the targets of a Bazel "
                       "workspace in one command: Bazel makes what the compiles read, then "
                       "its action graph gives one record per C/C++ compile action.");
    if (screen.action == Marrow::CommandRequest::Action::Help) {
        // kHelpText begins with " [options]", so it runs straight on from the program name to form
        // the usage line. A null `program` falls back to kProgram. The option table comes prebuilt
        // in the request from the parsed option descriptions and follows the text's closing blank
        // line.
        std::cout << "Usage: " << (program ? program : kProgram) << kHelpText << screen.optionTable;
        // The description of the settings sources follows the option table, after kHelpText's own
        // note on their order.
        printSourcesHelp(std::cout);
    }
    // The screen has no line-ending manipulator that would flush it, so standard output, which may
    // be fully buffered on a pipe, is flushed explicitly here.
    std::cout << std::flush;
}

}  // namespace Tarnwick::Capture
