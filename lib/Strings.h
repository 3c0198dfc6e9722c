// String helpers that several commands share: prefixes, shell quoting, text
// cut to a length and terminal control sequences taken out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Marrow {

// True when `text` begins with `prefix` (byte-wise; an empty prefix matches
// everything). Inline: readers call it for every line and argument.
inline bool startsWith(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() &&
           std::char_traits<char>::compare(text.data(), prefix.data(), prefix.size()) == 0;
}

// True when `text` begins with one of `prefixes`.
inline bool startsWithAny(std::string_view text, const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes) {
        if (startsWith(text, prefix)) return true;
    }
    return false;
}

// `word` as a POSIX shell reads it back as one word: as it is when it is
// made only of letters, digits and -_=/.,:@+%, else in single quotes (a
// single quote inside becoming '\''). The empty word is ''.
std::string shellQuoted(std::string_view word);

// The words joined by spaces, each quoted as above: a command line to show.
std::string shellCommandLine(const std::vector<std::string>& words);

// `text` when it has at most `maxBytes` bytes, else its first `maxBytes`
// bytes and "...".
std::string shortened(const std::string& text, std::size_t maxBytes);

// `text` without terminal control sequences (ESC [, parameter and
// intermediate bytes, a final byte from @ to ~), which programs told to
// colour their messages write even into a pipe. A sequence cut off by the
// end of the text goes too; a lone ESC stays.
std::string withoutTerminalControls(std::string_view text);

}  // namespace Marrow
