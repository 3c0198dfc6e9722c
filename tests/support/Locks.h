#pragma once

// POSIX record locks as tests see them: the lock table in /proc/locks, and a
// lock held from the test process itself.

#include <sys/types.h>

#include <set>
#include <string>

namespace TestSupport {

// The processes that /proc/locks shows waiting for a POSIX lock on the file
// with `inode` ("N: -> POSIX ..."), or (`waiting` false) holding one.
std::set<pid_t> lockOwners(ino_t inode, bool waiting);
inline std::set<pid_t> lockWaiters(ino_t inode) { return lockOwners(inode, true); }
inline std::set<pid_t> lockHolders(ino_t inode) { return lockOwners(inode, false); }

// The inode of `path`; 0 when it cannot be looked up.
ino_t inodeOf(const std::string& path);

// Takes an exclusive lock on the whole file from this process, the way the
// tool does, and keeps it until destroyed. Nothing else of this process may
// open and close the file meanwhile: that would drop the lock.
class HeldLock {
  public:
    explicit HeldLock(const std::string& path);
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool locked() const { return m_locked; }
    void release();

  private:
    int m_fd;
    bool m_locked = false;
};

}  // namespace TestSupport
