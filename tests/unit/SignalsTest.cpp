// lib/platform/Signals: signals caught while children run, delivered only in
// the wait, and everything as it was afterwards.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "lib/platform/Signals.h"

namespace {

// The blocked mask and the SIGTERM action are recorded before any CaughtSignals exists, so that
// once its scope ends the test can check that both are back as they were.
TEST(CaughtSignalsTest, CaughtInTheWaitAndRestoredAfter) {
    sigset_t before;
    sigprocmask(SIG_BLOCK, nullptr, &before);
    struct sigaction termBefore {};
    sigaction(SIGTERM, nullptr, &termBefore);
    {
        const Marrow::CaughtSignals signals;
        EXPECT_EQ(0, signals.endingSignal());
        raise(SIGTERM);  // blocked: pending until the wait
        EXPECT_EQ(0, signals.endingSignal());
        // With no children (nullptr, 0) and a ten-second bound, wait returns the pending SIGTERM,
        // and only from then on does endingSignal report it, as the zero just before shows.
        EXPECT_EQ(SIGTERM, signals.wait(nullptr, 0, std::chrono::seconds(10)));
        EXPECT_EQ(SIGTERM, signals.endingSignal());
        // A child gets the mask this process had, and the default actions.
        EXPECT_EQ(0, sigismember(&signals.childMask(), SIGTERM));
        EXPECT_EQ(1, sigismember(&signals.childDefaults(), SIGTERM));
    }
    sigset_t after;
    sigprocmask(SIG_BLOCK, nullptr, &after);
    // Only these four signals are compared between the masks taken before and after.
    for (int signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EQ(sigismember(&before, signal), sigismember(&after, signal)) << signal;
    }
    struct sigaction termAfter {};
    sigaction(SIGTERM, nullptr, &termAfter);
    EXPECT_EQ(termBefore.sa_handler, termAfter.sa_handler);
}

// SIGHUP is set to SIG_IGN before construction. childDefaults then leaves it out, and a raised
// SIGHUP is not reported, so the zero-timeout wait returns 0 at once.
TEST(CaughtSignalsTest, AnIgnoredSignalStaysIgnored) {
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previous);
    {
        const Marrow::CaughtSignals signals;
        EXPECT_EQ(0, sigismember(&signals.childDefaults(), SIGHUP));
        raise(SIGHUP);
        EXPECT_EQ(0, signals.wait(nullptr, 0, std::chrono::milliseconds(0)));
    }
    // Puts back the action SIGHUP had before the test.
    sigaction(SIGHUP, &previous, nullptr);
}

// In the death-test child, SIGTERM has a handler that does nothing and is blocked, yet
// endAsSignalled(SIGTERM) must still end the process as killed by SIGTERM, so it gets past both.
TEST(EndAsSignalledTest, EndsAsTheSignalAsks) {
    EXPECT_EXIT(
        {
            signal(SIGTERM, [](int) {});
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, SIGTERM);
            sigprocmask(SIG_BLOCK, &only, nullptr);
            Marrow::endAsSignalled(SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
