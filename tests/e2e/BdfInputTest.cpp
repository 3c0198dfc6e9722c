// The installed tarnwick-bdf on inputs that are not plain BDF files: devices
// and FIFOs (which must neither exhaust memory nor wait for a writer), pipes,
// stretches longer than any record, and text whose bytes a terminal would act
// on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/Harness.h"

using namespace TestSupport;

namespace {

std::string record(const std::string& owner, const std::vector<std::string>& args,
                   const std::string& workingDir = "/work/ws") {
    std::string text = recordHeader(owner, "CppCompile", kCppSubtype, workingDir, "demo");
    for (const std::string& arg : args) text += "arg=" + arg + "\n";
    return text;
}

// A run that cannot take the machine's memory nor hang the test: 1 GiB of
// address space, and SIGALRM after 60 seconds.
// (Under AddressSanitizer, whose shadow memory needs far more address space
// than that, only the alarm bounds it.)
void bounded() {
    if (!kSanitizedBuild) {
        const struct rlimit memory = {1UL << 30, 1UL << 30};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    ::alarm(60);
}

class BdfInputTest : public ::testing::Test {
  protected:
    RunResult bdf(const std::vector<std::string>& args,
                  const std::function<void()>& inChild = bounded) {
        RunOptions options;
        options.workingDirectory = work.path();
        options.inChild = inChild;
        return run(tree.command("tarnwick-bdf"), args, options);
    }

    InstallTree tree;
    TempDir work{"tarnwick-bdf-input"};
};

struct InputCase {
    const char* name;
    std::vector<std::string> args;  // "FIFO" stands for a FIFO that nothing writes to
    std::string message;
};
void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

const std::vector<InputCase> kInputCases = {
    {"CheckOfZero", {"check", "/dev/zero"}, "Cannot read '/dev/zero': it is a character device"},
    {"CompdbOfZero", {"compdb", "--output", "-", "/dev/zero"}, "it is a character device"},
    {"VerifyOfZero", {"verify", "--quiet", "/dev/zero"}, "it is a character device"},
    {"CheckOfADirectory", {"check", "."}, "Cannot read '.': it is a directory"},
    {"CheckOfAFifo", {"check", "FIFO"}, "Cannot read 'p': it is a FIFO or a pipe that no program"},
    {"CompdbOfAFifo", {"compdb", "--output", "-", "FIFO"}, "that no program writes to"},
    {"VerifyOfAFifo", {"verify", "--quiet", "FIFO"}, "that no program writes to"},
    {"DedupeOfAFifo", {"dedupe", "FIFO"}, "Cannot de-duplicate 'p': it is a FIFO or a pipe"},
    {"DedupeOfZero", {"dedupe", "/dev/zero"}, "Cannot de-duplicate '/dev/zero': it is a character"},
};

class NotAFileTest : public BdfInputTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(NotAFileTest, IsRefusedAtOnceWithStatusTwo) {
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        if (arg != "FIFO") continue;
        ASSERT_EQ(::mkfifo((work / "p").c_str(), 0600), 0);
        arg = "p";
    }
    const RunResult result = bdf(args);
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_TRUE(contains(result.err, GetParam().message)) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, NotAFileTest, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A pipe whose writer has already written everything and gone is read whole.
TEST_F(BdfInputTest, CheckReadsAPipeOnStandardInput) {
    const std::string bytes = record("//app:a", {"gcc", "-c", "a.cc"}) +
                              record("//app:b", {"gcc", "-c", "b.cc"}) + "junk\n";
    const RunResult result = bdf({"check", "/dev/stdin"}, [&] {
        bounded();
        int ends[2];
        if (::pipe(ends) != 0) ::_exit(125);
        if (::write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            ::_exit(125);
        }
        ::close(ends[1]);
        ::dup2(ends[0], 0);
    });
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.out, "/dev/stdin: 2 whole records\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "damaged at offset " + std::to_string(bytes.size() - 5) +
                                         ": text outside a record: junk\n"))
        << result.out;
}

// More than 64 MiB without a line of its own that starts a record is one
// damaged region, and the records after it are read as ever.
TEST_F(BdfInputTest, StretchLongerThanAnyRecordIsOneDamagedRegion) {
    const std::string kept = record("//app:a", {"gcc", "-c", "a.cc", "-o", "a.o"});
    const std::size_t junk = (std::size_t(64) << 20) + 1000;
    const std::string file = work / "f.bdf";
    writeFile(file, std::string(junk, 'x') + "\n" + kept);
    const RunResult check = bdf({"check", "f.bdf"});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_TRUE(contains(check.out, "f.bdf: 1 whole records\n")) << check.out;
    EXPECT_TRUE(contains(check.out,
                         "f.bdf: damaged at offset 0: more than 64 MiB without a "
                         "record start: " +
                             std::string(100, 'x') + "...\n"))
        << check.out;

    const RunResult dedupe = bdf({"dedupe", "--dropDamaged", "f.bdf"});
    EXPECT_EQ(dedupe.status, 0) << dedupe.err;
    EXPECT_TRUE(
        contains(dedupe.out, "and 1 damaged regions (" + std::to_string(junk + 1) + " bytes)"))
        << dedupe.out;
    EXPECT_EQ(readFile(file), kept);
}

bool hasControlBytes(const std::string& text) {
    for (unsigned char byte : text) {
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f)) {
            return true;
        }
    }
    return false;
}

// Owners, first lines and compiler output reach the terminal escaped.
TEST_F(BdfInputTest, ReportsEscapeWhatATerminalWouldActOn) {
    const std::string evil =
        "//app:\x1b]0;owned\x07\x1b[2J\x9b"
        "1m";
    const std::string shown = "//app:\\x1b]0;owned\\x07\\x1b[2J\\x9b1m";
    const std::string file = work / "f.bdf";
    writeFile(file, record(evil, {"gcc", "-c", "missing\x1b[31m.cc"}, work.path()) +
                        record(evil, {"gcc", "-E"}) + "\x1b[5mjunk\n");

    const RunResult check = bdf({"check", "f.bdf"});
    EXPECT_TRUE(contains(check.out, "text outside a record: \\x1b[5mjunk\n")) << check.out;
    const RunResult dedupe = bdf({"dedupe", "f.bdf"});
    EXPECT_TRUE(contains(dedupe.err, "text outside a record: \\x1b[5mjunk\n")) << dedupe.err;
    const RunResult compdb = bdf({"compdb", "--output", "-", "f.bdf"});
    EXPECT_TRUE(contains(compdb.err, "the record of " + shown + " at offset")) << compdb.err;
    const RunResult verify = bdf({"verify", "--quiet", "f.bdf"});
    EXPECT_TRUE(contains(verify.out, "the record of " + shown + " at offset")) << verify.out;
    EXPECT_TRUE(contains(verify.out, "missing\\x1b[31m.cc")) << verify.out;

    for (const RunResult* result : {&check, &dedupe, &verify}) {
        EXPECT_FALSE(hasControlBytes(result->out + result->err)) << result->out << result->err;
    }
    // The database itself keeps the bytes; JSON escapes them.
    EXPECT_FALSE(hasControlBytes(compdb.err)) << compdb.err;
}

}  // namespace
