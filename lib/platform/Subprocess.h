// Child processes: started from an argument vector (no shell) with a working
// directory, a process group of their own and standard streams as asked;
// waited for, killed with their group at a deadline, their pipes read.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace Marrow {

// Where one of a child's standard streams goes.
struct Stream {
    enum class Kind { Inherit, Pipe, Null, Descriptor, File };
    Kind kind = Kind::Inherit;
    int descriptor = -1;  // Descriptor: this process's descriptor, duplicated
    std::string path;     // File: opened, before any change of directory
    int flags = 0;        // File: the open(2) flags (mode 0666 less the umask)

    static Stream inherit() { return {}; }
    static Stream pipe() { return {Kind::Pipe, -1, {}, 0}; }
    static Stream null() { return {Kind::Null, -1, {}, 0}; }
    static Stream to(int descriptor) { return {Kind::Descriptor, descriptor, {}, 0}; }
    static Stream file(std::string path, int flags) {
        return {Kind::File, -1, std::move(path), flags};
    }
};

struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] included
    // The file to run; empty: argv[0], looked up on PATH unless it holds a "/".
    std::string executable;
    std::string workingDirectory;   // empty: this process's
    bool ownProcessGroup = false;   // the child leads a new process group
    Stream input, output, error;    // standard input, output and error
    bool nonBlockingPipes = false;  // this process's ends of the pipes
    // Destroyed while the child runs, the Subprocess kills it (see kill())
    // before it waits; else the child is left to end on its own.
    bool killWhenAbandoned = false;
    // When given: the child's signal mask, and the signals it takes with
    // their default action.
    const sigset_t* signalMask = nullptr;
    const sigset_t* defaultSignals = nullptr;
};

// Why a child did not start: a pipe could not be made, or the program could
// not be started; `number` is the errno value, 0 when it started.
struct SpawnError {
    bool makingPipe = false;
    int number = 0;
    explicit operator bool() const { return number != 0; }
};

// "exit status N", "signal N" or "status N" for a status from waitpid().
std::string describeWaitStatus(int status);

// One child process. Destroyed while the child has not been waited for, it
// closes the pipes, kills the child when SpawnOptions::killWhenAbandoned
// asked for it, and waits for the child to end.
class Subprocess {
  public:
    using Clock = std::chrono::steady_clock;

    Subprocess() = default;
    ~Subprocess();
    Subprocess(Subprocess&& other) noexcept;
    Subprocess& operator=(Subprocess&& other) noexcept;
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // Starts the child; on failure nothing is left open and started() is false.
    SpawnError start(const SpawnOptions& options);

    // Started and not waited for yet.
    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // This process's end of the pipe of standard stream 0, 1 or 2; -1 without
    // one or once closed.
    int pipe(int stream) const { return m_pipes[stream]; }
    void closePipe(int stream);

    // Reads what the pipe of `stream` holds now (all of it for a blocking
    // pipe), appending to `text` while it is shorter than `keep` bytes and
    // dropping the rest; closes the pipe at its end or on a read error other
    // than EAGAIN.
    void readAvailable(int stream, std::string& text, std::size_t keep);

    // Waits for the child to end (interruptions retried) and reaps it;
    // returns 0 with `status` as waitpid() gives it, or the errno of the wait.
    int wait(int& status);

    // Whether the child has ended, without reaping it: until it is reaped,
    // its process ID still holds its process group.
    bool hasEnded() const;

    // Sends `signal` to the child's process group when it leads one, else to
    // the child.
    void kill(int signal);

    // The child is killed (kill(SIGKILL)) by killIfPastDeadline() from
    // `deadline` on.
    void setDeadline(Clock::time_point deadline) { m_deadline = deadline; }
    Clock::time_point deadline() const { return m_deadline; }
    // Kills the child once `now` is past the deadline; true once it has.
    bool killIfPastDeadline(Clock::time_point now);
    bool timedOut() const { return m_timedOut; }

  private:
    void closePipes();
    void abandon();

    pid_t m_pid = -1;
    bool m_ownGroup = false;
    bool m_killWhenAbandoned = false;
    int m_pipes[3] = {-1, -1, -1};
    Clock::time_point m_deadline = Clock::time_point::max();
    bool m_timedOut = false;
};

// Opens /dev/null on any of the standard descriptors that is closed, so that
// no pipe or file takes its number. Process-wide: a front end calls it at
// its start.
void openStandardDescriptors();

}  // namespace Marrow
