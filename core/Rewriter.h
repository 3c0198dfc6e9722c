// The argument pipeline: excluding, rewriting and writing a compile's arguments as "arg=" lines.
#pragma once

#include <boost/regex.hpp>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "lib/Exception.h"

namespace Tarnwick {

// Raised by the argument pipeline when a replacement rule cannot be applied: its
// pattern is not a valid regular expression, or matching it was too complex.
// what() names the pattern and the setting (tarnwick.replacestring). Nothing in
// the scan catches it; the run ends without a record.
class RewriteError : public Marrow::Error {
  public:
    using Marrow::Error::Error;
};

// One regular expression of the settings, compiled once per scan. When the
// pattern does not compile, valid is false and error holds the library's
// reason; the failure is reported only where the pattern would have been used.
struct CompiledPattern {
    std::string pattern;
    boost::regex regex;
    bool valid = false;
    std::string error;
};

// A replacement rule (tarnwick.replacestring): pattern and Perl format string.
struct CompiledReplacement {
    CompiledPattern pattern;
    std::string replacement;
};

// The compiled rule lists of one scan, in the order of the settings.
struct CompiledRules {
    std::vector<CompiledPattern> exclusions;        // tarnwick.excludearguments
    std::vector<CompiledReplacement> replacements;  // tarnwick.replacestring
};

// Compiles the excluded-argument patterns and the replacement patterns of the
// settings with Boost.Regex's default (Perl) syntax. Never throws for a bad
// pattern: it is recorded in the result.
CompiledRules compileRules(const Settings& settings);

// One message for each excluded-argument pattern of `rules` that is not a
// valid regular expression, in order: it names the pattern and says that
// the lines it is checked against are written as "# parse failed!". For a
// command to show once per run; the scan itself reports nothing.
std::vector<std::string> invalidExclusionMessages(const CompiledRules& rules);

// Writes each of them to `err` as "<program>: warning: <message>".
void reportInvalidExclusions(const CompiledRules& rules, const std::string& program,
                             std::ostream& err);

// State of the argument pipeline, kept across the lines of one scan.
struct PipelineState {
    bool pendingIsystem = false;  // a bare "-isystem" awaits its directory
    bool firstArgument = true;    // the compiler-driver name is not captured yet
};

enum class ExclusionResult {
    Kept,      // no argument matches an excluded-argument pattern in full
    Excluded,  // an argument matches: the whole record is dropped
    Failed     // a pattern reached by the check is invalid or too complex to match
};

// Exclusion check of the arguments of one scanned line: for each argument in
// order, for each pattern in order, a whole-argument match (regex_match). The
// first match gives Excluded; the first invalid pattern reached (or a match that
// exceeds the library's complexity limit) gives Failed. No argument: Kept.
ExclusionResult checkExclusion(const std::vector<std::string>& arguments,
                               const CompiledRules& rules);

// True when directory equals an entry of settings.removeinclude (exact, byte-wise).
bool isRemovedInclude(const std::string& directory, const Settings& settings);

// True when `text` holds a line feed or a carriage return: it cannot be
// (part of) one line of a record.
bool holdsLineBreak(const std::string& text);

// Applies the replacement rules in order to argument, in place. For each rule
// that changes it, appends "# Origonal argument: <argument before the rule>\n"
// to out. Returns false when the result of a rule that changed it holds a line
// break. Throws RewriteError at the first rule whose pattern is invalid, or
// whose match is too complex.
bool applyReplacementRules(std::string& argument, const CompiledRules& rules, std::string& out);

// The argument pipeline for one argument that passed the exclusion check: the
// -isystem handling (with state.pendingIsystem), the remove-include check, the
// replacement rules, the compiler-driver name (with settings.splitByCompiler and
// state.firstArgument) and the "arg=" line, all appended to out.
// Returns false, with nothing appended and state and compilerName unchanged,
// when a line it would write holds a line break: the argument as read or as
// a rule left it (the check comes after the rules).
bool rewriteArgument(const std::string& argument, const CompiledRules& rules,
                     const Settings& settings, PipelineState& state, std::string& out,
                     std::string& compilerName);

// rewriteArgument for each argument of one field of a command, in order.
// When one of them fails, the field writes nothing at all: out, state and
// compilerName are as they were on entry, and the result is false.
bool rewriteArguments(const std::vector<std::string>& arguments, const CompiledRules& rules,
                      const Settings& settings, PipelineState& state, std::string& out,
                      std::string& compilerName);

}  // namespace Tarnwick
