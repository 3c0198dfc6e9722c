#include "ToolConfiguration.h"

namespace Tarnwick::Graph {

bool isToolConfigurationName(const std::string& mnemonic) { return mnemonic == "host"; }

bool isToolOutputPath(const std::string& execPath) {
    static const std::string kOutputTree = "bazel-out/";
    if (execPath.compare(0, kOutputTree.size(), kOutputTree) != 0) return false;
    const std::size_t slash = execPath.find('/', kOutputTree.size());
    if (slash == std::string::npos) return false;
    return isToolConfigurationName(
        execPath.substr(kOutputTree.size(), slash - kOutputTree.size()));
}

}  // namespace Tarnwick::Graph
