// Where the resources directory of an install tree keeps each file the commands read.

#include <gtest/gtest.h>

#include <string>

#include "core/ResourcePaths.h"

namespace {

// Each case pairs one of the resource-path functions with the resources directory it is given and
// the path it must return.
struct ResourceCase {
    std::string (*path)(const std::string& resourcesDir);
    const char* resourcesDir;
    const char* expected;
};
// Prints the expected path, the field that tells the cases apart in a report.
void PrintTo(const ResourceCase& c, std::ostream* out) { *out << c.expected; }

class ResourcePathsTest : public testing::TestWithParam<ResourceCase> {};

TEST_P(ResourcePathsTest, BelowTheResourcesDirectory) {
    EXPECT_EQ(GetParam().path(GetParam().resourcesDir), GetParam().expected);
}

// The last two cases show two things: a relative directory stays relative, and a trailing slash on
// the directory does not double the separator.
INSTANTIATE_TEST_SUITE_P(
    Files, ResourcePathsTest,
    testing::Values(ResourceCase{Tarnwick::defaultSettingsFileIn, "/opt/t/resources",
                                 "/opt/t/resources/tarnwick_settings.kvset"},
                    ResourceCase{Tarnwick::extraActionSchemaPathIn, "/opt/t/resources",
                                 "/opt/t/resources/integration/bazel/extra_actions_base.proto"},
                    ResourceCase{Tarnwick::actionGraphSchemaPathIn, "/opt/t/resources",
                                 "/opt/t/resources/integration/bazel/analysis_v2.proto"},
                    // A tree found from an executable at the root of the file system.
                    ResourceCase{Tarnwick::extraActionSchemaPathIn, "resources",
                                 "resources/integration/bazel/extra_actions_base.proto"},
                    ResourceCase{Tarnwick::defaultSettingsFileIn, "/resources/",
                                 "/resources/tarnwick_settings.kvset"}));

}  // namespace
