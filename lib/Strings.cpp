// String helpers that several commands share (see Strings.h).
#include "lib/Strings.h"

namespace Marrow {

namespace {

const char kShellPlain[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_=/.,:@+%";

}  // namespace

std::string shellQuoted(std::string_view word) {
    // The empty word fails this test, so it comes out as ''.
    if (!word.empty() && word.find_first_not_of(kShellPlain) == std::string_view::npos) {
        return std::string(word);
    }
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            // Ends the quote, adds an escaped quote and opens again: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string shellCommandLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        // A space goes only between words; an empty list gives an empty line.
        if (!line.empty()) line += ' ';
        line += shellQuoted(word);
    }
    return line;
}

std::string shortened(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    return text.substr(0, maxBytes) + "...";
}

std::string withoutTerminalControls(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
            // ESC and [ are skipped here and the loop skips up to the final byte, which the loop's
            // ++i steps over, so "\033[31mred" gives "red".
            i += 2;
            while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) ++i;
            continue;
        }
        plain += text[i];
    }
    return plain;
}

}  // namespace Marrow
