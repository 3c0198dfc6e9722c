// The name of the BDF file that a command's records go to.
#include "core/BdfFileName.h"

#include <boost/filesystem/path.hpp>

namespace fs = boost::filesystem;

namespace Tarnwick {

std::string bdfFileName(const Settings& settings, const std::string& compilerName,
                        std::ostream& debugOut) {
    std::string name = settings.projectName;
    if (settings.splitByCompiler && !compilerName.empty()) {
        // Only the stem of the driver is added: "/usr/bin/gcc" gives "_gcc", so projectName "app"
        // becomes "app_gcc".
        name += "_" + fs::path(compilerName).stem().string();
    }
    fs::path file(name);
    if (!settings.bdfOutputDir.empty()) {
        if (settings.debug) debugOut << "setting output dir to: " << settings.bdfOutputDir << "\n";
        file = fs::path(settings.bdfOutputDir) / name;
    }
    // Whatever follows the last dot of the name is replaced, so a project "app.v2" becomes
    // "app.bdf", not "app.v2.bdf".
    file.replace_extension("bdf");
    return file.string();
}

}  // namespace Tarnwick
