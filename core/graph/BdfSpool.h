#pragma once

#include <cstddef>
#include <string>

namespace Tarnwick::Graph {

// The records of one BDF file as they are made, held in a nameless
// temporary file in the BDF's directory rather than in memory, until the
// whole graph has been read and they are copied into the file's replacement
// or appended to it (see Output.h). Nothing is left behind, whatever ends
// the process.
class BdfSpool {
  public:
    // Throws Marrow::Exception, naming `bdfPath`, when no temporary file can
    // be made beside it.
    explicit BdfSpool(const std::string& bdfPath);
    ~BdfSpool();
    BdfSpool(const BdfSpool&) = delete;
    BdfSpool& operator=(const BdfSpool&) = delete;

    // Throws Marrow::Exception, naming the BDF, when the write fails.
    void add(const std::string& record);

    // The bytes added so far.
    std::size_t size() const { return m_size; }

    // Writes everything added to `descriptor`; returns 0 or an errno.
    int copyTo(int descriptor);

  private:
    int flush();

    std::string m_bdfPath;
    int m_descriptor = -1;
    std::string m_buffer;
    std::size_t m_size = 0;
};

}  // namespace Tarnwick::Graph
