// verify's progress line: records done, failed, time elapsed and an estimate of what is left.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

#include "lib/StatusLine.h"

namespace Tarnwick::Bdf {

// verify's progress line, redrawn in place by Marrow::StatusLine.

// "[#####...............] 120/400 compiled, 3 failed, 0:42 elapsed, about 1:38 left";
// without a total (0), "checked 120 records, 3 failed, 0:42 elapsed". The
// estimate is left out until something is done.
std::string progressLine(const std::string& what, std::size_t done, std::size_t total,
                         std::size_t failed, std::chrono::seconds elapsed);

class Progress {
  public:
    // Draws nothing unless `shown` (Marrow::verbosity's status).
    Progress(std::ostream& out, bool shown) : m_line(out, shown) {}

    // Redraws the line, at most ten times a second unless `force`. Costs a
    // test when not shown, so that it can be called for every record.
    void show(const char* what, std::size_t done, std::size_t total, std::size_t failed,
              bool force = false) {
        if (m_line.due(force)) draw(what, done, total, failed);
    }
    // Takes the line away, so that what follows starts on a clean line.
    void clear() { m_line.clear(); }

  private:
    void draw(const char* what, std::size_t done, std::size_t total, std::size_t failed);

    Marrow::StatusLine m_line;
};

}  // namespace Tarnwick::Bdf
