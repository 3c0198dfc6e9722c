// The protected_symlinks rule for a BDF path's symbolic link, and an open(2) that keeps it.
#include "core/LinkRule.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/LockedFile.h"
#include "lib/Exception.h"

namespace Tarnwick {

bool linkMayBeFollowed(const struct stat& link, const struct stat& directory, uid_t caller) {
    const mode_t shared = S_ISVTX | S_IWOTH;
    if ((directory.st_mode & shared) != shared) return true;
    return link.st_uid == caller || link.st_uid == directory.st_uid;
}

void refuseUnfollowableLink(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return;
    const std::string directory = LockedFile::directoryOf(path).string();
    struct stat place {};
    // The link was found in it, so its status can be had; should that fail
    // all the same, the open that follows meets the same trouble.
    if (::stat(directory.c_str(), &place) != 0) return;
    if (linkMayBeFollowed(link, place, ::geteuid())) return;
    MARROW_THROW("Refusing to follow the symbolic link '", path, "': it belongs to user ",
                 link.st_uid, " and lies in '", directory,
                 "', a sticky directory that everyone may write to, which that user does not "
                 "own; anyone could have put it there. Remove the link, or keep BDF files in a "
                 "directory of your own (e.g. made with `install -d -m 0700 \"$HOME/bdf\"`)");
}

int openFollowingAllowedLinks(const std::string& path, int flags, mode_t mode) {
    const int descriptor = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor >= 0 || errno != ELOOP) return descriptor;
    // ELOOP: the last element is a link, or the path holds too many of them.
    refuseUnfollowableLink(path);
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

}  // namespace Tarnwick
