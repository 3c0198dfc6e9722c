// Passing over a JSON array or object without parsing it, to find its closing bracket.
#pragma once

#include <cstddef>

namespace Tarnwick::Graph {

// Passes over the rest of a JSON array or object whose opening bracket has
// been read, without parsing it: it follows only strings (with their escapes)
// and the nesting of brackets, to find the bracket that closes it. It checks
// nothing else; a parser that reads the same bytes later does.
class JsonSkipper {
  public:
    // Takes bytes from the start of `bytes`, the input that follows what was
    // given before, up to (not including) the closing bracket. Returns how
    // many it took: all of them when the closing bracket is not among them.
    std::size_t take(const char* bytes, std::size_t size);

    // True once the closing bracket has been found.
    bool closed() const { return m_depth == 0; }

  private:
    std::size_t m_depth = 1;
    bool m_inString = false;
    bool m_escaped = false;
};

}  // namespace Tarnwick::Graph
