// compdb --forClang: gcc's own options dropped or translated, one case per
// rule of the table, and arguments clang knows left alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/tarnwick-bdf/ClangArguments.h"

namespace {

using Tarnwick::Bdf::forClang;

// One row of a table: an argument as gcc takes it, and what forClang must leave in its place; a
// null clang means the argument vanishes rather than turning into an empty string.
struct ClangCase {
    const char* gcc;
    const char* clang;  // nullptr: dropped
};
// gtest prints this to name a failing parameter, so a failure shows the gcc argument instead of
// the raw bytes of the struct.
void PrintTo(const ClangCase& c, std::ostream* out) { *out << c.gcc; }

// clang-format off
const std::vector<ClangCase> kRuleCases = {
    {"-fno-canonical-system-headers", nullptr},
    {"-fcanonical-system-headers", nullptr},
    {"-fmax-errors=7", "-ferror-limit=7"},
    {"-fno-diagnostics-show-caret", "-fno-caret-diagnostics"},
    {"-fdiagnostics-show-caret", "-fcaret-diagnostics"},
    {"-fcoroutines", "-fcoroutines-ts"},
    {"-fdiagnostics-urls=never", nullptr},
    {"-fdiagnostics-plain-output", nullptr},
    {"-fno-diagnostics-show-labels", nullptr},
    {"-fno-diagnostics-show-line-numbers", nullptr},
    {"-fno-diagnostics-show-cwe", nullptr},
    {"-ftrack-macro-expansion=0", nullptr},
    {"-fconcepts-diagnostics-depth=3", nullptr},
    {"-fabi-version=11", nullptr},
    {"-fconcepts", nullptr},
    {"-fext-numeric-literals", nullptr},
    {"-fno-ext-numeric-literals", nullptr},
    {"-fno-enforce-eh-specs", nullptr},
    {"-fstrong-eval-order=all", nullptr},
    {"-fgnu-unique", nullptr},
    {"-fno-gnu-unique", nullptr},
    {"-ftree-loop-distribute-patterns", nullptr},
    {"-fno-tree-pre", nullptr},
    {"-fipa-pta", nullptr},
    {"-fno-ipa-cp-clone", nullptr},
    {"-flifetime-dse=1", nullptr},
    {"-fno-lifetime-dse", nullptr},
    {"-fallow-store-data-races", nullptr},
    {"-fno-allow-store-data-races", nullptr},
    {"-fconserve-stack", nullptr},
    {"-fno-guess-branch-probability", nullptr},
    {"-fno-printf-return-value", nullptr},
    {"-fno-aggressive-loop-optimizations", nullptr},
    {"-fno-partial-inlining", nullptr},
    {"-fno-strict-volatile-bitfields", nullptr},
    {"-fno-reorder-blocks-and-partition", nullptr},
    {"-fno-toplevel-reorder", nullptr},
    {"-flto-partition=none", nullptr},
    {"-fzero-call-used-regs=used", nullptr},
    {"-fvar-tracking-assignments", nullptr},
    {"-fno-var-tracking", nullptr},
    {"-gvariable-location-views", nullptr},
    {"-ginline-points", nullptr},
    {"-gno-statement-frontiers", nullptr},
    {"-fdump-tree-original", nullptr},
    {"-fopt-info-vec", nullptr},
    {"-fcallgraph-info=su", nullptr},
    {"-pass-exit-codes", nullptr},
    {"-Wno-maybe-uninitialized", nullptr},
    {"-Wlogical-op", nullptr},
    {"-Werror=duplicated-cond", nullptr},
    {"-Wno-error=duplicated-branches", nullptr},
    {"-Wuseless-cast", nullptr},
    {"-Wno-class-memaccess", nullptr},
    {"-Wstringop-overflow=2", nullptr},
    {"-Wno-stringop-overread", nullptr},
    {"-Wno-stringop-truncation", nullptr},
    {"-Wformat-overflow=2", nullptr},
    {"-Wformat-truncation", nullptr},
    {"-Wrestrict", nullptr},
    {"-Wnonnull-compare", nullptr},
    {"-Wno-init-list-lifetime", nullptr},
    {"-Wno-interference-size", nullptr},
    {"-Wlto-type-mismatch", nullptr},
    {"-Wno-aggressive-loop-optimizations", nullptr},
    {"-Wsuggest-attribute=noreturn", nullptr},
    {"-Wdangling-pointer=2", nullptr},
    {"-Wno-use-after-free", nullptr},
    {"-Wcatch-value=3", nullptr},
    {"-Wno-subobject-linkage", nullptr},
    {"-Wplacement-new=2", nullptr},
};

// Options clang knows, some of them close to a rule's.
const std::vector<ClangCase> kKeptCases = {
    {"-Wno-free-nonheap-object", "-Wno-free-nonheap-object"},
    {"-Wunused-but-set-parameter", "-Wunused-but-set-parameter"},
    {"-Wrestrict-expansion", "-Wrestrict-expansion"},
    {"-Wl,--restrict", "-Wl,--restrict"},
    {"-fno-omit-frame-pointer", "-fno-omit-frame-pointer"},
    {"-fstack-protector", "-fstack-protector"},
    {"-fcoroutines-ts", "-fcoroutines-ts"},
    {"-fno-canonical-system-headers.h", "-fno-canonical-system-headers.h"},
    {"-no-canonical-prefixes", "-no-canonical-prefixes"},
    {"-frandom-seed=x.o", "-frandom-seed=x.o"},
    {"-iquote", "-iquote"},
};
// clang-format on

class ClangRuleTest : public ::testing::TestWithParam<ClangCase> {};

// The tested argument sits between the compiler and "-c", so a translation must land at index 1,
// where the gcc argument was, and a drop must leave the other three words in order:
// "-fmax-errors=7" gives {"gcc", "-ferror-limit=7", "-c", "a.cc"}, while "-fipa-pta" gives {"gcc",
// "-c", "a.cc"}.
TEST_P(ClangRuleTest, GccOptionIsDroppedOrTranslated) {
    std::vector<std::string> expected = {"gcc", "-c", "a.cc"};
    if (GetParam().clang) expected.insert(expected.begin() + 1, GetParam().clang);
    EXPECT_EQ(forClang({"gcc", GetParam().gcc, "-c", "a.cc"}), expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, ClangRuleTest, ::testing::ValuesIn(kRuleCases));
// Kept rows have the same text on both sides, so the expectation is the input unchanged; a rule
// that also matched a near name, such as -Wrestrict against -Wrestrict-expansion or
// -fno-canonical-system-headers against its ".h" variant, fails here.
INSTANTIATE_TEST_SUITE_P(Kept, ClangRuleTest, ::testing::ValuesIn(kKeptCases));

// Each rule of the table is the first to match one of the cases above, so
// that a new rule comes with its case.
TEST(ClangRulesTest, EveryRuleHasItsCase) {
    // The rule is matched by address, so clangRuleFor must return a pointer into the very table
    // clangRules gives, and a case counts only for the rule it matches first.
    for (const Tarnwick::Bdf::ClangRule& rule : Tarnwick::Bdf::clangRules()) {
        bool covered = false;
        for (const ClangCase& c : kRuleCases) {
            // Once covered is true the || skips the remaining lookups.
            covered = covered || Tarnwick::Bdf::clangRuleFor(c.gcc) == &rule;
        }
        // Streaming rule.gcc names the uncovered rule in the failure message.
        EXPECT_TRUE(covered) << rule.gcc;
    }
}

// The first word is the compiler even when it spells a dropped option: only the second
// "-fconcepts" goes, so the rules are never applied to argument 0.
TEST(ClangRulesTest, TheCompilerStaysWhateverItsName) {
    EXPECT_EQ(forClang({"-fconcepts", "-fconcepts", "-c", "a.cc"}),
              (std::vector<std::string>{"-fconcepts", "-c", "a.cc"}));
}

}  // namespace
