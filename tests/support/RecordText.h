#pragma once

// The text of a compile record from its owner, working directory and
// arguments, for the unit tests' tables of cases. It uses only the core's tag
// line, a constant, so tables built before main() may call it.

#include <string>
#include <vector>

#include "core/RecordLayout.h"

namespace TestSupport {

// A CppCompile record of the project "demo" without a subtype line, then
// `extraBody`.
inline std::string record(const std::string& owner, const std::string& workingDir,
                          const std::vector<std::string>& args, const std::string& extraBody = "") {
    std::string text = std::string(Tarnwick::kRecordTagLine) + "\n# owner: " + owner +
                       "\n# mnemonic: CppCompile\nworking_dir=" + workingDir +
                       "\nproject_name=demo\n";
    for (const std::string& arg : args) text += "arg=" + arg + "\n";
    return text + extraBody;
}

}  // namespace TestSupport
