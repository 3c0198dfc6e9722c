// Marrow::usableCores: the cores of the affinity mask.

#include <gtest/gtest.h>
#include <sched.h>

#include "lib/platform/Cores.h"

namespace {

// usableCores must match CPU_COUNT of this thread's mask, then give 1 when the thread is pinned to
// its first allowed core; the full mask is restored before the last check, so a failure does not
// leave the process pinned.
TEST(CoresTest, FollowsTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(Marrow::usableCores(), static_cast<unsigned>(CPU_COUNT(&all)));
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned onOne = Marrow::usableCores();
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(onOne, 1u);
}

}  // namespace
