// Making and removing the private directories of the compiles, linked to their working ones.
#include "core/verify/CompileDirectories.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "lib/Strings.h"
#include "lib/TempFile.h"

namespace Tarnwick::Bdf {

namespace {

// Throws with whatever errno holds now, so it must follow the failing call directly, or errno must
// be put back first, as make() does after its cleanup.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

CompileDirectories::~CompileDirectories() {
    // With no parent, nothing was made. The error_code form of remove_all keeps the destructor
    // from throwing.
    if (m_parent.empty()) return;
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_parent, ignored);
}

// Each working directory is listed once. Later make() calls for it reuse that list, so an entry
// that appears afterwards gets no link.
const std::vector<std::string>* CompileDirectories::entriesOf(const std::string& workingDir) {
    const auto known = m_entries.find(workingDir);
    if (known != m_entries.end()) return &known->second;
    // A directory that could not be listed is remembered, so it is not tried again.
    if (m_unlistable.count(workingDir) != 0) return nullptr;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(workingDir.c_str()), ::closedir);
    if (!dir) {
        // Running out of descriptors or memory is this process's fault, not the directory's, so it
        // throws instead of falling back to the working directory.
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM)
            fail("cannot read '" + workingDir + "'");
        m_unlistable[workingDir] = true;
        return nullptr;
    }
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") entries.push_back(name);
    }
    return &m_entries.emplace(workingDir, std::move(entries)).first->second;
}

std::string CompileDirectories::make(const std::string& workingDir) {
    const std::vector<std::string>* entries = entriesOf(workingDir);
    // With no listing, the compile runs in the working directory itself, and no private directory
    // is made.
    if (entries == nullptr) return workingDir;
    if (m_parent.empty()) {
        std::string made;
        // On failure `made` holds the attempted path, and the message shows the directory above
        // it.
        if (!Marrow::makeTemporaryDirectory("tarnwick-verify-", made)) {
            fail("cannot make a private directory for the compiles under '" +
                 made.substr(0, made.rfind('/')) + "'");
        }
        m_parent = made;
    }
    // Children are named by a counter (0, 1, 2 ...), so each make() gets a fresh name under the
    // one parent.
    const std::string directory = m_parent + "/" + std::to_string(m_made++);
    if (::mkdir(directory.c_str(), 0700) != 0) fail("cannot make '" + directory + "'");
    const std::string target = boost::filesystem::absolute(workingDir).string();
    // The targets are absolute so that the links resolve from the private directory. For example,
    // "/w" and "/w/" both give the prefix "/w/", so entry "a.c" links to "/w/a.c".
    const std::string prefix = target + (target.back() == '/' ? "" : "/");
    for (const std::string& name : *entries) {
        if (::symlink((prefix + name).c_str(), (directory + "/" + name).c_str()) != 0) {
            // remove() may change errno, so it is saved and restored for fail() to report the
            // symlink error.
            const int error = errno;
            remove(directory);
            errno = error;
            fail("cannot make the links of '" + directory + "'");
        }
    }
    return directory;
}

void CompileDirectories::remove(const std::string& directory) {
    // Only paths under the parent are removed. Passing back the working directory that make()
    // returned when it could not list it does nothing.
    if (m_parent.empty() || !Marrow::startsWith(directory, m_parent + "/")) return;
    boost::system::error_code ignored;
    boost::filesystem::remove_all(directory, ignored);
}

}  // namespace Tarnwick::Bdf
