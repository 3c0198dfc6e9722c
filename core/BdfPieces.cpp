// Reading a BDF a piece at a time, each piece cut at a record start and parsed.
#include "core/BdfPieces.h"

#include <algorithm>
#include <string>

namespace Tarnwick::Bdf {

namespace {

// The most of a too long stretch's first line that is kept.
const std::size_t kLongFirstLineBytes = 1024;

// The bytes of a file from `m_base` on that are read and not yet handed on,
// in stretches that each start at a tag line of its own: read into a buffer
// of its own, or all of them held by the caller.
class PieceReader {
  public:
    PieceReader(const ReadBytes& read, std::size_t readStep)
        : m_read(&read), m_readStep(std::max<std::size_t>(readStep, 1)) {}
    explicit PieceReader(std::string_view whole) : m_whole(whole), m_ended(true) {}

    void run(std::size_t pieceBytes, std::size_t longestStretch,
             const std::function<void(ParsedBdf&)>& each) {
        // No stretch but a piece's last can then be longer than the longest.
        pieceBytes =
            std::clamp<std::size_t>(pieceBytes, 1, std::max<std::size_t>(longestStretch, 1));
        for (;;) {
            // A piece ends at the first boundary from `pieceBytes` on.
            const std::size_t from = std::max(m_searched, pieceBytes - 1);
            const std::size_t feed = held().find(m_boundary, from);
            // Where the piece ends, or a bound it cannot end before.
            const std::size_t known =
                feed != std::string::npos
                    ? feed + 1
                    : held().size() -
                          (m_ended ? 0 : std::min(held().size(), m_boundary.size() - 1));
            // Only the piece's last stretch can be longer than a piece.
            if (known > longestStretch) {
                const std::size_t last = lastStretch(from);
                if (known - last > longestStretch) {
                    if (last > 0) handOn(last, each);
                    skipLongStretch(std::min(kLongFirstLineBytes, longestStretch), each);
                    continue;
                }
            }
            if (feed != std::string::npos) {
                handOn(feed + 1, each);
                continue;
            }
            m_searched = std::max(from, known);
            if (m_ended) {
                if (!held().empty()) handOn(held().size(), each);
                return;
            }
            readMore();
        }
    }

  private:
    void readMore() {
        const std::size_t held = m_held.size();
        m_held.resize(held + m_readStep);
        const std::size_t got = (*m_read)(&m_held[held], m_readStep);
        m_held.resize(held + got);
        if (got == 0) m_ended = true;
    }

    // Where the last stretch that starts before `end` starts: no boundary
    // begins in the held bytes from `end` to where the search has reached.
    std::size_t lastStretch(std::size_t end) const {
        if (end == 0) return 0;
        const std::size_t feed = held().rfind(m_boundary, end - 1);
        return feed == std::string::npos ? 0 : feed + 1;
    }

    // Drops the first `length` held bytes.
    void drop(std::size_t length) {
        if (m_whole.data() == nullptr) m_held.erase(0, length);
        m_base += length;
        m_searched -= std::min(m_searched, length);
    }

    void handOn(std::size_t length, const std::function<void(ParsedBdf&)>& each) {
        parseBdf(held().substr(0, length), m_parsed);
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
        region.firstLine =
            std::string(held().substr(0, std::min(held().find('\n'), firstLineBytes)));
        for (;;) {
            const std::size_t feed = held().find(m_boundary);
            if (feed != std::string::npos) {
                drop(feed + 1);
                break;
            }
            if (m_ended) {
                drop(held().size());
                break;
            }
            drop(held().size() - std::min(held().size(), m_boundary.size() - 1));
            readMore();
        }
        region.length = m_base - region.offset;
        m_searched = 0;
        m_parsed.records.clear();
        m_parsed.damaged.assign(1, std::move(region));
        each(m_parsed);
    }

    std::string_view held() const {
        return m_whole.data() != nullptr ? m_whole.substr(m_base) : std::string_view(m_held);
    }

    const ReadBytes* m_read = nullptr;
    const std::size_t m_readStep = 0;
    std::string_view m_whole;  // all the bytes, when the caller holds them
    const std::string m_boundary = "\n" + std::string(kRecordTagLine) + "\n";
    std::string m_held;
    std::size_t m_base = 0;      // the file offset of held()[0]
    std::size_t m_searched = 0;  // no boundary begins before this in held()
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
    PieceReader(bytes).run(pieceBytes, kLongestStretch, each);
}

}  // namespace Tarnwick::Bdf
