/*
 * Support code shared by the tests: whole-file reads and writes, self-removing temporary
 * directories, and an install tree copied from the built commands and the source resources. It
 * also starts children with captured output and builds record and action text. start prepares argv
 * and the environment before forking, redirects the child's streams into files in a private
 * TempDir, and hands the pid and that directory to Started. Started::wait or poll reap the child
 * and only then read the captured files, so Started must stay alive until its child is collected.
 */
#include "tests/support/Harness.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "examples/encoder/ActionEncoder.h"

namespace fs = boost::filesystem;

namespace TestSupport {

// Throws if the file cannot be opened; binary mode keeps the bytes exactly as stored.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Any existing contents are truncated. The stream is closed before it is checked, so a failure
// while flushing is also caught.
void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Uses lstat, so a dangling symlink still counts as existing.
bool fileExists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::string shippedSchema() {
    return readFile(std::string(TARNWICK_SOURCE_DIR) +
                    "/resources/integration/bazel/extra_actions_base.proto");
}

std::string shippedSettings() {
    return readFile(std::string(TARNWICK_SOURCE_DIR) + "/resources/tarnwick_settings.kvset");
}

// An unset or empty TMPDIR falls back to /tmp. mkdtemp rewrites the XXXXXX in place, so it needs a
// writable, NUL-terminated buffer.
TempDir::TempDir(const std::string& nameHint) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + nameHint + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = buffer.data();
}

// Errors are ignored so the destructor never throws. Directories first get the owner's full
// permissions back, because a directory without write or search permission would stop remove_all
// from deleting what is inside it.
TempDir::~TempDir() {
    boost::system::error_code ignored;
    // Make everything removable again, whatever a test did to the modes.
    for (fs::recursive_directory_iterator it(m_path, ignored), end; it != end;
         it.increment(ignored)) {
        if (fs::is_directory(it->symlink_status(ignored))) {
            fs::permissions(it->path(), fs::owner_all | fs::add_perms, ignored);
        }
    }
    fs::remove_all(m_path, ignored);
}

// TARNWICK_COMMAND_BINARIES is a colon-separated list of built paths. Each one is copied into bin
// under its own file name and given mode 0755. The resources tree is then mirrored directory by
// directory.
InstallTree::InstallTree(const std::string& rootName) : m_dir("tarnwick-install") {
    m_root = m_dir / rootName;
    fs::create_directories(m_root + "/bin");
    std::istringstream binaries(TARNWICK_COMMAND_BINARIES);
    for (std::string built; std::getline(binaries, built, ':');) {
        const std::string installed = command(fs::path(built).filename().string());
        fs::copy_file(built, installed);
        fs::permissions(installed, fs::owner_all | fs::group_read | fs::group_exe |
                                       fs::others_read | fs::others_exe);
    }
    const fs::path sourceResources = fs::path(TARNWICK_SOURCE_DIR) / "resources";
    fs::create_directories(resources());
    for (fs::recursive_directory_iterator it(sourceResources), end; it != end; ++it) {
        const fs::path target =
            fs::path(resources()) / fs::relative(it->path(), sourceResources);
        if (fs::is_directory(it->status())) {
            fs::create_directories(target);
        } else {
            fs::copy_file(it->path(), target);
        }
    }
}

std::string InstallTree::schemaPath() const {
    return resources() + "/integration/bazel/extra_actions_base.proto";
}

std::string InstallTree::settingsPath() const { return resources() + "/tarnwick_settings.kvset"; }

void InstallTree::writeSchema(const std::string& text) const { writeFile(schemaPath(), text); }

void InstallTree::writeSettings(const std::string& text) const { writeFile(settingsPath(), text); }

// argv and envp are built before fork, so the child only opens files, dups descriptors, changes
// directory and executes. argv0 changes only argv[0]; `program` is still the file executed. The
// child does not inherit the test's environment: it gets exactly options.environment, plus a
// default PATH when none is given.
Started start(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options, const std::string* argv0) {
    auto capture = std::make_unique<TempDir>("tarnwick-run");
    const std::string outPath = *capture / "stdout";
    const std::string errPath = *capture / "stderr";

    std::vector<std::string> argStrings;
    argStrings.push_back(argv0 ? *argv0 : program);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argStrings) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    bool hasPath = false;
    for (const auto& [name, value] : options.environment) {
        envStrings.push_back(name + "=" + value);
        hasPath = hasPath || name == "PATH";
    }
    if (!hasPath) envStrings.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    std::vector<char*> envp;
    for (auto& entry : envStrings) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    // The child exits with 126 if it cannot open its streams or change directory, and with 127 if
    // execve fails. inChild runs after the redirection and the chdir, so a dup2 made there
    // replaces the captured stream.
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
            ::_exit(126);
        }
        if (options.inChild) options.inChild();
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // Started takes ownership of the capture directory, so the files outlive this call.
    return Started(child, std::move(capture));
}

Started::Started(pid_t pid, std::unique_ptr<TempDir> capture)
    : m_pid(pid), m_capture(std::move(capture)) {}

// Setting other.m_pid to -1 keeps the moved-from object's destructor from waiting on the same
// child.
Started::Started(Started&& other) noexcept
    : m_pid(other.m_pid), m_capture(std::move(other.m_capture)) {
    other.m_pid = -1;
}

// This blocks until the child ends, however long that takes.
Started::~Started() {
    // A child that was never waited for is reaped here, so no zombie is left.
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// EINTR is retried. collected sets m_pid to -1, so a second wait throws logic_error.
RunResult Started::wait() {
    if (m_pid <= 0) throw std::logic_error("wait() on a child already collected");
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    return collected(status);
}

// While the child still runs, waitpid with WNOHANG returns 0; the result is then nullopt and the
// pid is kept for a later call.
std::optional<RunResult> Started::poll() {
    if (m_pid <= 0) throw std::logic_error("poll() on a child already collected");
    int status = 0;
    pid_t ended;
    while ((ended = ::waitpid(m_pid, &status, WNOHANG)) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    if (ended == 0) return std::nullopt;
    return collected(status);
}

// A normal exit gives its status; a signal gives 128 plus its number, so SIGTERM (15) becomes 143.
// The files are read only after the child has ended, so they are complete.
RunResult Started::collected(int status) {
    m_pid = -1;
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (m_capture) {
        result.out = readFile(*m_capture / "stdout");
        result.err = readFile(*m_capture / "stderr");
    }
    return result;
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options, const std::string* argv0) {
    return start(program, args, options, argv0).wait();
}

const std::string kTagLine = "------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------\n";
const std::string kCppSubtype = "[blaze.CppCompileInfo.cpp_compile_info]";

// A tag line starts a record only at the very beginning or right after a newline. Any text before
// the first record becomes its own piece. Searching from at+1 guarantees progress. For example,
// "x\n" followed by a tag line and "a" gives {"x\n", tag line + "a"}.
std::vector<std::string> splitRecords(const std::string& bdf) {
    std::vector<std::size_t> starts;
    for (std::size_t at = bdf.find(kTagLine); at != std::string::npos;
         at = bdf.find(kTagLine, at + 1)) {
        if (at == 0 || bdf[at - 1] == '\n') starts.push_back(at);
    }
    std::vector<std::string> records;
    // Empty input gives no pieces at all.
    if (starts.empty() || starts.front() != 0) {
        if (!bdf.empty()) records.push_back(bdf.substr(0, starts.empty() ? bdf.size() : starts[0]));
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : bdf.size();
        records.push_back(bdf.substr(starts[i], end - starts[i]));
    }
    return records;
}

// The subtype line is written only when subtype is non-empty.
std::string recordHeader(const std::string& owner, const std::string& mnemonic,
                         const std::string& subtype, const std::string& workingDir,
                         const std::string& project) {
    std::string header = kTagLine + "# owner: " + owner + "\n# mnemonic: " + mnemonic + "\n";
    if (!subtype.empty()) header += "# subtype: " + subtype + "\n";
    return header + "working_dir=" + workingDir + "\nproject_name=" + project + "\n";
}

// Uses stat, so a symlink is followed. The result has nanosecond precision.
struct timespec modificationTime(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path);
    return info.st_mtim;
}

// Sets both the access and the modification time to `time`; flags 0 follows symlinks.
void setModificationTime(const std::string& path, const struct timespec& time) {
    const struct timespec times[2] = {time, time};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot set the times of " + path);
    }
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    for (fs::directory_iterator it(path), end; it != end; ++it) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Only the first occurrence is replaced. A missing `from` throws, so a test cannot silently keep
// the text unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no '" + from + "' in the text");
    return text.replace(at, from.size(), to);
}

// Each '"' and '&' is prefixed with '&'; for example, a"b becomes "a&"b".
std::string quotedPath(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '&') out += '&';
        out += c;
    }
    return out + "\"";
}

void writeActionFile(const std::string& path, const std::string& textFormat,
                     const std::string& schema) {
    writeFile(path, Tarnwick::encodeAction(schema, textFormat));
}

namespace {
// Backslashes and quotes get a backslash in front; newline and carriage return become \n and \r.
std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        // Line breaks cannot stand in a text-format string literal.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\r') {
            out += "\\r";
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
}  // namespace

// Produces text-format CppCompile action text with one compiler_option line per option, in the
// given order.
std::string cppCompileText(const std::string& owner, const std::string& tool,
                           const std::vector<std::string>& options) {
    std::string text = "owner: " + quoted(owner) + "\nmnemonic: \"CppCompile\"\n";
    text += "[blaze.CppCompileInfo.cpp_compile_info] {\n  tool: " + quoted(tool) + "\n";
    for (const auto& option : options) text += "  compiler_option: " + quoted(option) + "\n";
    return text + "}\n";
}

// Falls back to a fixed id when the passwd database has no nobody entry.
uid_t nobodyUid() {
    const struct passwd* entry = ::getpwnam("nobody");
    return entry ? entry->pw_uid : static_cast<uid_t>(65534);
}

gid_t nobodyGid() {
    const struct passwd* entry = ::getpwnam("nobody");
    return entry ? entry->pw_gid : static_cast<gid_t>(65534);
}

}  // namespace TestSupport
