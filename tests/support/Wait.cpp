// The deadline-bounded wait of the tests (Wait.h).

#include "tests/support/Wait.h"

#include <thread>

namespace TestSupport {

::testing::AssertionResult waitUntil(const std::function<bool()>& condition,
                                     std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= deadline) break;
        // Another process is to act: leave it the processor meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The last look, after the deadline: a state reached just in time counts.
    if (condition()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "what was awaited did not happen within "
           << std::chrono::duration_cast<std::chrono::milliseconds>(limit).count() << " ms";
}

}  // namespace TestSupport
