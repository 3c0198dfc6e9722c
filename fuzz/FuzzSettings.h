#pragma once

// The fixed settings the scan and decode fuzzers run with: every rule list is
// populated, with patterns that can actually fire on compiler command lines.

#include <cstdlib>
#include <string>

#include "core/RecordLayout.h"
#include "core/Settings.h"

namespace TarnwickFuzz {

inline Tarnwick::Settings richSettings() {
    Tarnwick::Settings settings;
    settings.projectName = "fuzz";
    settings.workingDirectory = "/work/ws";
    settings.searchvalue = {"tool:", "compiler_option:", "argument:", "type: "};
    settings.trimprefix = {"exec /bin/bash -c", "/bin/bash -c", "bash -c", "sh -c"};
    // (replacement, pattern)
    settings.replacestring = {
        {"bazel-bin/", "^bazel-out/[^/]+/bin/"},
        {"$1", "^/proc/self/cwd/(.*)$"},
        {"[$&]", "o+"},
        {"$2=$1", "^-D(\\w+)=(\\w*)$"},
        {"", "^-Werror.*$"},
        {"/sysroot$&", "^/usr/"},
        {"$$\\n${1}$0", "(a|b)\\1"},
    };
    settings.excludearguments = {".*\\.[sS]", "-E", "-DEXCLUDE(=.*)?"};
    settings.removeinclude = {"/sysroot/usr/include", "external/sys", ""};
    settings.splitByCompiler = true;
    return settings;
}

// True when `record` starts as every record must: the tag line, then the
// owner line.
inline bool startsLikeARecord(const std::string& record) {
    const std::string start = std::string(Tarnwick::kRecordTagLine) + "\n# owner: ";
    return record.compare(0, start.size(), start) == 0;
}

// Stops the run in a way libFuzzer reports as a crash, with a reason.
[[noreturn]] inline void violated(const char* what) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace TarnwickFuzz
