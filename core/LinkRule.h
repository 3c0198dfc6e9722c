// When a symbolic link in a BDF path is followed: the kernel's protected_symlinks rule.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace Tarnwick {

// When a BDF path is a symbolic link, it is followed only where the kernel's
// protected_symlinks rule would follow it, whether or not the system has that
// rule turned on: a link in a sticky directory that everyone may write to
// (such as /tmp) is followed only when it belongs to the caller or to the
// directory's owner. Anyone may plant a link there, so one that belongs to
// somebody else could make the caller write wherever that user chose.

// Whether a link with status `link`, in a directory with status `directory`,
// may be followed by a process whose effective user is `caller`.
bool linkMayBeFollowed(const struct stat& link, const struct stat& directory, uid_t caller);

// Nothing when the last element of `path` is not a symbolic link or may be
// followed; else throws Marrow::Error saying why it is not.
void refuseUnfollowableLink(const std::string& path);

// open(2) of `path` with `flags` (O_CLOEXEC added) that follows a symbolic
// link in its last element only where the rule above allows; one that it
// refuses throws Marrow::Error. Returns open's result, errno set.
int openFollowingAllowedLinks(const std::string& path, int flags, mode_t mode = 0);

}  // namespace Tarnwick
