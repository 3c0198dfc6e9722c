// The directory a command's BDF files go to, and the check that they can be written there.
#include "core/BdfDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <sstream>
#include <stdexcept>

#include "core/BdfFileName.h"
#include "lib/Exception.h"

namespace Tarnwick {

std::string bdfDirectory(const Settings& settings) {
    std::ostringstream noDebug;
    // A copy with debug off, so that asking for the name prints no "setting output dir" line.
    Settings quiet = settings;
    quiet.debug = false;
    // With no compiler name, no driver stem is added; the stem only changes the file name, so the
    // parent is the same whatever the compiler.
    const boost::filesystem::path parent =
        boost::filesystem::path(bdfFileName(quiet, std::string(), noDebug)).parent_path();
    // A bare name such as "proj.bdf" has an empty parent, hence ".".
    return parent.empty() ? "." : parent.string();
}

void checkBdfDirectory(const Settings& settings) {
    const std::string directory = bdfDirectory(settings);
    struct stat status {};
    std::ostringstream reason;
    if (::stat(directory.c_str(), &status) != 0) {
        reason << Marrow::ErrorNumber();
    } else if (!S_ISDIR(status.st_mode)) {
        reason << "it is not a directory";
    } else if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        reason << Marrow::ErrorNumber();
    } else {
        return;
    }
    throw Marrow::Error("Cannot write BDF files to the directory '", directory,
                        "': ", reason.str());
}

}  // namespace Tarnwick
