// The status a command shows on standard error while it runs: whether it
// shows any (on a terminal, --quiet), lines of their own, one line redrawn in
// place, and the bar and times such lines hold.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

namespace Marrow {

// The one rule for "on a terminal", for every command: standard error is a
// terminal, and standard input is open. A command started with standard
// input closed runs unattended (from a script, a service, a build's test
// runner), and nobody watches its status there. Ask it first thing in main:
// a closed standard input's number goes to the next file opened.
bool onTerminal();

// What a command says besides its results, its warnings and its errors: the
// one meaning of --quiet. Status lines, progress lines and summaries of how a
// run went show on a terminal only, and not with --quiet; notes (telling,
// say, that nothing was found) show unless --quiet.
struct Verbosity {
    bool status = false;
    bool notes = true;
};
Verbosity verbosity(bool terminal, bool quiet);

// A command's status on `out` (standard error), after ninja's LinePrinter:
// lines of their own, and a line redrawn in place ("\r", ESC [K erasing the
// rest) that is taken away before anything else is printed and at the end.
// Prints nothing unless `shown`.
class StatusLine {
  public:
    StatusLine(std::ostream& out, bool shown);
    ~StatusLine() { clear(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    bool shown() const { return m_shown; }
    // Since the line was made, the start of the run.
    std::chrono::steady_clock::duration elapsed() const {
        return std::chrono::steady_clock::now() - m_start;
    }

    // `line` and a line feed, on a line of its own.
    void print(const std::string& line);
    // Whether a redraw is due: when shown, at most ten times a second unless
    // `force`. Costs a test when not shown, so that a caller can ask for
    // every item before it makes the line's text.
    bool due(bool force = false) { return m_shown && dueNow(force); }
    // Puts `line` in place of the redrawn one.
    void redraw(const std::string& line);
    // Takes the redrawn line away, so that what follows starts on a clean line.
    void clear();

  private:
    bool dueNow(bool force);

    std::ostream& m_out;
    bool m_shown;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDrawn;
};

// "[#####...............]": `done` of `total` (at least 1) in `width` cells,
// full from `done` = `total` on.
std::string progressBar(std::size_t done, std::size_t total, std::size_t width = 20);

// At the pace so far, the time that the rest of `total` takes after `done`
// (at least 1, at most `total`) in `elapsed`.
std::chrono::seconds timeLeft(std::chrono::seconds elapsed, std::size_t done, std::size_t total);

// "m:ss", or "h:mm:ss" from an hour on; a time below zero as "0:00".
std::string clockTime(std::chrono::seconds time);

// "0.00 s", "12.34 s".
std::string secondsText(double seconds);

}  // namespace Marrow
