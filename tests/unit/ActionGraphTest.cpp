// Telling the host configuration's outputs by their path, as Bazel 4.2's
// action graph gives no other sign of it.

#include <gtest/gtest.h>

#include <string>

#include "ToolConfiguration.h"

namespace {

struct HostPathCase {
    const char* name;
    const char* path;
    bool host;
};

// Test names come from the case; keep ctest from listing the raw bytes.
void PrintTo(const HostPathCase& c, std::ostream* out) { *out << c.name; }

class HostOutputPathTest : public ::testing::TestWithParam<HostPathCase> {};

TEST_P(HostOutputPathTest, Classifies) {
    EXPECT_EQ(Tarnwick::Graph::isToolOutputPath(GetParam().path), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostOutputPathTest,
    ::testing::Values(
        HostPathCase{"HostObject", "bazel-out/host/bin/tools/_objs/gen/gen.o", true},
        HostPathCase{"TargetObject", "bazel-out/k8-fastbuild/bin/app/_objs/main/main.o", false},
        HostPathCase{"ExecConfiguration", "bazel-out/k8-opt-exec-2B5CBBC6/bin/tool.o", false},
        HostPathCase{"LongerDirectoryName", "bazel-out/hostile/bin/x.o", false},
        HostPathCase{"HostFurtherDown", "bazel-out/k8-fastbuild/bin/host/x.o", false},
        HostPathCase{"SourceTreeHost", "host/bin/x.o", false},
        HostPathCase{"DirectoryItself", "bazel-out/host", false}, HostPathCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<HostPathCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
