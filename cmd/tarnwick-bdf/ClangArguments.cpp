// compdb --forClang: the table of gcc arguments clang does not take, and its use.
#include "cmd/tarnwick-bdf/ClangArguments.h"

#include "lib/Strings.h"

namespace Tarnwick::Bdf {

namespace {

using M = ClangMatch;

// clang-format off
const std::vector<ClangRule> kRules = {
    // Bazel's gcc toolchain (4.2.3 and 7) adds this whenever gcc knows it.
    {M::Exact, "-fno-canonical-system-headers", nullptr},
    {M::Exact, "-fcanonical-system-headers", nullptr},
    // gcc's names for what clang calls otherwise.
    {M::Prefix, "-fmax-errors=", "-ferror-limit="},
    {M::Exact, "-fno-diagnostics-show-caret", "-fno-caret-diagnostics"},
    {M::Exact, "-fdiagnostics-show-caret", "-fcaret-diagnostics"},
    {M::Exact, "-fcoroutines", "-fcoroutines-ts"},
    // How gcc shows diagnostics, with no counterpart in clang.
    {M::Prefix, "-fdiagnostics-urls=", nullptr},
    {M::Exact, "-fdiagnostics-plain-output", nullptr},
    {M::Exact, "-fno-diagnostics-show-labels", nullptr},
    {M::Exact, "-fno-diagnostics-show-line-numbers", nullptr},
    {M::Exact, "-fno-diagnostics-show-cwe", nullptr},
    {M::Prefix, "-ftrack-macro-expansion", nullptr},
    {M::Prefix, "-fconcepts-diagnostics-depth=", nullptr},
    // gcc's language and ABI switches.
    {M::Prefix, "-fabi-version=", nullptr},
    {M::Exact, "-fconcepts", nullptr},
    {M::Exact, "-fext-numeric-literals", nullptr},
    {M::Exact, "-fno-ext-numeric-literals", nullptr},
    {M::Exact, "-fno-enforce-eh-specs", nullptr},
    {M::Prefix, "-fstrong-eval-order", nullptr},
    {M::Exact, "-fgnu-unique", nullptr},
    {M::Exact, "-fno-gnu-unique", nullptr},
    // gcc's optimisation and code generation switches.
    {M::Prefix, "-ftree-", nullptr},
    {M::Prefix, "-fno-tree-", nullptr},
    {M::Prefix, "-fipa-", nullptr},
    {M::Prefix, "-fno-ipa-", nullptr},
    {M::Prefix, "-flifetime-dse", nullptr},
    {M::Exact, "-fno-lifetime-dse", nullptr},
    {M::Exact, "-fallow-store-data-races", nullptr},
    {M::Exact, "-fno-allow-store-data-races", nullptr},
    {M::Exact, "-fconserve-stack", nullptr},
    {M::Exact, "-fno-guess-branch-probability", nullptr},
    {M::Exact, "-fno-printf-return-value", nullptr},
    {M::Exact, "-fno-aggressive-loop-optimizations", nullptr},
    {M::Exact, "-fno-partial-inlining", nullptr},
    {M::Exact, "-fno-strict-volatile-bitfields", nullptr},
    {M::Exact, "-fno-reorder-blocks-and-partition", nullptr},
    {M::Exact, "-fno-toplevel-reorder", nullptr},
    {M::Prefix, "-flto-partition=", nullptr},
    {M::Prefix, "-fzero-call-used-regs=", nullptr},
    // gcc's debug information switches.
    {M::Prefix, "-fvar-tracking", nullptr},
    {M::Prefix, "-fno-var-tracking", nullptr},
    {M::Exact, "-gvariable-location-views", nullptr},
    {M::Exact, "-ginline-points", nullptr},
    {M::Exact, "-gno-statement-frontiers", nullptr},
    // gcc's dumps and reports, which write files besides.
    {M::Prefix, "-fdump-", nullptr},
    {M::Prefix, "-fopt-info", nullptr},
    {M::Prefix, "-fcallgraph-info", nullptr},
    {M::Exact, "-pass-exit-codes", nullptr},
    // Warnings only gcc has: unknown to clang, an error with -Werror.
    {M::Warning, "maybe-uninitialized", nullptr},
    {M::Warning, "logical-op", nullptr},
    {M::Warning, "duplicated-cond", nullptr},
    {M::Warning, "duplicated-branches", nullptr},
    {M::Warning, "useless-cast", nullptr},
    {M::Warning, "class-memaccess", nullptr},
    {M::Warning, "stringop-overflow", nullptr},
    {M::Warning, "stringop-overread", nullptr},
    {M::Warning, "stringop-truncation", nullptr},
    {M::Warning, "format-overflow", nullptr},
    {M::Warning, "format-truncation", nullptr},
    {M::Warning, "restrict", nullptr},
    {M::Warning, "nonnull-compare", nullptr},
    {M::Warning, "init-list-lifetime", nullptr},
    {M::Warning, "interference-size", nullptr},
    {M::Warning, "lto-type-mismatch", nullptr},
    {M::Warning, "aggressive-loop-optimizations", nullptr},
    {M::Warning, "suggest-attribute", nullptr},
    {M::Warning, "dangling-pointer", nullptr},
    {M::Warning, "use-after-free", nullptr},
    {M::Warning, "catch-value", nullptr},
    {M::Warning, "subobject-linkage", nullptr},
    {M::Warning, "placement-new", nullptr},
};
// clang-format on

// Whether `argument` names the warning `name` (see ClangMatch::Warning).
bool namesWarning(std::string_view argument, std::string_view name) {
    // Each lead is tried in turn, and the loop moves on when the name does not follow one, so
    // "-Wno-error=restrict", "-Werror=restrict", "-Wno-restrict" and "-Wrestrict" all name
    // restrict.
    for (std::string_view lead : {"-Wno-error=", "-Werror=", "-Wno-", "-W"}) {
        if (!Marrow::startsWith(argument, lead)) continue;
        const std::string_view rest = argument.substr(lead.size());
        // The name must end the argument or be followed by '=': "-Wformat-overflow=2" names
        // format-overflow, but "-Wrestricted" does not name restrict.
        if (Marrow::startsWith(rest, name) &&
            (rest.size() == name.size() || rest[name.size()] == '=')) {
            return true;
        }
    }
    return false;
}

// Exact compares the whole argument, Prefix only its start, and Warning matches by name after any
// -W lead.
bool matches(const ClangRule& rule, std::string_view argument) {
    switch (rule.match) {
        case M::Exact:
            return argument == rule.gcc;
        case M::Prefix:
            return Marrow::startsWith(argument, rule.gcc);
        case M::Warning:
            return namesWarning(argument, rule.gcc);
    }
    // This is reached only for a match kind outside the enum.
    return false;
}

}  // namespace

const std::vector<ClangRule>& clangRules() { return kRules; }

// Rules are tried in table order and the first one that matches wins; with no match the result is
// null.
const ClangRule* clangRuleFor(const std::string& argument) {
    for (const ClangRule& rule : kRules) {
        if (matches(rule, argument)) return &rule;
    }
    return nullptr;
}

// Argument 0, the compiler, is never matched. An argument with no rule is kept. A Prefix rule with
// a clang name keeps the argument's tail, so "-fmax-errors=5" becomes "-ferror-limit=5". An Exact
// rule with a clang name replaces the whole argument, so "-fcoroutines" becomes "-fcoroutines-ts".
// A rule with no clang name drops the argument, as it does for every warning rule, so the result
// can be shorter than the input.
std::vector<std::string> forClang(const std::vector<std::string>& arguments) {
    std::vector<std::string> result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const ClangRule* rule = i > 0 ? clangRuleFor(arguments[i]) : nullptr;
        if (!rule) {
            result.push_back(arguments[i]);
        } else if (rule->clang && rule->match == M::Prefix) {
            result.push_back(rule->clang + arguments[i].substr(std::string_view(rule->gcc).size()));
        } else if (rule->clang) {
            result.push_back(rule->clang);
        }
    }
    return result;
}

}  // namespace Tarnwick::Bdf
