// The version screen of every command of the install tree.
#include "core/VersionBanner.h"

#include "core/Version.h"

namespace Tarnwick {

void printVersionBanner(std::ostream& out, const std::string& command,
                        const std::string& description) {
    out << command << " Version: " << TARNWICK_VERSION << "\n"
        << "Copyright (c) 2026 The tarnwick authors\n"
        << description << "\n";
}

}  // namespace Tarnwick
