// Where an install tree's resources directory keeps each file the commands read.
#include "core/ResourcePaths.h"

#include <boost/filesystem/path.hpp>

namespace fs = boost::filesystem;

namespace Tarnwick {

namespace {

// The folder of the files that the Bazel integration uses.
fs::path integrationIn(const std::string& resourcesDir) {
    return fs::path(resourcesDir) / "integration" / "bazel";
}

}  // namespace

std::string defaultSettingsFileIn(const std::string& resourcesDir) {
    return (fs::path(resourcesDir) / "tarnwick_settings.kvset").string();
}

std::string extraActionSchemaPathIn(const std::string& resourcesDir) {
    return (integrationIn(resourcesDir) / "extra_actions_base.proto").string();
}

std::string actionGraphSchemaPathIn(const std::string& resourcesDir) {
    return (integrationIn(resourcesDir) / "analysis_v2.proto").string();
}

}  // namespace Tarnwick
