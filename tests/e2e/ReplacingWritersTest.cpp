// The commands that replace a file (tarnwick-aquery, tarnwick-capture,
// dedupe, compdb --output, verify --report) and tarnwick's append, given
// output paths that another user prepared or that are not plain files:
// symbolic links planted in a shared directory, links to nothing, files of
// other owners, device nodes and FIFOs, and a BDF that another project with
// the same file name writes to. Each case runs as root and, when the tests
// run as root, as the user nobody. Every file is left as it was or is
// correctly replaced, and nothing appears where nothing should.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/Harness.h"
#include "gtest/gtest.h"

namespace fs = boost::filesystem;
using namespace TestSupport;

namespace {

const int kRunFailure = 2;

// Two compile actions in Bazel's jsonproto form.
const char kGraph[] = R"({
  "actions": [
    {"targetId": 1, "actionKey": "k1", "mnemonic": "CppCompile", "configurationId": 1,
     "arguments": ["/usr/bin/gcc", "-c", "app/main.cc", "-o", "main.o"]},
    {"targetId": 2, "actionKey": "k2", "mnemonic": "CppCompile", "configurationId": 1,
     "arguments": ["/usr/bin/gcc", "-c", "lib/lib.cc", "-o", "lib.o"]}
  ],
  "targets": [{"id": 1, "label": "//app:main"}, {"id": 2, "label": "//lib:lib"}],
  "configuration": [{"id": 1, "mnemonic": "k8-fastbuild", "platformName": "k8"}]
}
)";

// Plays Bazel for tarnwick-capture: info names the execution root, aquery
// prints the graph, every other command succeeds.
const char kFakeBazel[] = R"(#!/bin/sh
for arg in "$@"; do
    case "$arg" in
        info) printf 'execution_root: /ws\nrelease: development version\n'; exit 0 ;;
        aquery) cat "$FAKE_GRAPH"; exit 0 ;;
        -*) ;;
        *) exit 0 ;;
    esac
done
)";

std::string record(const std::string& owner, const std::string& project,
                   const std::string& output) {
    return recordHeader(owner, "CppCompile", kCppSubtype, "/ws", project) +
           "arg=gcc\narg=-c\narg=" + output + ".cc\narg=-o\narg=" + output + ".o\n";
}

// A BDF with an earlier record of the same output, so that dedupe replaces it.
std::string bdfWithDuplicate(const std::string& project) {
    return record("//old:a", project, "a") + record("//new:a", project, "a");
}

// A user that exists on no system here: the "other user" of a test.
const uid_t kStranger = 4242;

struct Caller {
    const char* name;
    bool nobody;  // runs as nobody (the tests run as root)
};

// The callers a test runs as: this user, and nobody when this user is root.
std::vector<Caller> callers() {
    std::vector<Caller> all{{"this user", false}};
    if (::geteuid() == 0) all.push_back({"nobody", true});
    return all;
}

uid_t uidOf(const Caller& caller) { return caller.nobody ? nobodyUid() : ::geteuid(); }
gid_t gidOf(const Caller& caller) { return caller.nobody ? nobodyGid() : ::getegid(); }

struct stat statusOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
    return info;
}

// Everything a test compares of a file: kind, owner, group, mode, contents.
struct FileState {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string contents;  // a link's target for a link
    bool operator==(const FileState& other) const {
        return mode == other.mode && uid == other.uid && gid == other.gid &&
               contents == other.contents;
    }
};

FileState stateOf(const std::string& path) {
    const struct stat info = statusOf(path);
    FileState state{info.st_mode, info.st_uid, info.st_gid, {}};
    if (S_ISLNK(info.st_mode)) {
        state.contents = fs::read_symlink(path).string();
    } else if (S_ISREG(info.st_mode)) {
        state.contents = readFile(path);
    }
    return state;
}

void PrintTo(const FileState& state, std::ostream* out) {
    *out << "mode " << std::oct << state.mode << std::dec << ", " << state.uid << ":" << state.gid
         << ", " << state.contents.size() << " bytes";
}

void setOwner(const std::string& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path << ": " << std::strerror(errno);
}

class ReplacingWritersTest : public ::testing::Test {
  protected:
    ReplacingWritersTest() {
        // Every user may reach the install tree and the inputs.
        fs::permissions(fs::path(tree.root()).parent_path(), fs::perms(0755));
        fs::permissions(work.path(), fs::perms(0755));
        writeFile(graph, kGraph);
        writeFile(bazel, kFakeBazel);
        fs::permissions(bazel, fs::perms(0755));
        writeFile(input, bdfWithDuplicate("p"));
        writeActionFile(action, cppCompileText("//app:x", "gcc", {"-c", "x.cc", "-o", "x.o"}));
    }

    // A directory of its own for one case, with `mode`, owned by `uid`.
    std::string directory(const std::string& name, unsigned mode, uid_t uid = ::geteuid()) {
        const std::string path = work / name;
        fs::create_directory(path);
        if (uid != ::geteuid()) setOwner(path, uid, static_cast<gid_t>(-1));
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }

    // Runs the writer `name` so that it writes `file` in `dir`; `file` is
    // <project>.bdf for those that name their output after a project.
    RunResult write(const std::string& name, const std::string& dir, const std::string& file,
                    const Caller& caller) {
        const std::string project = fs::path(file).stem().string();
        const std::string path = dir + "/" + file;
        std::string program = tree.command("tarnwick-bdf");
        std::vector<std::string> args;
        if (name == "aquery" || name == "aquery --append") {
            program = tree.command("tarnwick-aquery");
            args = {"--aqueryOutput", graph,   "--workingDirectory", "/ws",
                    "--projectName",  project, "--bdfOutputDir",     dir};
            if (name != "aquery") args.push_back("--append");
        } else if (name == "capture") {
            program = tree.command("tarnwick-capture");
            args = {"--bazel", bazel, "--projectName", project, "--bdfOutputDir",
                    dir,       "--",  "//..."};
        } else if (name == "tarnwick") {
            program = tree.binary();
            args = {"--targetInputFile", action,  "--workingDirectory", "/ws",
                    "--projectName",     project, "--bdfOutputDir",     dir};
        } else if (name == "dedupe") {
            args = {"dedupe", path};
        } else if (name == "dedupe --dropDamaged") {
            args = {"dedupe", "--dropDamaged", path};
        } else if (name == "compdb --output") {
            args = {"compdb", input, "--output", path};
        } else if (name == "verify --report") {
            args = {"verify", input, "--report", path};
        } else {
            ADD_FAILURE() << "no writer " << name;
        }
        RunOptions options;
        options.workingDirectory = work.path();
        options.environment = {{"FAKE_GRAPH", graph}};
        const bool nobody = caller.nobody;
        options.inChild = [nobody] {
            // A writer that spins ends here rather than holding up the tests.
            struct rlimit cpu {
                20, 20
            };
            ::setrlimit(RLIMIT_CPU, &cpu);
            if (nobody && (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGid()) != 0 ||
                           ::setuid(nobodyUid()) != 0)) {
                ::_exit(125);
            }
        };
        return run(program, args, options);
    }

    InstallTree tree;
    TempDir work{"tarnwick-replacing"};
    const std::string graph = work / "graph.json";
    const std::string bazel = work / "fake-bazel";
    const std::string input = work / "input.bdf";
    const std::string action = work / "x.action";
};

// Whether `writer` ended having written its output: verify's status 1 says
// that records failed its checks, which the records here do.
bool wrote(const std::string& writer, int status) {
    return status == 0 || (writer == "verify --report" && status == 1);
}

const std::vector<std::string> kReplacingWriters{
    "aquery", "capture", "dedupe", "dedupe --dropDamaged", "compdb --output", "verify --report"};

// In a sticky directory that everyone may write to, another user's link to a
// file the caller owns and that user cannot reach: every writer refuses,
// naming the link, and neither the link nor its target changes.
TEST_F(ReplacingWritersTest, LinkPlantedInASharedDirectoryIsNeverFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the link another owner";
    std::vector<std::string> writers = kReplacingWriters;
    writers.push_back("tarnwick");
    for (const Caller& caller : callers()) {
        for (const std::string& writer : writers) {
            SCOPED_TRACE(writer + " as " + caller.name);
            const std::string tag = std::string(caller.name) + writer;
            const std::string shared = directory("shared " + tag, 01777);
            const std::string vault = directory("vault " + tag, 0700);
            const std::string secret = vault + "/secret";
            writeFile(secret, bdfWithDuplicate("p"));
            ::chmod(secret.c_str(), 0600);
            setOwner(vault, uidOf(caller), gidOf(caller));
            setOwner(secret, uidOf(caller), gidOf(caller));
            const std::string link = shared + "/p.bdf";
            fs::create_symlink(secret, link);
            const uid_t attacker = caller.nobody ? kStranger : nobodyUid();
            setOwner(link, attacker, static_cast<gid_t>(-1));
            const FileState secretBefore = stateOf(secret);
            const FileState linkBefore = stateOf(link);

            const RunResult result = write(writer, shared, "p.bdf", caller);
            ASSERT_NE(result.status, 125) << "cannot become nobody";
            EXPECT_EQ(result.status, kRunFailure) << result.err;
            EXPECT_TRUE(contains(result.err, "Refusing to follow the symbolic link '" + link + "'"))
                << result.err;
            EXPECT_EQ(stateOf(secret), secretBefore);
            EXPECT_EQ(stateOf(link), linkBefore);
            EXPECT_EQ(listDirectory(shared), std::vector<std::string>{"p.bdf"});
            EXPECT_EQ(listDirectory(vault), std::vector<std::string>{"secret"});
        }
    }
}

// Links that the rule follows: the caller's own in a shared directory, and
// anyone's in a directory that is not sticky. tarnwick appends to the
// target; a replacing writer puts the new file in the link's place and
// leaves the target as it was.
TEST_F(ReplacingWritersTest, LinkThatMayBeFollowedIsReplacedAndItsTargetKept) {
    for (const Caller& caller : callers()) {
        for (const unsigned mode : {01777u, 0755u}) {
            for (const std::string& writer :
                 std::vector<std::string>{"tarnwick", "dedupe", "aquery"}) {
                SCOPED_TRACE(writer + " as " + caller.name + " in a directory of mode " +
                             std::to_string(mode));
                const std::string tag = std::string(caller.name) + std::to_string(mode) + writer;
                const std::string dir = directory("dir " + tag, mode, uidOf(caller));
                const std::string target = work / ("target " + tag);
                const std::string old = bdfWithDuplicate("p");
                writeFile(target, old);
                setOwner(target, uidOf(caller), gidOf(caller));
                const std::string link = dir + "/p.bdf";
                fs::create_symlink(target, link);
                setOwner(link, uidOf(caller), gidOf(caller));

                const RunResult result = write(writer, dir, "p.bdf", caller);
                ASSERT_EQ(result.status, 0) << result.err;
                EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"p.bdf"});
                if (writer == "tarnwick") {
                    EXPECT_TRUE(fs::is_symlink(link));
                    EXPECT_TRUE(contains(readFile(target), old + kTagLine)) << readFile(target);
                    continue;
                }
                EXPECT_FALSE(fs::is_symlink(link));
                EXPECT_EQ(readFile(target), old);
                if (writer == "dedupe") {
                    EXPECT_EQ(readFile(link), record("//new:a", "p", "a"));
                } else {
                    EXPECT_TRUE(contains(readFile(link), "# owner: //app:main"));
                }
                EXPECT_EQ(statusOf(link).st_uid, uidOf(caller));
            }
        }
    }
}

// A link to nothing at the output path: each writer fails at once with
// status 2 and says so; the link stays and nothing is made where it points.
TEST_F(ReplacingWritersTest, LinkToNothingFailsAtOnce) {
    for (const Caller& caller : callers()) {
        for (const std::string& writer :
             std::vector<std::string>{"aquery", "capture", "compdb --output", "verify --report"}) {
            SCOPED_TRACE(writer + " as " + caller.name);
            const std::string tag = std::string(caller.name) + writer;
            const std::string dir = directory("dir " + tag, 0755, uidOf(caller));
            const std::string link = dir + "/p.bdf";
            fs::create_symlink("gone.bdf", link);
            setOwner(link, uidOf(caller), gidOf(caller));

            const RunResult result = write(writer, dir, "p.bdf", caller);
            EXPECT_EQ(result.status, kRunFailure) << result.err;
            EXPECT_TRUE(contains(result.err, "'" + link +
                                                 "': it is a symbolic link to 'gone.bdf', "
                                                 "which does not exist"))
                << result.err;
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"p.bdf"});
        }
    }
}

// root replaces a file of nobody's: the new file is nobody's, with the same
// group and permission bits, and never with set-ID or sticky bits.
TEST_F(ReplacingWritersTest, ReplacementKeepsOwnerGroupAndModeButNoSetIdBits) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to replace another user's file";
    for (const std::string& writer : kReplacingWriters) {
        for (const unsigned mode : {0640u, 06777u, 01644u}) {
            SCOPED_TRACE(writer + ", mode " + std::to_string(mode));
            const std::string tag = writer + std::to_string(mode);
            const std::string dir = directory("dir " + tag, 0755);
            const std::string file = dir + "/p.bdf";
            writeFile(file, bdfWithDuplicate("p"));
            setOwner(file, nobodyUid(), nobodyGid());
            ASSERT_EQ(::chmod(file.c_str(), mode), 0);

            const RunResult result = write(writer, dir, "p.bdf", Caller{"root", false});
            ASSERT_TRUE(wrote(writer, result.status)) << result.err;
            const struct stat after = statusOf(file);
            EXPECT_NE(readFile(file), bdfWithDuplicate("p"));
            EXPECT_EQ(after.st_uid, nobodyUid());
            EXPECT_EQ(after.st_gid, nobodyGid());
            EXPECT_EQ(after.st_mode & 07777, mode & 0777);
            EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"p.bdf"});
        }
    }
}

// nobody may write the directory and the file, but cannot give a new file
// the old one's owner or group: every writer refuses and leaves it alone.
// nobody's own file keeps its mode.
TEST_F(ReplacingWritersTest, OwnerThatCannotBeKeptIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
    const Caller nobody{"nobody", true};
    for (const std::string& writer : kReplacingWriters) {
        struct Case {
            const char* name;
            uid_t uid;
            gid_t gid;
            bool kept;
        };
        for (const Case& c : {Case{"another user's", kStranger, nobodyGid(), false},
                              Case{"root's group", nobodyUid(), 0, false},
                              Case{"nobody's own", nobodyUid(), nobodyGid(), true}}) {
            SCOPED_TRACE(writer + " on " + c.name + " file");
            const std::string tag = writer + c.name;
            const std::string dir = directory("dir " + tag, 0777);
            const std::string file = dir + "/p.bdf";
            writeFile(file, bdfWithDuplicate("p"));
            setOwner(file, c.uid, c.gid);
            ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
            const FileState before = stateOf(file);

            const RunResult result = write(writer, dir, "p.bdf", nobody);
            ASSERT_NE(result.status, 125) << "cannot become nobody";
            EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"p.bdf"});
            if (c.kept) {
                EXPECT_TRUE(wrote(writer, result.status)) << result.err;
                EXPECT_EQ(statusOf(file).st_mode & 07777, 0666u);
                continue;
            }
            EXPECT_EQ(result.status, kRunFailure) << result.err;
            EXPECT_TRUE(contains(result.err, "which its replacement cannot be given"))
                << result.err;
            EXPECT_EQ(stateOf(file), before);
        }
    }
}

// A FIFO at the output path is written into, and stays a FIFO.
TEST_F(ReplacingWritersTest, FifoIsWrittenInPlace) {
    for (const Caller& caller : callers()) {
        for (const std::string& writer :
             std::vector<std::string>{"compdb --output", "verify --report", "aquery"}) {
            SCOPED_TRACE(writer + " as " + caller.name);
            const std::string tag = std::string(caller.name) + writer;
            const std::string dir = directory("dir " + tag, 0777);
            const std::string fifo = dir + "/p.bdf";
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
            ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
            const std::string got = work / ("got " + tag);
            Started reader = start("/bin/sh", {"-c", "cat \"$0\" > \"$1\"", fifo, got});

            const RunResult result = write(writer, dir, "p.bdf", caller);
            EXPECT_TRUE(wrote(writer, result.status)) << result.err;
            EXPECT_EQ(reader.wait().status, 0);
            EXPECT_TRUE(S_ISFIFO(statusOf(fifo).st_mode));
            const std::string received = readFile(got);
            EXPECT_TRUE(writer == "aquery" ? contains(received, kTagLine)
                                           : contains(received, "\"file"))
                << received;
            EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"p.bdf"});
        }
        // dedupe reads what it rewrites: a FIFO is refused, unread.
        const std::string dir = directory(std::string("dedupe ") + caller.name, 0777);
        const std::string fifo = dir + "/p.bdf";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
        const RunResult result = write("dedupe", dir, "p.bdf", caller);
        EXPECT_EQ(result.status, kRunFailure) << result.err;
        EXPECT_TRUE(contains(result.err, "not a regular file")) << result.err;
        EXPECT_TRUE(S_ISFIFO(statusOf(fifo).st_mode));
        EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"p.bdf"});
    }
}

// In a private mount namespace, on a tmpfs of its own: a character device
// (a second /dev/null) is written in place and stays a device; a block
// device is refused. The system's own /dev is never touched.
TEST_F(ReplacingWritersTest, DeviceNodesAreWrittenInPlaceOrRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make device nodes";
    const std::string mountPoint = directory("devices", 0755);
    for (const Caller& caller : callers()) {
        for (const std::string& writer :
             std::vector<std::string>{"compdb --output", "verify --report"}) {
            SCOPED_TRACE(writer + " as " + caller.name);
            const std::string args = writer == "compdb --output"
                                         ? "compdb '" + input + "' --output"
                                         : "verify '" + input + "' --report";
            const std::string as =
                caller.nobody ? "setpriv --reuid=" + std::to_string(nobodyUid()) +
                                    " --regid=" + std::to_string(nobodyGid()) + " --clear-groups "
                              : std::string();
            const std::string tool = "'" + tree.command("tarnwick-bdf") + "'";
            const std::string script =
                "set -e; mount -t tmpfs devices \"$0\"; cd \"$0\"; chmod 0777 .;"
                "mknod -m 0666 null c 1 3; mknod -m 0666 block b 7 200;"
                "set +e; " +
                as + tool + " " + args + " null >/dev/null; echo \"char $?\";" + as + tool + " " +
                args +
                " block >/dev/null; echo \"block $?\";"
                "stat -c '%F %a' null block; ls -A";
            RunOptions options;
            options.workingDirectory = work.path();
            const RunResult result = run(
                "/usr/bin/unshare",
                {"-m", "--propagation", "private", "/bin/sh", "-c", script, mountPoint}, options);
            if (result.status != 0 && contains(result.err, "mount")) {
                GTEST_SKIP() << "cannot mount a tmpfs here: " << result.err;
            }
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out.substr(result.out.find("char")),
                      "char " + std::string(writer == "verify --report" ? "1" : "0") +
                          "\nblock 2\ncharacter special file 666\nblock special file 666\n"
                          "block\nnull\n")
                << result.out << result.err;
            EXPECT_TRUE(contains(result.err, "it is a block device")) << result.err;
        }
    }
    EXPECT_TRUE(listDirectory(mountPoint).empty());
}

// app.v1 and app.v2 both name their BDF app.bdf. Replacing app.v1's BDF
// would delete app.v2's records: aquery and capture refuse, naming both
// projects. Appending, and dedupe (which keeps every project's records),
// go on.
TEST_F(ReplacingWritersTest, ProjectsThatShareAFileNameKeepEachOthersRecords) {
    for (const Caller& caller : callers()) {
        for (const std::string& writer : std::vector<std::string>{"aquery", "capture"}) {
            SCOPED_TRACE(writer + " as " + caller.name);
            const std::string tag = std::string(caller.name) + writer;
            const std::string dir = directory("dir " + tag, 0777);
            const std::string file = dir + "/app.bdf";
            const std::string theirs = record("//v2:a", "app.v2", "a");
            writeFile(file, theirs);
            setOwner(file, uidOf(caller), gidOf(caller));
            const FileState before = stateOf(file);

            const RunResult refused = write(writer, dir, "app.v1.bdf", caller);
            EXPECT_EQ(refused.status, kRunFailure) << refused.err;
            EXPECT_TRUE(contains(refused.err,
                                 "holds records of project 'app.v2', and this run "
                                 "writes project 'app.v1'"))
                << refused.err;
            EXPECT_EQ(stateOf(file), before);
            EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"app.bdf"});

            // Its own project's BDF, damaged records and all, is replaced.
            writeFile(file, record("//v1:a", "app.v1", "a") + "junk\n");
            const RunResult replaced = write(writer, dir, "app.v1.bdf", caller);
            EXPECT_EQ(replaced.status, 0) << replaced.err;
            EXPECT_TRUE(contains(readFile(file), "project_name=app.v1\n"));
            EXPECT_FALSE(contains(readFile(file), "//v1:a"));
        }
    }
    const std::string dir = directory("mixed", 0777);
    const std::string file = dir + "/app.bdf";
    const std::string both = record("//v2:b", "app.v2", "b") + bdfWithDuplicate("app.v1");
    writeFile(file, both);
    const RunResult deduped = write("dedupe", dir, "app.bdf", Caller{"this user", false});
    EXPECT_EQ(deduped.status, 0) << deduped.err;
    EXPECT_EQ(readFile(file), record("//v2:b", "app.v2", "b") + record("//new:a", "app.v1", "a"));
    const RunResult appended =
        write("aquery --append", dir, "app.v1.bdf", Caller{"this user", false});
    EXPECT_EQ(appended.status, 0) << appended.err;
    EXPECT_TRUE(contains(readFile(file), record("//v2:b", "app.v2", "b"))) << readFile(file);
    EXPECT_TRUE(contains(readFile(file), "project_name=app.v1\narg=/usr/bin/gcc\n"));
}

}  // namespace
