#include "RecordPieces.h"

#include <algorithm>

namespace Tarnwick::Bdf {

void forEachPiece(std::string_view bytes, std::size_t pieceBytes,
                  const std::function<void(ParsedBdf&)>& each) {
    const std::string boundary = "\n" + std::string(kRecordTagLine) + "\n";
    ParsedBdf parsed;  // one for every piece, so that the room of its strings serves again
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        // The line feed that ends the line before the next piece's tag line.
        const std::size_t feed = bytes.find(boundary, begin + std::max<std::size_t>(pieceBytes, 1) - 1);
        const std::size_t end = feed == std::string_view::npos ? bytes.size() : feed + 1;
        parseBdf(bytes.substr(begin, end - begin), parsed);
        for (ParsedRecord& record : parsed.records) record.offset += begin;
        for (DamagedRegion& region : parsed.damaged) region.offset += begin;
        each(parsed);
        begin = end;
    }
}

}  // namespace Tarnwick::Bdf
