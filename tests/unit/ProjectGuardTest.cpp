// Finding a record of another project in a BDF that is about to be replaced.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "core/ProjectGuard.h"

namespace {

// The file's bytes and the project name otherProjectIn should report, or nullopt when every record
// belongs to "app.v1".
struct GuardCase {
    const char* name;
    std::string contents;
    std::optional<std::string> other;
};

// A complete record header plus one argument line, with the given project name.
std::string header(const std::string& project) {
    return "------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------\n# owner: //a:b\n"
           "# mnemonic: CppCompile\nworking_dir=/ws\nproject_name=" +
           project + "\narg=gcc\n";
}

TEST(ProjectGuardTest, FindsTheFirstRecordOfAnotherProject) {
    // A 200000-byte line is longer than a single read, so the scan has to carry a line across
    // reads and still find the header that follows it.
    const std::string longLine = "arg=" + std::string(200000, 'x') + "\n";
    // Only a line that starts with "project_name=" counts. A value cut off at end of file still
    // counts, as "app.v" does, and an empty name differs from "app.v1", so it is reported as "".
    const GuardCase cases[] = {
        {"an empty file", "", std::nullopt},
        {"only this project", header("app.v1") + header("app.v1"), std::nullopt},
        {"another project second", header("app.v1") + header("app.v2") + header("app.v3"),
         "app.v2"},
        {"an empty project name", header(""), ""},
        {"after a line longer than a read", header("app.v1") + longLine + header("w.s"), "w.s"},
        {"a record cut short in its project line", header("app.v1") + "project_name=app.v",
         "app.v"},
        {"the prefix inside other lines", "arg=project_name=x\n# project_name=y\n", std::nullopt},
        {"a damaged region of this project", "junk\nproject_name=app.v1\n", std::nullopt},
    };
    for (const GuardCase& c : cases) {
        // memfd_create gives an anonymous file with a real descriptor. The write leaves the offset
        // at the end, so these cases pass only because otherProjectIn reads the file from its
        // start.
        const int descriptor = ::memfd_create("bdf", 0);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::write(descriptor, c.contents.data(), c.contents.size()),
                  static_cast<ssize_t>(c.contents.size()));
        // error starts at -1, so the check for 0 shows otherProjectIn set it.
        int error = -1;
        EXPECT_EQ(Tarnwick::otherProjectIn(descriptor, "app.v1", error), c.other) << c.name;
        EXPECT_EQ(error, 0) << c.name;
        ::close(descriptor);
    }
}

}  // namespace
