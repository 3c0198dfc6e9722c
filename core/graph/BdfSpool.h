// The records of one BDF file held in a temporary file beside it until the graph is read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/ReplaceFile.h"

namespace Tarnwick::Graph {

// The records of one BDF file as they are made, held in a nameless
// temporary file in the BDF's directory rather than in memory, until the
// whole graph has been read. A file to be replaced is spooled straight into
// its replacement, which commit() puts in place; records to be appended are
// copied from the spool by copyTo() (see ReplaceFile.h). Nothing is left behind,
// whatever ends the process.
class BdfSpool {
  public:
    enum class Mode { Replace, Append };

    // Throws Marrow::Error, naming `bdfPath`, when no temporary file can
    // be made beside it. Replace: `check` looks at the old file before it is
    // replaced (see ReplacementWriter).
    BdfSpool(const std::string& bdfPath, Mode mode,
             ReplacementWriter::OldFileCheck check = nullptr);
    ~BdfSpool();
    BdfSpool(const BdfSpool&) = delete;
    BdfSpool& operator=(const BdfSpool&) = delete;

    // Throws Marrow::Error, naming the BDF, when the write fails.
    void add(const std::string& record);

    // The bytes added so far.
    std::size_t size() const { return m_size; }

    // Replace: puts the records in place of the BDF, as
    // ReplacementWriter::commit() does.
    void commit();

    // Append: writes everything added to `descriptor`; returns 0 or an errno.
    int copyTo(int descriptor);

  private:
    void flush();

    std::string m_bdfPath;
    std::unique_ptr<ReplacementWriter> m_replacement;  // Replace
    int m_descriptor = -1;                             // Append
    std::string m_buffer;
    std::size_t m_size = 0;
};

}  // namespace Tarnwick::Graph
