// Paths of a record's files as a build sees them: joined to its directory, generated or not.
#pragma once

#include <string>
#include <string_view>

namespace Tarnwick::Bdf {

// `path` as seen from `workingDir`: itself when absolute, else joined to it.
// Builds it in `joined`, whose room serves again on the next call.
const std::string& underDirectory(const std::string& workingDir, std::string_view path,
                                  std::string& joined);

// Whether `path` lies under a bazel-out/ directory, where builds put what
// they make.
bool isGenerated(const std::string& path);

// Whether `workingDir` is a Bazel execution root (<output base>/execroot/<name>),
// whose links to the sources a build makes.
bool isExecutionRoot(const std::string& workingDir);

}  // namespace Tarnwick::Bdf
