#pragma once

// Test harness: temporary directories, a private install tree holding a copy
// of the built tarnwick, and runs of that binary with a controlled environment.

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// Whether this build runs under AddressSanitizer (TARNWICK_SANITIZE). Its
// binaries are linked dynamically, and the sanitizer maps terabytes of shadow
// memory: limits on descriptors or address space that the static binaries
// live with keep these from starting at all.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);
bool fileExists(const std::string& path);

// The shipped schema and default settings, read from the source tree.
std::string shippedSchema();
std::string shippedSettings();

// A fresh directory below $TMPDIR (or /tmp), removed with its contents.
class TempDir {
  public:
    explicit TempDir(const std::string& nameHint = "tarnwick-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

// <root>/bin with every command the build made (copies, not links: a command
// finds its tree through /proc/self/exe) and <root>/resources with the
// source tree's resources: the schemas and the default settings.
class InstallTree {
  public:
    // `rootName` is the directory name of the install root inside a temp dir;
    // it may hold blanks, quotes or ampersands.
    explicit InstallTree(const std::string& rootName = "install");

    const std::string& root() const { return m_root; }
    std::string binary() const { return command("tarnwick"); }
    // <root>/bin/<name>
    std::string command(const std::string& name) const { return m_root + "/bin/" + name; }
    std::string resources() const { return m_root + "/resources"; }
    std::string schemaPath() const;
    std::string settingsPath() const;

    void writeSchema(const std::string& text) const;
    void writeSettings(const std::string& text) const;

  private:
    TempDir m_dir;
    std::string m_root;
};

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error
};

struct RunOptions {
    std::string workingDirectory;                    // empty: the current directory
    std::map<std::string, std::string> environment;  // the child's whole environment
                                                     // besides PATH
    std::function<void()> inChild;                   // runs in the child before exec
};

// Runs `program` with `args` (argv[0] is `program` unless `argv0` is given).
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {}, const std::string* argv0 = nullptr);

// A started child process; wait() collects its result. Lets a test start
// many children before waiting for any of them. `capture` holds the files
// "stdout" and "stderr" that the child writes; a child forked by the test
// itself has none, and its result's out and err stay empty.
class Started {
  public:
    explicit Started(pid_t pid, std::unique_ptr<TempDir> capture = nullptr);
    Started(Started&&) noexcept;
    ~Started();
    RunResult wait();
    // The result once the child has ended (collected as by wait()), without
    // waiting for it; nothing while it runs.
    std::optional<RunResult> poll();
    pid_t pid() const { return m_pid; }  // -1 once collected

  private:
    RunResult collected(int status);

    pid_t m_pid;
    std::unique_ptr<TempDir> m_capture;
};

Started start(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {}, const std::string* argv0 = nullptr);

// The first line of every BDF record.
extern const std::string kTagLine;

// Splits BDF text into records, each starting at a tag line at the start of
// a line. Text before the first tag line comes back as a record of its own.
std::vector<std::string> splitRecords(const std::string& bdf);

// The record header lines, as the tool writes them ahead of the body.
std::string recordHeader(const std::string& owner, const std::string& mnemonic,
                         const std::string& subtype, const std::string& workingDir,
                         const std::string& project);

// The subtype of actions made by cppCompileText() with the shipped schema.
extern const std::string kCppSubtype;

// Modification time of `path` (nanosecond resolution), and setting it.
struct timespec modificationTime(const std::string& path);
void setModificationTime(const std::string& path, const struct timespec& time);

bool contains(const std::string& text, const std::string& part);

// The user and group of the unprivileged user nobody (65534 when the system
// has no entry for it), for tests that run a command as another user.
uid_t nobodyUid();
gid_t nobodyGid();

// Names of the entries of a directory, sorted.
std::vector<std::string> listDirectory(const std::string& path);

// `text` with the first `from` replaced by `to`; throws when `from` is absent,
// so a fixture cannot silently stop changing anything.
std::string replaced(std::string text, const std::string& from, const std::string& to);

// How the tool shows a path in its messages: in double quotes, with an
// ampersand before every double quote and ampersand.
std::string quotedPath(const std::string& path);

// Encodes an ExtraActionInfo in protobuf text format with `schema` and writes
// the wire bytes to `path`.
void writeActionFile(const std::string& path, const std::string& textFormat,
                     const std::string& schema = shippedSchema());

// A CppCompile action in text format as Bazel writes it, with the given
// compiler and options.
std::string cppCompileText(const std::string& owner, const std::string& tool,
                           const std::vector<std::string>& options);

}  // namespace TestSupport
