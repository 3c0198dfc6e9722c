// lib/UmaskScope.h: the umask set for a scope and put back, and read
// without being changed.

#include <gtest/gtest.h>

#include "lib/UmaskScope.h"

namespace {

TEST(UmaskScopeTest, SetsForTheScopeAndPutsBack) {
    const Marrow::UmaskScope outer(022);
    EXPECT_EQ(022u, Marrow::currentUmask());
    for (const mode_t mask : {mode_t{0}, mode_t{027}, mode_t{077}}) {
        {
            const Marrow::UmaskScope inner(mask);
            EXPECT_EQ(022u, inner.previous());
            EXPECT_EQ(mask, Marrow::currentUmask());
            EXPECT_EQ(mask, Marrow::currentUmask());  // reading changes nothing
        }
        EXPECT_EQ(022u, Marrow::currentUmask()) << mask;
    }
}

}  // namespace
