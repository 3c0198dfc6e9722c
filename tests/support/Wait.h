#pragma once

// Waiting in tests for another process to reach a state: a condition checked
// until it holds or a deadline passes, never a wait without an end.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace TestSupport {

// How long a test waits by default: ample on a loaded machine, and still an
// end when what the test waits for never happens.
constexpr std::chrono::seconds kWaitLimit{60};

// Checks `condition` until it holds, with a short pause between checks, for
// at most `limit`. Success once it holds; otherwise a failure saying how long
// it waited, for ASSERT_TRUE or EXPECT_TRUE to report with the caller's words.
::testing::AssertionResult waitUntil(const std::function<bool()>& condition,
                                     std::chrono::steady_clock::duration limit = kWaitLimit);

}  // namespace TestSupport
