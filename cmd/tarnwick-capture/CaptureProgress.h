#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace Tarnwick::Capture {

// The status lines of a run: one when each step starts, naming what runs and
// the time since the run started, then a summary with the time of each step.
// Without `show` (not a terminal, or --quiet) it only keeps the times.
class CaptureProgress {
  public:
    CaptureProgress(bool show, std::ostream& out);

    // Ends the step before, if any, and starts `name`, described by `what`.
    void begin(const std::string& name, const std::string& what);
    // Ends the current step.
    void end();

    // "<records> records in <files>, <n> generated inputs on disk (<total> s:
    // <step> <s> s, ...)".
    void summary(std::size_t records, const std::vector<std::string>& files,
                 std::size_t generatedInputs);

    struct Step {
        std::string name;
        double seconds = 0;
    };
    const std::vector<Step>& steps() const { return m_steps; }

  private:
    using Clock = std::chrono::steady_clock;
    double since(Clock::time_point start) const;

    bool m_show;
    std::ostream& m_out;
    Clock::time_point m_start;
    Clock::time_point m_stepStart;
    bool m_inStep = false;
    std::vector<Step> m_steps;
};

// "0.00 s", "12.34 s".
std::string seconds(double value);

// Whether status lines go out: not with --quiet, and only when both standard
// input and standard error are a terminal.
bool showProgress(bool quiet);

}  // namespace Tarnwick::Capture
