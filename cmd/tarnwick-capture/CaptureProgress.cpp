#include "CaptureProgress.h"

#include <unistd.h>

#include <cstdio>

namespace Tarnwick::Capture {

namespace {
const char kPrefix[] = "tarnwick-capture: ";
}

CaptureProgress::CaptureProgress(bool show, std::ostream& out)
    : m_show(show), m_out(out), m_start(Clock::now()), m_stepStart(m_start) {}

double CaptureProgress::since(Clock::time_point start) const {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void CaptureProgress::begin(const std::string& name, const std::string& what) {
    end();
    m_steps.push_back({name, 0});
    m_stepStart = Clock::now();
    m_inStep = true;
    if (m_show) m_out << kPrefix << "[" << seconds(since(m_start)) << "] " << what << std::endl;
}

void CaptureProgress::end() {
    if (!m_inStep) return;
    m_steps.back().seconds = since(m_stepStart);
    m_inStep = false;
}

void CaptureProgress::summary(std::size_t records, const std::vector<std::string>& files,
                              std::size_t generatedInputs) {
    end();
    if (!m_show) return;
    m_out << kPrefix << records << (records == 1 ? " record" : " records") << " in ";
    if (files.empty()) m_out << "no BDF file";
    for (std::size_t i = 0; i < files.size(); ++i) m_out << (i ? ", " : "") << files[i];
    m_out << ", " << generatedInputs
          << (generatedInputs == 1 ? " generated input" : " generated inputs") << " on disk";
    m_out << " (" << seconds(since(m_start));
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        m_out << (i ? ", " : ": ") << m_steps[i].name << " " << seconds(m_steps[i].seconds);
    }
    m_out << ")" << std::endl;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", value);
    return text;
}

bool showProgress(bool quiet) {
    return !quiet && ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
}

}  // namespace Tarnwick::Capture
