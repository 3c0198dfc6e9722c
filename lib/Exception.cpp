// ErrorNumber streamed as the system's description of the number.
#include "lib/Exception.h"

#include <cerrno>
#include <cstring>

namespace Marrow {

ErrorNumber::ErrorNumber() : m_number(errno) {}

std::string ErrorNumber::text() const {
    const int saved = errno;
    char buffer[256];
    // GNU strerror_r returns a pointer that may or may not be the buffer.
    const std::string text = strerror_r(m_number, buffer, sizeof buffer);
    errno = saved;
    return text;
}

std::ostream& operator<<(std::ostream& out, const ErrorNumber& error) {
    return out << error.text();
}

std::string Error::withoutFinalLineFeeds(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

Error::~Error() = default;

UsageError::~UsageError() = default;

}  // namespace Marrow
