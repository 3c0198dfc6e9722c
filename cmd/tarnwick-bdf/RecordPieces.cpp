#include "RecordPieces.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Tarnwick::Bdf {

namespace {

// The most of a too long stretch's first line that is kept.
const std::size_t kLongFirstLineBytes = 1024;

// The bytes of a file from `m_base` on that are read and not yet handed on,
// in stretches that each start at a tag line of its own.
class PieceReader {
  public:
    PieceReader(const ReadBytes& read, std::size_t readStep)
        : m_read(read), m_readStep(std::max<std::size_t>(readStep, 1)) {}

    void run(std::size_t pieceBytes, std::size_t longestStretch,
             const std::function<void(ParsedBdf&)>& each) {
        pieceBytes = std::max<std::size_t>(pieceBytes, 1);
        for (;;) {
            const std::size_t feed = m_held.find(m_boundary, m_searched);
            // Where the last stretch ends, or a bound it cannot end before.
            const std::size_t known =
                feed != std::string::npos
                    ? feed + 1
                    : m_held.size() -
                          (m_ended ? 0 : std::min(m_held.size(), m_boundary.size() - 1));
            if (known > m_stretch && known - m_stretch > longestStretch) {
                if (m_stretch > 0) handOn(m_stretch, each);
                skipLongStretch(std::min(kLongFirstLineBytes, longestStretch), each);
                continue;
            }
            if (feed != std::string::npos) {
                m_stretch = m_searched = feed + 1;
                if (m_stretch >= pieceBytes) handOn(m_stretch, each);
                continue;
            }
            // A boundary can still end in bytes not read yet.
            m_searched = std::max(m_stretch, known);
            if (m_ended) {
                if (!m_held.empty()) handOn(m_held.size(), each);
                return;
            }
            readMore();
        }
    }

  private:
    void readMore() {
        const std::size_t held = m_held.size();
        m_held.resize(held + m_readStep);
        const std::size_t got = m_read(&m_held[held], m_readStep);
        m_held.resize(held + got);
        if (got == 0) m_ended = true;
    }

    // Drops the first `length` held bytes.
    void drop(std::size_t length) {
        m_held.erase(0, length);
        m_base += length;
        m_stretch -= std::min(m_stretch, length);
        m_searched -= std::min(m_searched, length);
    }

    void handOn(std::size_t length, const std::function<void(ParsedBdf&)>& each) {
        parseBdf(std::string_view(m_held).substr(0, length), m_parsed);
        for (ParsedRecord& record : m_parsed.records) record.offset += m_base;
        for (DamagedRegion& region : m_parsed.damaged) region.offset += m_base;
        each(m_parsed);
        drop(length);
    }

    // The stretch that the held bytes start with has no record start within
    // the longest stretch: reads on to the next tag line of its own, keeping
    // only what could be the start of one. Keeps `firstLineBytes` of its
    // first line at most.
    void skipLongStretch(std::size_t firstLineBytes, const std::function<void(ParsedBdf&)>& each) {
        DamagedRegion region;
        region.offset = m_base;
        region.kind = DamageKind::TooLong;
        region.firstLine = m_held.substr(0, std::min(m_held.find('\n'), firstLineBytes));
        for (;;) {
            const std::size_t feed = m_held.find(m_boundary);
            if (feed != std::string::npos) {
                drop(feed + 1);
                break;
            }
            if (m_ended) {
                drop(m_held.size());
                break;
            }
            drop(m_held.size() - std::min(m_held.size(), m_boundary.size() - 1));
            readMore();
        }
        region.length = m_base - region.offset;
        m_stretch = m_searched = 0;
        m_parsed.records.clear();
        m_parsed.damaged.assign(1, std::move(region));
        each(m_parsed);
    }

    const ReadBytes& m_read;
    const std::size_t m_readStep;
    const std::string m_boundary = "\n" + std::string(kRecordTagLine) + "\n";
    std::string m_held;
    std::size_t m_base = 0;      // the file offset of m_held[0]
    std::size_t m_stretch = 0;   // where the last stretch begins in m_held
    std::size_t m_searched = 0;  // no boundary begins before this in m_held
    bool m_ended = false;
    ParsedBdf m_parsed;  // one for every piece, so that the room of its strings serves again
};

}  // namespace

void forEachPiece(const ReadBytes& read, std::size_t pieceBytes,
                  const std::function<void(ParsedBdf&)>& each, std::size_t longestStretch,
                  std::size_t readStep) {
    PieceReader(read, readStep).run(pieceBytes, longestStretch, each);
}

void forEachPiece(std::string_view bytes, std::size_t pieceBytes,
                  const std::function<void(ParsedBdf&)>& each) {
    std::size_t next = 0;
    const ReadBytes read = [&](char* into, std::size_t room) {
        const std::size_t length = std::min(room, bytes.size() - next);
        std::memcpy(into, bytes.data() + next, length);
        next += length;
        return length;
    };
    forEachPiece(read, pieceBytes, each, kLongestStretch,
                 std::max<std::size_t>(pieceBytes, 64 << 10));
}

}  // namespace Tarnwick::Bdf
