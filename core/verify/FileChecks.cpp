// verify's quick look: the checks of a record that need no compile.
#include "core/verify/FileChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "lib/Strings.h"

namespace Tarnwick::Bdf {

namespace {

// Quoted parse-failure text is shortened to this many bytes.
const std::size_t kShownBytes = 100;
const char* const kBuildMakesIt = "`tarnwick-capture` or a build makes it";

std::string quoted(std::string_view path) { return "'" + std::string(path) + "'"; }

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What `test` says of `path`, asked once for each path.
bool remembered(std::map<std::string, bool>& known, const std::string& path,
                bool (*test)(const std::string&)) {
    // Each path is tested once per FileChecks, so a header included by many records costs one
    // stat. A file that appears later is still reported as it first was.
    const auto found = known.find(path);
    if (found != known.end()) return found->second;
    return known.emplace(path, test(path)).first->second;
}

// A file that an argument names and the compile reads: what it is, and its
// path, the end of an argument.
struct NamedFile {
    // Both pointers point into static text or into the record's arguments, so they are valid only
    // during the callback.
    const char* what;
    const char* path;
};

// An option that names a file to read before the source, separate or joined.
struct FileOption {
    std::string_view name;
    const char* what;
};

const FileOption kFileOptions[] = {{"-include", "the -include file"},
                                   {"-imacros", "the -imacros file"}};

// A precompiled header, not an included file.
constexpr std::string_view kIncludePch = "-include-pch";

// Gives `each` the files that -include, -imacros and @file arguments name,
// in argument order.
template <typename Each>
void forEachNamedFile(const std::vector<std::string>& args, Each each) {
    // Starts at 1, so the compiler (args[0]) is never taken for a named file.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "@" names nothing and is skipped.
        if (arg.size() > 1 && arg[0] == '@') {
            each(NamedFile{"the argument file", arg.c_str() + 1});
            continue;
        }
        // A quick filter: only arguments of three or more characters with 'i' second can be these
        // options. -include-pch would otherwise pass as a joined -include naming "-pch", so it is
        // skipped along with its value.
        if (arg.size() < 3 || arg[1] != 'i' || arg == kIncludePch) {
            if (arg == kIncludePch) ++i;
            continue;
        }
        for (const FileOption& option : kFileOptions) {
            // Separate form, where the value is the next argument. A trailing "-include" with no
            // value matches neither form and is not reported.
            if (arg == option.name && i + 1 < args.size()) {
                each(NamedFile{option.what, args[++i].c_str()});
                break;
            }
            // Joined form, for example "-includeconfig.h" names "config.h". A bare option name
            // fails the length test.
            if (arg.size() > option.name.size() && Marrow::startsWith(arg, option.name)) {
                each(NamedFile{option.what, arg.c_str() + option.name.size()});
                break;
            }
        }
    }
}

Problem missingFile(const char* what, const std::string& path, const std::string& workingDir) {
    // A generated file gets its own kind, which points to the build instead of the record.
    if (isGenerated(path)) {
        return {FailureKind::MissingGenerated,
                std::string(what) + " " + quoted(path) +
                    " does not exist; it is generated: " + kBuildMakesIt};
    }
    std::string message = std::string(what) + " " + quoted(path) + " does not exist";
    if (isExecutionRoot(workingDir)) {
        message +=
            "; in a Bazel execution root, `tarnwick-capture` or a build makes the links "
            "to the sources";
    }
    return {FailureKind::MissingSource, message};
}

std::string shown(const std::string& text) { return Marrow::shortened(text, kShownBytes); }

}  // namespace

// Cached by working directory and then by name, because a relative compiler path and relative PATH
// entries resolve differently from each working directory. A record with no arguments looks up the
// empty name, which resolveCompiler() turns into nothing.
const std::optional<std::string>& FileChecks::compiler(const ParsedRecord& record) {
    static const std::string none;
    const std::string& name = record.args.empty() ? none : record.args.front();
    std::map<std::string, std::optional<std::string>>& byName = m_compilers[record.workingDir];
    const auto known = byName.find(name);
    if (known != byName.end()) return known->second;
    // std::map references stay valid as entries are added, so the returned reference outlives
    // later lookups.
    return byName[name] = resolveCompiler(name, record.workingDir, m_searchPath);
}

// Gives the empty string when no compiler was found.
const std::string& FileChecks::compilerOf(const ParsedRecord& record) {
    static const std::string none;
    const std::optional<std::string>& path = compiler(record);
    return path ? *path : none;
}

std::vector<Problem> FileChecks::look(const ParsedRecord& record) {
    std::vector<Problem> problems;
    // Parse failures are reported, but the look goes on with the arguments that were read.
    if (!record.parseFailures.empty()) {
        problems.push_back({FailureKind::ParseFailed,
                            std::to_string(record.parseFailures.size()) +
                                " line(s) of the command could not be read into arguments, "
                                "so the record lacks them: " +
                                shown(record.parseFailures.front())});
    }
    const std::string& dir = record.workingDir;
    // An empty working directory counts as missing without asking the file system.
    if (dir.empty() || !remembered(m_directories, dir, isDirectory)) {
        std::string message = "the working directory " + quoted(dir) + " does not exist";
        if (isExecutionRoot(dir))
            message += "; it is a Bazel execution root: " + std::string(kBuildMakesIt);
        problems.push_back({FailureKind::WrongWorkingDir, message});
        // Returns early: every relative path that follows would be resolved from a directory that
        // is not there.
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
        problems.push_back(
            {FailureKind::MissingSource, "the record names no source (no argument after -c)"});
    } else if (!exists(underDirectory(dir, record.source, m_path))) {
        problems.push_back(missingFile("the source", record.source, dir));
    }
    forEachNamedFile(record.args, [&](const NamedFile& file) {
        // Named files are remembered by their joined path, so the same relative name under
        // different working directories is tested separately.
        if (!remembered(m_namedFiles, underDirectory(dir, file.path, m_path), exists)) {
            problems.push_back(missingFile(file.what, file.path, dir));
        }
    });
    return problems;
}

}  // namespace Tarnwick::Bdf
