// The support library's file handle, exception type and install-root lookup.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "tests/support/Harness.h"
#include "lib/Exception.h"
#include "lib/FileHandle.h"
#include "lib/InstallTree.h"
#include "lib/UmaskScope.h"
#include "lib/platform/Process.h"

namespace {

using Marrow::FileHandle;
using TestSupport::TempDir;

// One row of the openFlags table: FileHandle mode bits and the open(2) flags they must become.
struct FlagsCase {
    unsigned mode;
    int flags;
};

// Printing flags in octal makes a failing row readable next to the O_ constants, and std::dec puts
// the stream back to decimal so later output is not printed in octal.
std::ostream& operator<<(std::ostream& out, const FlagsCase& c) {
    return out << "mode " << c.mode << " -> flags " << std::oct << c.flags << std::dec;
}

class OpenFlagsTest : public ::testing::TestWithParam<FlagsCase> {};

// Each row checks openFlags alone, with no file opened.
TEST_P(OpenFlagsTest, TranslatesModeBits) {
    EXPECT_EQ(FileHandle::openFlags(GetParam().mode), GetParam().flags);
}

// One-letter names keep the rows below short enough to read as a table.
constexpr unsigned R = FileHandle::Read;
constexpr unsigned W = FileHandle::Write;
constexpr unsigned A = FileHandle::Append;
constexpr unsigned C = FileHandle::Create;
constexpr unsigned T = FileHandle::Truncate;

// Append counts only alongside Read or Write: A alone gives plain O_RDONLY without O_APPEND, while
// R|A gives O_RDWR|O_APPEND, so asking to read and append opens read-write.
INSTANTIATE_TEST_SUITE_P(
    AccessModes, OpenFlagsTest,
    ::testing::Values(FlagsCase{0, O_RDONLY}, FlagsCase{A, O_RDONLY}, FlagsCase{R, O_RDONLY},
                      FlagsCase{R | A, O_RDWR | O_APPEND}, FlagsCase{W, O_WRONLY},
                      FlagsCase{W | A, O_WRONLY | O_APPEND}, FlagsCase{R | W, O_RDWR},
                      FlagsCase{R | W | A, O_RDWR | O_APPEND}));

// Create and Truncate add O_CREAT and O_TRUNC whatever the access bits are, yet A|C still drops
// O_APPEND, because neither Read nor Write is set.
INSTANTIATE_TEST_SUITE_P(
    CreateAndTruncate, OpenFlagsTest,
    ::testing::Values(FlagsCase{C, O_RDONLY | O_CREAT}, FlagsCase{T, O_RDONLY | O_TRUNC},
                      FlagsCase{W | C | T, O_WRONLY | O_CREAT | O_TRUNC},
                      FlagsCase{R | W | A | C | T, O_RDWR | O_APPEND | O_CREAT | O_TRUNC},
                      FlagsCase{A | C, O_RDONLY | O_CREAT}));

// F_GETFL also reports status flags such as O_APPEND, so masking with O_ACCMODE leaves only
// O_RDONLY, O_WRONLY or O_RDWR to compare.
int accessMode(int descriptor) { return ::fcntl(descriptor, F_GETFL) & O_ACCMODE; }

// A failed open leaves the handle at -1, and close on such a handle returns -1 instead of acting
// on any descriptor.
TEST(FileHandleTest, MissingPathLeavesHandleEmpty) {
    TempDir dir;
    FileHandle handle(dir / "missing", FileHandle::Read);
    EXPECT_EQ(handle.descriptor(), -1);
    EXPECT_EQ(handle.close(), -1);
}

// errno is cleared first so the ENOENT seen afterwards can only come from the constructor's failed
// open, and nothing the handle does after the call may overwrite it.
TEST(FileHandleTest, FailedOpenLeavesErrnoOfTheCall) {
    TempDir dir;
    errno = 0;
    FileHandle handle(dir / "missing", FileHandle::Read);
    EXPECT_EQ(errno, ENOENT);
}

// With Create alone the file is made, but the descriptor is read-only, so a write on it fails with
// -1.
TEST(FileHandleTest, CreateAloneCreatesAndOpensReadOnly) {
    TempDir dir;
    const std::string path = dir / "created";
    FileHandle handle(path, FileHandle::Create);
    ASSERT_GE(handle.descriptor(), 0);
    EXPECT_TRUE(TestSupport::fileExists(path));
    EXPECT_EQ(accessMode(handle.descriptor()), O_RDONLY);
    EXPECT_EQ(::write(handle.descriptor(), "x", 1), -1);
    EXPECT_EQ(handle.close(), 0);
}

TEST(FileHandleTest, AppendAloneOpensReadOnly) {
    TempDir dir;
    const std::string path = dir / "file";
    TestSupport::writeFile(path, "abc");
    FileHandle handle(path, FileHandle::Append);
    ASSERT_GE(handle.descriptor(), 0);
    EXPECT_EQ(accessMode(handle.descriptor()), O_RDONLY);
    handle.close();
}

// close sets the handle back to -1, so a second close returns -1 rather than closing the old
// number again.
TEST(FileHandleTest, SecondCloseReturnsMinusOne) {
    TempDir dir;
    TestSupport::writeFile(dir / "file", "abc");
    FileHandle handle(dir / "file", FileHandle::Read);
    ASSERT_GE(handle.descriptor(), 0);
    EXPECT_EQ(handle.close(), 0);
    EXPECT_EQ(handle.descriptor(), -1);
    EXPECT_EQ(handle.close(), -1);
}

// A copy shares the descriptor number rather than getting a new one: it reports the same number,
// can still read after the original is destroyed, and its close leaves that number shut.
TEST(FileHandleTest, CopyOutlivesTheOriginal) {
    TempDir dir;
    TestSupport::writeFile(dir / "file", "abc");
    // Holding the original in an optional lets the test destroy it at a chosen point while the
    // copy lives on.
    std::optional<FileHandle> original(FileHandle(dir / "file", FileHandle::Read));
    FileHandle copy = *original;
    const int descriptor = original->descriptor();
    ASSERT_GE(descriptor, 0);
    original.reset();

    // Destroying the original did not close the descriptor.
    char buffer[3];
    EXPECT_EQ(::read(copy.descriptor(), buffer, sizeof buffer), 3);
    EXPECT_EQ(copy.descriptor(), descriptor);
    EXPECT_EQ(copy.close(), 0);
    // F_GETFD failing with -1 shows the shared number is no longer open once the copy has closed
    // it.
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
}

// The expected 0640 is 0666 with the 027 bits cleared: group write and all bits for others are
// removed by the mask in force during the create.
TEST(FileHandleTest, CreatedFileHonoursUmask) {
    TempDir dir;
    const std::string path = dir / "created";
    FileHandle handle;
    {
        const Marrow::UmaskScope mask(027);
        // The open runs inside the block where the UmaskScope object lives, so the create happens
        // under the 027 mask.
        handle.open(path, FileHandle::Write | FileHandle::Create);
    }
    ASSERT_GE(handle.descriptor(), 0);
    handle.close();
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Messages of the one exception family never end in a line feed: whoever
// prints one ends the line.
struct MessageCase {
    const char* name;
    // Built in the table as a complete exception; only what() is compared.
    Marrow::Error error;
    const char* expected;
};

TEST(ExceptionTest, MessageNeverEndsInALineFeed) {
    // Some rows pass this place and some pass none, showing both constructors build the message
    // the same way.
    const Marrow::SourcePlace place{__FILE__, __LINE__, "f"};
    // Parts of mixed types are joined in order: a literal, a std::string and the unsigned 7u,
    // which is written as "7".
    const MessageCase cases[] = {
        {"Plain", Marrow::Error(place, "text"), "text"},
        {"Parts", Marrow::Error(place, "Couldn't open '", std::string("a b"), "' for reading!"),
         "Couldn't open 'a b' for reading!"},
        {"Numbers", Marrow::Error("limit (", 7u, ") is used up"), "limit (7) is used up"},
        {"Empty", Marrow::Error(place, ""), ""},
        {"NoParts", Marrow::Error(), ""},
        // Line feeds at the end of the parts are dropped; those inside stay.
        {"EndsInLineFeed", Marrow::Error(place, "line\n"), "line"},
        {"EndsInLineFeeds", Marrow::Error("two\n", "\n"), "two"},
        {"LinesInside", Marrow::Error("damaged:\n  offset 3\n"), "damaged:\n  offset 3"},
        {"Usage", Marrow::UsageError("no FILE given\n"), "no FILE given"},
    };
    for (const MessageCase& c : cases) {
        EXPECT_STREQ(c.error.what(), c.expected) << c.name;
    }
}

TEST(ExceptionTest, KeepsSourcePlaceOutOfTheMessage) {
    const Marrow::Error error(Marrow::SourcePlace{"file.cpp", 42, "thisImagePath"},
                              "Can't find home: ");
    EXPECT_STREQ(error.sourceFile(), "file.cpp");
    EXPECT_EQ(error.line(), 42u);
    EXPECT_STREQ(error.function(), "thisImagePath");
    EXPECT_STREQ(error.what(), "Can't find home: ");

    const Marrow::Error placeless("text");
    EXPECT_EQ(placeless.sourceFile(), nullptr);
    EXPECT_EQ(placeless.line(), 0u);
}

// MARROW_THROW_AS records the place where it is used; the function reported is "TestBody", the
// method gtest generates for the test body.
TEST(ExceptionTest, ThrowMacroNamesTheKindAndThePlace) {
    try {
        MARROW_THROW_AS(Marrow::UsageError, "wrong: ", 2);
        FAIL() << "nothing thrown";
    } catch (const Marrow::UsageError& error) {
        EXPECT_STREQ(error.what(), "wrong: 2");
        EXPECT_STREQ(error.sourceFile(), __FILE__);
        EXPECT_STREQ(error.function(), "TestBody");
    }
    // MARROW_THROW throws Marrow::Error, and the second check shows it can be caught as
    // std::runtime_error.
    EXPECT_THROW(MARROW_THROW("x"), Marrow::Error);
    EXPECT_THROW(MARROW_THROW("x"), std::runtime_error);
}

// ErrorNumber reads errno when it is constructed, so the message shows ENOENT even though errno is
// EACCES by the time the Error is built.
TEST(ExceptionTest, ErrorNumberIsCapturedWhenMade) {
    errno = ENOENT;
    const Marrow::ErrorNumber captured;
    errno = EACCES;
    const Marrow::Error error(Marrow::SourcePlace{__FILE__, __LINE__, "thisImagePath"},
                              "Can't find home: ", captured);
    EXPECT_EQ(std::string(error.what()), std::string("Can't find home: ") + std::strerror(ENOENT));
    // Writing the description leaves errno alone, and so does asking for it.
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(captured.text(), std::strerror(ENOENT));
    // Given an explicit number, ErrorNumber describes that number instead of errno.
    EXPECT_EQ(Marrow::ErrorNumber(EISDIR).text(), std::strerror(EISDIR));
    EXPECT_EQ(errno, EACCES);
}

// An executable path and the two directories expected from it.
struct InstallRootCase {
    const char* executable;
    const char* resourcesDir;
    const char* binDir;
};

// Test names come from the case; keep ctest from listing the raw bytes.
void PrintTo(const InstallRootCase& c, std::ostream* out) { *out << c.executable; }

class InstallRootTest : public ::testing::TestWithParam<InstallRootCase> {};

// Both directories sit under the parent of the executable's directory, and binDir is that parent
// plus "/bin" rather than the executable's own directory: "/home/u/build/tarnwick" gives
// "/home/u/resources" and "/home/u/bin".
TEST_P(InstallRootTest, TwoLevelsAboveTheExecutable) {
    const Marrow::InstallTree tree = Marrow::installTreeFor(GetParam().executable);
    EXPECT_EQ(tree.resourcesDir, GetParam().resourcesDir);
    EXPECT_EQ(tree.binDir, GetParam().binDir);
}

// thisInstallTree must agree with installTreeFor applied to the path of the running image.
TEST(InstallRootTest, ThisProcessIsInTheTreeOfItsOwnImage) {
    const Marrow::InstallTree tree = Marrow::thisInstallTree();
    const Marrow::InstallTree expected = Marrow::installTreeFor(Marrow::thisImagePath());
    EXPECT_EQ(tree.resourcesDir, expected.resourcesDir);
    EXPECT_EQ(tree.binDir, expected.binDir);
}

// A tool's option parser is the install tree of the executable it is told.
class ToolParser : public Marrow::InstalledToolParser {
  public:
    using Marrow::InstalledToolParser::InstalledToolParser;
    // Only the tree set up by the constructor is checked, so parse just returns an empty request.
    Marrow::CommandRequest parse(int, char**) override { return {}; }
};

// The parser's resourcesDir and binDir match installTreeFor for the same executable path.
TEST_P(InstallRootTest, AToolsParserIsTheTreeOfItsExecutable) {
    const ToolParser parser(GetParam().executable);
    EXPECT_EQ(parser.resourcesDir, GetParam().resourcesDir);
    EXPECT_EQ(parser.binDir, GetParam().binDir);
}

// At the top of the tree the results differ: "/tarnwick" gives the relative "resources" and "bin",
// while "/bin/tarnwick" gives "/resources" and "/bin".
INSTANTIATE_TEST_SUITE_P(
    Paths, InstallRootTest,
    ::testing::Values(InstallRootCase{"/opt/t/bin/tarnwick", "/opt/t/resources", "/opt/t/bin"},
                      InstallRootCase{"/tarnwick", "resources", "bin"},
                      InstallRootCase{"/home/u/build/tarnwick", "/home/u/resources", "/home/u/bin"},
                      InstallRootCase{"/bin/tarnwick", "/resources", "/bin"}));

}  // namespace
