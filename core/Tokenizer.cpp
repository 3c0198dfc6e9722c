#include "Tokenizer.h"

#include <boost/token_functions.hpp>
#include <boost/tokenizer.hpp>

namespace Tarnwick {

namespace {

using Separator = boost::escaped_list_separator<char>;
using Tokens = boost::tokenizer<Separator, std::string::const_iterator, std::string>;

// Pass 1: undoes the text-form quoting of a "key: \"value\"" line.
Separator fieldSeparator() {
    return Separator(std::string(1, '\\'), std::string(1, ' '), std::string("'\""));
}

// Pass 2: removes the single quotes of a shell-wrapped command; no separators.
Separator wrapperSeparator() {
    return Separator(std::string(1, '\\'), std::string(), std::string(1, '\''));
}

// Pass 3: splits a command at blanks outside double quotes.
Separator argumentSeparator() {
    return Separator(std::string(1, '\\'), std::string(1, ' '), std::string(1, '"'));
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<std::string> tokenizeCommandLine(const std::string& line,
                                             const std::vector<std::string>& trimprefix) {
    std::vector<std::string> result;

    // Pass 1: every field, empty ones included; keep the last non-empty one.
    std::string value;
    bool chosen = false;
    {
        Tokens fields(line, fieldSeparator());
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
            return result;
        }
    }

    // Pass 2: unwrap a single-quoted shell command.
    if (value.find('\'') != std::string::npos) {
        std::size_t cut = 0;
        for (const std::string& prefix : trimprefix) {
            if (startsWith(value, prefix)) {
                cut = prefix.size();
                break;
            }
        }
        const std::string wrapped = value.substr(cut, value.size() - 1);
        Tokens unwrapped(wrapped, wrapperSeparator());
        std::string last;
        bool found = false;
        for (auto it = unwrapped.begin(); it != unwrapped.end(); ++it) {
            if (!it->empty()) {
                last = *it;
                found = true;
            }
        }
        if (!found) {
            return result;
        }
        value.swap(last);
    }

    // Pass 3: split into arguments, dropping empty tokens and "@" argument files.
    Tokens arguments(value, argumentSeparator());
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (!it->empty() && (*it)[0] != '@') {
            result.push_back(*it);
        }
    }
    return result;
}

}  // namespace Tarnwick
