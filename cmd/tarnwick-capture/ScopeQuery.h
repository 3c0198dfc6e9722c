// The bazel query steps that narrow a capture to what a change can affect, and what they print.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Tarnwick::Capture {

// The longest query that goes to Bazel as an argument of its command line
// (Linux takes 128 KiB at most in one); a longer one goes in a file.
constexpr std::size_t kLongestQueryArgument = 100000;

// The query of the files that the packages' BUILD files know, by label
// (files that no BUILD file names are no targets, and set() refuses them):
//   kind("source file", "//a:*" + "//:*")
std::string packageFilesQuery(const std::set<std::string>& packages);

// What may be affected, in `universe` (dependencyQuery() of the patterns):
// the targets that depend on one of `fileLabels`, and the rules of
// `packages`, which with `dependents` brings in every target that depends
// on one of them too, and the files that those make:
//   let affected = rdeps(U, set("//a:x.h")) + (U intersect kind(rule, "//b:all"))
//   in $affected + kind("generated file", rdeps(siblings($affected), $affected, 1))
// Empty when there are neither labels nor packages.
std::string affectedTargetsQuery(const std::string& universe,
                                 const std::set<std::string>& fileLabels,
                                 const std::set<std::string>& packages, bool dependents);

// One line of `bazel query --output=label_kind`: "cc_library rule //a:b",
// "source file //a:b.h", "generated file //a:gen.h".
struct QueriedTarget {
    std::string kind;
    std::string label;
    bool isRule() const;
    bool isGeneratedFile() const;
};

// Reads that output; a line without a label is an error (Marrow::Error).
std::vector<QueriedTarget> readLabelKinds(const std::string& output);

// The package of a label of the main repository ("//a/b:c" -> "a/b", "//:c"
// -> ""), nothing for other labels; and the workspace path of a file label
// ("//a:b/c.h" -> "a/b/c.h"), empty for other labels.
std::optional<std::string> labelPackage(const std::string& label);
std::string labelPath(const std::string& label);

}  // namespace Tarnwick::Capture
