#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

namespace Tarnwick::Bdf {

// The progress line of a long run: on a terminal only, redrawn in place.

// "[#####...............] 120/400 compiled, 3 failed, 0:42 elapsed, about 1:38 left";
// without a total (0), "checked 120 records, 3 failed, 0:42 elapsed". The
// estimate is left out until something is done.
std::string progressLine(const std::string& what, std::size_t done, std::size_t total,
                         std::size_t failed, std::chrono::seconds elapsed);

// "m:ss", or "h:mm:ss" from an hour on.
std::string clockTime(std::chrono::seconds time);

class Progress {
  public:
    // Draws nothing unless `enabled` (standard error is a terminal and no --quiet).
    Progress(std::ostream& out, bool enabled);
    ~Progress() { clear(); }

    // Redraws the line, at most ten times a second unless `force`. Costs a
    // test when disabled, so that it can be called for every record.
    void show(const char* what, std::size_t done, std::size_t total, std::size_t failed,
              bool force = false) {
        if (m_enabled) draw(what, done, total, failed, force);
    }
    // Takes the line away, so that what follows starts on a clean line.
    void clear();

  private:
    void draw(const char* what, std::size_t done, std::size_t total, std::size_t failed,
              bool force);

    std::ostream& m_out;
    bool m_enabled;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDrawn;
};

}  // namespace Tarnwick::Bdf
