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

// What may be affected, in `universeQuery` (dependencyQuery() of the patterns),
// by the changed `fileLabels` that the BUILD files of `filePackages` know
// (a file that none names is no target, and set() would refuse it: a filter
// of the packages' files takes them instead) and the changed `packages`:
// - the targets that depend on a changed file, but of a C/C++ source (.c,
//   .cc, .cpp, .cxx, .c++, .C) only the rules that list it, and those that
//   depend on a rule other than C/C++'s (kind not "cc_...") that the file
//   reaches: a genrule that reads it, a filegroup that holds it;
// - the rules of `packages`, which with `dependents` brings in every target
//   that depends on one of them too;
// - the files that those rules make, and the toolchains that the files
//   reach; the universe is computed once, as $u here:
//   let u = <universe> in
//   let files = filter("^@{0,2}(?:\/\/a\:x\.h)$", kind("source file", "//a:*")) in
//   let sources = filter("\.(c|cc|...)$", $files) in let reached = rdeps($u, $files) in
//   let makers = kind(rule, $reached) - kind("^cc_", $reached) in
//   let affected = rdeps($reached, $files - $sources) + rdeps($reached, $sources, 1)
//                  + rdeps($reached, $makers) + ($u intersect kind(rule, "//b:all")) in
//   $affected + kind("generated file", rdeps(siblings($affected), $affected, 1))
//   + kind("toolchain", $reached)
// Empty when there are neither labels nor packages.
std::string affectedTargetsQuery(const std::string& universeQuery,
                                 const std::set<std::string>& fileLabels,
                                 const std::set<std::string>& filePackages,
                                 const std::set<std::string>& packages, bool dependents);

// A regular expression (Java's, as Bazel's filter() takes) that matches
// exactly the label text itself: every character but letters and digits
// escaped.
std::string literalPattern(const std::string& text);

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
