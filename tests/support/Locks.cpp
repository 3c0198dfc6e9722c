/*
 * Finds the processes that hold or wait for POSIX locks on a file by reading the kernel's
 * /proc/locks table, and takes such a lock from the test process itself. lockOwners splits each
 * table line into blank-separated tokens and picks the inode of interest, which inodeOf supplies.
 * HeldLock opens the file read-write and tries the lock at once; release() closes the descriptor,
 * which ends the lock.
 */
#include "tests/support/Locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace TestSupport {

std::set<pid_t> lockOwners(ino_t inode, bool waiting) {
    std::set<pid_t> owners;
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string inodeSuffix = ":" + std::to_string(inode);
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::vector<std::string> tokens;
        for (std::string token; fields >> token;) tokens.push_back(token);
        // "N: [->] POSIX  ADVISORY  WRITE <pid> <maj>:<min>:<inode> <start> <end>"
        const std::size_t arrow = tokens.size() > 1 && tokens[1] == "->" ? 1 : 0;
        // A waiter line has "->" as its second token, which shifts every later field one place to
        // the right.
        if ((arrow == 1) != waiting) continue;
        if (tokens.size() < 6 + arrow || tokens[1 + arrow] != "POSIX") continue;
        const std::string& device = tokens[5 + arrow];
        // The device field is "maj:min:inode"; matching the ":inode" suffix ignores the device
        // numbers, and the colon keeps inode 42 from matching "08:01:142".
        if (device.size() < inodeSuffix.size() ||
            device.compare(device.size() - inodeSuffix.size(), inodeSuffix.size(), inodeSuffix) !=
                0) {
            continue;
        }
        // A process with several locks on the file is listed once, since the set drops duplicates.
        owners.insert(static_cast<pid_t>(std::stol(tokens[4 + arrow])));
    }
    return owners;
}

ino_t inodeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_ino;
}

HeldLock::HeldLock(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR)) {
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    // The zeroed start and length cover the whole file; F_SETLK does not wait, so locked() is
    // false at once when another process holds it.
    m_locked = m_fd >= 0 && ::fcntl(m_fd, F_SETLK, &request) == 0;
}

void HeldLock::release() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_locked = false;
}

}  // namespace TestSupport
