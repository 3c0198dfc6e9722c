// Temporary files beside a target (lib/TempFile): where they are made, what
// their names look like, and what is left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/Harness.h"
#include "lib/TempFile.h"
#include "lib/platform/Descriptor.h"

namespace fs = boost::filesystem;

namespace {

using TestSupport::TempDir;

// Collects the file names in a directory so a test can see what a call left behind; the order is
// whatever the iterator yields, so callers compare only against an empty or one-name list.
std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

struct PrefixCase {
    const char* target;
    const char* prefix;
};

// Each case shows the rule: the target's directory, or "." when it has none, then a dot, the file
// name and a trailing dot, so the temporary is hidden beside the target.
TEST(TempFileTest, PrefixIsTheHiddenNameBesideTheTarget) {
    const PrefixCase cases[] = {
        {"out.bdf", "./.out.bdf."},
        {"dir/out.bdf", "dir/.out.bdf."},
        {"/abs/dir/out", "/abs/dir/.out."},
    };
    for (const PrefixCase& c : cases)
        EXPECT_EQ(c.prefix, Marrow::temporaryPrefix(c.target)) << c.target;
}

TEST(TempFileTest, OneOnlyReadBackLeavesNoName) {
    TempDir dir;
    // With no name pointer the file must leave no entry at all: after seven bytes are written and
    // read back, the directory is still empty.
    Marrow::Descriptor file(Marrow::openTemporaryBeside(dir / "t.bdf", O_RDWR, nullptr));
    ASSERT_GE(file.get(), 0);
    EXPECT_EQ(0, Marrow::writeAll(file.get(), "spooled", 7));
    std::string back;
    EXPECT_EQ(0, Marrow::readWholeFile(file.get(), back));
    EXPECT_EQ("spooled", back);
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(TempFileTest, OneToBePutInPlaceIsLinkedBesideTheTarget) {
    TempDir dir;
    const std::string target = dir / "t.bdf";
    // Seeded with "stale" so the test can tell what the call chose: an empty name means an unnamed
    // file, and anything else must be the path of a named one.
    std::string name = "stale";
    Marrow::Descriptor file(Marrow::openTemporaryBeside(target, O_WRONLY, &name));
    ASSERT_GE(file.get(), 0);
    ASSERT_EQ(0, Marrow::writeAll(file.get(), "new\n", 4));
    if (name.empty()) {
        // Unnamed: nothing in the directory until it is named or linked.
        EXPECT_TRUE(namesIn(dir.path()).empty());
        const std::string named = Marrow::nameTemporaryBeside(file.get(), target, 10);
        // The name must be the prefix plus exactly six more characters, for example
        // "<dir>/.t.bdf." followed by six.
        ASSERT_EQ(Marrow::temporaryPrefix(target).size() + 6, named.size()) << named;
        EXPECT_EQ(0u, named.rfind(Marrow::temporaryPrefix(target), 0)) << named;
        EXPECT_TRUE(fs::exists(named));
        EXPECT_EQ(0, Marrow::linkDescriptor(file.get(), target));
        // A second link over the now-existing target must return EEXIST itself as the result.
        EXPECT_EQ(EEXIST, Marrow::linkDescriptor(file.get(), target));
        ::unlink(named.c_str());
    } else {
        EXPECT_EQ(0u, name.rfind(Marrow::temporaryPrefix(target), 0)) << name;
        ASSERT_EQ(0, ::link(name.c_str(), target.c_str()));
        ::unlink(name.c_str());
    }
    // Either branch must end with the target as the only entry, holding the four bytes written.
    EXPECT_EQ(std::vector<std::string>{"t.bdf"}, namesIn(dir.path()));
    EXPECT_EQ(4, fs::file_size(target));
}

TEST(TempFileTest, AMissingDirectoryFailsWithItsErrno) {
    TempDir dir;
    // errno is cleared first so the check shows that this call set ENOENT.
    errno = 0;
    EXPECT_EQ(-1, Marrow::openTemporaryBeside(dir / "missing/t.bdf", O_RDWR, nullptr));
    EXPECT_EQ(ENOENT, errno);
    std::string name;
    errno = 0;
    EXPECT_EQ(-1, Marrow::openTemporaryBeside(dir / "missing/t.bdf", O_WRONLY, &name));
    EXPECT_EQ(ENOENT, errno);
    // A failed open must leave the name empty.
    EXPECT_TRUE(name.empty());
}

}  // namespace
