// Telling tool configurations by their mnemonics, output paths and compiler command lines.
#include "core/graph/ToolConfiguration.h"

#include <algorithm>
#include <cctype>

#include "core/OutputOption.h"
#include "lib/Strings.h"

namespace Tarnwick::Graph {

namespace {

bool isHex(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
}

}  // namespace

// "host", or an exec configuration: <cpu>-<mode>-exec-<hash> (Bazel 4.2,
// e.g. k8-opt-exec-2B5CBBC6), or with "ST-" before the hash (Bazel 5 and 6).
bool isToolConfigurationName(const std::string& mnemonic) {
    if (mnemonic == "host") return true;
    static const std::string kExec = "-exec-";
    const std::size_t exec = mnemonic.rfind(kExec);
    if (exec == std::string::npos || exec == 0) return false;
    std::string hash = mnemonic.substr(exec + kExec.size());
    if (Marrow::startsWith(hash, "ST-")) hash.erase(0, 3);
    return isHex(hash);
}

bool isToolOutputPath(const std::string& execPath) {
    static const std::string kOutputTree = "bazel-out/";
    if (!Marrow::startsWith(execPath, kOutputTree)) return false;
    const std::size_t slash = execPath.find('/', kOutputTree.size());
    if (slash == std::string::npos) return false;
    return isToolConfigurationName(execPath.substr(kOutputTree.size(), slash - kOutputTree.size()));
}

bool writesToolOutput(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Options such as -objcmt-... start the same way; they name no
        // output tree, so they never match.
        const std::optional<std::string_view> path = outputOptionAt(arguments, i);
        if (path && isToolOutputPath(std::string(*path))) return true;
    }
    return false;
}

}  // namespace Tarnwick::Graph
