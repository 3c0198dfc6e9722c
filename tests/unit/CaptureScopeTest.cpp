// tarnwick-capture scoped to a change: the changed files sorted out, the
// query texts and their output read, and the choice of each compile by its
// owner, declared inputs and the base's records.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cmd/tarnwick-capture/AffectedCompiles.h"
#include "cmd/tarnwick-capture/ChangedFiles.h"
#include "cmd/tarnwick-capture/GeneratedInputs.h"
#include "cmd/tarnwick-capture/ScopeQuery.h"
#include "core/graph/GraphBdfWriter.h"

using namespace Tarnwick::Capture;

namespace {

using Strings = std::vector<std::string>;

// The workspace of the cases: packages //, //a and //a/b/c (BUILD.bazel),
// no package under docs/ (it is below the root package: the root has none).
const std::set<std::string> kOnDisk = {"BUILD",        "a/BUILD",  "a/x.h", "a/b/c/BUILD.bazel",
                                       "a/b/c/d/e.cc", "a/b/y.cc", "top.h"};

// Wraps a set of workspace-relative paths as the existence check the classifier takes. The lambda
// holds its own copy, so a case can erase files without touching kOnDisk.
WorkspaceFileExists onDisk(const std::set<std::string>& files) {
    return [files](const std::string& path) { return files.count(path) > 0; };
}

// A path's package is its nearest directory, the root included, with BUILD or BUILD.bazel on disk.
// Its label is "//package:" plus the rest of the path, so "a/b/y.cc" is "//a:b/y.cc" because a/b
// has no BUILD file. A source missing from disk is Deleted. A BUILD file, even a deleted one, is
// Build with an empty label.
TEST(ChangedFiles, SortedOutByWhatTheyCanChange) {
    struct Case {
        std::string path;
        ChangeKind kind;
        std::string package, label;
        bool inRootlessWorkspace;  // sorted out without the root's BUILD file
    };
    for (const Case& c : {
             Case{"a/x.h", ChangeKind::Source, "a", "//a:x.h", false},
             Case{"a/b/y.cc", ChangeKind::Source, "a", "//a:b/y.cc", false},
             Case{"a/b/c/d/e.cc", ChangeKind::Source, "a/b/c", "//a/b/c:d/e.cc", false},
             Case{"top.h", ChangeKind::Source, "", "//:top.h", false},
             Case{"a/gone.cc", ChangeKind::Deleted, "a", "//a:gone.cc", false},
             Case{"a/BUILD", ChangeKind::Build, "a", "", false},
             Case{"a/b/c/BUILD.bazel", ChangeKind::Build, "a/b/c", "", false},
             // A deleted BUILD file: its files are the package above's now.
             Case{"a/b/BUILD", ChangeKind::Build, "a", "", false},
             Case{"docs/notes.txt", ChangeKind::NoPackage, "", "", true},
             Case{"top.h", ChangeKind::NoPackage, "", "", true},
         }) {
        SCOPED_TRACE(c.path);
        std::set<std::string> files = kOnDisk;
        // With no root BUILD, nothing outside a/ is in a package, so top.h and docs/notes.txt come
        // out NoPackage.
        if (c.inRootlessWorkspace) files.erase("BUILD");
        const ChangedFile file = classifyChangedFile(c.path, onDisk(files));
        EXPECT_EQ(file.kind, c.kind);
        EXPECT_EQ(file.package, c.package);
        EXPECT_EQ(file.label, c.label);
    }
}

// Any ".bazelrc" file, the WORKSPACE and MODULE.bazel files and their variants, REPO.bazel,
// .bazelversion and .bzl files, in any directory, change every compile. Each of them comes with a
// reason.
TEST(ChangedFiles, WhatCanChangeEveryCompile) {
    for (const char* path : {".bazelrc", "tools/ci.bazelrc", "user.bazelrc", "WORKSPACE",
                             "WORKSPACE.bazel", "WORKSPACE.bzlmod", "MODULE.bazel",
                             "MODULE.bazel.lock", "REPO.bazel", ".bazelversion", "a/defs.bzl"}) {
        SCOPED_TRACE(path);
        const ChangedFile file = classifyChangedFile(path, onDisk(kOnDisk));
        EXPECT_EQ(file.kind, ChangeKind::Everything);
        EXPECT_FALSE(file.reason.empty());
    }
    // Near misses are not matched.
    for (const char* path : {"a/bazelrc.txt", "a/x.bzl.in", "a/MODULE", "a/WORKSPACE.md"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(changesEverything(path));
    }
}

// The file is resolved against the current directory, its "." and ".." parts and trailing slash
// are dropped, and it is made relative to the root. The root itself, anything above it, and
// "/src/repo/wsx" (a name that merely starts with the root's) all give nullopt.
TEST(ChangedFiles, WorkspacePaths) {
    struct Case {
        std::string currentDirectory, file;
        std::optional<std::string> path;
    };
    const std::string ws = "/src/repo/ws";
    for (const Case& c : {
             Case{ws, "a/x.h", std::string("a/x.h")},
             Case{ws + "/a", "x.h", std::string("a/x.h")},
             Case{ws + "/a", "../b/./y.cc", std::string("b/y.cc")},
             Case{ws, "/src/repo/ws/a/", std::string("a")},
             Case{"/elsewhere", "/src/repo/ws/top.h", std::string("top.h")},
             Case{ws, "../other.cc", std::nullopt},
             Case{ws, ".", std::nullopt},
             Case{ws + "/a", "..", std::nullopt},
             Case{"/src/repo/wsx", "a.cc", std::nullopt},
             Case{ws, "/etc/passwd", std::nullopt},
         }) {
        SCOPED_TRACE(c.currentDirectory + " " + c.file);
        EXPECT_EQ(workspacePath(c.currentDirectory, c.file, ws), c.path);
    }
}

// NUL separates the paths, so names keep their spaces and newlines. The literals need explicit
// lengths, or std::string would stop at the first NUL. Empty entries are dropped, and a last path
// without a terminator is kept.
TEST(ChangedFiles, GitListings) {
    EXPECT_EQ(nulSeparatedPaths(std::string("a/x.h\0b c/d\ne.cc\0", 17)),
              (Strings{"a/x.h", "b c/d\ne.cc"}));
    EXPECT_EQ(nulSeparatedPaths(""), Strings{});
    EXPECT_EQ(nulSeparatedPaths(std::string("\0last", 5)), Strings{"last"});
}

TEST(ScopeQuery, QueryTexts) {
    // Letters and digits stay, and each "/", "-", ":", "_" and "." gets a backslash, so the label
    // matches only itself inside a query regex.
    EXPECT_EQ(literalPattern("//a-b:x_1.h"), "\\/\\/a\\-b\\:x\\_1\\.h");
    struct Case {
        std::set<std::string> labels, filePackages, packages;
        bool dependents;
        std::string query;
    };
    // Every non-empty query ends here: the affected targets plus the generated files among their
    // siblings that depend directly on them.
    const std::string tail =
        " in $affected + kind(\"generated file\", "
        "rdeps(siblings($affected), $affected, 1))";
    // After the files: the sources among them, what the files reach, the
    // rules that list the sources, and the rules other than C/C++'s there
    // or that list a source as a header (`named`: the files' labels).
    const auto files = [](const std::string& named) {
        return " in let sources = filter(\"\\.(c|cc|cpp|cxx|c\\+\\+|C)$\", "
               "$files) in let reached = rdeps($universe, $files) in let listing = "
               "rdeps($reached, $sources, 1) in let makers = "
               "(kind(rule, $reached) - kind(\"^cc_\", $reached)) + attr(hdrs, " +
               named + ", $listing) + attr(textual_hdrs, " + named +
               ", $listing) in let affected = "
               "rdeps($reached, $files - $sources) + $listing + "
               "rdeps($reached, $makers)";
    };
    // Appended only in rows with changed files: the toolchains among the reached targets.
    const std::string toolchains = " + kind(\"toolchain\", $reached)";
    // The universe, computed once.
    const std::string u = "let universe = U in ";
    // Changed files give an anchored filter, with optional "@" or "@@" and labels in set order,
    // over only their packages' source files. Whole packages alone give their rules within the
    // universe. dependents adds those packages' reverse dependencies. No input at all gives "".
    for (const Case& c : {
             Case{{"//a:x.h", "//:y.h"},
                  {"a", ""},
                  {},
                  false,
                  u + "let files = filter(\"^@{0,2}(?:\\/\\/\\:y\\.h|\\/\\/a\\:x\\.h)$\", "
                  "kind(\"source file\", \"//:*\" + \"//a:*\"))" +
                      files("\"(?:\\/\\/\\:y\\.h|\\/\\/a\\:x\\.h)\"") + tail + toolchains},
             Case{{},
                  {},
                  {"a", "b"},
                  false,
                  u + "let affected = ($universe intersect kind(rule, \"//a:all\" + \"//b:all\"))" + tail},
             Case{{"//a:x.h"},
                  {"a"},
                  {"b"},
                  true,
                  u + "let files = filter(\"^@{0,2}(?:\\/\\/a\\:x\\.h)$\", kind(\"source file\", "
                  "\"//a:*\"))" +
                      files("\"(?:\\/\\/a\\:x\\.h)\"") + " + rdeps($universe, \"//b:all\")" + tail +
                      toolchains},
             // A quote of one kind: the word in the other.
             Case{{"//a:say\"hi\".h"},
                  {"a"},
                  {},
                  false,
                  u + "let files = filter('^@{0,2}(?:\\/\\/a\\:say\\\"hi\\\"\\.h)$', "
                  "kind(\"source file\", \"//a:*\"))" +
                      files("'(?:\\/\\/a\\:say\\\"hi\\\"\\.h)'") + tail + toolchains},
             Case{{}, {}, {}, true, ""},
         }) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(affectedTargetsQuery("U", c.labels, c.filePackages, c.packages, c.dependents),
                  c.query);
    }
    // A label holding both quote kinds cannot be written as a query word, so the call throws.
    EXPECT_THROW(affectedTargetsQuery("U", {"//a:'\".h"}, {"a"}, {}, false), std::runtime_error);
}

// A kind may span several words, and the label is the rest of the line, spaces included. The blank
// line is skipped.
TEST(ScopeQuery, LabelKinds) {
    const auto targets = readLabelKinds(
        "cc_library rule //a:b\nsource file //a:x y.h\n\ngenerated file @@r~//c:gen.h\n"
        "cc_toolchain rule @local_config_cc//:cc-compiler-k8\n");
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0].kind, "cc_library rule");
    EXPECT_TRUE(targets[0].isRule());
    EXPECT_EQ(targets[1].label, "//a:x y.h");
    EXPECT_FALSE(targets[1].isRule());
    EXPECT_TRUE(targets[2].isGeneratedFile());
    EXPECT_EQ(targets[2].label, "@@r~//c:gen.h");
    EXPECT_EQ(targets[3].label, "@local_config_cc//:cc-compiler-k8");
    // A line with no label, or a label with no kind before it, throws.
    for (const char* line : {"no label here", "//a:b"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(readLabelKinds(line), std::runtime_error);
    }
}

// Main-repository labels (no prefix, "@" or "@@") give their package and the package-relative
// path. Another repository's label, or one without ":", gives nullopt and "".
TEST(ScopeQuery, LabelPackagesAndPaths) {
    struct Case {
        std::string label;
        std::optional<std::string> package;
        std::string path;
    };
    for (const Case& c :
         {Case{"//a/b:c.h", std::string("a/b"), "a/b/c.h"},
          Case{"//:top.h", std::string(""), "top.h"},
          Case{"@@//a:sub/x.h", std::string("a"), "a/sub/x.h"},
          Case{"@//a:x", std::string("a"), "a/x"}, Case{"@r//a:x", std::nullopt, ""},
          Case{"@@r~//a:x", std::nullopt, ""}, Case{"//a", std::nullopt, ""}}) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(labelPackage(c.label), c.package);
        EXPECT_EQ(labelPath(c.label), c.path);
    }
}

// A changed path matches itself and its copies under bazel-out/<any configuration>/bin or
// genfiles. A changed .proto also matches the .pb.h and .pb.cc in bin. Matches under testlogs, a
// .pb.h outside bazel-out, and paths under external/ do not count.
TEST(AffectedCompiles, ChangedInputs) {
    const std::set<std::string> changed = {"a/x.h", "a/gen.h", "p/msg.proto"};
    struct Case {
        std::string input;
        bool changed;
    };
    for (const Case& c : {Case{"a/x.h", true}, Case{"a/y.h", false},
                          Case{"bazel-out/k8-fastbuild/bin/a/gen.h", true},
                          Case{"bazel-out/k8-opt-exec-2B5CBBC6/bin/a/gen.h", true},
                          Case{"bazel-out/k8-fastbuild/genfiles/a/gen.h", true},
                          Case{"bazel-out/k8-fastbuild/bin/a/x.h", true},
                          Case{"bazel-out/k8-fastbuild/bin/p/msg.pb.h", true},
                          Case{"bazel-out/k8-fastbuild/bin/p/msg.pb.cc", true},
                          Case{"bazel-out/k8-fastbuild/bin/p/other.pb.h", false},
                          Case{"bazel-out/k8-fastbuild/testlogs/a/gen.h", false},
                          Case{"p/msg.pb.h", false}, Case{"external/r/a/x.h", false}}) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(isChangedInput(c.input, changed), c.changed);
    }
}

// A scoped capture reads the source files of the compiles too: beside the
// generated ones in aquery's inputs, and as the fourth list of the cquery's.
TEST(AffectedCompiles, DeclaredSourcesRead) {
    // For the primary output, the generated inputs go to byOutput and the rest to sourcesByOutput.
    // Both are gathered through the input depset and its transitive depsets, which is how a/a.h
    // from depset 2 appears.
    const GeneratedInputs fromAquery = readGeneratedInputs(R"({
      "artifacts": [{"id": 1, "execPath": "bazel-out/k8/bin/a.o"},
                    {"id": 2, "execPath": "bazel-out/k8/bin/gen.h"},
                    {"id": 3, "execPath": "a/a.cc"}, {"id": 4, "execPath": "a/a.h"}],
      "depSetOfFiles": [{"id": 1, "directArtifactIds": [2, 3], "transitiveDepSetIds": [2]},
                        {"id": 2, "directArtifactIds": [4]}],
      "actions": [{"mnemonic": "CppCompile", "inputDepSetIds": [1], "outputIds": [1],
                   "primaryOutputId": 1}]})",
                                                           true);
    EXPECT_EQ(fromAquery.byOutput.at("bazel-out/k8/bin/a.o"), Strings{"bazel-out/k8/bin/gen.h"});
    EXPECT_EQ(fromAquery.sourcesByOutput.at("bazel-out/k8/bin/a.o"), (Strings{"a/a.cc", "a/a.h"}));

    // Each line is an owner label and four lists. Only //a:a, the owner with entries, gets a
    // header set, and byOwner drops its "@@".
    const GeneratedInputs fromCquery = readGeneratedHeaders(
        "[\"@@//a:a\", [], [], [\"a/a.h\", \"external/r/r.h\"]]\n[\"@@//b:b\", [], [], []]\n");
    ASSERT_EQ(fromCquery.headerSets.size(), 1u);
    EXPECT_EQ(fromCquery.headerSets[0].sources, (Strings{"a/a.h", "external/r/r.h"}));
    EXPECT_EQ(fromCquery.byOwner.count("//a:a"), 1u);
    EXPECT_TRUE(fromCquery.files.empty());
}

// Every action gets the same configuration, so only owner and arguments tell the cases apart.
Tarnwick::Graph::CompileAction compile(const std::string& owner, const Strings& arguments) {
    Tarnwick::Graph::CompileAction action;
    action.owner = owner;
    action.configuration = "k8-fastbuild";
    action.arguments = arguments;
    return action;
}

// A compile is kept only if its owner is a candidate ("@@//app:main" matches "//app:main"). An
// owner in a whole package gives ChangedPackage. A changed path among its arguments, its declared
// sources by output, or its owner's header set gives ChangedInput.
TEST(AffectedCompiles, KeptByOwnerAndDeclaredInputs) {
    ChangeScope scope;
    scope.changedPaths = {"lib/lib.h", "app/main.cc", "gen/gen.h"};
    scope.wholePackages = {"pkg"};
    scope.candidates = {"//app:main", "//app:other", "//lib:lib", "//pkg:all_kept", "//gen:user"};
    GeneratedInputs inputs;
    // Bazel 4: the inputs by output; Bazel 7: the headers by owner.
    inputs.sourcesByOutput["out/lib.o"] = {"lib/lib.cc", "lib/lib.h"};
    inputs.sourcesByOutput["out/other.o"] = {"app/other.cc"};
    // The bazel-out copy of gen.h matches the changed gen/gen.h, and byOwner points //gen:user at
    // this set by its index, 0.
    inputs.headerSets.push_back({{"bazel-out/k8-fastbuild/bin/gen/gen.h"}, {}, {}});
    inputs.byOwner.emplace("//gen:user", 0);
    const ScopedChoice choice{scope, inputs};
    struct Case {
        std::string owner;
        Strings arguments;
        KeptBecause kept;
    };
    for (const Case& c : {
             Case{"//lib:lib",
                  {"gcc", "-c", "lib/lib.cc", "-o", "out/lib.o"},
                  KeptBecause::ChangedInput},
             Case{"//app:main",
                  {"gcc", "-c", "app/main.cc", "-o", "out/main.o"},
                  KeptBecause::ChangedInput},
             Case{"@@//app:main",
                  {"gcc", "-c", "app/main.cc", "-o", "out/main.o"},
                  KeptBecause::ChangedInput},
             Case{"//app:other",
                  {"gcc", "-c", "app/other.cc", "-o", "out/other.o"},
                  KeptBecause::Not},
             Case{"//gen:user",
                  {"gcc", "-c", "gen/user.cc", "-o", "out/user.o"},
                  KeptBecause::ChangedInput},
             Case{"//pkg:all_kept", {"gcc", "-c", "pkg/p.cc"}, KeptBecause::ChangedPackage},
             // Not a candidate: never kept, whatever it reads.
             Case{"//elsewhere:x", {"gcc", "-c", "app/main.cc"}, KeptBecause::Not},
         }) {
        SCOPED_TRACE(c.owner + " " + c.arguments[2]);
        EXPECT_EQ(keptBecause(compile(c.owner, c.arguments), choice), c.kept);
    }
}

// recordsByOutput keys the concatenated records by output and skips the damaged line, leaving two.
// A record differs when its text changed (-DOLD versus -DNEW) or when the base holds nothing for
// it.
TEST(AffectedCompiles, ComparedWithTheBase) {
    Tarnwick::Settings settings;
    settings.projectName = "p";
    settings.workingDirectory = "/w";
    const Tarnwick::CompiledRules rules = Tarnwick::compileRules(settings);
    std::string compiler;
    const auto recordOf = [&](const Tarnwick::Graph::CompileAction& action) {
        return Tarnwick::Graph::compileRecord(action, rules, settings, compiler);
    };
    const auto same = compile("//a:same", {"gcc", "-c", "a/s.cc", "-o", "out/s.o"});
    const auto before = compile("//a:moved", {"gcc", "-DOLD", "-c", "a/m.cc", "-o", "out/m.o"});
    const auto after = compile("//a:moved", {"gcc", "-DNEW", "-c", "a/m.cc", "-o", "out/m.o"});
    const auto added = compile("//a:added", {"gcc", "-c", "a/n.cc"});
    const BaseRecords base = recordsByOutput(recordOf(same) + recordOf(before) + "damaged text\n");
    ASSERT_EQ(base.size(), 2u);
    EXPECT_FALSE(differsFromBase(recordOf(same), base));
    EXPECT_TRUE(differsFromBase(recordOf(after), base));
    EXPECT_TRUE(differsFromBase(recordOf(added), base));

    ChangeScope scope;
    scope.candidates = {"//a:same", "//a:moved", "//a:added"};
    const GeneratedInputs inputs;
    // Given the base, rules and settings, a candidate with no changed input is kept as
    // DiffersFromBase when its record is new or changed, and not kept when identical.
    const ScopedChoice choice{scope, inputs, &base, &rules, &settings};
    EXPECT_EQ(keptBecause(same, choice), KeptBecause::Not);
    EXPECT_EQ(keptBecause(after, choice), KeptBecause::DiffersFromBase);
    EXPECT_EQ(keptBecause(added, choice), KeptBecause::DiffersFromBase);
}

}  // namespace
