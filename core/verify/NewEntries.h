// verify --compile: what appeared in the working directories while the compiles ran.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace Tarnwick::Bdf {

// verify --compile: what appeared in the working directories and beside the
// sources while the compiles ran, which only a path that an unknown option
// names can still put there. It is reported, never removed: it may as well
// be another program's.
class NewEntries {
  public:
    // Watches `directory` from the next snapshot() on.
    void watch(const std::string& directory) { m_watched.insert(directory); }

    // Lists every watched directory as it is now.
    void snapshot();

    // The paths (directory/name) of the entries that are in a watched
    // directory now and were not at the snapshot, in order.
    std::vector<std::string> appeared() const;

  private:
    std::set<std::string> m_watched;
    // The hashes of the names in each directory that could be listed: a
    // monorepo's source directories hold many.
    std::map<std::string, std::unordered_set<std::size_t>> m_before;
};

}  // namespace Tarnwick::Bdf
