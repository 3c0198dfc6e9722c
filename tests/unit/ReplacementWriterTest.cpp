// The streaming replacement writer and the lock hooks the core calls: a
// committed writer puts the whole new file in place with the old one's
// permission bits, an uncommitted one leaves the old file and nothing else,
// and every locked change calls the front end's hooks around the lock.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/LockedFile.h"
#include "core/AppendRecord.h"
#include "core/ReadLocked.h"
#include "core/RewriteFile.h"
#include "lib/UmaskScope.h"

namespace fs = boost::filesystem;

namespace {

class ReplacementWriterTest : public testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / fs::unique_path("tarnwick-writer-%%%%-%%%%");
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        Marrow::setCriticalSectionHooks(Marrow::CriticalSectionHooks());
        boost::system::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    static void write(const std::string& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    static mode_t mode(const std::string& file) {
        struct stat info {};
        EXPECT_EQ(0, ::stat(file.c_str(), &info));
        return info.st_mode & 07777;
    }

  private:
    fs::path m_dir;
};

TEST_F(ReplacementWriterTest, CommitPutsTheChunksInPlaceWithTheOldPermissions) {
    write(path("f.bdf"), "old\n");
    ::chmod(path("f.bdf").c_str(), 0640);
    {
        Tarnwick::ReplacementWriter writer(path("f.bdf"));
        writer.write("one\n");
        writer.write(std::string("t\0o\n", 4));
        // Until the commit the old file is what readers see, and it is alone.
        EXPECT_EQ("old\n", read(path("f.bdf")));
        writer.commit();
    }
    EXPECT_EQ(std::string("one\nt\0o\n", 8), read(path("f.bdf")));
    EXPECT_EQ(0640u, mode(path("f.bdf")));
    EXPECT_EQ(std::vector<std::string>{"f.bdf"}, names());
}

TEST_F(ReplacementWriterTest, MissingFileIsCreatedWithTheUmasksPermissions) {
    {
        const Marrow::UmaskScope mask(027);
        Tarnwick::ReplacementWriter writer(path("new.bdf"));
        writer.write("new\n");
        writer.commit();
    }
    EXPECT_EQ("new\n", read(path("new.bdf")));
    EXPECT_EQ(0640u, mode(path("new.bdf")));
    EXPECT_EQ(std::vector<std::string>{"new.bdf"}, names());
}

TEST_F(ReplacementWriterTest, UncommittedWriterLeavesTheOldFileAndNothingElse) {
    write(path("f.bdf"), "old\n");
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists);
        const std::string target = exists ? path("f.bdf") : path("never.bdf");
        {
            Tarnwick::ReplacementWriter writer(target);
            writer.write("abandoned\n");
        }
        EXPECT_EQ(std::vector<std::string>{"f.bdf"}, names());
        EXPECT_EQ("old\n", read(path("f.bdf")));
    }
}

// The directory entry given is what is replaced: a link there (that may be
// followed) gives way to the new file, and its target is left as it was.
TEST_F(ReplacementWriterTest, SymbolicLinkIsReplacedAndItsTargetLeftAlone) {
    write(path("real.bdf"), "old\n");
    ::chmod(path("real.bdf").c_str(), 0604);
    fs::create_symlink(path("real.bdf"), path("link.bdf"));
    Tarnwick::ReplacementWriter writer(path("link.bdf"));
    EXPECT_EQ(path("link.bdf"), writer.path());
    writer.write("new\n");
    writer.commit();
    EXPECT_FALSE(fs::is_symlink(path("link.bdf")));
    EXPECT_EQ("new\n", read(path("link.bdf")));
    EXPECT_EQ(0604u, mode(path("link.bdf")));
    EXPECT_EQ("old\n", read(path("real.bdf")));
    EXPECT_EQ((std::vector<std::string>{"link.bdf", "real.bdf"}), names());
}

TEST_F(ReplacementWriterTest, DirectoryThatDoesNotExistFailsAtTheStart) {
    try {
        Tarnwick::ReplacementWriter writer(path("no/such/f.bdf"));
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_EQ("Cannot write '" + path("no/such/f.bdf") +
                      "': cannot create a temporary file beside it: No such file or "
                      "directory; the file was left as it was",
                  error.what());
    }
}

std::vector<std::string>* events = nullptr;

// Every change under an exclusive lock calls both hooks, in order, once;
// a shared-lock read calls neither. The front ends defer signals there.
TEST_F(ReplacementWriterTest, LockedChangesCallTheHooksAroundTheLock) {
    std::vector<std::string> seen;
    events = &seen;
    Marrow::CriticalSectionHooks hooks;
    hooks.entered = [] { events->push_back("taken"); };
    hooks.left = [] { events->push_back("released"); };
    Marrow::setCriticalSectionHooks(hooks);

    struct Step {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> both{"taken", "released"};
    const std::string file = path("f.bdf");
    const Step steps[] = {
        {"append to a new file", [&] { Tarnwick::appendRecord(file, "a\n"); }, both},
        {"append", [&] { Tarnwick::appendRecord(file, "b\n"); }, both},
        {"replace", [&] { Tarnwick::replaceFile(file, "c\n"); }, both},
        {"create by replacing", [&] { Tarnwick::replaceFile(path("g.bdf"), "g\n"); }, both},
        {"rewrite",
         [&] { Tarnwick::rewriteFile(file, [](const std::string& s) { return s + "d\n"; }); },
         both},
        {"read", [&] { Tarnwick::readLocked(file); }, {}},
    };
    for (const Step& step : steps) {
        seen.clear();
        step.run();
        EXPECT_EQ(step.expected, seen) << step.name;
    }
    events = nullptr;
    EXPECT_EQ("c\nd\n", read(file));
}

}  // namespace
