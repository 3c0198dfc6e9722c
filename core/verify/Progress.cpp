#include "Progress.h"

#include <cstdio>

namespace Tarnwick::Bdf {

namespace {

const std::size_t kBarWidth = 20;

}  // namespace

std::string clockTime(std::chrono::seconds time) {
    const long long total = time.count() < 0 ? 0 : time.count();
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

std::string progressLine(const std::string& what, std::size_t done, std::size_t total,
                         std::size_t failed, std::chrono::seconds elapsed) {
    const std::string tail = ", " + std::to_string(failed) + " failed, " + clockTime(elapsed) + " elapsed";
    if (total == 0) return "checked " + std::to_string(done) + " records" + tail;
    const std::size_t filled = done >= total ? kBarWidth : done * kBarWidth / total;
    std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " +
                       std::to_string(done) + "/" + std::to_string(total) + " " + what + tail;
    if (done > 0 && done < total) {
        const auto left = elapsed * static_cast<long long>(total - done) / static_cast<long long>(done);
        line += ", about " + clockTime(left) + " left";
    }
    return line;
}

Progress::Progress(std::ostream& out, bool enabled)
    : m_out(out), m_enabled(enabled), m_start(std::chrono::steady_clock::now()) {}

void Progress::draw(const char* what, std::size_t done, std::size_t total, std::size_t failed,
                    bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && m_shown && now - m_lastDrawn < std::chrono::milliseconds(100)) return;
    m_lastDrawn = now;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - m_start);
    m_out << "\r\033[K" << progressLine(what, done, total, failed, elapsed) << std::flush;
    m_shown = true;
}

void Progress::clear() {
    if (!m_shown) return;
    m_out << "\r\033[K" << std::flush;
    m_shown = false;
}

}  // namespace Tarnwick::Bdf
