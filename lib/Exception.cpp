// ErrorNumber streamed as the system's description of the number.
#include "Exception.h"

#include <cerrno>
#include <cstring>

namespace Marrow {

ErrorNumber::ErrorNumber() : m_number(errno) {}

std::ostream& operator<<(std::ostream& out, const ErrorNumber& error) {
    const int saved = errno;
    char buffer[256];
    // GNU strerror_r returns a pointer that may or may not be the buffer.
    const char* text = strerror_r(error.number(), buffer, sizeof buffer);
    out << text;
    errno = saved;
    return out;
}

Exception::~Exception() = default;

}  // namespace Marrow
