// Telling tool configurations by name, by output path and by the output that
// a command line names, as Bazel 4.2's action graph gives no other sign of
// them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/graph/ToolConfiguration.h"

namespace {

// A text to classify, either a path or a configuration name, and whether it must count as a
// tool's.
struct ToolCase {
    const char* name;
    const char* text;
    bool tool;
};

// Test names come from the case; keep ctest from listing the raw bytes.
void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.name; }

// Shared by the suites below to name each test after its case.
std::string caseName(const ::testing::TestParamInfo<ToolCase>& info) {
    return std::string(info.param.name);
}

class ToolOutputPathTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolOutputPathTest, Classifies) {
    EXPECT_EQ(Tarnwick::Graph::isToolOutputPath(GetParam().text), GetParam().tool);
}

// The cases show the rule: the first path component must be "bazel-out" and the second a tool
// configuration name, with more path below it. The same names deeper in the path, at the start of
// a source path, or as the whole path do not count, and "hostile" is not "host".
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolOutputPathTest,
    ::testing::Values(
        ToolCase{"HostObject", "bazel-out/host/bin/tools/_objs/gen/gen.o", true},
        ToolCase{"TargetObject", "bazel-out/k8-fastbuild/bin/app/_objs/main/main.o", false},
        ToolCase{"ExecConfiguration", "bazel-out/k8-opt-exec-2B5CBBC6/bin/tool.o", true},
        ToolCase{"ExecConfigurationWithPrefix", "bazel-out/k8-opt-exec-ST-0a1b2c3d/bin/t.o", true},
        ToolCase{"LongerDirectoryName", "bazel-out/hostile/bin/x.o", false},
        ToolCase{"HostFurtherDown", "bazel-out/k8-fastbuild/bin/host/x.o", false},
        ToolCase{"ExecFurtherDown", "bazel-out/k8-fastbuild/bin/k8-opt-exec-2B5CBBC6/x.o", false},
        ToolCase{"SourceTreeHost", "host/bin/x.o", false},
        ToolCase{"SourceTreeExec", "k8-opt-exec-2B5CBBC6/bin/x.o", false},
        ToolCase{"DirectoryItself", "bazel-out/host", false}, ToolCase{"Empty", "", false}),
    caseName);

class ToolConfigurationNameTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolConfigurationNameTest, Classifies) {
    EXPECT_EQ(Tarnwick::Graph::isToolConfigurationName(GetParam().text), GetParam().tool);
}

// A tool configuration is exactly "host", or a name with something before "-exec-" and a
// hexadecimal hash after it, in upper or lower case; the "ST-" form counts too. "k8-opt-exec-",
// "k8-opt-exec-release" and a bare "exec-" name fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolConfigurationNameTest,
    ::testing::Values(ToolCase{"Host", "host", true}, ToolCase{"Exec", "k8-opt-exec-2B5CBBC6", true},
                      ToolCase{"ExecLowerCaseHash", "k8-opt-exec-2b5cbbc6", true},
                      ToolCase{"ExecWithPrefix", "k8-opt-exec-ST-0a1b2c3d", true},
                      ToolCase{"Target", "k8-fastbuild", false},
                      ToolCase{"TargetOpt", "k8-opt", false},
                      ToolCase{"ExecWithoutHash", "k8-opt-exec-", false},
                      ToolCase{"ExecNotHex", "k8-opt-exec-release", false},
                      ToolCase{"ExecAlone", "exec-2B5CBBC6", false},
                      ToolCase{"HostPrefix", "hostile", false}, ToolCase{"Empty", "", false}),
    caseName);

// A compile command's arguments and whether its output lands in a tool configuration.
struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;
    bool tool;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CommandOutputTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandOutputTest, Classifies) {
    EXPECT_EQ(Tarnwick::Graph::writesToolOutput(GetParam().arguments), GetParam().tool);
}

// Only the value of -o decides, given as the next argument or joined to it. A host -MF file does
// not count, "-objcmt-migrate-literals" is not taken for -o, and a trailing -o with no value, or
// no -o at all, gives false.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandOutputTest,
    ::testing::Values(
        CommandCase{"HostOutput", {"gcc", "-c", "t/gen.cc", "-o", "bazel-out/host/bin/t/gen.o"}, true},
        CommandCase{"ExecOutputJoined", {"gcc", "-c", "a.cc", "-obazel-out/k8-opt-exec-2B5CBBC6/bin/a.o"}, true},
        CommandCase{"TargetOutput", {"gcc", "-c", "a.cc", "-o", "bazel-out/k8-opt/bin/a.o"}, false},
        CommandCase{"HostDependencyFileOnly",
                    {"gcc", "-MF", "bazel-out/host/bin/a.d", "-c", "a.cc", "-o", "bazel-out/k8-opt/bin/a.o"},
                    false},
        CommandCase{"LookalikeOptionFirst",
                    {"clang", "-objcmt-migrate-literals", "-c", "a.cc", "-o", "bazel-out/host/bin/a.o"},
                    true},
        CommandCase{"OutputOptionLast", {"gcc", "-c", "a.cc", "-o"}, false},
        CommandCase{"NoOutput", {"gcc", "-c", "a.cc"}, false}, CommandCase{"Empty", {}, false}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

}  // namespace
