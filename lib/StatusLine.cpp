// The status a command shows on standard error while it runs (see StatusLine.h).
#include "lib/StatusLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace Marrow {

namespace {

// Back to the start of the line, and the rest of it erased.
const char kErase[] = "\r\033[K";
const auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

// isatty() returns 1 only on a terminal, and F_GETFD fails on a closed descriptor, so standard
// input is tested without reading from it.
bool onTerminal() { return ::isatty(STDERR_FILENO) == 1 && ::fcntl(STDIN_FILENO, F_GETFD) >= 0; }

// A quiet run on a terminal gets {false, false}; a run into a pipe without --quiet gets {false,
// true}.
Verbosity verbosity(bool terminal, bool quiet) { return {terminal && !quiet, !quiet}; }

StatusLine::StatusLine(std::ostream& out, bool shown)
    : m_out(out), m_shown(shown), m_start(std::chrono::steady_clock::now()) {}

void StatusLine::print(const std::string& line) {
    if (!m_shown) return;
    // The redrawn line is erased first so that `line` does not follow its text; it stays away
    // until the next redraw().
    clear();
    m_out << line << std::endl;
}

bool StatusLine::dueNow(bool force) {
    const auto now = std::chrono::steady_clock::now();
    // Always due while nothing is drawn; else, drawn at 0 ms, it is not due at 60 ms and due again
    // at 130 ms.
    if (!force && m_drawn && now - m_lastDrawn < kRedrawInterval) return false;
    m_lastDrawn = now;
    return true;
}

void StatusLine::redraw(const std::string& line) {
    if (!m_shown) return;
    m_out << kErase << line << std::flush;
    m_drawn = true;
}

void StatusLine::clear() {
    if (!m_drawn) return;
    m_out << kErase << std::flush;
    m_drawn = false;
}

std::string progressBar(std::size_t done, std::size_t total, std::size_t width) {
    // A `total` of 0 is never divided by, since `done` >= 0 takes the first branch; 3 of 12 in 20
    // cells fills 60 / 12 = 5.
    const std::size_t filled = done >= total ? width : done * width / total;
    return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

std::chrono::seconds timeLeft(std::chrono::seconds elapsed, std::size_t done, std::size_t total) {
    // The time so far scaled by the share left: 40 s for 4 of 10 gives 40 * 6 / 4 = 60 s.
    return elapsed * static_cast<long long>(total - done) / static_cast<long long>(done);
}

std::string clockTime(std::chrono::seconds time) {
    const long long total = time.count() < 0 ? 0 : time.count();
    char text[32];
    // 3725 s gives "1:02:05"; 125 s gives "2:05".
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

}  // namespace Marrow
