// The descriptor loops of lib/platform/Descriptor: whole transfers across
// chunk boundaries, the end of a file, early stops and read errors.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/Harness.h"
#include "lib/platform/Descriptor.h"

namespace {

using TestSupport::TempDir;

// Cycles through 23 letters, index 23 giving 'a' again; 23 divides neither buffer size, so a chunk
// repeated or skipped at a 16 KiB or 64 KiB boundary changes the text.
std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
    return text;
}

// Sizes around the loops' buffers (16 KiB, 64 KiB) and none at all.
class RoundTripTest : public ::testing::TestWithParam<std::size_t> {};

// After writeAll the offset is at the end, yet readWholeFile returns the whole text and replaces
// "left over", so it reads from the start; readToEnd reads from the current offset and appends, so
// the lseek is needed. readFullyAt at offset 3 with 10 spare bytes returns what is there: 16385
// gives 16382, and sizes 0 and 1 give 0.
TEST_P(RoundTripTest, WrittenWholeAndReadBackWhole) {
    TempDir dir;
    const std::string text = pattern(GetParam());
    Marrow::Descriptor file(::open((dir / "f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GE(file.get(), 0);
    ASSERT_EQ(0, Marrow::writeAll(file.get(), text.data(), text.size()));

    std::string whole = "left over";
    EXPECT_EQ(0, Marrow::readWholeFile(file.get(), whole));
    EXPECT_EQ(text, whole);

    ASSERT_EQ(0, ::lseek(file.get(), 0, SEEK_SET));
    std::string streamed = "kept:";
    EXPECT_EQ(0, Marrow::readToEnd(file.get(), &streamed));
    EXPECT_EQ("kept:" + text, streamed);

    // Past the end: what there is, no error.
    std::string range(text.size() + 10, '\0');
    EXPECT_EQ(static_cast<ssize_t>(text.size() > 3 ? text.size() - 3 : 0),
              Marrow::readFullyAt(file.get(), &range[0], range.size(), 3));
}

// No bytes, one byte, each buffer size and one past it, and a large size that is a multiple of
// neither.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTripTest,
                         ::testing::Values(0, 1, 16384, 16385, 65536, 65537, 300001));

// The taker returns true on its first call and false on its second, so the loop stops after two
// 30-byte chunks (60 bytes) and still returns 0.
TEST(DescriptorLoopsTest, ChunksStopWhenTheTakerSaysSo) {
    TempDir dir;
    const std::string text = pattern(100);
    Marrow::Descriptor file(::open((dir / "f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(0, Marrow::writeAll(file.get(), text.data(), text.size()));
    char buffer[30];
    std::string seen;
    int calls = 0;
    EXPECT_EQ(0, Marrow::forEachChunk(file.get(), buffer, sizeof buffer,
                                      [&](const char* data, std::size_t size) {
                                          seen.append(data, size);
                                          return ++calls < 2;
                                      }));
    EXPECT_EQ(2, calls);
    EXPECT_EQ(text.substr(0, 60), seen);
}

// writeAll, readWholeFile and readToEnd return the errno value itself, while readSome returns -1
// and leaves the reason in errno.
TEST(DescriptorLoopsTest, ErrorsComeBackAsErrnoValues) {
    TempDir dir;
    EXPECT_EQ(EBADF, Marrow::writeAll(-1, "x", 1));
    std::string contents;
    EXPECT_EQ(EBADF, Marrow::readWholeFile(-1, contents));
    char byte;
    EXPECT_EQ(-1, Marrow::readSome(-1, &byte, 1));
    EXPECT_EQ(EBADF, errno);
    // A directory: the read fails, and the text read so far stays.
    Marrow::Descriptor directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string text = "before";
    EXPECT_EQ(EISDIR, Marrow::readToEnd(directory.get(), &text));
    EXPECT_EQ("before", text);
}

// Closing the writing end is what gives the reader its end of file; without it readToEnd would
// wait for more.
TEST(DescriptorLoopsTest, APipeIsReadToItsEnd) {
    int ends[2];
    ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
    Marrow::Descriptor reading(ends[0]);
    Marrow::Descriptor writing(ends[1]);
    ASSERT_EQ(0, Marrow::writeAll(writing.get(), "through\n", 8));
    writing.close();
    std::string text;
    EXPECT_EQ(0, Marrow::readToEnd(reading.get(), &text));
    EXPECT_EQ("through\n", text);
}

// A moved-from Descriptor holds -1 and closing it returns 0; the one at the end of the chain
// closes the file at scope exit, so fcntl then fails, while release hands the descriptor over open
// and the caller must close it.
TEST(DescriptorTest, ClosesOnceWhateverHoldsIt) {
    const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    {
        Marrow::Descriptor first(opened);
        Marrow::Descriptor second(std::move(first));
        EXPECT_EQ(-1, first.get());
        EXPECT_EQ(opened, second.get());
        Marrow::Descriptor third;
        third = std::move(second);
        EXPECT_EQ(opened, third.get());
        EXPECT_EQ(0, second.close());  // holds none
    }
    EXPECT_EQ(-1, ::fcntl(opened, F_GETFD));
    Marrow::Descriptor released(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int kept = released.release();
    EXPECT_GE(::fcntl(kept, F_GETFD), 0);
    ::close(kept);
}

}  // namespace
