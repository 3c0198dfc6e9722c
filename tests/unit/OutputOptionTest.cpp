// Tarnwick::outputOptionAt: the output that a compiler command line names.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/OutputOption.h"

namespace {

// One call to outputOptionAt: the arguments, the index to start at, the expected value, and the
// index expected afterwards.
struct OutputCase {
    const char* name;
    std::vector<std::string> args;
    std::size_t at;
    std::optional<std::string> output;
    std::size_t after;  // where `at` stands then
};
// Test output shows the case name rather than the whole argument vector.
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

// An argument starting with "-o" counts as the option: a separate value is taken whatever it looks
// like, even "-c" or "", and moves at to it; a joined value leaves at unchanged; so
// "-objcmt-migrate-literals" yields "bjcmt-migrate-literals".
const OutputCase kOutputCases[] = {
    {"Separate", {"gcc", "-o", "a.o", "-c", "a.c"}, 1, "a.o", 2},
    {"Joined", {"gcc", "-oa.o"}, 1, "a.o", 1},
    {"LastWithoutValue", {"gcc", "-o"}, 1, std::nullopt, 1},
    {"ValueThatLooksLikeAnOption", {"gcc", "-o", "-c", "a.c"}, 1, "-c", 2},
    {"EmptyValue", {"gcc", "-o", ""}, 1, "", 2},
    {"OtherOption", {"gcc", "-O2"}, 1, std::nullopt, 1},
    {"NotAnOption", {"gcc", "o"}, 1, std::nullopt, 1},
    {"Dash", {"gcc", "-"}, 1, std::nullopt, 1},
    {"StartsTheSame", {"clang", "-objcmt-migrate-literals"}, 1, "bjcmt-migrate-literals", 1},
};

class OutputOptionTest : public ::testing::TestWithParam<OutputCase> {};

// at is passed by reference, and outputOptionAt moves it only when it consumes a separate value.
TEST_P(OutputOptionTest, Reads) {
    std::size_t at = GetParam().at;
    const std::optional<std::string_view> output = Tarnwick::outputOptionAt(GetParam().args, at);
    // The string_view result is turned into a string so that it can be compared with the expected
    // optional, and nullopt stays nullopt.
    EXPECT_EQ(output ? std::optional<std::string>(*output) : std::nullopt, GetParam().output);
    EXPECT_EQ(at, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputOptionTest, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
