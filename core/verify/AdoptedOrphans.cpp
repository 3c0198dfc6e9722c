// Being a child sub-reaper while compiles run, and killing and reaping every child at the end.
#include "core/verify/AdoptedOrphans.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Tarnwick::Bdf {

namespace {

// Enough for a child that forks as fast as it is killed to run out first.
const int kRounds = 1000;

// The parent of process `pid` from /proc/<pid>/stat (after the name, which
// may hold any byte but ends at the last ')'); 0 when it cannot be read.
pid_t parentOf(const char* pid) {
    std::ifstream stat(std::string("/proc/") + pid + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos || end + 4 >= text.size()) return 0;
    // ") S 123 ..."
    return static_cast<pid_t>(std::strtol(text.c_str() + end + 4, nullptr, 10));
}

std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> children;
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return children;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        if (parentOf(entry->d_name) == self) children.push_back(std::atoi(entry->d_name));
    }
    return children;
}

}  // namespace

void killChildren() {
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<pid_t> children = childrenOfThisProcess();
        if (children.empty()) break;
        for (const pid_t child : children) {
            if (::getpgid(child) == child) ::kill(-child, SIGKILL);
            ::kill(child, SIGKILL);
        }
        for (const pid_t child : children) {
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

AdoptedOrphans::AdoptedOrphans() {
    ::prctl(PR_GET_CHILD_SUBREAPER, &m_wasSubreaper, 0, 0, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

AdoptedOrphans::~AdoptedOrphans() {
    killChildren();
    ::prctl(PR_SET_CHILD_SUBREAPER, m_wasSubreaper, 0, 0, 0);
}

}  // namespace Tarnwick::Bdf
