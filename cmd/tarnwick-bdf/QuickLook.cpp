/*
 * Checks records of a BDF without compiling them. look() reports, each as a Problem of a
 * FailureKind, unreadable command lines, a missing working directory, a compiler that cannot be
 * resolved, a missing source, and missing files named by -include, -imacros or @file arguments.
 * QuickLook remembers each directory's stat result and each compiler resolution, keyed by working
 * directory and first argument, so records that repeat them cost one lookup. resolveCompiler()
 * searches the way a shell does: a name with a slash is taken under the working directory,
 * otherwise each search path entry is tried in turn. A missing file under bazel-out is reported as
 * generated.
 */
#include "QuickLook.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

namespace Tarnwick::Bdf {

namespace {

// shown() keeps at most this many bytes and adds "..." only when it cuts, so a 150-byte line shows
// as its first 100 bytes followed by "...".
const std::size_t kShownBytes = 100;
const char* const kBuildMakesIt = "`tarnwick-capture` or a build makes it";

std::string quoted(const std::string& path) { return "'" + path + "'"; }

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Requires a regular file that access() finds executable, so a directory on the search path that
// happens to have the compiler's name is passed over.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A file that an argument names and the compile reads: what it is, and its path.
struct NamedFile {
    std::string what;
    std::string path;
};

// The files that -include, -imacros (separate or joined) and @file arguments
// name, in argument order.
std::vector<NamedFile> namedFiles(const std::vector<std::string>& args) {
    static const std::string kOptions[] = {"-include", "-imacros"};
    std::vector<NamedFile> files;
    // Starts at 1 because args[0] is the compiler.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "@" is only one byte long and is not taken as an argument file.
        if (arg.size() > 1 && arg[0] == '@') {
            files.push_back({"the argument file", arg.substr(1)});
            continue;
        }
        // Only arguments whose second character is 'i' can be -include or -imacros. -include-pch
        // is handled here because otherwise it would match "-include" in its joined form with the
        // path "-pch"; its following argument is also skipped.
        if (arg.size() < 3 || arg[1] != 'i' || arg == "-include-pch") {
            if (arg == "-include-pch") ++i;  // a precompiled header, not an included file
            continue;
        }
        for (const std::string& option : kOptions) {
            // The separate form takes the next argument. A trailing "-include" with nothing after
            // it fails both tests and is ignored.
            if (arg == option && i + 1 < args.size()) {
                files.push_back({"the " + option + " file", args[++i]});
                break;
            }
            // The joined form, e.g. "-includefoo.h", gives the path "foo.h".
            if (arg.size() > option.size() && startsWith(arg, option)) {
                files.push_back({"the " + option + " file", arg.substr(option.size())});
                break;
            }
        }
    }
    return files;
}

Problem missingFile(const std::string& what, const std::string& path,
                    const std::string& workingDir) {
    // A generated path gets its own kind, so the report can tell files that a build must make
    // apart from sources that are missing.
    if (isGenerated(path)) {
        return {FailureKind::MissingGenerated,
                what + " " + quoted(path) + " does not exist; it is generated: " + kBuildMakesIt};
    }
    std::string message = what + " " + quoted(path) + " does not exist";
    if (isExecutionRoot(workingDir)) {
        message += "; in a Bazel execution root, `tarnwick-capture` or a build makes the links "
                   "to the sources";
    }
    return {FailureKind::MissingSource, message};
}

std::string shown(const std::string& text) {
    return text.size() <= kShownBytes ? text : text.substr(0, kShownBytes) + "...";
}

}  // namespace

const FailureKind kFailureKinds[6] = {FailureKind::MissingSource,   FailureKind::MissingGenerated,
                                      FailureKind::MissingCompiler, FailureKind::WrongWorkingDir,
                                      FailureKind::ParseFailed,     FailureKind::CompileError};

const char* kindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::MissingSource:
            return "missing source";
        case FailureKind::MissingGenerated:
            return "missing generated file";
        case FailureKind::MissingCompiler:
            return "missing compiler";
        case FailureKind::WrongWorkingDir:
            return "wrong working directory";
        case FailureKind::ParseFailed:
            return "parse failed";
        case FailureKind::CompileError:
            return "compile error";
    }
    // Reached only for a value outside the six listed kinds.
    return "failure";
}

std::string underDirectory(const std::string& workingDir, const std::string& path) {
    // Absolute or empty paths, and any path when the directory is empty, come back unchanged;
    // "src" under "/w" or "/w/" becomes "/w/src".
    if (path.empty() || path[0] == '/' || workingDir.empty()) return path;
    return workingDir.back() == '/' ? workingDir + path : workingDir + "/" + path;
}

bool isGenerated(const std::string& path) {
    // Compares whole components, so "x/bazel-out/y" is generated but "bazel-out-old/y" is not.
    for (const boost::filesystem::path& part : boost::filesystem::path(path)) {
        if (part == "bazel-out") return true;
    }
    return false;
}

bool isExecutionRoot(const std::string& workingDir) {
    boost::filesystem::path dir(workingDir);
    while (!dir.empty() && dir.filename() == ".") dir = dir.parent_path();  // a trailing slash
    // "/o/execroot/ws/" becomes "/o/execroot/ws", whose parent's name is "execroot", so it is an
    // execution root.
    return dir.parent_path().filename() == "execroot";
}

std::optional<std::string> resolveCompiler(const std::string& compiler,
                                           const std::string& workingDir,
                                           const std::string& searchPath) {
    if (compiler.empty()) return std::nullopt;
    const auto found = [](const std::string& path) -> std::optional<std::string> {
        if (!isExecutableFile(path)) return std::nullopt;
        // The path is made absolute against the process's current directory when the working
        // directory is relative.
        return boost::filesystem::absolute(path).string();
    };
    // A name containing a slash is never searched for on the path.
    if (compiler.find('/') != std::string::npos) return found(underDirectory(workingDir, compiler));
    std::size_t begin = 0;
    for (;;) {
        const std::size_t colon = searchPath.find(':', begin);
        // When no colon is left, substr() takes the rest. For "a::b" the entries are "a", "." (an
        // empty entry means the working directory) and "b". Relative entries are also taken under
        // the working directory.
        const std::string dir = searchPath.substr(begin, colon - begin);
        const std::optional<std::string> path =
            found(underDirectory(workingDir, dir.empty() ? "." : dir) + "/" + compiler);
        if (path) return path;
        if (colon == std::string::npos) return std::nullopt;
        begin = colon + 1;
    }
}

bool QuickLook::directoryExists(const std::string& path) {
    const auto known = m_directories.find(path);
    if (known != m_directories.end()) return known->second;
    struct stat info {};
    const bool isDirectory = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    // Caches negative results too; the assignment yields the stored value.
    return m_directories[path] = isDirectory;
}

const std::optional<std::string>& QuickLook::compiler(const ParsedRecord& record) {
    // With no arguments the name is empty, and resolveCompiler() returns nullopt for it, so that
    // result is cached as well.
    const std::string& name = record.args.empty() ? std::string() : record.args.front();
    const auto key = std::make_pair(record.workingDir, name);
    const auto known = m_compilers.find(key);
    if (known != m_compilers.end()) return known->second;
    return m_compilers[key] = resolveCompiler(name, record.workingDir, m_searchPath);
}

const std::string& QuickLook::compilerOf(const ParsedRecord& record) {
    // Static so that the returned reference outlives the call; an unresolved compiler gives the
    // empty string.
    static const std::string none;
    const std::optional<std::string>& path = compiler(record);
    return path ? *path : none;
}

std::vector<Problem> QuickLook::look(const ParsedRecord& record) {
    std::vector<Problem> problems;
    // Reported without stopping, so the other checks still run on what was read.
    if (!record.parseFailures.empty()) {
        problems.push_back({FailureKind::ParseFailed,
                            std::to_string(record.parseFailures.size()) +
                                " line(s) of the command could not be read into arguments, "
                                "so the record lacks them: " +
                                shown(record.parseFailures.front())});
    }
    const std::string& dir = record.workingDir;
    if (dir.empty() || !directoryExists(dir)) {
        std::string message = "the working directory " + quoted(dir) + " does not exist";
        if (isExecutionRoot(dir)) message += "; it is a Bazel execution root: " + std::string(kBuildMakesIt);
        problems.push_back({FailureKind::WrongWorkingDir, message});
        // Returns early because relative compiler, source and include paths cannot be checked
        // without the directory.
        return problems;
    }
    if (record.args.empty()) {
        problems.push_back({FailureKind::MissingCompiler, "the record has no arguments"});
    } else if (!compiler(record)) {
        const std::string& name = record.args.front();
        problems.push_back(
            {FailureKind::MissingCompiler,
             "the compiler " + quoted(name) +
                 (name.find('/') == std::string::npos ? " is not an executable file on PATH"
                                                      : " is not an executable file")});
    }
    if (record.source.empty()) {
        problems.push_back({FailureKind::MissingSource, "the record names no source (no argument after -c)"});
    } else if (!exists(underDirectory(dir, record.source))) {
        problems.push_back(missingFile("the source", record.source, dir));
    }
    // Each named file is checked under the working directory, and each missing one is its own
    // Problem.
    for (const NamedFile& file : namedFiles(record.args)) {
        if (!exists(underDirectory(dir, file.path))) {
            problems.push_back(missingFile(file.what, file.path, dir));
        }
    }
    return problems;
}

}  // namespace Tarnwick::Bdf
