// tarnwick-capture's status lines: each step as it starts, then a summary with their times.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "lib/StatusLine.h"

namespace Tarnwick::Capture {

// The status lines of a run: one when each step starts, naming what runs and
// the time since the run started, then a summary with the time of each step,
// each a line of its own on Marrow::StatusLine. Without `verbosity.status`
// (not on a terminal, or --quiet) it only keeps the times.
class CaptureProgress {
  public:
    CaptureProgress(const Marrow::Verbosity& verbosity, std::ostream& out);

    // Ends the step before, if any, and starts `name`, described by `what`.
    void begin(const std::string& name, const std::string& what);
    // Ends the current step.
    void end();

    // "<records> records in <files>, <detail> (<total> s: <step> <s> s, ...)",
    // where `detail` says what the records were checked against or made from
    // (generatedInputsDetail(), fragmentsDetail()).
    void summary(std::size_t records, const std::vector<std::string>& files,
                 const std::string& detail);

    // Whether notes that are not warnings or errors go out (no --quiet).
    bool notes() const { return m_notes; }

    struct Step {
        std::string name;
        double seconds = 0;
    };
    const std::vector<Step>& steps() const { return m_steps; }

  private:
    using Clock = std::chrono::steady_clock;
    static double since(Clock::time_point start);

    Marrow::StatusLine m_line;
    bool m_notes;
    Clock::time_point m_start;
    Clock::time_point m_stepStart;
    bool m_inStep = false;
    std::vector<Step> m_steps;
};

// "<n> generated inputs on disk": the route that builds the prerequisites.
std::string generatedInputsDetail(std::size_t files);
// "from <n> fragments": the aspect route, whose fragments name no input.
std::string fragmentsDetail(std::size_t fragments);

}  // namespace Tarnwick::Capture
