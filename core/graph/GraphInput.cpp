// Reading an action graph's descriptor in chunks: peeking, taking, rewinding and ranges.
#include "core/graph/GraphInput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "lib/Exception.h"
#include "lib/platform/Descriptor.h"

namespace Tarnwick::Graph {

namespace {

// Each read asks for at most the free room of the buffer. Once the buffer has grown past kept plus
// one chunk, a single read can exceed this size.
constexpr std::size_t kChunk = 1 << 16;

}  // namespace

// m_start stays -1 unless the descriptor is a regular file, where it takes the current offset so
// rewind() and readRange() can seek back. m_left at SIZE_MAX means no limit. The empty get area
// makes the first access call fill().
GraphInput::GraphInput(int descriptor, std::string name)
    : m_descriptor(descriptor), m_name(std::move(name)), m_start(-1), m_left(SIZE_MAX) {
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        m_start = ::lseek(descriptor, 0, SEEK_CUR);
    }
    setg(nullptr, nullptr, nullptr);
}

bool GraphInput::fill() {
    if (m_atEnd) return false;
    // Keep the bytes not taken yet, at the start of the buffer, which grows
    // (without being cleared) to hold them and one more chunk.
    const std::size_t kept = static_cast<std::size_t>(egptr() - gptr());
    // Advances by the bytes already taken, so position() stays right once the kept bytes move to
    // the buffer's start. For example, at offset 0 with 65536 bytes and 100 untaken, the offset
    // becomes 65436 and those 100 bytes land at buffer[0].
    m_bufferOffset += static_cast<std::size_t>(gptr() - eback());
    // Reallocates only when the kept bytes plus a chunk do not fit; otherwise memmove shifts the
    // kept bytes, because source and destination may overlap.
    if (kept + kChunk > m_capacity) {
        std::unique_ptr<char[]> larger(new char[kept + kChunk]);
        if (kept > 0) std::memcpy(larger.get(), gptr(), kept);
        m_buffer = std::move(larger);
        m_capacity = kept + kChunk;
    } else if (kept > 0) {
        std::memmove(m_buffer.get(), gptr(), kept);
    }
    // Capping the read at m_left keeps a range from readRange() ending where it was told to.
    const ssize_t got =
        Marrow::readSome(m_descriptor, m_buffer.get() + kept, std::min(m_capacity - kept, m_left));
    // The error number is kept for throwIfReadFailed(). Here a failed read only ends the input,
    // like end of file.
    if (got < 0) m_readError = errno;
    if (got > 0 && m_left != SIZE_MAX) m_left -= static_cast<std::size_t>(got);
    const std::size_t now = kept + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    setg(m_buffer.get(), m_buffer.get(), m_buffer.get() + now);
    if (got <= 0) m_atEnd = true;
    return got > 0;
}

// Keeps filling until count bytes are at hand or the input ends. fill() keeps untaken bytes, so
// nothing is consumed.
std::string GraphInput::peek(std::size_t count) {
    while (static_cast<std::size_t>(egptr() - gptr()) < count && fill()) {
    }
    return std::string(gptr(), std::min(count, static_cast<std::size_t>(egptr() - gptr())));
}

bool GraphInput::rewind() {
    if (m_start < 0) return false;
    return readRange(0, SIZE_MAX);
}

// Refuses when m_start plus offset would overflow long long, or when the input cannot seek. ESPIPE
// is recorded so the refusal reads as a failed read. The get area is emptied, but the buffer
// memory is kept, so the next access fills from the new offset.
bool GraphInput::readRange(std::size_t offset, std::size_t length) {
    if (m_start < 0 || offset > static_cast<std::size_t>(LLONG_MAX - m_start)) {
        m_readError = ESPIPE;
        return false;
    }
    const auto at = static_cast<off_t>(m_start + static_cast<long long>(offset));
    if (::lseek(m_descriptor, at, SEEK_SET) != at) {
        m_readError = errno;
        return false;
    }
    m_atEnd = false;
    m_bufferOffset = offset;
    m_left = length;
    setg(m_buffer.get(), m_buffer.get(), m_buffer.get());
    return true;
}

// step may return all it was given to ask for more; the loop then refills and calls it again with
// the next bytes.
bool GraphInput::takeWhile(const std::function<std::size_t(const char*, std::size_t)>& step) {
    for (;;) {
        if (gptr() == egptr() && !fill()) return false;
        const auto given = static_cast<std::size_t>(egptr() - gptr());
        const std::size_t taken = step(gptr(), given);
        gbump(static_cast<int>(taken));
        if (taken < given) return true;
    }
}

void GraphInput::throwIfReadFailed() const {
    if (m_readError != 0) {
        MARROW_THROW("Cannot read the aquery output ", m_name, ": ",
                     Marrow::ErrorNumber(m_readError));
    }
}

// Returns the next byte without taking it, or eof once fill() finds nothing more.
GraphInput::int_type GraphInput::underflow() {
    if (gptr() == egptr() && !fill()) return traits_type::eof();
    return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

// Hands over every byte at hand, capped at INT_MAX because protobuf sizes are int, and marks them
// all taken. The bytes stay valid until the next fill.
bool GraphInput::Buffered::Next(const void** data, int* size) {
    GraphInput& in = m_input;
    if (in.gptr() == in.egptr() && !in.fill()) return false;
    const int given = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(in.egptr() - in.gptr()), INT_MAX));
    *data = in.gptr();
    *size = given;
    in.gbump(given);
    return true;
}

// Moves the read pointer back over bytes from the last Next(); they still lie in the buffer
// because no fill has happened since.
void GraphInput::Buffered::BackUp(int count) { m_input.gbump(-count); }

bool GraphInput::Buffered::Skip(int count) {
    GraphInput& in = m_input;
    while (count > 0) {
        if (in.gptr() == in.egptr() && !in.fill()) return false;
        const int step = static_cast<int>(std::min<std::size_t>(
            static_cast<std::size_t>(in.egptr() - in.gptr()), static_cast<std::size_t>(count)));
        in.gbump(step);
        count -= step;
    }
    return true;
}

// Counts from where the descriptor stood at first, including bytes taken through the streambuf
// side.
std::int64_t GraphInput::Buffered::ByteCount() const {
    return static_cast<std::int64_t>(m_input.position());
}

}  // namespace Tarnwick::Graph
