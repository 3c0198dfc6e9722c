// Reliability of the installed tool: many writers on one BDF file, writers
// killed or failing half-way, output paths that are not plain writable files,
// and hostile input. The tool is always run as a separate process, the way
// Bazel runs it.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Harness.h"
#include "tests/support/Locks.h"
#include "tests/support/Wait.h"
#include "gtest/gtest.h"

namespace fs = boost::filesystem;
using namespace TestSupport;

namespace {

const char kTagLine[] = "------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------\n";
const char kSubtype[] = "[blaze.CppCompileInfo.cpp_compile_info]";
const int kRunFailure = 2;

// --- Action files in the wire format, built by hand so that any byte can go
// into any string and sizes are exact.

std::string varint(std::uint64_t value) {
    std::string out;
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
    return out;
}

std::string lengthDelimited(int field, const std::string& bytes) {
    return varint(static_cast<std::uint64_t>(field) << 3 | 2) + varint(bytes.size()) + bytes;
}

// ExtraActionInfo{owner=1, mnemonic=5, [CppCompileInfo.cpp_compile_info]=1001
// {tool=1, compiler_option=2}}.
std::string cppAction(const std::string& owner, const std::string& tool,
                      const std::vector<std::string>& options) {
    std::string info = lengthDelimited(1, tool);
    for (const auto& option : options) info += lengthDelimited(2, option);
    return lengthDelimited(1, owner) + lengthDelimited(5, "CppCompile") +
           lengthDelimited(1001, info);
}

// The record the shipped settings give for cppAction() with plain arguments
// (no blanks, quotes, backslashes or non-printable bytes).
std::string expectedRecord(const std::string& owner, const std::string& tool,
                           const std::vector<std::string>& options, const std::string& workingDir,
                           const std::string& project) {
    std::string record = kTagLine;
    record += "# owner: " + owner + "\n# mnemonic: CppCompile\n# subtype: " + kSubtype + "\n";
    record += "working_dir=" + workingDir + "\nproject_name=" + project + "\n";
    record += "arg=" + tool + "\n";
    for (const auto& option : options) record += "arg=" + option + "\n";
    return record;
}

// --- Processes.

// Drops to the unprivileged user in the child when the tests run as root, so
// that file permissions apply to the tool.
void becomeNobodyIfRoot() {
    if (::geteuid() != 0) return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGid()) != 0 || ::setuid(nobodyUid()) != 0) {
        ::_exit(125);
    }
}

bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// Enters a new user and mount namespace in which this process is root; false
// (with errno set) when the system does not allow it.
bool enterUserNamespace() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    return writeProcFile("/proc/self/setgroups", "deny") &&
           writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// Lets every user reach `path` (temporary directories are private).
void openUp(const std::string& path, fs::perms mode = fs::perms(0755)) {
    fs::permissions(path, mode);
}

// --- The fixture: an install tree, a place for actions and an output directory.

class Reliability : public ::testing::Test {
  protected:
    Reliability() : install_("in st\"a&ll 'tree'") {
        openUp(fs::path(install_.root()).parent_path().string());
        openUp(work_.path(), fs::perms(0777));
        fs::create_directories(outDir());
        openUp(outDir(), fs::perms(0777));
    }

    std::string outDir() const { return work_ / "out dir&\"x\""; }
    std::string bdfPath() const { return outDir() + "/proj.bdf"; }

    std::string writeAction(const std::string& name, const std::string& bytes) {
        const std::string path = work_ / name;
        writeFile(path, bytes);
        return path;
    }

    std::vector<std::string> argsFor(const std::string& action,
                                     std::vector<std::string> extra = {}) const {
        std::vector<std::string> args{"--targetInputFile",  action, "--projectName",  "proj",
                                      "--workingDirectory", "/ws",  "--bdfOutputDir", outDir()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    RunResult runTool(const std::string& action, std::vector<std::string> extra = {},
                      std::function<void()> inChild = nullptr) {
        RunOptions options;
        options.workingDirectory = work_.path();
        options.inChild = std::move(inChild);
        return run(install_.binary(), argsFor(action, std::move(extra)), options);
    }

    // Puts one ordinary record into the BDF file, as an earlier run would have.
    std::string seedBdf() {
        const std::string action =
            writeAction("seed.action", cppAction("//seed:a", "gcc", {"-c", "seed.c"}));
        const RunResult result = runTool(action);
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string before = readFile(bdfPath());
        EXPECT_EQ(before, expectedRecord("//seed:a", "gcc", {"-c", "seed.c"}, "/ws", "proj"));
        return before;
    }

    InstallTree install_;
    TempDir work_{"tarnwick-rel"};
};

// Splits a BDF into records at tag lines; each record must start with one.
std::vector<std::string> splitRecords(const std::string& bdf) {
    std::vector<std::string> records;
    const std::string tag = kTagLine;
    std::size_t at = 0;
    while (at < bdf.size()) {
        if (bdf.compare(at, tag.size(), tag) != 0) {
            ADD_FAILURE() << "no tag line at byte " << at;
            return records;
        }
        std::size_t next = bdf.find(tag, at + tag.size());
        if (next == std::string::npos) next = bdf.size();
        records.push_back(bdf.substr(at, next - at));
        at = next;
    }
    return records;
}

std::string ownerOf(const std::string& record) {
    const std::string key = "# owner: ";
    const std::size_t at = record.find(key);
    if (at == std::string::npos) return std::string();
    return record.substr(at + key.size(), record.find('\n', at) - at - key.size());
}

// =========================================================================
// Concurrency

// 64 writers, 20 records each, of 100 bytes up to 1 MiB, all into one file at
// once: every record arrives whole, contiguous and exactly once.
TEST_F(Reliability, ManyConcurrentWritersLoseAndInterleaveNothing) {
    const int kInstances = 64;
    const int kRecordsEach = 20;
    std::map<std::string, std::string> expected;  // owner -> record
    std::vector<std::vector<std::string>> actions(kInstances);
    for (int instance = 0; instance < kInstances; ++instance) {
        for (int index = 0; index < kRecordsEach; ++index) {
            const std::string owner =
                "//w" + std::to_string(instance) + ":r" + std::to_string(index);
            // Mostly small records, some of 10 KiB and 100 KiB, and a 1 MiB
            // one for every eighth instance.
            std::size_t payload = 40;
            if (index % 5 == 1) payload = 10 * 1024;
            if (index % 10 == 2) payload = 100 * 1024;
            if (index == 3 && instance % 8 == 0) payload = 1024 * 1024;
            std::string fill(payload, 'a');
            for (std::size_t i = 0; i < fill.size(); ++i) {
                fill[i] = static_cast<char>('a' + (i * 7 + instance + index) % 26);
            }
            const std::vector<std::string> options{"-DFILL=" + fill, "-c", "w.c"};
            const std::string name =
                "a" + std::to_string(instance) + "_" + std::to_string(index) + ".action";
            actions[instance].push_back(writeAction(name, cppAction(owner, "gcc", options)));
            expected[owner] = expectedRecord(owner, "gcc", options, "/ws", "proj");
        }
    }

    std::vector<Started> workers;
    for (int instance = 0; instance < kInstances; ++instance) {
        const pid_t worker = ::fork();
        ASSERT_GE(worker, 0);
        if (worker == 0) {
            int failures = 0;
            for (const auto& action : actions[instance]) {
                try {
                    if (run(install_.binary(), argsFor(action)).status != 0) ++failures;
                } catch (const std::exception&) {
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        workers.emplace_back(worker);
    }
    for (Started& worker : workers) EXPECT_EQ(worker.wait().status, 0);

    const std::string bdf = readFile(bdfPath());
    const std::vector<std::string> records = splitRecords(bdf);
    EXPECT_EQ(records.size(), expected.size());
    std::set<std::string> seen;
    for (const auto& record : records) {
        const std::string owner = ownerOf(record);
        ASSERT_TRUE(expected.count(owner)) << "unknown record owner '" << owner << "'";
        EXPECT_TRUE(seen.insert(owner).second) << owner << " written twice";
        EXPECT_TRUE(record == expected[owner]) << owner << " is not whole";
    }
    EXPECT_EQ(seen.size(), expected.size());
}

// A writer killed while it waits for the lock leaves nothing behind, and the
// writers waiting beside it still get their records in once the lock is free.
TEST_F(Reliability, WriterKilledWhileWaitingForTheLockWritesNothing) {
    const std::string before = seedBdf();
    const ino_t inode = inodeOf(bdfPath());
    HeldLock held(bdfPath());
    ASSERT_TRUE(held.locked()) << std::strerror(errno);

    const std::string victimAction =
        writeAction("victim.action", cppAction("//victim:x", "gcc", {"-c", "victim.c"}));
    std::vector<Started> others;
    std::map<std::string, std::string> expected;
    Started victim = start(install_.binary(), argsFor(victimAction));
    for (int i = 0; i < 3; ++i) {
        const std::string owner = "//other:" + std::to_string(i);
        const std::vector<std::string> options{"-c", "other" + std::to_string(i) + ".c"};
        const std::string action =
            writeAction("other" + std::to_string(i) + ".action", cppAction(owner, "cc", options));
        others.push_back(start(install_.binary(), argsFor(action)));
        expected[owner] = expectedRecord(owner, "cc", options, "/ws", "proj");
    }

    // All four must be queued on the lock before the victim is killed.
    const bool allWaiting = waitUntil([&] {
        const std::set<pid_t> waiters = lockWaiters(inode);
        if (!waiters.count(victim.pid())) return false;
        for (const Started& other : others) {
            if (!waiters.count(other.pid())) return false;
        }
        return true;
    });
    if (!allWaiting) {
        ::kill(victim.pid(), SIGKILL);
        for (const Started& other : others) ::kill(other.pid(), SIGKILL);
        held.release();
        victim.wait();
        for (Started& other : others) other.wait();
        FAIL() << "the tools never showed up as lock waiters in /proc/locks";
    }

    ASSERT_EQ(::kill(victim.pid(), SIGKILL), 0);
    EXPECT_EQ(victim.wait().status, 128 + SIGKILL);
    held.release();
    for (Started& other : others) EXPECT_EQ(other.wait().status, 0);

    const std::string after = readFile(bdfPath());
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << "earlier content changed";
    EXPECT_EQ(after.find("victim"), std::string::npos);
    const std::vector<std::string> records = splitRecords(after.substr(before.size()));
    ASSERT_EQ(records.size(), expected.size());
    for (const auto& record : records) EXPECT_EQ(record, expected[ownerOf(record)]);
}

// =========================================================================
// Write failures and output paths that cannot take a record

// The file-size limit is reached in the middle of the record, or was reached
// before it: the run fails with status 2 and the file is as it was.
TEST_F(Reliability, FileSizeLimitFailsTheRunAndLeavesTheFileAsItWas) {
    const std::string before = seedBdf();
    const std::string action = writeAction(
        "big.action", cppAction("//big:x", "gcc", {"-DFILL=" + std::string(64 * 1024, 'f')}));

    for (const rlim_t limit :
         {static_cast<rlim_t>(before.size() + 100), static_cast<rlim_t>(before.size()),
          static_cast<rlim_t>(before.size() / 2)}) {
        SCOPED_TRACE("RLIMIT_FSIZE " + std::to_string(limit));
        const RunResult result = runTool(action, {}, [limit] {
            struct rlimit bound {
                limit, limit
            };
            if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) ::_exit(124);
        });
        EXPECT_EQ(result.status, kRunFailure) << result.err;
        EXPECT_NE(result.err.find(std::strerror(EFBIG)), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(bdfPath()), std::string::npos) << result.err;
        EXPECT_TRUE(readFile(bdfPath()) == before) << "the BDF file changed";
    }
}

// A full file system: a small tmpfs mounted in a private mount namespace,
// filled up before the run. Needs the right to mount, or to make a user
// namespace; skipped otherwise.
TEST_F(Reliability, FullFileSystemFailsTheRunAndLeavesTheFileAsItWas) {
    const std::string mountPoint = work_ / "tmpfs";
    fs::create_directories(mountPoint);
    const std::string bdf = mountPoint + "/proj.bdf";
    const std::string seed = expectedRecord("//seed:a", "gcc", {"-c", "seed.c"}, "/ws", "proj");
    const std::string action = writeAction(
        "big.action", cppAction("//big:x", "gcc", {"-DFILL=" + std::string(64 * 1024, 'f')}));

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        std::string message;
        auto finish = [&](const std::string& text, int code) {
            message = text;
            (void)!::write(report[1], message.data(), message.size());
            ::_exit(code);
        };
        // Without the right to mount, a user namespace of our own may still
        // allow it (as its root, mapped to our user).
        if (::unshare(CLONE_NEWNS) != 0 && !enterUserNamespace()) {
            finish(std::string("unshare: ") + std::strerror(errno), 77);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            finish(std::string("private mounts: ") + std::strerror(errno), 77);
        }
        if (::mount("tarnwick-full", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0) {
            finish(std::string("mount tmpfs: ") + std::strerror(errno), 77);
        }
        try {
            writeFile(bdf, seed);
            const int filler = ::open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
            const std::string block(4096, 'z');
            while (::write(filler, block.data(), block.size()) > 0) {
            }
            if (errno != ENOSPC) finish("filling the tmpfs did not end in ENOSPC", 1);
            ::close(filler);
            RunOptions options;
            options.workingDirectory = work_.path();
            std::vector<std::string> args{
                "--targetInputFile",  action, "--projectName",  "proj",
                "--workingDirectory", "/ws",  "--bdfOutputDir", mountPoint};
            const RunResult result = run(install_.binary(), args, options);
            const bool same = readFile(bdf) == seed;
            finish(std::to_string(result.status) + "\n" + (same ? "same" : "changed") + "\n" +
                       result.err,
                   0);
        } catch (const std::exception& error) {
            finish(error.what(), 1);
        }
    }
    ::close(report[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(report[0]);
    const int code = Started(child).wait().status;
    if (code == 77) GTEST_SKIP() << "cannot mount a tmpfs here (" << text << ")";
    ASSERT_EQ(code, 0) << text;

    std::istringstream lines(text);
    std::string status, same;
    std::getline(lines, status);
    std::getline(lines, same);
    EXPECT_EQ(status, std::to_string(kRunFailure)) << text;
    EXPECT_EQ(same, "same") << text;
    EXPECT_NE(text.find(std::strerror(ENOSPC)), std::string::npos) << text;
}

// The BDF path names a directory: a clear message, status 2, nothing created.
TEST_F(Reliability, OutputPathThatIsADirectoryFailsTheRun) {
    fs::create_directories(bdfPath());
    writeFile(bdfPath() + "/keep", "kept");
    const std::string action = writeAction("a.action", cppAction("//a:b", "gcc", {"-c", "a.c"}));
    const RunResult result = runTool(action);
    EXPECT_EQ(result.status, kRunFailure);
    EXPECT_NE(result.err.find(bdfPath()), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(std::strerror(EISDIR)), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_directory(bdfPath()));
    EXPECT_EQ(readFile(bdfPath() + "/keep"), "kept");
    std::size_t entries = 0;
    for (fs::directory_iterator it(bdfPath()), end; it != end; ++it) ++entries;
    EXPECT_EQ(entries, 1u);
}

// The BDF path names a FIFO. Opening a FIFO for writing waits for a reader,
// as with any writer: the tool blocks in open() until one comes, then writes
// its record into the pipe and exits 0. The test is the reader; it opens its
// end only after seeing the tool blocked, and drains the pipe without
// blocking, so it cannot hang.
TEST_F(Reliability, OutputPathThatIsAFifoWaitsForAReaderThenWritesTheRecord) {
    ASSERT_EQ(::mkfifo(bdfPath().c_str(), 0666), 0) << std::strerror(errno);
    const std::vector<std::string> options{"-c", "fifo.c"};
    const std::string action = writeAction("f.action", cppAction("//f:f", "gcc", options));
    Started tool = start(install_.binary(), argsFor(action));

    // Blocked opening the FIFO: the kernel shows it asleep in the FIFO open
    // path (the function's name depends on the kernel version).
    const std::string wchanPath = "/proc/" + std::to_string(tool.pid()) + "/wchan";
    const bool blocked = waitUntil([&] {
        std::ifstream in(wchanPath);
        std::string wchan;
        std::getline(in, wchan);
        return wchan == "wait_for_partner" || wchan == "fifo_open";
    });

    const int reader = ::open(bdfPath().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    std::string received;
    int status = -1;
    bool exited = false;
    char buffer[65536];
    waitUntil([&] {
        for (;;) {
            const ssize_t got = ::read(reader, buffer, sizeof buffer);
            if (got > 0) {
                received.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            break;
        }
        if (exited) return true;
        if (const std::optional<RunResult> result = tool.poll()) {
            exited = true;
            status = result->status;
        }
        return false;  // one more drain after the exit
    });
    ::close(reader);
    if (!exited) {
        ::kill(tool.pid(), SIGKILL);
        tool.wait();
        FAIL() << "the tool did not finish writing into the FIFO";
    }
    EXPECT_TRUE(blocked) << "the tool was never seen waiting for a reader of the FIFO";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(received, expectedRecord("//f:f", "gcc", options, "/ws", "proj"));
}

// An existing BDF file that the tool may write but not read: the lock needs a
// descriptor open for reading and writing, so the run fails with the system's
// text and status 2, and the file keeps its content.
TEST_F(Reliability, UnreadableOutputFileFailsTheRunAndIsLeftAlone) {
    const std::string before = seedBdf();
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(bdfPath().c_str(), nobodyUid(), nobodyGid()), 0) << std::strerror(errno);
    }
    ASSERT_EQ(::chmod(bdfPath().c_str(), 0222), 0);
    const std::string action = writeAction("a.action", cppAction("//a:b", "gcc", {"-c", "a.c"}));
    const RunResult result = runTool(action, {}, becomeNobodyIfRoot);
    ASSERT_NE(result.status, 125) << "cannot switch to the user nobody";
    EXPECT_EQ(result.status, kRunFailure) << result.err;
    EXPECT_NE(result.err.find(bdfPath()), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(std::strerror(EACCES)), std::string::npos) << result.err;
    ASSERT_EQ(::chmod(bdfPath().c_str(), 0644), 0);
    EXPECT_TRUE(readFile(bdfPath()) == before);
}

// A read-only output directory: the file cannot be created; status 2, the
// system's text for the refused creation, and the directory stays empty.
TEST_F(Reliability, ReadOnlyOutputDirectoryFailsTheRunAndCreatesNothing) {
    openUp(outDir(), fs::perms(0555));
    const std::string action = writeAction("a.action", cppAction("//a:b", "gcc", {"-c", "a.c"}));
    const RunResult result = runTool(action, {}, becomeNobodyIfRoot);
    ASSERT_NE(result.status, 125) << "cannot switch to the user nobody";
    EXPECT_EQ(result.status, kRunFailure) << result.err;
    EXPECT_NE(result.err.find(bdfPath()), std::string::npos) << result.err;
    // The reason given is why the file could not be created, not that it is absent.
    EXPECT_NE(result.err.find(std::strerror(EACCES)), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_empty(outDir()));
}

// =========================================================================
// Bad input: a clear outcome, and nothing already in the BDF file lost

// The size limit is 64 MiB: a well-formed action of exactly that size decodes
// and gives its record; one byte more is refused like a corrupt file, with
// status 0 and no record.
TEST_F(Reliability, ActionFileSizeLimitIsSixtyFourMebibytes) {
    const std::string before = seedBdf();
    const std::size_t limit = 64u * 1024 * 1024;
    const std::vector<std::string> options{"-c", "a.c"};
    const std::string head = cppAction("//huge:x", "gcc", options);
    // Field 2 (id) fills the file up to the size wanted.
    auto actionOfSize = [&](std::size_t size) {
        const std::size_t overhead = head.size() + 1 + 4;  // tag and a 4-byte length
        const std::string bytes = head + lengthDelimited(2, std::string(size - overhead, 'i'));
        EXPECT_EQ(bytes.size(), size);
        return writeAction("huge.action", bytes);
    };

    std::string action = actionOfSize(limit + 1);
    RunResult result = runTool(action);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("Failed to parse input: " + action + "\n"), std::string::npos)
        << result.err.substr(0, 2000);
    EXPECT_TRUE(readFile(bdfPath()) == before);

    action = actionOfSize(limit);
    result = runTool(action);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err.find("Failed to parse input"), std::string::npos)
        << result.err.substr(0, 2000);
    EXPECT_TRUE(readFile(bdfPath()) ==
                before + expectedRecord("//huge:x", "gcc", options, "/ws", "proj"));
}

// Nesting deeper than 100 levels fails to decode, whether it comes from a
// recursive message extension or from unknown groups; exactly 100 levels
// decode. Unknown length-delimited fields are not looked into while decoding,
// so deep nesting inside one is accepted.
TEST_F(Reliability, NestingDeeperThanTheLimitIsRefused) {
    const std::string before = seedBdf();
    install_.writeSchema(R"(syntax = "proto2";
package deep;
message ExtraActionInfo {
  optional string owner = 1;
  optional string mnemonic = 5;
  extensions 1000 to max;
}
message Node {
  optional Node child = 1;
  optional string tool = 2;
}
extend ExtraActionInfo { optional Node node = 1000; }
)");
    // depth counts the messages inside ExtraActionInfo.
    auto recursive = [](int depth) {
        std::string node = lengthDelimited(2, "gcc");
        for (int level = 1; level < depth; ++level) node = lengthDelimited(1, node);
        return lengthDelimited(1, "//deep:x") + lengthDelimited(1000, node);
    };
    auto groups = [](int depth) {
        std::string inner;
        for (int level = 0; level < depth; ++level)
            inner = varint(9 << 3 | 3) + inner + varint(9 << 3 | 4);
        return lengthDelimited(1, "//deep:g") + inner;
    };

    const std::string tooDeep = writeAction("deep.action", recursive(101));
    RunResult result = runTool(tooDeep, {"--debug"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Failed to parse input: " + tooDeep + "\n");
    EXPECT_EQ(result.out, "");

    const std::string deepGroups = writeAction("groups.action", groups(101));
    result = runTool(deepGroups, {"--debug"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Failed to parse input: " + deepGroups + "\n");

    // At the limit: both decode; the innermost tool line of the first is scanned.
    const std::string groupsAtLimit = writeAction("groups100.action", groups(100));
    result = runTool(groupsAtLimit);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string atLimit = writeAction("shallow.action", recursive(100));
    result = runTool(atLimit);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    // An unknown length-delimited field is kept as bytes, however deep the
    // messages encoded inside it would be.
    std::string blob = "x";
    for (int level = 0; level < 300; ++level) blob = lengthDelimited(1, blob);
    const std::string opaque =
        writeAction("opaque.action", lengthDelimited(1, "//deep:o") + lengthDelimited(77, blob));
    result = runTool(opaque);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");

    const std::string after = readFile(bdfPath());
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    const std::vector<std::string> added = splitRecords(after.substr(before.size()));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(ownerOf(added[0]), "//deep:x");
    EXPECT_NE(added[0].find("\narg=gcc\n"), std::string::npos) << added[0];
}

// Random bytes as the action file: status 0 every time, never a partial
// record, and the earlier content intact.
TEST_F(Reliability, RandomBytesNeverHarmTheFile) {
    const std::string before = seedBdf();
    std::mt19937 random(20261216);
    for (int round = 0; round < 40; ++round) {
        std::string bytes(1 + random() % 4096, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        const std::string action = writeAction("random.action", bytes);
        const RunResult result = runTool(action);
        ASSERT_EQ(result.status, 0) << "round " << round << ": " << result.err;
        if (!result.err.empty()) {
            // protobuf may first warn about a string field holding bytes
            // that are not UTF-8; the tool's own report comes last.
            const std::string report = "Failed to parse input: " + action + "\n";
            ASSERT_GE(result.err.size(), report.size()) << result.err;
            EXPECT_EQ(result.err.substr(result.err.size() - report.size()), report);
            std::istringstream warnings(result.err.substr(0, result.err.size() - report.size()));
            for (std::string line; std::getline(warnings, line);) {
                EXPECT_TRUE(contains(line, "contains invalid UTF-8 data")) << line;
            }
        }
    }
    const std::string after = readFile(bdfPath());
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    for (const auto& record : splitRecords(after.substr(before.size()))) {
        EXPECT_EQ(record.back(), '\n');
    }
}

// Bytes that are not printable ASCII. The header values are written as they
// are; in the scanned text form they are escaped as octal, and reading the
// arguments exactly gives every byte back.
TEST_F(Reliability, NulAndNonUtf8BytesInStrings) {
    const std::string before = seedBdf();
    const std::string owner = std::string("//o:a\0b\xff\xfe", 9);
    const std::string action = writeAction(
        "bytes.action",
        cppAction(owner, "gcc", {"-DX=\xc3\xa9", std::string("-DN=a\0b", 7), "-c", "a.c"}));
    const RunResult result = runTool(action);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string after = readFile(bdfPath());
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    const std::string expected = std::string(kTagLine) + "# owner: " + owner +
                                 "\n# mnemonic: CppCompile\n# subtype: " + kSubtype +
                                 "\nworking_dir=/ws\nproject_name=proj\narg=gcc\n" +
                                 "arg=-DX=\xc3\xa9\n" + std::string("arg=-DN=a\0b\n", 12) +
                                 "arg=-c\narg=a.c\n";
    EXPECT_TRUE(after.substr(before.size()) == expected) << after.substr(before.size());
}

// One argument of 1 MiB goes into the record whole.
TEST_F(Reliability, SingleMebibyteArgument) {
    const std::string before = seedBdf();
    std::string big(1024 * 1024, 'm');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    const std::vector<std::string> options{"-D" + big, "-c", "a.c"};
    const std::string action = writeAction("big.action", cppAction("//big:m", "gcc", options));
    const RunResult result = runTool(action);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(readFile(bdfPath()) ==
                before + expectedRecord("//big:m", "gcc", options, "/ws", "proj"));
}

// Extra kvset files holding NUL bytes, a line of 8 MiB and binary garbage are
// read without harm: what is not a known key is passed over, and the known
// keys in them still take effect.
TEST_F(Reliability, HostileKvsetFiles) {
    const std::string before = seedBdf();
    const std::string withNul = work_ / "nul.kvset";
    writeFile(withNul, std::string("tarnwick.removeinclude /x\0y\n\0\0\0 junk\n"
                                   "tarnwick.searchvalue tool\0:\n",
                                   64));
    const std::string longLine = work_ / "long.kvset";
    writeFile(longLine, "tarnwick.excludearguments " + std::string(8 * 1024 * 1024, 'q') +
                            "\ntarnwick.replacestring ^gcc$;clang\n");
    const std::string garbage = work_ / "garbage.kvset";
    std::mt19937 random(7);
    std::string bytes(64 * 1024, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
        // Keep it free of a known key given twice by chance: no "t" at all.
        if (byte == 't' || byte == 'T') byte = 'x';
    }
    writeFile(garbage, bytes);

    const std::vector<std::string> options{"-c", "a.c"};
    const std::string action = writeAction("a.action", cppAction("//k:v", "gcc", options));
    const RunResult result =
        runTool(action, {"--kvset", withNul, "--kvset", longLine, "--kvset", garbage});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string expected = expectedRecord("//k:v", "gcc", options, "/ws", "proj");
    const std::string replaced = "# Origonal argument: gcc\narg=clang\n";
    expected.replace(expected.find("arg=gcc\n"), 8, replaced);
    EXPECT_TRUE(readFile(bdfPath()) == before + expected) << readFile(bdfPath());
}

// Patterns that backtrack catastrophically on a long argument do not hang the
// tool: Boost.Regex gives up. In an exclusion pattern that fails the line; in
// a replacement pattern it ends the run with status 2, naming the pattern.
TEST_F(Reliability, CatastrophicBacktrackingIsCutShort) {
    const std::string before = seedBdf();
    const std::string longArgument(5000, 'x');
    const std::string action =
        writeAction("a.action", cppAction("//re:x", "gcc", {longArgument, "-c", "a.c"}));

    const std::string exclusion = work_ / "exclude.kvset";
    writeFile(exclusion, "tarnwick.excludearguments (x+x+)+y\n");
    RunResult result = runTool(action, {"--kvset", exclusion});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string after = readFile(bdfPath());
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    // Only the long argument blows the limit; the short ones simply do not match.
    const std::string expected = std::string(kTagLine) +
                                 "# owner: //re:x\n# mnemonic: CppCompile\n# subtype: " + kSubtype +
                                 "\nworking_dir=/ws\nproject_name=proj\narg=gcc\n"
                                 "# parse failed!\n# compiler_option: \"" +
                                 longArgument + "\"\narg=-c\narg=a.c\n";
    EXPECT_TRUE(after.substr(before.size()) == expected) << after.substr(before.size(), 400);

    const std::string replacement = work_ / "replace.kvset";
    writeFile(replacement, "tarnwick.replacestring (x+x+)+y;z\n");
    result = runTool(action, {"--kvset", replacement});
    EXPECT_EQ(result.status, kRunFailure);
    EXPECT_NE(result.err.find("(x+x+)+y"), std::string::npos) << result.err;
    EXPECT_TRUE(readFile(bdfPath()) == after) << "a record was written";
}

// An install tree and output directory whose paths hold blanks, double and
// single quotes and ampersands work like any other (the fixture's paths are
// like that); a missing schema there is reported with the path quoted.
TEST_F(Reliability, InstallPathWithBlanksQuotesAndAmpersands) {
    const std::vector<std::string> options{"-c", "a.c"};
    const std::string action = writeAction("a.action", cppAction("//p:q", "gcc", options));
    RunResult result = runTool(action);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(bdfPath()), expectedRecord("//p:q", "gcc", options, "/ws", "proj"));

    fs::remove(install_.schemaPath());
    result = runTool(action);
    EXPECT_EQ(result.status, 1);
    std::string quoted = "\"";
    for (const char c : install_.schemaPath()) {
        if (c == '"' || c == '&') quoted += '&';
        quoted += c;
    }
    quoted += "\"";
    EXPECT_EQ(result.err,
              "ERROR: " + quoted + " does not exist and must for this tool to operate!\n");
}

}  // namespace
