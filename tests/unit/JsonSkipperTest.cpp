// JsonSkipper: what follows a list's '[' up to the bracket that closes it,
// given at once, a byte at a time, and split in two at every byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/graph/JsonSkipper.h"

namespace {

struct SkipCase {
    const char* name;
    std::string after;  // the bytes after the opening bracket
    std::size_t taken;  // where the closing bracket lies; after.size() when none
    bool closed;
};

void PrintTo(const SkipCase& c, std::ostream* out) { *out << c.name; }

// Feeds `bytes` in pieces of `piece` bytes, until a piece is not all taken.
std::size_t takeInPieces(Tarnwick::Graph::JsonSkipper& skipper, const std::string& bytes,
                         std::size_t first, std::size_t piece) {
    std::size_t at = 0;
    for (std::size_t size = first; at < bytes.size(); size = piece) {
        size = std::min(size, bytes.size() - at);
        const std::size_t taken = skipper.take(bytes.data() + at, size);
        at += taken;
        if (taken < size) break;
    }
    return at;
}

class JsonSkipperTest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(JsonSkipperTest, FindsTheClosingBracket) {
    const SkipCase& c = GetParam();
    {
        Tarnwick::Graph::JsonSkipper whole;
        EXPECT_EQ(whole.take(c.after.data(), c.after.size()), c.taken);
        EXPECT_EQ(whole.closed(), c.closed);
    }
    {
        Tarnwick::Graph::JsonSkipper bytewise;
        EXPECT_EQ(takeInPieces(bytewise, c.after, 1, 1), c.taken);
        EXPECT_EQ(bytewise.closed(), c.closed);
    }
    for (std::size_t split = 0; split <= c.after.size(); ++split) {
        SCOPED_TRACE("split after " + std::to_string(split) + " bytes");
        Tarnwick::Graph::JsonSkipper halves;
        EXPECT_EQ(takeInPieces(halves, c.after, split, c.after.size()), c.taken);
        EXPECT_EQ(halves.closed(), c.closed);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, JsonSkipperTest, ::testing::Values(
    SkipCase{"EmptyList", "]", 0, true},
    SkipCase{"Numbers", "1, 2]", 4, true},
    SkipCase{"OnlyTheFirstClosingBracket", "1], [2]", 1, true},
    SkipCase{"NestedListsAndObjects", R"({"a": [1, {"b": []}]}, [[]]])", 27, true},
    SkipCase{"AnObjectClosesWithABrace", R"("k": 1})", 6, true},
    SkipCase{"BracketsInAString", R"("a]b[c{", "}"])", 13, true},
    SkipCase{"AnEscapedQuote", R"("-DX=\"]\""])", 11, true},
    SkipCase{"AnEscapedBackslashBeforeTheQuote", R"("a\\"])", 5, true},
    SkipCase{"AnEscapedBackslashThenAQuote", R"("a\\\"]"])", 8, true},
    SkipCase{"UnicodeEscape", R"("\u005d"])", 8, true},
    // Only the depth counts, not the kind of bracket: a parser finds the rest.
    SkipCase{"MismatchedBrackets", "{]]", 2, true},
    SkipCase{"CutInsideAString", R"("a], )", 5, false},
    SkipCase{"CutAfterAnEscape", R"("a\)", 3, false},
    SkipCase{"CutInsideANestedList", "[1, 2", 5, false},
    SkipCase{"Nothing", "", 0, false}),
    [](const ::testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
