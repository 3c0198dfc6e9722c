// The file mode creation mask, set for a scope and put back when it ends.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace Marrow {

// Sets the process's umask to `mask` while it lives; the one before comes
// back when it goes. Process-wide: not for a process with threads that make
// files meanwhile.
class UmaskScope {
  public:
    explicit UmaskScope(mode_t mask) : m_previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_previous); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

    // The umask this scope replaced.
    mode_t previous() const { return m_previous; }

  private:
    mode_t m_previous;
};

// The process's umask, unchanged: the system tells it only by setting
// another, so it is set to 0 and back at once.
inline mode_t currentUmask() { return UmaskScope(0).previous(); }

}  // namespace Marrow
