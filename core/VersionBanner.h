// The version screen of every command of the install tree.
#pragma once

#include <ostream>
#include <string>

namespace Tarnwick {

// The version screen of a command of the install tree:
//   <command> Version: <release version>
//   Copyright (c) 2026 The tarnwick authors
//   <description>
void printVersionBanner(std::ostream& out, const std::string& command,
                        const std::string& description);

}  // namespace Tarnwick
