// The installed tarnwick-bdf: check's report and exit statuses, dedupe's
// atomic rewrite (also while tarnwick runs append to the same file), and the
// compilation database that compdb writes.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/Harness.h"
#include "tests/support/Locks.h"
#include "core/RecordLayout.h"
#include "core/Version.h"
#include "lib/UmaskScope.h"
#include "tests/support/Wait.h"

using namespace TestSupport;
namespace fs = boost::filesystem;

namespace {

// Builds the text of one record for a C++ compile: the harness's header for the given owner, then
// one "arg=" line per argument, then any extra text copied as it is. Each test record's working
// directory is /work/ws and its project is demo, so the compdb tests can expect "directory":
// "/work/ws".
std::string record(const std::string& owner, const std::vector<std::string>& args,
                   const std::string& extraBody = "") {
    std::string text = recordHeader(owner, "CppCompile", kCppSubtype, "/work/ws", "demo");
    for (const std::string& arg : args) text += "arg=" + arg + "\n";
    return text + extraBody;
}

// Functions, not constants: the harness's constants they use are only made
// once static initialisation has reached their own file.
std::string recordA() { return record("//app:a", {"gcc", "-c", "a.cc", "-o", "a.o"}); }
// Records A and B have different outputs (a.o and b.o), so together they are never duplicates of
// each other; kA + kB + kA is what makes a duplicate.
std::string recordB() { return record("//app:b", {"gcc", "-c", "b.cc", "-o", "b.o"}); }

// Fixture shared by most tests here: a fresh temporary working directory per test, the installed
// tree to run tarnwick-bdf from, and the two reference records.
class CheckDedupeCompdbTest : public ::testing::Test {
  protected:
    // Runs tarnwick-bdf from inside the temporary directory, so a relative "f.bdf" on the command
    // line names the fixture's file and the reports begin with "f.bdf:".
    RunResult bdf(const std::vector<std::string>& args) {
        RunOptions options;
        options.workingDirectory = work.path();
        // The result holds the exit status and the captured standard output and error that the
        // tests compare against.
        return run(tree.command("tarnwick-bdf"), args, options);
    }

    InstallTree tree;
    // Members are initialised in declaration order, and file is built from work, so work must stay
    // declared above file.
    TempDir work{"tarnwick-bdf"};
    const std::string file = work / "f.bdf";
    // Computed per test, because the harness constants these use are only ready after static
    // initialisation (see recordA).
    const std::string kA = recordA();
    const std::string kB = recordB();
};

// One case for the check report: the file's contents, the exit status expected, and lines that
// must each appear whole in standard output, in any order, with others allowed between them.
struct CheckCase {
    const char* name;
    std::string contents;
    int status;
    std::vector<std::string> lines;  // each a line of the report
};
// Lets gtest print a failing case by its name, not by dumping its record text.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

// Built when the suite is instantiated, so it makes its own copies of the records and cannot use
// the fixture's members.
std::vector<CheckCase> checkCases() {
    const std::string kA = recordA();
    const std::string kB = recordB();
    // The tag line without its last character, which is how it appears after "a record cut short:
    // " in the report lines.
    const std::string kTag = kTagLine.substr(0, kTagLine.size() - 1);
    // clang-format off
    return {
    {"Empty", "", 0, {"f.bdf: 0 whole records", "f.bdf: whole"}},
    {"Whole", kA + kB, 0,
     {"f.bdf: 2 whole records",
      "f.bdf: 0 records share their output with another record (duplicates alone are not damage)",
      "f.bdf: whole"}},
    {"DuplicatesAreNoDamage", kA + kB + kA, 0,
     {"f.bdf: 3 whole records",
      "f.bdf: 2 records share their output with another record (duplicates alone are not damage)",
      "f.bdf: whole"}},
    {"TextOutsideARecord", kA + "junk\n" + kB, 1,
     {"f.bdf: 2 whole records",
      "f.bdf: damaged at offset " + std::to_string(kA.size()) + ": text outside a record: junk",
      "f.bdf: damaged, 1 damaged regions"}},
    {"CutShortThenAppended", kA.substr(0, kA.size() - 4) + kB + kA.substr(0, 100), 1,
     {"f.bdf: 1 whole records",
      "f.bdf: damaged at offset 0: a record cut short: " + kTag,
      "f.bdf: damaged at offset " + std::to_string(kA.size() - 4 + kB.size()) +
          ": a record cut short: " + kTag,
      "f.bdf: damaged, 2 damaged regions"}},
    {"HeaderOutOfOrder",
     kTagLine + "# mnemonic: CppCompile\n# owner: //app:x\nworking_dir=/w\nproject_name=p\n" + kB, 1,
     {"f.bdf: damaged at offset 0: a header line out of order or missing: " + kTag}},
    };
    // clang-format on
}

// Parameterised form of the fixture: each CheckCase runs once through
// ReportsRecordsDamageAndStatus.
class CheckTest : public CheckDedupeCompdbTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckTest, ReportsRecordsDamageAndStatus) {
    const CheckCase& c = GetParam();
    writeFile(file, c.contents);
    const RunResult result = bdf({"check", "f.bdf"});
    // Status 0 means whole and 1 means damaged; duplicates alone still give 0, as the
    // DuplicatesAreNoDamage case shows.
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    for (const std::string& line : c.lines) {
        // The trailing newline keeps a shorter expected line from matching the start of a longer
        // one in the output.
        EXPECT_TRUE(contains(result.out, line + "\n")) << line << "\n--- got:\n" << result.out;
    }
    // check must only read: in every case the file's bytes stay as they were written.
    EXPECT_EQ(readFile(file), c.contents);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckTest, ::testing::ValuesIn(checkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Status 2 for a file that cannot be opened wins over status 1 for damage, yet the readable file
// after it is still checked and reported.
TEST_F(CheckDedupeCompdbTest, CheckWithAnUnreadableFileEndsWithStatusTwoAfterTheOthers) {
    writeFile(file, kA + "junk\n");
    // missing.bdf comes first, so this also shows the failure does not stop check from going on to
    // f.bdf.
    const RunResult result = bdf({"check", "missing.bdf", "f.bdf"});
    EXPECT_EQ(result.status, 2);
    // One line, however the message it carries ends.
    EXPECT_EQ(result.err, "tarnwick-bdf: Cannot open 'missing.bdf': No such file or directory\n");
    // The junk starts where record A ends, so its offset is kA.size().
    EXPECT_TRUE(contains(result.out, "f.bdf: damaged at offset " + std::to_string(kA.size())))
        << result.out;
}

// All three records of //app:a write a.o and differ only in -O level, so only the -O3 one should
// survive.
TEST_F(CheckDedupeCompdbTest, DedupeKeepsTheLastOfThreeRecordsForOneOutput) {
    const std::string first = record("//app:a", {"gcc", "-O1", "-c", "a.cc", "-o", "a.o"});
    const std::string second = record("//app:a", {"gcc", "-O2", "-c", "a.cc", "-o", "a.o"});
    const std::string third = record("//app:a", {"gcc", "-O3", "-c", "a.cc", "-o", "a.o"});
    // Order first, B, second, third: dedupe keeps B and third (2 records) and drops first and
    // second (2 records), giving kB + third.
    writeFile(file, first + kB + second + third);
    // A mode other than the usual default, so the check below shows the rewrite keeps the
    // original's permission bits.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    const RunResult result = bdf({"dedupe", "f.bdf"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "f.bdf: kept 2 records, dropped 2 earlier records of the same output\n");
    EXPECT_EQ(readFile(file), kB + third);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Only f.bdf is left: the rewrite's temporary file was renamed into place or removed.
    EXPECT_EQ(listDirectory(work.path()), std::vector<std::string>{"f.bdf"});

    // Nothing left to drop: the file stays as it is.
    const RunResult again = bdf({"dedupe", "f.bdf"});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(contains(again.out, "the file is unchanged")) << again.out;
}

// A BDF reached through a symbolic link: the deduplicated file takes the
// link's place, and the link's target is left as it was.
TEST_F(CheckDedupeCompdbTest, DedupeThroughASymbolicLinkReplacesTheLink) {
    const std::string first = record("//app:a", {"gcc", "-O1", "-c", "a.cc", "-o", "a.o"});
    const std::string second = record("//app:a", {"gcc", "-O2", "-c", "a.cc", "-o", "a.o"});
    fs::create_directory(work / "real");
    writeFile(work / "real/f.bdf", first + second);
    // The link's target is relative and resolves against the link's own directory, work, to
    // work/real/f.bdf.
    fs::create_symlink("real/f.bdf", file);

    const RunResult result = bdf({"dedupe", "f.bdf"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The rewrite lands on the link's path itself, so the link is replaced by a regular file
    // instead of being followed.
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(readFile(file), second);
    // The target still holds both records, and no temporary file was left beside it in real.
    EXPECT_EQ(readFile(work / "real/f.bdf"), first + second);
    EXPECT_EQ(listDirectory(work / "real"), std::vector<std::string>{"f.bdf"});
}

// A replacement that cannot be written whole (here: past the file-size
// limit) fails, leaves the file as it was and leaves no temporary file.
TEST_F(CheckDedupeCompdbTest, DedupeThatCannotWriteLeavesTheFileAndNoTemporaryFile) {
    const std::string first = record("//app:a", {"gcc", "-O1", "-c", "a.cc", "-o", "a.o"});
    const std::string second = record("//app:a", {"gcc", "-O2", "-c", "a.cc", "-o", "a.o"});
    writeFile(file, first + second);
    RunOptions options;
    options.workingDirectory = work.path();
    // Runs in the child before tarnwick-bdf starts: a 64-byte file-size limit, far below the two
    // records, so writing the replacement must fail.
    options.inChild = [] {
        struct rlimit size {};
        size.rlim_cur = size.rlim_max = 64;
        // A failed setrlimit ends the child with 125, so the test fails on the status check and
        // does not pass without the limit in place.
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(125);
    };
    const RunResult result = run(tree.command("tarnwick-bdf"), {"dedupe", "f.bdf"}, options);
    EXPECT_NE(result.status, 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; a status
    // below 128 shows the tool handled the failed write and reported it, not that a signal killed
    // it.
    EXPECT_LT(result.status, 128) << "ended by a signal";
    EXPECT_TRUE(contains(result.err, "f.bdf")) << result.err;
    EXPECT_EQ(readFile(file), first + second);
    // Neither the original nor a partial temporary file was disturbed or left behind.
    EXPECT_EQ(listDirectory(work.path()), std::vector<std::string>{"f.bdf"});
}

TEST_F(CheckDedupeCompdbTest, DedupeRefusesADamagedFileUnlessToldToDropTheDamage) {
    // Layout: A, "junk\n" at offset kA.size(), a second A, then the first 40 bytes of B as a
    // cut-short record.
    const std::string damaged = kA + "junk\n" + kA + kB.substr(0, 40);
    writeFile(file, damaged);

    const RunResult refused = bdf({"dedupe", "f.bdf"});
    // Without --dropDamaged, dedupe exits with 1, prints nothing to standard output and names the
    // damage and the option on standard error.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(contains(refused.err, "f.bdf is damaged; it was left as it was")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "offset " + std::to_string(kA.size()) +
                                          ": text outside a record: junk"))
        << refused.err;
    EXPECT_TRUE(contains(refused.err, "--dropDamaged")) << refused.err;
    EXPECT_EQ(readFile(file), damaged);

    const RunResult dropped = bdf({"dedupe", "f.bdf", "--dropDamaged"});
    EXPECT_EQ(dropped.status, 0) << dropped.err;
    // The two damaged regions are "junk\n" (5 bytes) and B's first 40 bytes, 40 + 5 = 45; of the
    // two A records only the later is kept.
    EXPECT_EQ(dropped.out,
              "f.bdf: kept 1 records, dropped 1 earlier records of the same output and 2 damaged "
              "regions (45 bytes)\n");
    EXPECT_EQ(readFile(file), kA);
    // The rewritten file has no damage left, so check now exits with 0.
    EXPECT_EQ(bdf({"check", "f.bdf"}).status, 0);
}

// Whole records of every shape, the tag text inside an argument among them:
// check finds them whole, and dedupe --dropDamaged keeps every one of them.
TEST_F(CheckDedupeCompdbTest, EveryShapeOfAWholeRecordIsKept) {
    // The same trimmed tag text as kTag in checkCases, used here inside arguments, where it must
    // not be taken for the start of a record.
    const std::string tag = kTagLine.substr(0, kTagLine.size() - 1);
    // Six shapes with six different owners: the tag inside an argument and inside an output, an
    // empty subtype, an empty owner, a record whose extra text marks a failed parse, and raw
    // non-UTF-8 bytes with a carriage return.
    const std::vector<std::string> shapes = {
        record("//app:t", {"gcc", "-DT=" + tag, "-c", "t.cc"}),
        record("//app:e", {"gcc", "-c", "e.cc", "-o", "e" + tag}),
        recordHeader("//app:n", "CppCompile", "", "/work/ws", "demo") + "arg=gcc\narg=-c\narg=n.cc\n",
        recordHeader("", "CppCompile", kCppSubtype, "/work/ws", "demo") + "arg=gcc\narg=-c\narg=o.cc\n",
        record("//app:c", {}, "# parse failed!\n# tool: \"g\\ncc\"\n"),
        record("//app:\xff", {"gcc", "-DB=\xff\xfe\r", "-c", "u.cc"}),
    };
    std::string contents = kA;
    for (const std::string& shape : shapes) contents += shape;
    // A, the six shapes, then A again: 8 whole records, where only the first A has a later record
    // with the same output.
    writeFile(file, contents + kA);

    const RunResult check = bdf({"check", "f.bdf"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_TRUE(contains(check.out, "f.bdf: 8 whole records\n")) << check.out;
    EXPECT_TRUE(contains(check.out, "f.bdf: whole\n")) << check.out;

    const RunResult dropped = bdf({"dedupe", "f.bdf", "--dropDamaged"});
    EXPECT_EQ(dropped.status, 0) << dropped.err;
    // 8 records minus the earlier A gives 7 kept, and none of the shapes is counted as damage.
    EXPECT_EQ(dropped.out, "f.bdf: kept 7 records, dropped 1 earlier records of the same output\n");
    // The shapes keep their order, and the surviving A is the last one.
    EXPECT_EQ(readFile(file), contents.substr(kA.size()) + kA);
}

// A missing file is an open failure (status 2), and dedupe must not create the file or any
// temporary file.
TEST_F(CheckDedupeCompdbTest, DedupeOfAMissingFileCreatesNothing) {
    const RunResult result = bdf({"dedupe", "f.bdf"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "Cannot open 'f.bdf'")) << result.err;
    EXPECT_TRUE(listDirectory(work.path()).empty());
}

// One wrong command line with the message expected after "tarnwick-bdf: "; every such case ends
// with status 2 and the same hint to try --help.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};
void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

// Covers an option given to the wrong subcommand, counts of 0 for --jobs and --timeout, a value
// that is not a number, and a missing FILE.
const std::vector<UsageCase> kUsageCases = {
    {"NoSubcommand", {}, "no subcommand given"},
    {"UnknownSubcommand", {"repair", "f.bdf"},
     "unknown subcommand 'repair' (expected check, dedupe, compdb or verify)"},
    {"NoFile", {"check"}, "check: no FILE given"},
    {"DedupeTwoFiles", {"dedupe", "a.bdf", "b.bdf"}, "dedupe: takes exactly one FILE"},
    {"OutputOutsideCompdb", {"check", "f.bdf", "--output", "x"}, "--output belongs to compdb"},
    {"DropDamagedOutsideDedupe", {"compdb", "f.bdf", "--dropDamaged"},
     "--dropDamaged belongs to dedupe"},
    {"UnknownOption", {"check", "f.bdf", "--fix"}, "unrecognised option '--fix'"},
    {"CompileOutsideVerify", {"check", "f.bdf", "--compile"}, "--compile belongs to verify"},
    {"ReportOutsideVerify", {"compdb", "f.bdf", "--report", "r"}, "--report belongs to verify"},
    {"VerifyWithoutJobs", {"verify", "f.bdf", "--jobs", "0"}, "verify: --jobs must be at least 1"},
    {"VerifyWithoutTime", {"verify", "f.bdf", "--timeout", "0"},
     "verify: --timeout must be at least 1"},
    {"VerifyJobsNotANumber", {"verify", "f.bdf", "--jobs", "many"},
     "the argument ('many') for option '--jobs' is invalid"},
    {"VerifyWithoutFile", {"verify", "--compile"}, "verify: no FILE given"},
};

class UsageTest : public CheckDedupeCompdbTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, WrongCommandLineEndsWithStatusTwo) {
    const RunResult result = bdf(GetParam().args);
    EXPECT_EQ(result.status, 2);
    // The whole of standard error is compared, so any extra diagnostic line fails the case.
    EXPECT_EQ(result.err, "tarnwick-bdf: " + GetParam().message +
                              "\nTry 'tarnwick-bdf --help' for more information.\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, UsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// All four flags exit with 0 and start with the version line; only the help flags add the usage
// lines and the exit-status section.
TEST_F(CheckDedupeCompdbTest, HelpAndVersionScreens) {
    for (const char* flag : {"--version", "-v", "--help", "-h"}) {
        const RunResult result = bdf({flag});
        EXPECT_EQ(result.status, 0) << flag;
        // rfind(..., 0) can only match at position 0, so this checks the output begins with the
        // version line.
        EXPECT_EQ(result.out.rfind(std::string("tarnwick-bdf Version: ") + TARNWICK_VERSION + "\n",
                                   0),
                  0u)
            << flag << ": " << result.out;
        // "-h" has 'h' at index 1 and "--help" at index 2; "-v" has '\0' at index 2 and
        // "--version" has 'v', so only the two help flags count as help.
        const bool help = flag[1] == 'h' || flag[2] == 'h';
        for (const char* part : {"check FILE...", "dedupe FILE [--dropDamaged]",
                                 "compdb FILE... [--output PATH]",
                                 "verify FILE... [--compile] [--jobs N] [--report PATH] [--quiet]",
                                 "Exit status:"}) {
            // Each part must appear for help and must be absent for version.
            EXPECT_EQ(contains(result.out, part), help) << flag << ": " << part;
        }
    }
}

// The exact database expected for record B alone: a JSON array with two-space indentation, keys in
// alphabetical order, and the directory taken from the record's working directory.
const char* const kDatabaseOfB =
    "[\n"
    "  {\n"
    "    \"arguments\": [\n"
    "      \"gcc\",\n"
    "      \"-c\",\n"
    "      \"b.cc\",\n"
    "      \"-o\",\n"
    "      \"b.o\"\n"
    "    ],\n"
    "    \"directory\": \"/work/ws\",\n"
    "    \"file\": \"b.cc\",\n"
    "    \"output\": \"b.o\"\n"
    "  }\n"
    "]\n";

TEST_F(CheckDedupeCompdbTest, CompdbWritesTheDatabaseToStandardOutput) {
    writeFile(file, kB);
    // "-" as the output path sends the database to standard output; no summary line is printed, so
    // the output is the JSON alone and standard error stays empty.
    const RunResult result = bdf({"compdb", "f.bdf", "--output", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, kDatabaseOfB);
    EXPECT_EQ(result.err, "");
}

TEST_F(CheckDedupeCompdbTest, CompdbReplacesTheDatabaseInTheCurrentDirectory) {
    writeFile(file, kB);
    writeFile(work / "compile_commands.json", "old\n");
    // With no --output, compdb writes compile_commands.json in the current directory and prints a
    // summary of entries and records.
    const RunResult result = bdf({"compdb", "f.bdf"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "compile_commands.json: 1 entries from 1 records\n");
    EXPECT_EQ(readFile(work / "compile_commands.json"), kDatabaseOfB);
    // The old database was replaced in place, with no temporary file left beside it.
    EXPECT_EQ(listDirectory(work.path()),
              (std::vector<std::string>{"compile_commands.json", "f.bdf"}));
}

TEST_F(CheckDedupeCompdbTest, CompdbSkipsDamageAndFailedArgumentsWithWarnings) {
    // The "# parse failed!" text after the args marks some lines as unreadable, yet the record
    // still yields an entry for odd.cc.
    const std::string failed =
        record("//app:odd", {"gcc", "-c", "odd.cc"}, "# parse failed!\n# tool: \"a\\nb\"\n");
    // "junk\n" is 5 bytes, so the odd record starts at offset 5 in the warning below.
    writeFile(file, "junk\n" + failed + kB);
    const RunResult result = bdf({"compdb", "f.bdf", "--output", "db.json"});
    // Warnings about damage or unreadable arguments give status 1, but the database is still
    // written.
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "warning: f.bdf: skipped damaged region at offset 0: text "
                                     "outside a record: junk"))
        << result.err;
    EXPECT_TRUE(contains(result.err, "warning: f.bdf: the record of //app:odd at offset 5 has 1 "
                                     "line(s) whose arguments could not be read"))
        << result.err;
    const std::string database = readFile(work / "db.json");
    EXPECT_TRUE(contains(database, "\"file\": \"odd.cc\"")) << database;
    // A new file gets the permission bits any new file gets, not mkstemp's 0600.
    const mode_t mask = Marrow::currentUmask();
    struct stat info {};
    ASSERT_EQ(::stat((work / "db.json").c_str(), &info), 0);
    // For example, with a umask of 022 the expected mode is 0666 & ~022 = 0644.
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
    EXPECT_TRUE(contains(database, "\"file\": \"b.cc\"")) << database;
}

TEST_F(CheckDedupeCompdbTest, CompdbWithAnUnreadableInputWritesNothing) {
    writeFile(file, kB);
    writeFile(work / "compile_commands.json", "old\n");
    // One unreadable input is enough to abort: status 2 and no database, even though f.bdf alone
    // would give one.
    const RunResult result = bdf({"compdb", "f.bdf", "missing.bdf"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "Cannot open 'missing.bdf'")) << result.err;
    EXPECT_TRUE(contains(result.err, "no compilation database written")) << result.err;
    // The existing database keeps its old contents, so nothing was written over it.
    EXPECT_EQ(readFile(work / "compile_commands.json"), "old\n");
}

TEST_F(CheckDedupeCompdbTest, CompdbIntoAMissingDirectoryFailsCleanly) {
    writeFile(file, kB);
    // The parent directory does not exist, so the database cannot be created; this must fail with
    // status 2 and a message naming the path.
    const RunResult result = bdf({"compdb", "f.bdf", "--output", "no/such/dir/db.json"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "Cannot write 'no/such/dir/db.json'")) << result.err;
}

// dedupe, run again and again while tarnwick runs append to the same file,
// loses no record. In each round the writers and one dedupe first queue for
// the lock, which the test holds, so that when it is released some writers
// are still waiting on the old file while dedupe replaces it: they must follow
// the path to the new file. A few more dedupes then run beside the writers.
TEST_F(CheckDedupeCompdbTest, DedupeRacingSixteenWritersLosesNoRecord) {
    // 16 writers in each of 5 rounds: 80 distinct owners must each end up in the file exactly
    // once.
    const int kWriters = 16;
    const int kRounds = 5;
    const std::string outDir = work / "out";
    ASSERT_EQ(::mkdir(outDir.c_str(), 0755), 0);
    const std::string bdfPath = outDir + "/demo.bdf";
    const auto tarnwickArgs = [&](const std::string& action) {
        return std::vector<std::string>{"--targetInputFile", action, "--workingDirectory",
                                        "/work/ws", "--projectName", "demo", "--bdfOutputDir",
                                        outDir};
    };
    // A record for the same output each time, so that every dedupe has one to
    // drop and replaces the file.
    const std::string again = work / "again.pb";
    writeActionFile(again, cppCompileText("//app:again", "gcc", {"-c", "again.cc", "-o", "again.o"}));
    // Each call appends one more record for again.o through the real tarnwick binary, so the next
    // dedupe has an earlier record to drop.
    const auto addDuplicate = [&] { ASSERT_EQ(run(tree.binary(), tarnwickArgs(again)).status, 0); };
    // Creates the file before the first round, so inodeOf and HeldLock have a file to work on.
    addDuplicate();

    std::set<std::string> expected;
    for (int round = 0; round < kRounds; ++round) {
        addDuplicate();
        // Taken before locking, because after each dedupe the path names a new file with another
        // inode, and the lock table is searched by inode.
        const ino_t inode = inodeOf(bdfPath);
        // While the test holds this lock, the writers and queuedDedupe started below can only
        // queue on the current file.
        HeldLock held(bdfPath);
        ASSERT_TRUE(held.locked());
        std::vector<Started> writers;
        std::set<pid_t> queued;
        for (int i = 0; i < kWriters; ++i) {
            const std::string name = "w" + std::to_string(round) + "_" + std::to_string(i);
            const std::string action = work / (name + ".pb");
            writeActionFile(action, cppCompileText("//app:" + name, "gcc",
                                                   {"-c", name + ".cc", "-o", name + ".o"}));
            writers.push_back(start(tree.binary(), tarnwickArgs(action)));
            queued.insert(writers.back().pid());
        }
        Started queuedDedupe = start(tree.command("tarnwick-bdf"), {"dedupe", bdfPath});
        queued.insert(queuedDedupe.pid());
        bool locksHidden = false;
        // Waits until every queued pid shows as a waiter on this inode; std::includes needs both
        // ranges sorted, which std::set gives.
        ASSERT_TRUE(waitUntil([&] {
            const std::set<pid_t> waiters = lockWaiters(inode);
            if (std::includes(waiters.begin(), waiters.end(), queued.begin(), queued.end())) {
                return true;
            }
            // If not even the test's own lock is listed as held, the lock table cannot show the
            // waiters, and waiting longer would not help.
            locksHidden = lockHolders(inode).empty();
            return locksHidden;
        })) << "not every writer and dedupe waited for the lock";
        // Skips instead of failing where the lock table does not show this kind of lock.
        if (locksHidden) GTEST_SKIP() << "/proc/locks does not show this process's lock";
        // Releasing now lets the queued dedupe replace the file while some writers are still
        // queued on the old inode.
        held.release();

        // Three more add-then-dedupe passes run while the writers may still be appending, each
        // with a duplicate to drop so the file is replaced again.
        for (int i = 0; i < 3; ++i) {
            addDuplicate();
            const RunResult deduped = bdf({"dedupe", bdfPath});
            ASSERT_EQ(deduped.status, 0) << deduped.err;
        }
        const RunResult deduped = queuedDedupe.wait();
        ASSERT_EQ(deduped.status, 0) << deduped.err;
        for (int i = 0; i < kWriters; ++i) {
            const RunResult result = writers[i].wait();
            EXPECT_EQ(result.status, 0) << result.err;
            if (result.status == 0) {
                // Only writers that exited with 0 are expected; the size check below then requires
                // all 80 to have done so.
                expected.insert("//app:w" + std::to_string(round) + "_" + std::to_string(i));
            }
        }
    }

    const Tarnwick::ParsedBdf parsed = Tarnwick::parseBdf(readFile(bdfPath));
    EXPECT_TRUE(parsed.damaged.empty());
    std::multiset<std::string> owners;
    for (const auto& r : parsed.records) {
        // Records for //app:again are left out, since how many remain depends on when each dedupe
        // ran.
        if (r.owner != "//app:again") owners.insert(r.owner);
    }
    // A multiset against a set: any writer's record lost or present twice makes these differ.
    EXPECT_EQ(owners, std::multiset<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(expected.size(), static_cast<std::size_t>(kWriters * kRounds));
    // Only demo.bdf is left, so no dedupe left a temporary file in the output directory.
    EXPECT_EQ(listDirectory(outDir), std::vector<std::string>{"demo.bdf"});
}

}  // namespace
