#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "RecordLayout.h"

namespace Tarnwick::Bdf {

// Reads a BDF a piece at a time, so that a reader of a large file holds the
// parsed records of one piece only. Each piece runs from a tag line that is a
// line of its own (a record starts there whatever else the reader decides) to
// the next such line at least `pieceBytes` further on, or to the end. Gives
// `each` what parseBdf() finds in the piece, with offsets into `bytes`; the
// pieces together give what parseBdf(bytes) gives. One ParsedBdf serves
// every piece, written over by the next one: `each` may move things out of it.
void forEachPiece(std::string_view bytes, std::size_t pieceBytes,
                  const std::function<void(ParsedBdf&)>& each);

}  // namespace Tarnwick::Bdf
