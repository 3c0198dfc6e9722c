// compdb --forClang: gcc's arguments dropped or translated for clang-based tools.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Tarnwick::Bdf {

// compdb --forClang: a gcc command line that clang-based tools (clangd,
// clang-tidy) accept. Their driver stops at an option it does not know
// ("unknown argument"), and with -Werror at a warning option it does not
// know; these are gcc's own, and they change nothing such a tool reads.

enum class ClangMatch {
    Exact,   // the whole argument is `gcc`
    Prefix,  // the argument starts with `gcc`
    Warning  // `gcc` is a warning's name: -W<name>, -Wno-<name>, -Werror=<name>,
             // -Wno-error=<name>, each also with "=<value>" after the name
};

struct ClangRule {
    ClangMatch match;
    const char* gcc;
    // nullptr drops the argument; else, for Exact the argument that replaces
    // it, for Prefix what replaces the prefix.
    const char* clang;
};

// Every rule, in the order they are tried.
const std::vector<ClangRule>& clangRules();

// The first rule that matches `argument`, or nullptr.
const ClangRule* clangRuleFor(const std::string& argument);

// `arguments` with every argument a rule matches dropped or translated, by
// the first rule that matches it. The first argument (the compiler) stays.
std::vector<std::string> forClang(const std::vector<std::string>& arguments);

}  // namespace Tarnwick::Bdf
