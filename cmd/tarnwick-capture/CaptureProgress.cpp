// tarnwick-capture's status lines and the times of its steps.
#include "cmd/tarnwick-capture/CaptureProgress.h"

#include <sstream>

namespace Tarnwick::Capture {

namespace {
// Every status line, including the summary, starts with this prefix.
const char kPrefix[] = "tarnwick-capture: ";
}

CaptureProgress::CaptureProgress(const Marrow::Verbosity& verbosity, std::ostream& out)
    : m_line(out, verbosity.status),
      m_notes(verbosity.notes),
      m_start(Clock::now()),
      m_stepStart(m_start) {}

// Returns fractional seconds on the steady clock, so wall-clock changes do not skew step times.
double CaptureProgress::since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void CaptureProgress::begin(const std::string& name, const std::string& what) {
    // Closing the previous step first keeps m_steps.back() the running step. Times are recorded
    // even when no line is shown.
    end();
    m_steps.push_back({name, 0});
    m_stepStart = Clock::now();
    m_inStep = true;
    if (m_line.shown()) {
        m_line.print(kPrefix + ("[" + Marrow::secondsText(since(m_start))) + "] " + what);
    }
}

// A second call does nothing, so begin() and summary() can both call it without overwriting a
// finished step's time.
void CaptureProgress::end() {
    if (!m_inStep) return;
    m_steps.back().seconds = since(m_stepStart);
    m_inStep = false;
}

// The noun is singular only for exactly 1: generatedInputsDetail(1) gives "1 generated input on
// disk", and 0 gives "0 generated inputs on disk".
std::string generatedInputsDetail(std::size_t files) {
    return std::to_string(files) + (files == 1 ? " generated input" : " generated inputs") +
           " on disk";
}

std::string fragmentsDetail(std::size_t fragments) {
    return "from " + std::to_string(fragments) + (fragments == 1 ? " fragment" : " fragments");
}

void CaptureProgress::summary(std::size_t records, const std::vector<std::string>& files,
                              const std::string& detail) {
    end();
    if (!m_line.shown()) return;
    std::ostringstream line;
    line << kPrefix << records << (records == 1 ? " record" : " records") << " in ";
    // With no files, the text reads "no BDF file"; otherwise the paths are joined by ", ".
    if (files.empty()) line << "no BDF file";
    for (std::size_t i = 0; i < files.size(); ++i) line << (i ? ", " : "") << files[i];
    line << ", " << detail;
    line << " (" << Marrow::secondsText(since(m_start));
    // The first step follows the total after ": " and each later step after ", ", as in "(total:
    // query …, aquery …)".
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        line << (i ? ", " : ": ") << m_steps[i].name << " "
             << Marrow::secondsText(m_steps[i].seconds);
    }
    line << ")";
    m_line.print(line.str());
}

}  // namespace Tarnwick::Capture
