// An action graph's input read in chunks from a descriptor, for the JSON and binary readers.
#pragma once

#include <google/protobuf/io/zero_copy_stream.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>

namespace Tarnwick::Graph {

// An action graph's input: an open descriptor (a regular file or a pipe)
// read in chunks. The JSON reader takes it as a stream buffer, the binary
// readers as a protobuf input stream; the first bytes can be looked at
// before either takes them.
class GraphInput : public std::streambuf {
  public:
    // Reads `descriptor` from where it stands; does not close it. `name`
    // names the input in messages.
    GraphInput(int descriptor, std::string name);

    const std::string& name() const { return m_name; }

    // Up to `count` of the bytes not taken yet, fewer only at the end of
    // the input; none are taken.
    std::string peek(std::size_t count);

    // Starts again from where the descriptor stood at first. False for a
    // pipe and other input that cannot be read twice.
    bool rewind();

    // Where the next byte to take lies: its offset from where the descriptor
    // stood at first.
    std::size_t position() const {
        return m_bufferOffset + static_cast<std::size_t>(gptr() - eback());
    }

    // Starts again at `offset` (as position() counts) and ends the input
    // `length` bytes later. False, as after a failed read, for input that
    // cannot be read twice.
    bool readRange(std::size_t offset, std::size_t length);

    // Takes bytes for as long as `step` wants them: it is given the bytes
    // not taken yet, as many as are at hand, and returns how many of them it
    // takes. Taking fewer than it was given ends the taking. False when the
    // input ends before.
    bool takeWhile(const std::function<std::size_t(const char*, std::size_t)>& step);

    // True once the end of the input has been reached.
    bool atEnd() const { return m_atEnd; }

    // Throws Marrow::Error when a read failed ("Cannot read the aquery
    // output <name>: <error>"); the readers see a failed read as the end.
    void throwIfReadFailed() const;

    // The same bytes as a protobuf input stream.
    google::protobuf::io::ZeroCopyInputStream& protobufStream() { return m_protobuf; }

  protected:
    int_type underflow() override;

  private:
    // Appends what one read gives to the bytes not taken yet; false at the end.
    bool fill();

    // Hands out the buffer's bytes where they lie: no copy between the
    // reads and protobuf's parser.
    class Buffered : public google::protobuf::io::ZeroCopyInputStream {
      public:
        explicit Buffered(GraphInput& input) : m_input(input) {}
        bool Next(const void** data, int* size) override;
        void BackUp(int count) override;
        bool Skip(int count) override;
        std::int64_t ByteCount() const override;

      private:
        GraphInput& m_input;
    };

    int m_descriptor;
    std::string m_name;
    long long m_start;               // the descriptor's offset at first, -1 when it has none
    std::size_t m_bufferOffset = 0;  // the position of the buffer's first byte
    std::size_t m_left;              // the bytes that may still be read
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    bool m_atEnd = false;
    int m_readError = 0;
    Buffered m_protobuf{*this};
};

}  // namespace Tarnwick::Graph
