// Reading a BDF file whole under its shared lock.
#include "core/ReadLocked.h"

#include <fcntl.h>

#include "core/LockedFile.h"
#include "lib/Exception.h"
#include "lib/platform/Descriptor.h"

namespace Tarnwick {

std::string readLocked(const std::string& path) {
    using namespace LockedFile;
    const char* step = "";
    // Opens read-only under a shared fcntl lock. `step` records which stage failed, and
    // throwOpenFailure uses it to word its message.
    Marrow::Descriptor locked(openLocked(path, O_RDONLY, F_RDLCK, nullptr, step));
    if (locked.get() < 0) throwOpenFailure(path, step);
    std::string contents;
    if (const int failure = Marrow::readWholeFile(locked.get(), contents)) {
        MARROW_THROW("Cannot read '", path, "': ", Marrow::ErrorNumber(failure));
    }
    return contents;
}

}  // namespace Tarnwick
