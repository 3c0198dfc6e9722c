// compdb --forClang through the installed tarnwick-bdf, read by Debian's
// clangd and clang-tidy: a record of a real gcc compile, with the options
// that Bazel's gcc toolchain puts on its command lines, gives a database both
// tools accept; the plain database shows what they refuse.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "tests/support/Harness.h"

using namespace TestSupport;

namespace {

// These are absolute paths. SetUp checks each one with access(X_OK) and skips the test if any is
// missing, so the test always uses the system's tools and never finds them through PATH.
const char* const kGcc = "/usr/bin/gcc";
const char* const kClangd = "/usr/bin/clangd";
const char* const kClangTidy = "/usr/bin/clang-tidy";

// What Bazel's gcc toolchain (4.2.3 and 7) puts on a C++ compile's command
// line, with -Werror and a few more of gcc's own options.
std::vector<std::string> gccArguments() {
    // The first element is the compiler itself. The direct gcc run leaves it out, but the record
    // keeps every element as an arg= line. The test expects -fno-canonical-system-headers to break
    // clangd with the plain database, and -fmax-errors=5 to become -ferror-limit=5 with
    // --forClang.
    return {kGcc,
            "-U_FORTIFY_SOURCE",
            "-fstack-protector",
            "-Wall",
            "-Wunused-but-set-parameter",
            "-Wno-free-nonheap-object",
            "-fno-omit-frame-pointer",
            "-std=c++17",
            "-MD",
            "-MF",
            "out/hello.d",
            "-frandom-seed=out/hello.o",
            "-iquote",
            ".",
            "-fno-canonical-system-headers",
            "-Wno-builtin-macro-redefined",
            "-D__DATE__=\"redacted\"",
            "-D__TIMESTAMP__=\"redacted\"",
            "-D__TIME__=\"redacted\"",
            "-Werror",
            "-Wlogical-op",
            "-Wno-maybe-uninitialized",
            "-fno-tree-pre",
            "-fmax-errors=5",
            "-c",
            "src/hello.cc",
            "-o",
            "out/hello.o"};
}

class CompdbForClangTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {kGcc, kClangd, kClangTidy}) {
            if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
        }
        // The out directory receives hello.o and hello.d from the gcc run. The home directory
        // becomes HOME for every tool started through inWorkspace.
        for (const char* dir : {"src", "lib", "out", "home"}) {
            boost::filesystem::create_directories(ws / dir);
        }
        writeFile(ws / "lib/greet.h",
                  "#pragma once\n#include <string>\n"
                  "inline std::string greeting() { return \"hello\"; }\n");
        // "lib/greet.h" resolves only through -iquote . relative to the workspace, so the compile
        // needs ws as its working directory.
        writeFile(ws / "src/hello.cc",
                  "#include <cstdio>\n#include <vector>\n#include \"lib/greet.h\"\n"
                  "int main() {\n    std::vector<std::string> words = {greeting()};\n"
                  "    std::printf(\"%s\\n\", words.front().c_str());\n    return 0;\n}\n");
        // The header records ws as the working directory and "app" as the project. The gcc
        // arguments follow in order, one arg= line each.
        std::string bdf = recordHeader("//app:hello", "CppCompile", kCppSubtype, ws.path(), "app");
        for (const std::string& arg : gccArguments()) bdf += "arg=" + arg + "\n";
        writeFile(ws / "app.bdf", bdf);
    }

    RunResult inWorkspace(const std::string& program, const std::vector<std::string>& args) {
        RunOptions options;
        options.workingDirectory = ws.path();
        // HOME points into the workspace, so no tool reads the runner's own home directory.
        options.environment = {{"HOME", ws / "home"}};
        return run(program, args, options);
    }

    // compdb into ws/compile_commands.json, then both tools on the source.
    void expectClangTools(const std::vector<std::string>& compdbOptions, bool accepted) {
        // Options go after the BDF name. An empty list produces the plain database.
        std::vector<std::string> args = {"compdb", "app.bdf"};
        args.insert(args.end(), compdbOptions.begin(), compdbOptions.end());
        const RunResult compdb = inWorkspace(tree.command("tarnwick-bdf"), args);
        ASSERT_EQ(compdb.status, 0) << compdb.err;

        const RunResult clangd =
            inWorkspace(kClangd, {"--check=src/hello.cc", "--compile-commands-dir=" + ws.path()});
        const RunResult tidy = inWorkspace(kClangTidy, {"-p", ws.path(), "src/hello.cc"});
        if (accepted) {
            EXPECT_EQ(clangd.status, 0) << clangd.err;
            // For an accepted database, a zero status is not enough: clangd's stderr must also
            // report no unknown argument.
            EXPECT_FALSE(contains(clangd.err, "unknown argument")) << clangd.err;
            EXPECT_EQ(tidy.status, 0) << tidy.out << tidy.err;
            EXPECT_FALSE(contains(tidy.out + tidy.err, "error")) << tidy.out << tidy.err;
        } else {
            EXPECT_NE(clangd.status, 0) << clangd.err;
            EXPECT_TRUE(contains(clangd.err, "unknown argument: '-fno-canonical-system-headers'"))
                << clangd.err;
            EXPECT_NE(tidy.status, 0) << tidy.out << tidy.err;
        }
    }

    InstallTree tree;
    // The record, compile_commands.json and every tool run all use this directory.
    TempDir ws{"tarnwick-for-clang"};
};

TEST_F(CompdbForClangTest, GccRecordWorksForClangdAndClangTidy) {
    // The record is a real gcc command line.
    const std::vector<std::string> arguments = gccArguments();
    // Status 0 shows that the recorded command line really compiles in the workspace.
    const RunResult gcc =
        inWorkspace(kGcc, std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    ASSERT_EQ(gcc.status, 0) << gcc.err;
    // The BDF is read before compdb runs, so it can be compared afterwards.
    const std::string bdf = readFile(ws / "app.bdf");

    // The plain run comes first. The --forClang run then overwrites compile_commands.json, so the
    // checks below see the --forClang database.
    expectClangTools({}, false);
    expectClangTools({"--forClang"}, true);
    // The BDF stays exact.
    EXPECT_EQ(readFile(ws / "app.bdf"), bdf);
    const std::string database = readFile(ws / "compile_commands.json");
    EXPECT_FALSE(contains(database, "-fno-canonical-system-headers")) << database;
    // The JSON holds -ferror-limit=5 as a quoted string of its own.
    EXPECT_TRUE(contains(database, "\"-ferror-limit=5\"")) << database;
}

}  // namespace
