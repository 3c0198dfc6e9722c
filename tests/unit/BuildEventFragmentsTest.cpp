// Tarnwick::Capture::readBuildEventFragments: the fragments that a build's
// events name.

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cmd/tarnwick-capture/BuildEventFragments.h"

namespace {

using Tarnwick::Capture::readBuildEventExecutionRoot;
using Tarnwick::Capture::readBuildEventFragments;

// The workspace event, whose localExecRoot is the base of the expected fragment paths.
const char kWorkspace[] =
    R"({"id":{"workspace":{}},"workspaceInfo":{"localExecRoot":"/x/execroot/_main"}})";

// The URI points to another directory, so a path built from the execution root, the prefix and the
// name can be told apart from one taken from the URI.
std::string fileEntry(const std::string& name) {
    return R"({"name":")" + name + R"(","uri":"file:///elsewhere/)" + name +
           R"(","pathPrefix":["bazel-out","k8-fastbuild","bin"]})";
}

std::string namedSet(const std::string& id, const std::string& files, const std::string& sets) {
    return R"({"id":{"namedSet":{"id":")" + id + R"("}},"namedSetOfFiles":{"files":[)" + files +
           R"(],"fileSets":[)" + sets + "]}}";
}

// A successful completion of the aspect that names one output group and one file set.
std::string completed(const std::string& group, const std::string& set) {
    return R"({"id":{"targetCompleted":{"label":"//a:a","aspect":"@@tarnwick~//:bdf.bzl%bdf_aspect"}},)"
           R"("completed":{"success":true,"outputGroup":[{"name":")" +
           group + R"(","fileSets":[{"id":")" + set + R"("}]}]}})";
}

// Reads the fragments of `text`; the execution root that was found goes to `root` when it is
// given.
std::vector<std::string> read(const std::string& text, std::string* root = nullptr) {
    std::istringstream events(text);
    const auto found = readBuildEventFragments(events, "events.json");
    if (root) *root = found.executionRoot;
    return found.fragments;
}

TEST(BuildEventFragments, FollowsNestedSetsAndNamesEachFileOnce) {
    // Set 0 nests set 1, and both are named by completions, so set 1's files are reached twice yet
    // listed once; app/x.o belongs to the "default" group and is left out. The result comes
    // sorted: lib/a before lib/b, though set 1 lists b first.
    const std::string text =
        std::string(kWorkspace) + "\n" +
        namedSet("1", fileEntry("lib/b.tarnwick/1.bdf") + "," + fileEntry("lib/a.tarnwick/1.bdf"),
                 "") +
        "\n" + namedSet("0", fileEntry("app/x.tarnwick/1.bdf"), R"({"id":"1"})") + "\n" +
        completed("tarnwick_bdf", "0") + "\n" + completed("tarnwick_bdf", "1") + "\n" +
        namedSet("2", fileEntry("app/x.o"), "") + "\n" + completed("default", "2") + "\n";
    std::string root;
    EXPECT_EQ(read(text, &root), (std::vector<std::string>{
                                     "/x/execroot/_main/bazel-out/k8-fastbuild/bin/app/x.tarnwick/1.bdf",
                                     "/x/execroot/_main/bazel-out/k8-fastbuild/bin/lib/a.tarnwick/1.bdf",
                                     "/x/execroot/_main/bazel-out/k8-fastbuild/bin/lib/b.tarnwick/1.bdf",
                                 }));
    EXPECT_EQ(root, "/x/execroot/_main");
}

TEST(BuildEventFragments, WithoutAnExecutionRootTakesTheFileUri) {
    // With no workspace event, the path comes from the file URI, with %20 decoded to a blank.
    const std::string text =
        namedSet("0", R"({"name":"a b.bdf","uri":"file:///o/a%20b.bdf","pathPrefix":["bazel-out"]})",
                 "") +
        "\n" + completed("tarnwick_bdf", "0") + "\n";
    EXPECT_EQ(read(text), std::vector<std::string>{"/o/a b.bdf"});
}

TEST(BuildEventFragments, NoGroupNoFragments) {
    EXPECT_TRUE(read(std::string(kWorkspace) + "\n").empty());
}

TEST(BuildEventFragments, RefusesWhatItCannotRead) {
    // A truncated JSON event is refused rather than skipped.
    EXPECT_THROW(read("{\"id\":\n"), std::runtime_error);
    // Only in a remote cache (Build without the Bytes).
    EXPECT_THROW(read(namedSet("0", R"({"name":"a.bdf","uri":"bytestream://cache/blobs/1"})", "") +
                      "\n" + completed("tarnwick_bdf", "0") + "\n"),
                 std::runtime_error);
}

// The prerequisites build's events are read only as far as the event that
// names the execution root.
TEST(BuildEventExecutionRoot, ReadsUpToTheWorkspaceEvent) {
    struct Case {
        const char* name;
        std::string events, root;
    };
    const std::string started = R"({"id":{"started":{}},"started":{"command":"build"}})";
    // The root comes from the first workspace event; without one, even for an empty file, the
    // result is empty.
    for (const Case& c : {
             Case{"after other events", started + "\n\n" + kWorkspace + "\n", "/x/execroot/_main"},
             Case{"what follows is not read", std::string(kWorkspace) + "\n{\"id\":\n",
                  "/x/execroot/_main"},
             Case{"none", started + "\n", ""},
             Case{"empty file", "", ""},
         }) {
        SCOPED_TRACE(c.name);
        std::istringstream events(c.events);
        EXPECT_EQ(readBuildEventExecutionRoot(events, "events.json"), c.root);
    }
    // A broken event before the workspace event is still read, and it is refused.
    std::istringstream broken("{\"id\":\n" + std::string(kWorkspace) + "\n");
    EXPECT_THROW(readBuildEventExecutionRoot(broken, "events.json"), std::runtime_error);
}

}  // namespace
