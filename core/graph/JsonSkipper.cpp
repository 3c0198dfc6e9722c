#include "JsonSkipper.h"

#include <array>

namespace Tarnwick::Graph {

namespace {

// The bytes that matter inside a string, and outside one.
struct ByteClasses {
    std::array<bool, 256> inString{};
    std::array<bool, 256> outside{};
    ByteClasses() {
        for (const unsigned char c : {'"', '\\'}) inString[c] = true;
        for (const unsigned char c : {'"', '[', ']', '{', '}'}) outside[c] = true;
    }
};

const ByteClasses kClasses;

}  // namespace

std::size_t JsonSkipper::take(const char* bytes, std::size_t size) {
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t at = 0;
    while (at < size && m_depth > 0) {
        if (m_escaped) {
            m_escaped = false;
            ++at;
            continue;
        }
        const auto& matters = m_inString ? kClasses.inString : kClasses.outside;
        while (at < size && !matters[data[at]]) ++at;
        if (at == size) break;
        const unsigned char c = data[at];
        if (m_inString) {
            if (c == '\\') {
                m_escaped = true;
            } else {
                m_inString = false;
            }
        } else if (c == '"') {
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
