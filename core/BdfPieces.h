// Reading a BDF a piece at a time, each piece parsed into its whole records and damaged regions.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/RecordLayout.h"

namespace Tarnwick::Bdf {

// Reads a BDF a piece at a time, so that a reader of a large file holds the
// parsed records of one piece only. Each piece runs from a tag line that is a
// line of its own (a record starts there whatever else the reader decides) to
// the next such line at least `pieceBytes` further on, or to the end. Gives
// `each` what parseBdf() finds in the piece, with offsets from the start of
// the file; the pieces together give what parseBdf() gives for the whole
// file, but for a stretch of more than `longestStretch` bytes without such a
// line: that is one damaged region of DamageKind::TooLong, never held whole,
// whose first line is cut to 1 KiB (or to `longestStretch`). One ParsedBdf
// serves every piece, written over by the next one: `each` may move things
// out of it.

// Reads up to `room` bytes into `into`; returns how many, 0 at the end only.
// Throws when the bytes cannot be read.
using ReadBytes = std::function<std::size_t(char* into, std::size_t room)>;

// The bytes that `read` gives, read in steps of `readStep` bytes.
void forEachPiece(const ReadBytes& read, std::size_t pieceBytes,
                  const std::function<void(ParsedBdf&)>& each,
                  std::size_t longestStretch = kLongestStretch,
                  std::size_t readStep = std::size_t(1) << 20);

// The pieces of `bytes`, held already.
void forEachPiece(std::string_view bytes, std::size_t pieceBytes,
                  const std::function<void(ParsedBdf&)>& each);

}  // namespace Tarnwick::Bdf
