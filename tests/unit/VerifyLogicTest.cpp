// tarnwick-bdf verify's logic: the quick look over records made here against
// files made here, the arguments of a syntax-only compile, what a report
// keeps of a compiler's complaint, the progress line, and reading a BDF a
// piece at a time.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/verify/CompileCheck.h"
#include "core/verify/CompileDirectories.h"
#include "tests/support/Harness.h"
#include "core/verify/Progress.h"
#include "core/verify/FileChecks.h"
#include "core/RecordLayout.h"
#include "core/BdfPieces.h"
#include "core/verify/Verify.h"
#include "core/verify/VerifyReport.h"

using namespace Tarnwick::Bdf;
using TestSupport::contains;
using TestSupport::TempDir;
using TestSupport::writeFile;

namespace {

// Builds the text of one record as the BDF parser reads it: the shared test header for a
// CppCompile record with the given owner and working directory, one "arg=" line per argument in
// order, then extraBody appended unchanged, which the parse-failure case uses to add comment
// lines.
std::string recordText(const std::string& owner, const std::string& workingDir,
                       const std::vector<std::string>& args, const std::string& extraBody = "") {
    std::string text =
        TestSupport::recordHeader(owner, "CppCompile", TestSupport::kCppSubtype, workingDir, "demo");
    for (const std::string& arg : args) text += "arg=" + arg + "\n";
    return text + extraBody;
}

// Parses one record's text and returns that record; the text must give exactly one, and at()
// throws if the parse gave none, so a broken header fails loudly.
Tarnwick::ParsedRecord parsedRecord(const std::string& workingDir,
                                    const std::vector<std::string>& args,
                                    const std::string& extraBody = "") {
    const Tarnwick::ParsedBdf parsed =
        Tarnwick::parseBdf(recordText("//app:x", workingDir, args, extraBody));
    EXPECT_EQ(parsed.records.size(), 1u);
    return parsed.records.at(0);
}

// A shell script with mode 0755, so the quick look sees an executable compiler; ws/bin/plain is
// written without that mode to show the other side.
void makeExecutable(const std::string& path) {
    writeFile(path, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// The tree the records below look at, relative to a working directory "ws":
//   ws/a.cc, ws/inc/pre.h, ws/args.params, ws/bazel-out/k8/bin/gen.h,
//   ws/bin/mycc (executable), ws/bin/plain (not executable),
//   execroot/main/ (a Bazel execution root without its links).
class QuickLookFixture {
  public:
    QuickLookFixture() {
        // Parents are listed before their children because mkdir makes one level at a time; its
        // results are not checked, so a bad tree shows up as failing cases instead.
        for (const char* dir : {"ws", "ws/inc", "ws/bin", "ws/bazel-out", "ws/bazel-out/k8",
                                "ws/bazel-out/k8/bin", "execroot", "execroot/main"}) {
            ::mkdir((root / dir).c_str(), 0755);
        }
        for (const char* file : {"ws/a.cc", "ws/inc/pre.h", "ws/args.params",
                                 "ws/bazel-out/k8/bin/gen.h", "ws/bin/plain"}) {
            writeFile(root / file, "");
        }
        makeExecutable(root / "ws/bin/mycc");
    }
    // Every path in the cases is joined to this root, so each case looks at a fresh tree of its
    // own.
    TempDir root{"tarnwick-verify"};
};

struct LookCase {
    const char* name;
    const char* workingDir;  // below the fixture's root
    std::vector<std::string> args;
    std::string extraBody;
    // An empty string gives the look an empty search path, so only compilers named with a
    // directory can be found.
    const char* searchPath;  // "$ROOT" stands for the fixture's root
    // Problems in the order the look reports them, which the cases show is argument order, with a
    // parse failure ahead of everything.
    std::vector<FailureKind> kinds;
    std::string message;  // a part of the first problem's message
};
void PrintTo(const LookCase& c, std::ostream* out) { *out << c.name; }

using K = FailureKind;

// clang-format off
const std::vector<LookCase> kLookCases = {
    {"Passes", "ws", {"bin/mycc", "-c", "a.cc", "-o", "a.o"}, "", "", {}, ""},
    {"MissingIncludeDirectoriesPass", "ws",
     {"bin/mycc", "-iquote", "bazel-out/k8/bin/external/none", "-Inowhere", "-isystem",
      "/no/such/dir", "-c", "a.cc"}, "", "", {}, ""},
    {"CompilerOnPathRelativeToTheWorkingDirectory", "ws", {"mycc", "-c", "a.cc"}, "",
     "/no/such/dir:bin", {}, ""},
    {"CompilerOnAnAbsolutePath", "ws", {"mycc", "-c", "a.cc"}, "", "$ROOT/ws/bin", {}, ""},
    {"CompilerNotOnPath", "ws", {"mycc", "-c", "a.cc"}, "", "/no/such/dir",
     {K::MissingCompiler}, "the compiler 'mycc' is not an executable file on PATH"},
    {"CompilerNotExecutable", "ws", {"bin/plain", "-c", "a.cc"}, "", "",
     {K::MissingCompiler}, "the compiler 'bin/plain' is not an executable file"},
    {"CompilerIsADirectory", "ws", {"bin", "-c", "a.cc"}, "", "$ROOT/ws",
     {K::MissingCompiler}, "the compiler 'bin' is not an executable file on PATH"},
    {"NoArguments", "ws", {}, "", "", {K::MissingCompiler, K::MissingSource},
     "the record has no arguments"},
    {"MissingSource", "ws", {"bin/mycc", "-c", "gone.cc"}, "", "", {K::MissingSource},
     "the source 'gone.cc' does not exist"},
    {"NoSource", "ws", {"bin/mycc", "a.cc"}, "", "", {K::MissingSource},
     "the record names no source (no argument after -c)"},
    {"MissingGeneratedSource", "ws", {"bin/mycc", "-c", "bazel-out/k8/bin/gen.cc"}, "", "",
     {K::MissingGenerated},
     "the source 'bazel-out/k8/bin/gen.cc' does not exist; it is generated: "
     "`tarnwick-capture` or a build makes it"},
    {"GeneratedIncludeThatExists", "ws",
     {"bin/mycc", "-include", "bazel-out/k8/bin/gen.h", "-c", "a.cc"}, "", "", {}, ""},
    {"MissingGeneratedInclude", "ws",
     {"bin/mycc", "-include", "bazel-out/k8/bin/version.h", "-c", "a.cc"}, "", "",
     {K::MissingGenerated}, "the -include file 'bazel-out/k8/bin/version.h' does not exist"},
    {"MissingImacrosJoined", "ws", {"bin/mycc", "-imacrosinc/gone.h", "-c", "a.cc"}, "", "",
     {K::MissingSource}, "the -imacros file 'inc/gone.h' does not exist"},
    {"IncludeThatExists", "ws", {"bin/mycc", "-include", "inc/pre.h", "-c", "a.cc"}, "", "", {},
     ""},
    {"ArgumentFileThatExists", "ws", {"bin/mycc", "@args.params"}, "", "", {K::MissingSource},
     "names no source"},
    {"MissingArgumentFile", "ws", {"bin/mycc", "-c", "a.cc", "@gone.params"}, "", "",
     {K::MissingSource}, "the argument file 'gone.params' does not exist"},
    {"PrecompiledHeaderIsNoInclude", "ws",
     {"bin/mycc", "-include-pch", "inc/pre.h", "-c", "a.cc"}, "", "", {}, ""},
    {"WrongWorkingDirectoryEndsTheLook", "elsewhere", {"nocc", "-c", "gone.cc"}, "", "",
     {K::WrongWorkingDir}, "/elsewhere' does not exist"},
    {"CleanedExecutionRoot", "execroot/gone", {"bin/mycc", "-c", "a.cc"}, "", "",
     {K::WrongWorkingDir},
     "does not exist; it is a Bazel execution root: `tarnwick-capture` or a build makes it"},
    {"ExecutionRootWithoutItsLinks", "execroot/main", {"/bin/sh", "-c", "lib/a.cc"}, "", "",
     {K::MissingSource},
     "the source 'lib/a.cc' does not exist; in a Bazel execution root, `tarnwick-capture` or a "
     "build makes the links to the sources"},
    {"ParseFailedComesFirst", "ws", {"bin/mycc", "-c", "gone.cc"},
     "# parse failed!\n# tool: \"a\\nb\"\n", "", {K::ParseFailed, K::MissingSource},
     "1 line(s) of the command could not be read into arguments, so the record lacks them: "
     "tool: \"a\\nb\""},
    {"EveryProblemInArgumentOrder", "ws",
     {"nocc", "-include", "x.h", "-c", "gone.cc", "@y.params"}, "", "",
     {K::MissingCompiler, K::MissingSource, K::MissingSource, K::MissingSource}, "nocc"},
};
// clang-format on

class LookTest : public ::testing::TestWithParam<LookCase> {};

TEST_P(LookTest, FindsEachProblem) {
    const LookCase& c = GetParam();
    QuickLookFixture fixture;
    std::string searchPath = c.searchPath;
    // Only a leading "$ROOT" is replaced, and substr(5) keeps what follows its five characters, so
    // "$ROOT/ws/bin" becomes the fixture's path plus "/ws/bin".
    if (searchPath.rfind("$ROOT", 0) == 0) searchPath = fixture.root.path() + searchPath.substr(5);
    // The search path is read like PATH, colon-separated; a relative entry such as "bin" counts
    // from the record's working directory, as CompilerOnPathRelativeToTheWorkingDirectory shows.
    FileChecks look(searchPath);
    const std::vector<Problem> problems =
        look.look(parsedRecord(fixture.root / c.workingDir, c.args, c.extraBody));
    std::vector<FailureKind> kinds;
    for (const Problem& problem : problems) kinds.push_back(problem.kind);
    EXPECT_EQ(kinds, c.kinds);
    // The message is checked only against the first problem; passing cases leave it empty and have
    // no problem to check.
    if (!problems.empty()) {
        EXPECT_TRUE(contains(problems.front().message, c.message)) << problems.front().message;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LookTest, ::testing::ValuesIn(kLookCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One quick look over the records of two working directories: what it
// remembers of one directory's compiler and forced include does not answer
// for the other, in either order.
TEST(LookTest, RemembersEachWorkingDirectoryApart) {
    QuickLookFixture fixture;
    ASSERT_EQ(::mkdir((fixture.root / "other").c_str(), 0755), 0);
    writeFile(fixture.root / "other/a.cc", "");
    const std::vector<std::string> args = {"bin/mycc", "-include", "inc/pre.h", "-c", "a.cc"};
    // In "other" neither bin/mycc nor inc/pre.h exists, while a.cc does, so the record there must
    // report a missing compiler and a missing -include file.
    const std::vector<FailureKind> neither = {K::MissingCompiler, K::MissingSource};
    // Alternating the two directories twice shows that nothing found for one record is reused for
    // the other, whichever comes first.
    const std::pair<const char*, std::vector<FailureKind>> steps[] = {
        {"other", neither}, {"ws", {}}, {"other", neither}, {"ws", {}}};
    // An empty search path is enough here, since the compiler is named with a directory.
    FileChecks look("");
    for (const auto& [workingDir, expected] : steps) {
        std::vector<FailureKind> kinds;
        for (const Problem& problem : look.look(parsedRecord(fixture.root / workingDir, args))) {
            kinds.push_back(problem.kind);
        }
        EXPECT_EQ(kinds, expected) << workingDir;
    }
}

TEST(LookTest, CompilerIsResolvedToAnAbsolutePath) {
    QuickLookFixture fixture;
    // A bare name is searched on the given path, with "bin" taken from the working directory; an
    // empty path finds nothing; a name with a slash is joined to the working directory. Every
    // result is absolute.
    EXPECT_EQ(resolveCompiler("mycc", fixture.root / "ws", "bin"), fixture.root / "ws/bin/mycc");
    EXPECT_EQ(resolveCompiler("mycc", fixture.root / "ws", ""), std::nullopt);
    EXPECT_EQ(resolveCompiler("bin/mycc", fixture.root / "ws", ""), fixture.root / "ws/bin/mycc");
}

struct PathCase {
    const char* path;
    bool generated;
};

TEST(LookTest, GeneratedFilesLieUnderBazelOut) {
    // A path is generated when one of its components is exactly "bazel-out", whether the path is
    // relative or deep inside an absolute execroot path; a file named bazel-out.h or a directory
    // my-bazel-out does not count.
    const PathCase cases[] = {{"bazel-out/k8-fastbuild/bin/lib/version.h", true},
                              {"/x/execroot/main/bazel-out/k8/bin/a.h", true},
                              {"lib/bazel-out.h", false},
                              {"my-bazel-out/a.h", false},
                              {"external/repo/a.h", false}};
    for (const PathCase& c : cases) EXPECT_EQ(isGenerated(c.path), c.generated) << c.path;
}

TEST(LookTest, ExecutionRootsAreNamedByTheirParent) {
    // A directory counts when its parent is named execroot; a trailing slash makes no difference,
    // and execroot itself is not one.
    EXPECT_TRUE(isExecutionRoot("/home/u/.cache/bazel/_bazel_u/123/execroot/main"));
    EXPECT_TRUE(isExecutionRoot("/ob/execroot/main/"));
    EXPECT_FALSE(isExecutionRoot("/ob/execroot"));
    EXPECT_FALSE(isExecutionRoot("/work/ws"));
}

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;
};
void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const std::vector<ArgumentsCase> kArgumentsCases = {
    {"ObjectOutput", {"gcc", "-c", "a.cc", "-o", "a.o"}, {"gcc", "-fsyntax-only", "-c", "a.cc"}},
    {"JoinedObjectOutput", {"gcc", "-oa.o", "-c", "a.cc"}, {"gcc", "-fsyntax-only", "-c", "a.cc"}},
    {"DependencyFiles",
     {"gcc", "-MD", "-MF", "a.d", "-MT", "a.o", "-MQ", "$a", "-c", "a.cc", "-MMD", "-MFb.d"},
     {"gcc", "-fsyntax-only", "-c", "a.cc"}},
    {"DependencyFilesThroughThePreprocessor", {"gcc", "-Wp,-MD,a.d", "-Wp,-MMD,b.d", "-c", "a.cc"},
     {"gcc", "-fsyntax-only", "-c", "a.cc"}},
    {"ClangOutputs", {"clang", "-MJ", "a.json", "--serialize-diagnostics", "a.dia", "-c", "a.cc"},
     {"clang", "-fsyntax-only", "-c", "a.cc"}},
    {"EverythingElseStaysInOrder",
     {"gcc", "-O2", "-DOUT=-o", "-include", "x.h", "-iquote", "bazel-out/k8/bin", "-c", "a.cc",
      "-std=c++17"},
     {"gcc", "-fsyntax-only", "-O2", "-DOUT=-o", "-include", "x.h", "-iquote", "bazel-out/k8/bin",
      "-c", "a.cc", "-std=c++17"}},
    {"SyntaxOnlyOnce", {"gcc", "-fsyntax-only", "-c", "a.cc"}, {"gcc", "-fsyntax-only", "-c", "a.cc"}},
    {"ValueMissingAtTheEnd", {"gcc", "-c", "a.cc", "-o"}, {"gcc", "-fsyntax-only", "-c", "a.cc"}},
    {"GccSideFiles",
     {"gcc", "-save-temps", "-save-temps=obj", "--coverage", "-fprofile-arcs", "-ftest-coverage",
      "-fstack-usage", "-fcallgraph-info=su", "-fdump-tree-original", "-fdump-rtl-all",
      "-aux-info", "aux.txt", "--write-dependencies", "--write-user-dependencies",
      "-fdiagnostics-format=sarif-file", "-fopt-info-all=o.txt", "--output", "a.o", "--output=b.o",
      "-c", "a.c"},
     {"gcc", "-fsyntax-only", "-c", "a.c"}},
    {"ClangSideFiles",
     {"clang", "-ftime-trace", "-ftime-trace=t.json", "-ftime-trace-granularity=10",
      "-fsave-optimization-record", "-foptimization-record-file=r.yaml", "-c", "a.cc"},
     {"clang", "-fsyntax-only", "-c", "a.cc"}},
    {"ThroughTheCompilerProper",
     {"clang", "-Xclang", "-emit-obj", "-Xclang", "-dependency-file", "-Xclang", "a.d",
      "-Xclang", "-fno-color-diagnostics", "-c", "a.cc"},
     {"clang", "-fsyntax-only", "-Xclang", "-fno-color-diagnostics", "-c", "a.cc"}},
    {"ThroughThePreprocessor",
     {"gcc", "-Xpreprocessor", "-MD", "-Xpreprocessor", "a.d", "-Xpreprocessor", "-DX",
      "-Wp,-DY,-MF,b.d,-DZ", "-c", "a.cc"},
     {"gcc", "-fsyntax-only", "-Xpreprocessor", "-DX", "-Wp,-DY,-DZ", "-c", "a.cc"}},
    {"ResponseFileUnreadWithoutAReader", {"gcc", "@a.rsp", "-c", "a.cc"},
     {"gcc", "-fsyntax-only", "@a.rsp", "-c", "a.cc"}},
    {"Empty", {}, {}},
};
// clang-format on

class ArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

// syntaxOnlyArguments must put -fsyntax-only right after the compiler, just once, and drop every
// option that writes a file along with its value, joined or separate, including ones passed
// through -Xclang, -Xpreprocessor or inside a -Wp list. Everything else keeps its order, and
// "-DOUT=-o" survives because -o there is only a macro value.
TEST_P(ArgumentsTest, WriteNoFile) {
    EXPECT_EQ(syntaxOnlyArguments(GetParam().args), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgumentsTest, ::testing::ValuesIn(kArgumentsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A response file that holds an option that writes a file gives way to its
// arguments (nested ones too); one that holds none stays.
TEST(ArgumentsTest, ResponseFilesAreReadLikeTheCommandLine) {
    // Contents the reader hands back by name: writes.rsp holds writing options and nests
    // inner.rsp, clean.rsp writes nothing, and loop.rsp names itself.
    const std::map<std::string, std::string> files = {
        {"writes.rsp", "-MD -MF 'deps file.d'\n-DA=\"x y\" @inner.rsp"},
        {"inner.rsp", "-save-temps -DB"},
        {"clean.rsp", "-DC -Iinc"},
        {"loop.rsp", "-DD @loop.rsp"}};
    // Unknown names give nullopt, which leaves @gone.rsp as written.
    const ReadResponseFile read = [&](const std::string& path) -> std::optional<std::string> {
        const auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
    // writes.rsp is replaced by its arguments, with -MD and -MF dropped and the quotes around x y
    // removed, and its nested inner.rsp loses -save-temps and keeps -DB. clean.rsp and loop.rsp
    // stay as written, and the call returns even though loop.rsp names itself.
    EXPECT_EQ(syntaxOnlyArguments({"gcc", "@writes.rsp", "@clean.rsp", "@gone.rsp", "@loop.rsp",
                                   "-c", "a.cc"},
                                  read),
              (std::vector<std::string>{"gcc", "-fsyntax-only", "-DA=x y", "-DB", "@clean.rsp",
                                        "@gone.rsp", "@loop.rsp", "-c", "a.cc"}));
}

TEST(ArgumentsTest, ResponseFileQuoting) {
    // Blanks, tabs and line ends separate arguments. Single quotes keep their text, double quotes
    // let a backslash escape a quote, and a backslash outside quotes escapes the next character.
    // '' is an empty argument, and the two backslashes give one.
    EXPECT_EQ(responseFileArguments(" -DA='a b'\t\"c\\\"d\"\r\ne\\ f '' \\\\ \n"),
              (std::vector<std::string>{"-DA=a b", "c\"d", "e f", "", "\\"}));
    // Empty text gives an empty list, not one empty argument.
    EXPECT_EQ(responseFileArguments(""), std::vector<std::string>{});
}

// The private directory of a compile mirrors the working directory through
// links; removing it removes what the compile left there and never what the
// links lead to, nor the working directory itself.
TEST(CompileDirectoriesTest, MirrorAndRemoveOnlyWhatTheyMade) {
    TempDir root("tarnwick-verify");
    const std::string ws = root / "ws";
    const std::string tmp = root / "tmp";
    ::mkdir(ws.c_str(), 0755);
    ::mkdir((ws + "/sub").c_str(), 0755);
    ::mkdir(tmp.c_str(), 0700);
    TestSupport::writeFile(ws + "/a.c", "int a;\n");
    TestSupport::writeFile(ws + "/.hidden", "h\n");
    TestSupport::writeFile(ws + "/sub/b.h", "b\n");
    const std::vector<std::string> entries = {".hidden", "a.c", "sub"};
    // Copied into a string at once, because the setenv below may invalidate the pointer getenv
    // returned; TMPDIR is restored afterwards so other tests see the old value.
    const char* const wasTmp = std::getenv("TMPDIR");
    const std::string previous = wasTmp ? wasTmp : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    {
        CompileDirectories directories;
        // The mirror is made under TMPDIR with a "tarnwick-verify-" name and must list the same
        // entries as ws, the hidden one included, with file contents reachable through it.
        const std::string dir = directories.make(ws);
        EXPECT_EQ(dir.rfind(tmp + "/tarnwick-verify-", 0), 0u) << dir;
        EXPECT_EQ(TestSupport::listDirectory(dir), TestSupport::listDirectory(ws));
        EXPECT_EQ(TestSupport::readFile(dir + "/sub/b.h"), "b\n");
        TestSupport::writeFile(dir + "/a.gcno", "left by a compile\n");
        // Removing the mirror deletes the file written into it, while ws keeps its entries and
        // contents, so removal follows no link back into ws.
        directories.remove(dir);
        EXPECT_FALSE(TestSupport::fileExists(dir));
        EXPECT_EQ(TestSupport::listDirectory(ws), entries);
        EXPECT_EQ(TestSupport::readFile(ws + "/sub/b.h"), "b\n");

        directories.remove(ws);  // not one it made
        EXPECT_EQ(TestSupport::readFile(ws + "/a.c"), "int a;\n");
        // A working directory that does not exist is returned as it is, with no mirror made.
        EXPECT_EQ(directories.make(root / "gone"), root / "gone") << "nothing to mirror";
        // This mirror is never removed by hand; leaving the scope must remove it, which the empty
        // listing of tmp checks below.
        directories.make(ws);
    }
    // TMPDIR is put back, or unset if it was unset, before tmp is checked.
    if (wasTmp) {
        ::setenv("TMPDIR", previous.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_EQ(TestSupport::listDirectory(tmp), std::vector<std::string>{}) << "a directory is left";
    EXPECT_EQ(TestSupport::listDirectory(ws), entries);
}

struct ErrorLinesCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};
void PrintTo(const ErrorLinesCase& c, std::ostream* out) { *out << c.name; }

// firstErrorLines keeps the text from the first line that reports an error, or from the start when
// none does. It strips terminal colour sequences, keeps at most five lines, and cuts a long line
// to 200 characters plus "...": "error: " is 7 characters, so 193 x's remain.
const std::vector<ErrorLinesCase> kErrorLinesCases = {
    {"FromTheFirstError",
     "In file included from a.cc:1:\nb.h:2:10: fatal error: gen.h: No such file or directory\n"
     "    2 | #include \"gen.h\"\ncompilation terminated.\n",
     {"b.h:2:10: fatal error: gen.h: No such file or directory", "    2 | #include \"gen.h\"",
      "compilation terminated."}},
    {"NoErrorLine", "a\nb\n", {"a", "b"}},
    {"ColoursTakenOut",
     "\033[1mlib/a.cc:7:10: \033[0m\033[0;1;31mfatal error: \033[0m\033[1m'v.h' file not found\033[0m\n",
     {"lib/a.cc:7:10: fatal error: 'v.h' file not found"}},
    {"AtMostFive", "error 1\n2\n3\n4\n5\n6\n7\n", {"error 1", "2", "3", "4", "5"}},
    {"LongLineCut", "error: " + std::string(300, 'x'), {"error: " + std::string(193, 'x') + "..."}},
    {"Nothing", "", {}},
};

class ErrorLinesTest : public ::testing::TestWithParam<ErrorLinesCase> {};

TEST_P(ErrorLinesTest, KeepAFew) { EXPECT_EQ(firstErrorLines(GetParam().text), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(Cases, ErrorLinesTest, ::testing::ValuesIn(kErrorLinesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bar has 20 cells, so 100 of 400 fills 5. The estimate scales the elapsed time to the work
// left: 42 s for 100 gives 126 s for the remaining 300, shown as 2:06. Past an hour an hours field
// appears, so 3725 s is 1:02:05. No estimate is shown at the start or the end, and a total of 0
// gives the plain "checked" form.
TEST(ProgressTest, Lines) {
    using std::chrono::seconds;
    EXPECT_EQ(progressLine("compiled", 0, 400, 0, seconds(0)),
              "[....................] 0/400 compiled, 0 failed, 0:00 elapsed");
    EXPECT_EQ(progressLine("compiled", 100, 400, 3, seconds(42)),
              "[#####...............] 100/400 compiled, 3 failed, 0:42 elapsed, about 2:06 left");
    EXPECT_EQ(progressLine("compiled", 400, 400, 3, seconds(3725)),
              "[####################] 400/400 compiled, 3 failed, 1:02:05 elapsed");
    EXPECT_EQ(progressLine("", 1200, 0, 2, seconds(1)), "checked 1200 records, 2 failed, 0:01 elapsed");
}

TEST(ProgressTest, DrawsNothingWhenNotEnabled) {
    std::ostringstream out;
    {
        // Disabled, show writes nothing at all.
        Progress progress(out, false);
        progress.show("compiled", 1, 2, 0, true);
    }
    EXPECT_EQ(out.str(), "");
    {
        // Enabled, each drawing starts with a carriage return and the erase-line sequence, and 1
        // of 2 fills 10 of the 20 cells.
        Progress progress(out, true);
        progress.show("compiled", 1, 2, 0, true);
    }
    EXPECT_EQ(out.str().rfind("\r\033[K[##########..........] 1/2 compiled", 0), 0u) << out.str();
    // Once the Progress has gone out of scope, the output ends with that same four-character
    // return and erase sequence, leaving the terminal line clear.
    EXPECT_EQ(out.str().substr(out.str().size() - 4), "\r\033[K");
}

// Pieces of any size give what one parse of the whole file gives.
TEST(PiecesTest, AddUpToTheWholeFile) {
    const std::string a = recordText("a", "/ws", {"gcc", "-c", "a.cc"});
    const std::string b = recordText("b", "/ws", {"gcc", "-c", "b.cc"});
    const std::string tag = Tarnwick::kRecordTagLine;
    // The bytes mix junk before a record, a record cut off after 70 bytes, text outside any record
    // and the first ten characters of a tag line at the end, so damage and record boundaries fall
    // across piece edges.
    const std::string bytes = "junk\n" + a + b.substr(0, 70) + a + "outside\n" + b + b +
                              tag.substr(0, 10);
    const Tarnwick::ParsedBdf whole = Tarnwick::parseBdf(bytes);
    // Piece sizes run from single bytes up to one piece larger than the file. Each size must give
    // the same offsets, owners and damaged offsets as parsing the whole text, so offsets count
    // from the start of the file, not the piece.
    for (std::size_t pieceBytes : {std::size_t(1), a.size(), 3 * a.size(), bytes.size() * 2}) {
        std::vector<std::size_t> records, damaged;
        std::vector<std::string> owners;
        forEachPiece(bytes, pieceBytes, [&](Tarnwick::ParsedBdf& parsed) {
            for (const auto& r : parsed.records) {
                records.push_back(r.offset);
                owners.push_back(r.owner);
            }
            for (const auto& d : parsed.damaged) damaged.push_back(d.offset);
        });
        std::vector<std::size_t> wholeRecords, wholeDamaged;
        std::vector<std::string> wholeOwners;
        for (const auto& r : whole.records) {
            wholeRecords.push_back(r.offset);
            wholeOwners.push_back(r.owner);
        }
        for (const auto& d : whole.damaged) wholeDamaged.push_back(d.offset);
        EXPECT_EQ(records, wholeRecords) << pieceBytes;
        EXPECT_EQ(owners, wholeOwners) << pieceBytes;
        EXPECT_EQ(damaged, wholeDamaged) << pieceBytes;
    }
}

TEST(ReportTest, ListsFailuresDamageAndTheSummaryByKind) {
    VerifyResult result;
    result.files = {"f.bdf", "g.bdf"};
    // An index into files: g.bdf could not be read, which leaves one file verified.
    result.unreadable = {1};
    result.records = 5;
    FailedRecord missing;
    missing.offset = 0;
    missing.owner = "//app:a";
    missing.source = "a.cc";
    missing.problems = {{FailureKind::MissingCompiler, "the compiler 'cc' is not an executable file on PATH"},
                        {FailureKind::MissingSource, "the source 'a.cc' does not exist"}};
    FailedRecord compile;
    compile.offset = 300;
    compile.owner = "//app:b";
    compile.source = "b.cc";
    compile.problems = {{FailureKind::CompileError, "the compiler ended with status 1"}};
    compile.compilerLines = {"b.cc:1:1: error: x", "compilation terminated."};
    result.failures = {missing, compile};
    // The region is reported under f.bdf at offset 200 as text outside a record.
    result.damaged = {{0, {200, 10, Tarnwick::DamageKind::OutsideRecord, "junk"}}};

    std::ostringstream out;
    printVerifyReport(out, result);
    // Each problem gets its own line, and compiler output follows indented by four spaces. The
    // summary counts a failed record once, under its first problem's kind: the record missing both
    // compiler and source adds only to missing compiler. 5 records minus 2 failed leave 3 ok.
    EXPECT_EQ(out.str(),
              "f.bdf: the record of //app:a at offset 0 (a.cc): missing compiler: the compiler 'cc' "
              "is not an executable file on PATH\n"
              "f.bdf: the record of //app:a at offset 0 (a.cc): missing source: the source 'a.cc' "
              "does not exist\n"
              "f.bdf: the record of //app:b at offset 300 (b.cc): compile error: the compiler "
              "ended with status 1:\n"
              "    b.cc:1:1: error: x\n"
              "    compilation terminated.\n"
              "f.bdf: damaged at offset 200: text outside a record: junk\n"
              "verified 5 records in 1 files: 3 ok, 2 failed\n"
              "  missing compiler: 1\n"
              "  compile error: 1\n"
              "  damaged regions: 1\n"
              "  files that could not be read: 1\n");

    // The JSON keeps every kind, zero counts included, names unreadable files rather than giving
    // their indexes, and marks the run as not passed.
    const nlohmann::json json = verifyReportJson(result);
    EXPECT_EQ(json["failed"], 2);
    EXPECT_EQ(json["failedByKind"]["missing compiler"], 1);
    EXPECT_EQ(json["failedByKind"]["missing source"], 0);
    EXPECT_EQ(json["unreadableFiles"], nlohmann::json::array({"g.bdf"}));
    EXPECT_EQ(json["failures"][0]["problems"].size(), 2u);
    EXPECT_EQ(json["failures"][1]["compilerOutput"][1], "compilation terminated.");
    EXPECT_EQ(json["damagedRegions"][0]["offset"], 200);
    EXPECT_EQ(json["passed"], false);
    // Any failure, damage or unreadable file here is enough for the result not to count as passed.
    EXPECT_FALSE(everythingPassed(result));
}

}  // namespace
