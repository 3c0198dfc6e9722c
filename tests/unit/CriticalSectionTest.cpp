// lib/platform/CriticalSection: the hooks around a section, once each, and
// signals deferred to the end of the outermost section.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <string>

#include "lib/platform/CriticalSection.h"

namespace {

// The hooks are lambdas without captures, so they reach the test's string through this pointer; it
// is reset to null before the test ends.
std::string* events = nullptr;

class CriticalSectionTest : public ::testing::Test {
  protected:
    // Resets the hooks after every test, so no later section calls lambdas that write through a
    // stale events pointer.
    void TearDown() override { Marrow::setCriticalSectionHooks(Marrow::CriticalSectionHooks()); }
};

// Trace: end before begin does nothing; a second begin on the same section adds no "in"; end gives
// "out" and still leaves errno at ENOSPC although the hook sets EIO; the last begin is closed by
// the destructor, giving the second "out".
TEST_F(CriticalSectionTest, HooksRunOnceEachAndKeepErrno) {
    std::string seen;
    events = &seen;
    Marrow::CriticalSectionHooks hooks;
    hooks.entered = [] { *events += "in "; };
    hooks.left = [] {
        *events += "out ";
        errno = EIO;
    };
    Marrow::setCriticalSectionHooks(hooks);
    {
        Marrow::CriticalSection section;
        section.end();  // not begun: nothing
        section.begin();
        section.begin();
        errno = ENOSPC;
        section.end();
        EXPECT_EQ(ENOSPC, errno);
        section.begin();
    }
    EXPECT_EQ("in out in out ", seen);
    events = nullptr;
}

bool blocked(int signal) {
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// installWriterSignalHandling sets SIGXFSZ to ignored; the inner section's end leaves SIGTERM
// blocked while the outer one is open, and only the outer destructor unblocks all three; SIGXFSZ
// is reset to its default at the end.
TEST_F(CriticalSectionTest, SignalsWaitForTheOutermostSectionToEnd) {
    ASSERT_FALSE(blocked(SIGTERM));
    Marrow::installWriterSignalHandling();
    struct sigaction fileSize {};
    sigaction(SIGXFSZ, nullptr, &fileSize);
    EXPECT_EQ(SIG_IGN, fileSize.sa_handler);
    {
        Marrow::CriticalSection outer;
        outer.begin();
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) EXPECT_TRUE(blocked(signal)) << signal;
        {
            Marrow::CriticalSection inner;
            inner.begin();
        }
        EXPECT_TRUE(blocked(SIGTERM));
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) EXPECT_FALSE(blocked(signal)) << signal;
    signal(SIGXFSZ, SIG_DFL);
}

}  // namespace
