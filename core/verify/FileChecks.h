// verify's quick look: the checks of a record that need no compile, against the file system.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/RecordLayout.h"
#include "core/verify/BuildPaths.h"
#include "core/verify/CompilerSearch.h"
#include "core/verify/RecordProblems.h"

namespace Tarnwick::Bdf {

// The quick look (FileChecks): the checks that need no compile, against the file system
// as it is now. Remembers what it found out about working directories,
// compilers and the files that options name (a header that every compile
// includes, say), which records share; each source is looked at anew.
class FileChecks {
  public:
    explicit FileChecks(std::string searchPath) : m_searchPath(std::move(searchPath)) {}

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
