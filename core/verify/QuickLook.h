#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "RecordLayout.h"

namespace Tarnwick::Bdf {

// verify: why a record would not compile where the analysis runs it.

enum class FailureKind {
    MissingSource,     // the source, or a file an argument names, does not exist
    MissingGenerated,  // such a file under bazel-out/: a build makes it
    MissingCompiler,
    WrongWorkingDir,
    ParseFailed,  // a "# parse failed!" line: an argument was dropped
    CompileError
};

// Every kind, in the order summaries list them.
extern const FailureKind kFailureKinds[6];

// "missing source", "missing generated file", "missing compiler", "wrong
// working directory", "parse failed", "compile error".
const char* kindName(FailureKind kind);

struct Problem {
    FailureKind kind;
    std::string message;
};

// `path` as seen from `workingDir`: itself when absolute, else joined to it.
// Builds it in `joined`, whose room serves again on the next call.
const std::string& underDirectory(const std::string& workingDir, std::string_view path,
                                  std::string& joined);

// Whether `path` lies under a bazel-out/ directory, where builds put what
// they make.
bool isGenerated(const std::string& path);

// Whether `workingDir` is a Bazel execution root (<output base>/execroot/<name>),
// whose links to the sources a build makes.
bool isExecutionRoot(const std::string& workingDir);

// The executable that `compiler` names when run from `workingDir`: a path
// when it holds a slash, else the first executable file of that name in the
// directories of `searchPath` (a PATH value; empty and relative entries
// count from `workingDir`). Nothing when there is none.
std::optional<std::string> resolveCompiler(const std::string& compiler,
                                           const std::string& workingDir,
                                           const std::string& searchPath);

// The quick look: the checks that need no compile, against the file system
// as it is now. Remembers what it found out about working directories,
// compilers and the files that options name (a header that every compile
// includes, say), which records share; each source is looked at anew.
class QuickLook {
  public:
    explicit QuickLook(std::string searchPath) : m_searchPath(std::move(searchPath)) {}

    // Every problem of `record`, in the order: parse failed, wrong working
    // directory (which ends the look: nothing else can be found from there),
    // missing compiler, then the files in argument order. Empty when it passed.
    std::vector<Problem> look(const ParsedRecord& record);

    // The compiler of a record that passed, as resolveCompiler() found it.
    const std::string& compilerOf(const ParsedRecord& record);

  private:
    const std::optional<std::string>& compiler(const ParsedRecord& record);

    std::string m_searchPath;
    std::map<std::string, bool> m_directories;  // whether each is one
    std::map<std::string, bool> m_namedFiles;   // whether each exists
    // By working directory, then by the name of the compiler.
    std::map<std::string, std::map<std::string, std::optional<std::string>>> m_compilers;
    std::string m_path;  // the path of the file looked at
};

}  // namespace Tarnwick::Bdf
