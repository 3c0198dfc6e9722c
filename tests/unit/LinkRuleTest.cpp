// The rule for following a symbolic link in a BDF path, the kernel's
// protected_symlinks rule: a link in a sticky directory that everyone may
// write to is followed only when it belongs to the caller or to the
// directory's owner.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/LinkRule.h"

namespace {

struct LinkCase {
    const char* name;
    mode_t directoryMode;
    uid_t directoryOwner;
    uid_t linkOwner;
    uid_t caller;
    bool followed;
};

TEST(LinkRuleTest, FollowsWhereTheKernelsRuleWould) {
    const LinkCase cases[] = {
        {"another user's link in /tmp", 01777, 0, 1000, 0, false},
        {"another user's link, caller not root", 01777, 0, 1000, 1001, false},
        {"the caller's own link", 01777, 0, 1000, 1000, true},
        {"the directory owner's link", 01777, 1000, 1000, 0, true},
        {"sticky, not writable by everyone", 01775, 0, 1000, 0, true},
        {"writable by everyone, not sticky", 0777, 0, 1000, 0, true},
        {"a private directory", 0700, 0, 1000, 0, true},
    };
    for (const LinkCase& c : cases) {
        struct stat link {};
        link.st_mode = S_IFLNK | 0777;
        link.st_uid = c.linkOwner;
        struct stat directory {};
        directory.st_mode = S_IFDIR | c.directoryMode;
        directory.st_uid = c.directoryOwner;
        EXPECT_EQ(Tarnwick::linkMayBeFollowed(link, directory, c.caller), c.followed) << c.name;
    }
}

}  // namespace
