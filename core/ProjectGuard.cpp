// Finding a record of another project in a BDF, and refusing to replace a file that holds one.
#include "core/ProjectGuard.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/RecordLayout.h"
#include "lib/Exception.h"
#include "lib/Strings.h"
#include "lib/platform/Descriptor.h"

namespace Tarnwick {

// Reads the file in 64 KiB chunks and keeps only the start of each line while it can still be a
// project_name= line; once a line cannot be, everything up to the next line feed is skipped with
// memchr. The chunk callback returns false as soon as a line names another project, and that name
// is the result.
std::optional<std::string> otherProjectIn(int descriptor, const std::string& project, int& error) {
    const std::string_view prefix = kProjectNameLinePrefix;
    // The current line, kept only while it may be a project_name= line.
    std::string line;
    // False once the current line has stopped matching the prefix. When a chunk ends with no line
    // feed it stays false into the next chunk, so the rest of that line is still skipped.
    bool candidate = true;
    // Judges a finished line. The whole value is compared to `project`: with project "app.v1",
    // "project_name=app.v1" gives nothing and "project_name=app.v2" gives "app.v2".
    const auto other = [&]() -> std::optional<std::string> {
        if (!candidate || !Marrow::startsWith(line, prefix)) return std::nullopt;
        std::string name = line.substr(prefix.size());
        if (name == project) return std::nullopt;
        return name;
    };
    std::optional<std::string> found;
    char buffer[1 << 16];
    error = Marrow::forEachChunk(
        descriptor, buffer, sizeof buffer, [&](const char* next, std::size_t size) {
            const char* const end = next + size;
            while (next < end) {
                if (!candidate) {
                    const void* feed =
                        std::memchr(next, '\n', static_cast<std::size_t>(end - next));
                    if (!feed) break;
                    next = static_cast<const char*>(feed) + 1;
                    candidate = true;
                    continue;
                }
                const char c = *next++;
                if (c == '\n') {
                    found = other();
                    if (found) return false;
                    line.clear();
                    continue;
                }
                line += c;
                // With prefix "project_name=", "proj" is still kept but "prox" is dropped. Once a
                // line is longer than the prefix it is no longer checked, so the value after the
                // prefix is gathered in full.
                if (line.size() <= prefix.size() && !Marrow::startsWith(prefix, line)) {
                    candidate = false;
                    line.clear();
                }
            }
            return true;
        });
    // On a read error any name already found is dropped, so callers must look at `error` before
    // the result.
    if (error != 0) return std::nullopt;
    // A last line without its line feed counts too: a record cut short is
    // still that project's.
    return found ? found : other();
}

ReplacementWriter::OldFileCheck refuseOtherProjects(const std::string& project) {
    // `project` is captured by value, so the check can outlive the caller's string. A read error
    // also throws, which keeps an old file that could not be checked from being replaced.
    return [project](int descriptor, const std::string& path) {
        int error = 0;
        const std::optional<std::string> other = otherProjectIn(descriptor, project, error);
        if (error != 0) {
            MARROW_THROW("Cannot read '", path, "': ", Marrow::ErrorNumber(error),
                         "; the file was left as it was");
        }
        if (!other) return;
        MARROW_THROW("Refusing to replace '", path, "': it holds records of project '", *other,
                     "', and this run writes project '", project,
                     "'. Project names that differ only after their last dot give the same "
                     "file name; replacing it would delete the other project's records. "
                     "Give the projects names that differ before the last dot, or separate "
                     "output directories; the file was left as it was");
    };
}

}  // namespace Tarnwick
