// The path of the running executable, read from /proc/self/exe.
#include "lib/platform/Process.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "lib/Exception.h"

namespace Marrow {

std::string thisImagePath() {
    std::size_t capacity = 128;
    for (;;) {
        std::vector<char> buffer(capacity, '\0');
        const ssize_t count = ::readlink("/proc/self/exe", buffer.data(), capacity);
        if (count < 0) {
            const ErrorNumber error;  // captures errno before anything else can touch it
            MARROW_THROW("Can't find home: ", error);
        }
        if (static_cast<std::size_t>(count) < capacity) {
            return std::string(buffer.data());
        }
        capacity *= 2;
    }
}

}  // namespace Marrow
