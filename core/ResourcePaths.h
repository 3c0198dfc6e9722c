// Where an install tree's resources directory keeps each file the commands read.
#pragma once

#include <string>

namespace Tarnwick {

// <resourcesDir>/tarnwick_settings.kvset
std::string defaultSettingsFileIn(const std::string& resourcesDir);

// <resourcesDir>/integration/bazel/extra_actions_base.proto: the schema of
// the action files that tarnwick decodes.
std::string extraActionSchemaPathIn(const std::string& resourcesDir);

// <resourcesDir>/integration/bazel/analysis_v2.proto: the schema of Bazel's
// action graph.
std::string actionGraphSchemaPathIn(const std::string& resourcesDir);

}  // namespace Tarnwick
