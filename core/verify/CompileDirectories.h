// verify --compile: a private current directory for each compile, mirroring its working one.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Tarnwick::Bdf {

// verify --compile: the private current directory of each compile.
//
// A compile runs in an empty directory of its own that holds, for each entry
// of the record's working directory, a symbolic link of the same name to it.
// Relative paths (the source, -I, -iquote, -isystem, response files, a
// compiler named by a relative path) reach the same files as from the working
// directory; what a compile writes to its current directory (kept
// temporaries, dump and coverage files, a dependency file of an option left
// in) lands in the private directory and goes with it.
class CompileDirectories {
  public:
    CompileDirectories() = default;
    ~CompileDirectories();  // removes every directory it made, and their parent
    CompileDirectories(const CompileDirectories&) = delete;
    CompileDirectories& operator=(const CompileDirectories&) = delete;

    // A new private directory that mirrors `workingDir`; `workingDir` itself
    // when its entries cannot be listed. Throws std::system_error when the
    // directory cannot be made.
    std::string make(const std::string& workingDir);

    // Removes a directory that make() gave (never the working directory),
    // with what the compile left in it; the links, not what they lead to.
    void remove(const std::string& directory);

  private:
    const std::vector<std::string>* entriesOf(const std::string& workingDir);

    std::string m_parent;  // under TMPDIR (else /tmp), made on first use
    unsigned long m_made = 0;
    std::map<std::string, std::vector<std::string>> m_entries;  // by working directory
    std::map<std::string, bool> m_unlistable;
};

}  // namespace Tarnwick::Bdf
