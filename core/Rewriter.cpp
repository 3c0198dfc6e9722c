// The argument pipeline: compiled rules, the exclusion check, -isystem, replacements, "arg=".
#include "core/Rewriter.h"

#include <ostream>
#include <utility>

#include "core/RecordLayout.h"
#include "lib/Strings.h"

namespace Tarnwick {

namespace {

const char kIsystem[] = "-isystem";
const std::size_t kIsystemLength = sizeof(kIsystem) - 1;

CompiledPattern compilePattern(const std::string& pattern) {
    CompiledPattern compiled;
    compiled.pattern = pattern;
    try {
        compiled.regex.assign(pattern);  // default syntax: Perl, case-sensitive
        compiled.valid = true;
    } catch (const std::runtime_error& e) {  // boost::regex_error
        compiled.valid = false;
        compiled.error = e.what();
    }
    return compiled;
}

}  // namespace

CompiledRules compileRules(const Settings& settings) {
    CompiledRules rules;
    rules.exclusions.reserve(settings.excludearguments.size());
    for (const std::string& pattern : settings.excludearguments) {
        rules.exclusions.push_back(compilePattern(pattern));
    }
    rules.replacements.reserve(settings.replacestring.size());
    for (const auto& rule : settings.replacestring) {
        // Each rule is held as (replacement, pattern).
        CompiledReplacement compiled;
        compiled.pattern = compilePattern(rule.second);
        compiled.replacement = rule.first;
        rules.replacements.push_back(std::move(compiled));
    }
    return rules;
}

std::vector<std::string> invalidExclusionMessages(const CompiledRules& rules) {
    std::vector<std::string> messages;
    for (const CompiledPattern& exclusion : rules.exclusions) {
        if (exclusion.valid) continue;
        messages.push_back("invalid regular expression '" + exclusion.pattern +
                           "' in tarnwick.excludearguments: " + exclusion.error +
                           "; every command line it is checked against is written as \"" +
                           kParseFailedLine + "\"");
    }
    return messages;
}

void reportInvalidExclusions(const CompiledRules& rules, const std::string& program,
                             std::ostream& err) {
    // One write a line: the Bazel steps of tarnwick-capture write to the same
    // standard error meanwhile, and a line in pieces comes out torn.
    for (const std::string& message : invalidExclusionMessages(rules)) {
        err << (program + ": warning: " + message + "\n");
    }
    err << std::flush;
}

ExclusionResult checkExclusion(const std::vector<std::string>& arguments,
                               const CompiledRules& rules) {
    boost::smatch whole;  // one result object for every match of the line
    for (const std::string& argument : arguments) {
        for (const CompiledPattern& exclusion : rules.exclusions) {
            if (!exclusion.valid) {
                return ExclusionResult::Failed;
            }
            try {
                if (boost::regex_match(argument, whole, exclusion.regex)) {
                    return ExclusionResult::Excluded;
                }
            } catch (const std::runtime_error&) {  // complexity or stack limit
                return ExclusionResult::Failed;
            }
        }
    }
    return ExclusionResult::Kept;
}

bool isRemovedInclude(const std::string& directory, const Settings& settings) {
    for (const std::string& entry : settings.removeinclude) {
        if (entry == directory) {
            return true;
        }
    }
    return false;
}

bool holdsLineBreak(const std::string& text) {
    // Two single-byte searches cost far less than one search for either byte.
    return text.find('\n') != std::string::npos || text.find('\r') != std::string::npos;
}

bool applyReplacementRules(std::string& argument, const CompiledRules& rules, std::string& out) {
    bool whole = true;
    boost::smatch found;  // one result object for every search of the argument
    for (const CompiledReplacement& rule : rules.replacements) {
        if (!rule.pattern.valid) {
            throw RewriteError("Invalid regular expression '" + rule.pattern.pattern +
                               "' in tarnwick.replacestring: " + rule.pattern.error);
        }
        std::string replaced;
        try {
            // Most arguments match no rule; finding that out is far cheaper
            // than building the unchanged copy that regex_replace would return.
            if (!boost::regex_search(argument, found, rule.pattern.regex)) continue;
            replaced = boost::regex_replace(argument, rule.pattern.regex, rule.replacement,
                                            boost::match_default | boost::format_perl);
        } catch (const std::runtime_error& e) {  // complexity or stack limit
            throw RewriteError(
                "Regular expression '" + rule.pattern.pattern +
                "' in tarnwick.replacestring: the match was too complex: " + e.what());
        }
        if (replaced != argument) {
            appendOriginalArgumentLine(out, argument);
            argument.swap(replaced);
            // Shown by the next rule's comment or by the "arg=" line.
            if (holdsLineBreak(argument)) whole = false;
        }
    }
    return whole;
}

bool rewriteArgument(const std::string& argument, const CompiledRules& rules,
                     const Settings& settings, PipelineState& state, std::string& out,
                     std::string& compilerName) {
    std::string current;
    bool isDirectory = false;

    // 1. System include handling.
    if (state.pendingIsystem) {
        if (argument == kIsystem) {
            return true;  // the earlier bare "-isystem" is dropped; still pending
        }
        current = argument;
        isDirectory = true;
    } else if (argument == kIsystem) {
        state.pendingIsystem = true;
        return true;
    } else if (argument.size() > kIsystemLength && Marrow::startsWith(argument, kIsystem)) {
        current = argument.substr(kIsystemLength);  // joined form
        isDirectory = true;
    } else {
        current = argument;
    }
    const std::size_t mark = out.size();

    // 2. Remove-include check, for -isystem directories only.
    bool removed = false;
    if (isDirectory) {
        removed = isRemovedInclude(current, settings);
        appendIsystemLines(out, removed);
    }

    // 3. Replacement rules, then the line-break check of every value that
    // the argument's lines show.
    bool whole = !holdsLineBreak(current);
    if (!rules.replacements.empty()) {
        whole = applyReplacementRules(current, rules, out) && whole;
    }
    if (!whole) {
        out.resize(mark);
        return false;
    }

    // 4. Compiler-driver name.
    if (settings.splitByCompiler && state.firstArgument) {
        compilerName = current;
        state.firstArgument = false;
    }

    // 5. The argument line.
    appendArgLine(out, current, removed);
    state.pendingIsystem = false;
    return true;
}

bool rewriteArguments(const std::vector<std::string>& arguments, const CompiledRules& rules,
                      const Settings& settings, PipelineState& state, std::string& out,
                      std::string& compilerName) {
    const std::size_t mark = out.size();
    const PipelineState before = state;
    for (const std::string& argument : arguments) {
        if (!rewriteArgument(argument, rules, settings, state, out, compilerName)) {
            out.resize(mark);
            // The name is only ever captured while the flag is set.
            if (before.firstArgument && !state.firstArgument) compilerName.clear();
            state = before;
            return false;
        }
    }
    return true;
}

}  // namespace Tarnwick
