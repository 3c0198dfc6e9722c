// verify's progress line, drawn in place by Marrow::StatusLine.
#include "core/verify/Progress.h"

namespace Tarnwick::Bdf {

// Builds the line in two shapes chosen by `total`. With 0 it is a plain count: done 120, failed 3
// and 42 s elapsed give "checked 120 records, 3 failed, 0:42 elapsed". Otherwise a bar and
// "done/total what" come first.
std::string progressLine(const std::string& what, std::size_t done, std::size_t total,
                         std::size_t failed, std::chrono::seconds elapsed) {
    const std::string tail =
        ", " + std::to_string(failed) + " failed, " + Marrow::clockTime(elapsed) + " elapsed";
    // A zero total also keeps Marrow::progressBar from ever seeing a zero total.
    if (total == 0) return "checked " + std::to_string(done) + " records" + tail;
    std::string line = Marrow::progressBar(done, total) + " " + std::to_string(done) + "/" +
                       std::to_string(total) + " " + what + tail;
    // The estimate needs at least one record done to have a rate, and it is pointless once done
    // reaches total.
    if (done > 0 && done < total) {
        line += ", about " + Marrow::clockTime(Marrow::timeLeft(elapsed, done, total)) + " left";
    }
    return line;
}

void Progress::draw(const char* what, std::size_t done, std::size_t total, std::size_t failed) {
    // duration_cast truncates, so 42.9 s shows as 0:42.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(m_line.elapsed());
    m_line.redraw(progressLine(what, done, total, failed, elapsed));
}

}  // namespace Tarnwick::Bdf
