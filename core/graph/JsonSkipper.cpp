// Passing over a JSON array or object, following only its strings and its brackets.
#include "core/graph/JsonSkipper.h"

#include <cstring>

namespace Tarnwick::Graph {

namespace {

// The first quote or backslash of bytes[at, size), or size: where a string
// may end. Strings make up most of a list of actions, so this is a library
// search rather than a loop over every byte.
std::size_t stringStop(const char* bytes, std::size_t at, std::size_t size) {
    const auto* quote = static_cast<const char*>(std::memchr(bytes + at, '"', size - at));
    const std::size_t end = quote != nullptr ? static_cast<std::size_t>(quote - bytes) : size;
    const auto* backslash = static_cast<const char*>(std::memchr(bytes + at, '\\', end - at));
    return backslash != nullptr ? static_cast<std::size_t>(backslash - bytes) : end;
}

bool isStructural(char c) { return c == '"' || c == '[' || c == ']' || c == '{' || c == '}'; }

}  // namespace

std::size_t JsonSkipper::take(const char* bytes, std::size_t size) {
    std::size_t at = 0;
    while (at < size && m_depth > 0) {
        if (m_escaped) {
            m_escaped = false;
            ++at;
            continue;
        }
        if (m_inString) {
            at = stringStop(bytes, at, size);
            if (at == size) break;
            if (bytes[at] == '\\') {
                m_escaped = true;
            } else {
                m_inString = false;
            }
            ++at;
            continue;
        }
        while (at < size && !isStructural(bytes[at])) ++at;
        if (at == size) break;
        const char c = bytes[at];
        if (c == '"') {
            m_inString = true;
        } else if (c == '[' || c == '{') {
            ++m_depth;
        } else if (--m_depth == 0) {
            break;  // the closing bracket, not taken
        }
        ++at;
    }
    return at;
}

}  // namespace Tarnwick::Graph
