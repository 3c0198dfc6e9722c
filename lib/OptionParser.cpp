/*
 * Finds a tool's install tree from an executable path: two directory levels up, joined with
 * "resources" and "bin". OptionParser keeps these as its own fields rather than deriving from
 * InstallTree. Its default constructor takes the running image's path, and the other constructor
 * takes a given path.
 */
#include "OptionParser.h"

#include <boost/filesystem/path.hpp>

#include "platform/Process.h"

namespace Marrow {

namespace {
std::string besideRoot(const std::string& executablePath, const char* name) {
    const boost::filesystem::path root =
        boost::filesystem::path(executablePath).parent_path().parent_path();
    return (root / name).string();
}
}  // namespace

InstallTree installTreeFor(const std::string& executablePath) {
    return {besideRoot(executablePath, "resources"), besideRoot(executablePath, "bin")};
}

// thisImagePath() is called once for each field.
OptionParser::OptionParser()
    : resourcesDir(besideRoot(thisImagePath(), "resources")),
      binDir(besideRoot(thisImagePath(), "bin")) {}

OptionParser::OptionParser(const std::string& executablePath)
    : resourcesDir(besideRoot(executablePath, "resources")),
      binDir(besideRoot(executablePath, "bin")) {}

OptionParser::~OptionParser() = default;

}  // namespace Marrow
