// Listing watched directories before the compiles, and finding the entries that came after.
#include "core/verify/NewEntries.h"

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace Tarnwick::Bdf {

namespace {

// Gives `each` the name of every entry of `directory`; false when it cannot be read.
template <typename Each>
bool forEachEntry(const std::string& directory, Each each) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) each(std::string(entry->d_name));
    return true;
}

}  // namespace

void NewEntries::snapshot() {
    m_before.clear();
    const std::hash<std::string> hash;
    for (const std::string& directory : m_watched) {
        std::unordered_set<std::size_t> names;
        if (forEachEntry(directory, [&](const std::string& name) { names.insert(hash(name)); })) {
            m_before.emplace(directory, std::move(names));
        }
    }
}

std::vector<std::string> NewEntries::appeared() const {
    std::vector<std::string> paths;
    const std::hash<std::string> hash;
    for (const auto& [directory, before] : m_before) {
        std::vector<std::string> names;
        forEachEntry(directory, [&](const std::string& name) {
            if (before.count(hash(name)) == 0) names.push_back(name);
        });
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            paths.push_back(directory + (directory.back() == '/' ? "" : "/") + name);
        }
    }
    return paths;
}

}  // namespace Tarnwick::Bdf
