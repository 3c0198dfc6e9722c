// Splitting a text-form line into arguments in three passes of Boost's escaped_list_separator.
#include "core/Tokenizer.h"

#include <boost/token_functions.hpp>
#include <boost/tokenizer.hpp>

#include "lib/Strings.h"

namespace Tarnwick {

namespace {

using Separator = boost::escaped_list_separator<char>;
using Tokens = boost::tokenizer<Separator, std::string::const_iterator, std::string>;

const char kEscape = '\\';

// The characters of one pass; the escape is always the backslash.
struct Pass {
    const char* separators;
    const char* quotes;
};
// Pass 1: undoes the text-form quoting of a "key: \"value\"" line.
const Pass kFields = {" ", "'\""};
// Pass 2: removes the single quotes of a shell-wrapped command; no separators.
const Pass kWrapper = {"", "'"};
// Pass 3: splits a command at blanks outside double quotes.
const Pass kArguments = {" ", "\""};

Separator separatorFor(const Pass& pass) {
    return Separator(std::string(1, kEscape), pass.separators, pass.quotes);
}

// True when the pass reads `text` without Boost throwing escaped_list_error
// (an exception per failed line is far dearer than this look): every escape
// is followed by "n", a quote, a separator or another escape. The separator
// looks at escapes before quotes and separators, so where they stand does
// not matter.
bool readableBy(const Pass& pass, const std::string& text) {
    const std::string separators(pass.separators);
    const std::string quotes(pass.quotes);
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != kEscape) continue;
        if (++at == text.size()) return false;
        const char next = text[at];
        if (next != 'n' && next != kEscape && quotes.find(next) == std::string::npos &&
            separators.find(next) == std::string::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool tokenizeCommandLine(const std::string& line, const std::vector<std::string>& trimprefix,
                         std::vector<std::string>& arguments) {
    arguments.clear();

    // Pass 1: every field, empty ones included; keep the last non-empty one.
    if (!readableBy(kFields, line)) return false;
    std::string value;
    bool chosen = false;
    {
        Tokens fields(line, separatorFor(kFields));
        std::size_t index = 0;
        std::size_t chosenIndex = 0;
        for (auto it = fields.begin(); it != fields.end(); ++it, ++index) {
            if (!it->empty()) {
                value = *it;
                chosenIndex = index;
                chosen = true;
            }
        }
        // No non-empty field, or only the key: the line carries nothing.
        if (!chosen || chosenIndex == 0) {
            return true;
        }
    }

    // Pass 2: unwrap a single-quoted shell command.
    if (value.find('\'') != std::string::npos) {
        std::size_t cut = 0;
        for (const std::string& prefix : trimprefix) {
            if (Marrow::startsWith(value, prefix)) {
                cut = prefix.size();
                break;
            }
        }
        const std::string wrapped = value.substr(cut, value.size() - 1);
        if (!readableBy(kWrapper, wrapped)) return false;
        Tokens unwrapped(wrapped, separatorFor(kWrapper));
        std::string last;
        bool found = false;
        for (auto it = unwrapped.begin(); it != unwrapped.end(); ++it) {
            if (!it->empty()) {
                last = *it;
                found = true;
            }
        }
        if (!found) {
            return true;
        }
        value.swap(last);
    }

    // Pass 3: split into arguments, dropping empty tokens and "@" argument files.
    if (!readableBy(kArguments, value)) return false;
    Tokens tokens(value, separatorFor(kArguments));
    for (auto it = tokens.begin(); it != tokens.end(); ++it) {
        if (!it->empty() && (*it)[0] != '@') {
            arguments.push_back(*it);
        }
    }
    return true;
}

}  // namespace Tarnwick
