#include "Scanner.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <vector>

#include "ExactArguments.h"
#include "Rewriter.h"
#include "Tokenizer.h"

namespace Tarnwick {

namespace {

// True when `text` begins with an entry of `prefixes` (byte-wise; an empty
// entry matches everything).
bool startsWithAny(const std::string& text, const std::vector<std::string>& prefixes) {
    for (const std::string& entry : prefixes) {
        if (text.size() >= entry.size() && text.compare(0, entry.size(), entry) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string scanTextForm(const std::string& text, std::string& subtype, std::string& compilerName,
                         const Settings& settings) {
    std::string out;
    // Each pattern is compiled once for the whole scan; a bad one is recorded
    // and reported where the rules would use it.
    const CompiledRules rules = compileRules(settings);
    PipelineState state;
    // The C locale's white space; a fixed set spares a locale lookup per character.
    const auto isSpace = boost::algorithm::is_any_of(" \t\n\v\f\r");

    std::string line;
    std::string exact;
    std::size_t start = 0;
    while (start < text.size()) {
        // 1. One line; the line feed is not part of it.
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        line.assign(text, start, end - start);
        start = end + 1;

        // 2. Subtype capture, on the line as read; the line is not scanned.
        if (subtype.empty() && line.find('[') != std::string::npos) {
            subtype = line.size() < 2 ? line : line.substr(0, line.size() - 2);
            continue;
        }

        // 3. Trim, 4. filter.
        boost::algorithm::trim_if(line, isSpace);
        if (!startsWithAny(line, settings.searchvalue)) {
            continue;
        }

        // 5. Tokenize. With exact arguments, a string field is one argument
        // as it stands; a shell-wrapped command still goes to the tokenizer.
        std::vector<std::string> arguments;
        if (settings.exactarguments && readStringField(line, exact) &&
            !startsWithAny(exact, settings.trimprefix)) {
            if (holdsLineBreak(exact)) {
                appendParseFailure(out, line);  // 7. line failure
                continue;
            }
            arguments.assign(1, exact);
        } else if (!tokenizeCommandLine(line, settings.trimprefix, arguments)) {
            appendParseFailure(out, line);  // 7. line failure
            continue;
        }
        if (arguments.empty()) {
            continue;
        }

        // 6. Exclusion check.
        switch (checkExclusion(arguments, rules)) {
            case ExclusionResult::Excluded:
                return std::string();
            case ExclusionResult::Failed:
                appendParseFailure(out, line);  // 7. line failure
                continue;
            case ExclusionResult::Kept:
                break;
        }

        // 8. Emit.
        for (const std::string& argument : arguments) {
            rewriteArgument(argument, rules, settings, state, out, compilerName);
        }
    }
    return out;
}

}  // namespace Tarnwick
