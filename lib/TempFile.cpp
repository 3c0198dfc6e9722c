// Temporary files made beside a target file (see TempFile.h).
#include "lib/TempFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <random>
#include <utility>

#include "lib/Exception.h"

namespace fs = boost::filesystem;

namespace Marrow {

namespace {

std::string directoryOf(const std::string& target) {
    const fs::path parent = fs::path(target).parent_path();
    // A bare name has no parent, so "out.txt" lies in "." and "dir/out.txt" in "dir".
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

std::string temporaryPrefix(const std::string& target) {
    // "dir/out.txt" gives "dir/.out.txt.", a dot file beside the target.
    return (fs::path(directoryOf(target)) / ("." + fs::path(target).filename().string() + "."))
        .string();
}

std::string descriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

int openTemporaryBeside(const std::string& target, int access, std::string* name) {
    // Fails where the kernel or file system has no O_TMPFILE, which sends the call to the named
    // fallback below.
    int descriptor = ::open(directoryOf(target).c_str(), O_TMPFILE | access | O_CLOEXEC, 0600);
    // One to be put in place is named, when the time comes, through /proc.
    if (descriptor >= 0 && name && ::access(descriptorPath(descriptor).c_str(), F_OK) != 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (descriptor >= 0) {
        // An empty name tells the caller that the file is unnamed and there is nothing to remove.
        if (name) name->clear();
        return descriptor;
    }
    std::string named = temporaryPrefix(target) + "XXXXXX";
    // mkostemp replaces the six X's in place and creates the file exclusively, so an existing name
    // is never taken over.
    descriptor = ::mkostemp(&named[0], O_CLOEXEC);
    if (descriptor < 0) return -1;
    // Without `name` the entry is unlinked at once; the data stays reachable through the
    // descriptor until it is closed.
    if (name) {
        *name = std::move(named);
    } else {
        ::unlink(named.c_str());
    }
    return descriptor;
}

int linkDescriptor(int descriptor, const std::string& path) {
    // AT_SYMLINK_FOLLOW makes linkat follow the /proc entry to the open file itself instead of
    // linking the symbolic link.
    if (::linkat(AT_FDCWD, descriptorPath(descriptor).c_str(), AT_FDCWD, path.c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    return errno;
}

std::string nameTemporaryBeside(int descriptor, const std::string& target, int attempts) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    // sizeof counts the terminating NUL, so - 2 gives indexes 0 to 61, the 62 letters.
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    const std::string prefix = temporaryPrefix(target);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name += kLetters[letter(random)];
        const int error = linkDescriptor(descriptor, name);
        if (error == 0) return name;
        errno = error;
        // Only a taken name is worth another try; any other error ends the search at once with its
        // errno.
        if (error != EEXIST) return std::string();
    }
    // Every attempt hit a name that was taken.
    errno = EEXIST;
    return std::string();
}

bool makeTemporaryDirectory(const std::string& name, std::string& path) {
    const char* base = ::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    path = std::string(base && *base ? base : "/tmp") + "/" + name + "XXXXXX";
    // mkdtemp fills in a copy, so on failure `path` still holds the pattern for the error message.
    std::string made = path;
    if (::mkdtemp(made.data()) == nullptr) return false;
    path = std::move(made);
    return true;
}

TemporaryDirectory::TemporaryDirectory(const std::string& name, const std::string& purpose) {
    if (!makeTemporaryDirectory(name, m_path)) {
        throw Error("No temporary directory for ", purpose, " (", m_path, "): ", ErrorNumber());
    }
}

TemporaryDirectory::~TemporaryDirectory() {
    boost::system::error_code ignored;
    // The error_code overload keeps a failing removal from throwing out of the destructor; what
    // cannot be removed stays.
    fs::remove_all(m_path, ignored);
}

}  // namespace Marrow
