// Reading and writing one string field of protobuf's text form, escapes and all.
#include "core/TextFormString.h"

#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/stubs/strutil.h>

#include <cctype>

namespace Tarnwick {

namespace {

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// Length of the escape sequence that starts at text[at] (a backslash), or 0
// when it is not one that protobuf's text form accepts in a string.
std::size_t escapeLength(const std::string& text, std::size_t at) {
    if (at + 1 >= text.size()) return 0;
    const char c = text[at + 1];
    switch (c) {
        case 'a':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
        case 'v':
        case '\\':
        case '?':
        case '\'':
        case '"':
            return 2;
        case 'x':
        case 'X': {
            std::size_t n = 2;
            while (n < 4 && at + n < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[at + n]))) {
                ++n;
            }
            return n > 2 ? n : 0;
        }
        default:
            if (!isOctal(c)) return 0;
            std::size_t n = 2;
            while (n < 4 && at + n < text.size() && isOctal(text[at + n])) ++n;
            return n;
    }
}

}  // namespace

bool readStringField(const std::string& line, std::string& value) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = line[i];
        if (c == ' ' || c == '"' || c == '\'' || c == '\t') return false;
    }
    // ": " and the opening quote.
    const std::size_t open = colon + 2;
    if (open >= line.size() || line[colon + 1] != ' ' || line[open] != '"') return false;

    // The literal must close on the line's last character, with every escape
    // one the text form writes.
    std::size_t at = open + 1;
    while (at < line.size()) {
        const char c = line[at];
        if (c == '\\') {
            const std::size_t length = escapeLength(line, at);
            if (length == 0) return false;
            at += length;
        } else if (c == '"') {
            break;
        } else if (c == '\n') {
            return false;
        } else {
            ++at;
        }
    }
    if (at != line.size() - 1) return false;

    value.clear();
    google::protobuf::io::Tokenizer::ParseString(line.substr(open), &value);
    return true;
}

std::string stringFieldLine(const std::string& key, const std::string& value) {
    return key + ": \"" + google::protobuf::CEscape(value) + "\"";
}

}  // namespace Tarnwick
