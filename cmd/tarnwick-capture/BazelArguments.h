// The Bazel arguments after tarnwick-capture's "--", and the queries and choices made of them.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/graph/GraphFormat.h"

namespace Tarnwick::Capture {

// The arguments that follow tarnwick-capture's own "--", as a user passes them
// to `bazel build`: Bazel options and target patterns, in any order. As for
// Bazel, an argument after a further "--" is always a pattern, and a pattern
// with a leading "-" excludes; before it, "-//..." and "-@..." exclude too,
// since no option starts that way.

struct TargetPattern {
    std::string pattern;  // without the leading "-" of an exclusion
    bool exclude = false;
};

struct BazelArguments {
    std::vector<std::string> options;  // each option followed by its separate value, if any
    std::vector<TargetPattern> patterns;
};

// Whether an option given as "--name" or "-x", with no "=value", takes the
// next argument as its value.
using TakesValue = std::function<bool(const std::string& option)>;

// True when the arguments cannot be split without knowing Bazel's options:
// an option without "=value" is followed by another argument, which may be
// its value or a pattern.
bool needsOptionTable(const std::vector<std::string>& arguments);

BazelArguments splitBazelArguments(const std::vector<std::string>& arguments,
                                   const TakesValue& takesValue);

// The options that take a value ("--name" and its short form "-x"), read from
// the option list of `bazel help build`: "--[no]name" is a switch, "--name"
// alone expands to other options, "--name (<type>...)" takes a value.
std::set<std::string> valueOptions(const std::string& helpText);

// Whether a word that tarnwick-capture found before its "--" looks like a
// Bazel option ("-c", "--config=ci") or a target pattern ("//...", ":x",
// "@r//:y", "app/...", "-//x"), so that the user meant it for Bazel.
bool looksLikeBazelArgument(const std::string& word);

// A pattern as one word of Bazel's query language, which has no escapes: in
// double quotes, or in single quotes when it holds a double quote. Nothing
// when it holds both kinds.
std::optional<std::string> queryWord(const std::string& pattern);

// The action-graph query for the patterns:
//   mnemonic("CppCompile", deps("a" + "b" - "c"))
// Exclusions before the first inclusion subtract from nothing and are left
// out. Empty when no pattern includes anything. Throws Marrow::Error
// for a pattern that the query language cannot hold.
std::string compileActionQuery(const std::vector<TargetPattern>& patterns);

// The targets of that query, for cquery: deps("a" + "b" - "c"); empty when
// no pattern includes anything.
std::string dependencyQuery(const std::vector<TargetPattern>& patterns);

// The patterns' own targets: "a" + "b" - "c"; empty when no pattern
// includes anything.
std::string patternTargetsQuery(const std::vector<TargetPattern>& patterns);

// Whether the Bazel options ask to keep going after errors (--keep_going,
// -k, --keep_going=true; the last one given counts).
bool keepsGoing(const std::vector<std::string>& options);

// The patterns as `bazel build` takes them after its "--".
std::vector<std::string> buildPatterns(const std::vector<TargetPattern>& patterns);

// The action-graph formats that `bazel aquery --output` may be asked for
// (never Detect here).
using Graph::formatName;
using Graph::GraphFormat;

// The major version in `bazel info release` ("release 7.1.0") or in
// `bazel --version` ("bazel 7.7.1"); nothing for "development version",
// "bazel no_version" and anything else unknown.
std::optional<int> bazelMajorVersion(const std::string& release);

// The most economical format that both the Bazel of `release` (either of the
// forms above) writes and the reader reads: streamed_proto from Bazel 7 on,
// jsonproto (which every Bazel with aquery writes) otherwise, and for Bazel
// versions that do not say.
GraphFormat chooseGraphFormat(const std::string& release, const std::vector<GraphFormat>& readable);

// Where the compiles' generated inputs are found. Before Bazel 7 aquery
// lists a compile's headers (behind middlemen); from Bazel 7 on it lists
// none before the compile has run, and they come from a cquery of the
// targets' CcInfo. Versions that do not say take aquery's way.
enum class InputsQuery { Aquery, CcInfo };
InputsQuery chooseInputsQuery(const std::string& release);

// The option of a scoped capture's Bazel steps that has Bazel learn of
// changed files from the system's file watcher: the scope's query loads every
// package of the patterns, whose files Bazel would otherwise look at again at
// the start of each later step.
inline constexpr char kWatchFileSystem[] = "--watchfs";

// Whether a scoped capture's Bazel steps take the file watcher
// (kWatchFileSystem): from Bazel 7 on. Bazel 4.2's watcher, set up as the
// query loads 10,000 packages, costs that query 2 to 6 s, more than it saves
// the later steps.
bool watchesFilesCheaply(const std::string& release);

// The value of `key` in the output of `bazel info <asked keys>`: "key: value"
// lines, or for a single key its value alone, as Bazel prints them; nothing
// when it is not there.
std::optional<std::string> infoValue(const std::string& infoOutput,
                                     const std::vector<std::string>& asked, const std::string& key);

}  // namespace Tarnwick::Capture
