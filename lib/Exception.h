// Marrow::Exception, the support library's exception with a ready message, and ErrorNumber.
#pragma once

#include <exception>
#include <ostream>
#include <sstream>
#include <string>

namespace Marrow {

// A message part that captures errno when it is made; streamed, it prints the
// system's description of that number.
class ErrorNumber {
  public:
    ErrorNumber();
    explicit ErrorNumber(int number) : m_number(number) {}
    int number() const { return m_number; }

  private:
    int m_number;
};

std::ostream& operator<<(std::ostream& out, const ErrorNumber& error);

// The support library's exception: a ready-made message (always ending in one
// line feed) and the source place it was thrown from.
class Exception : public std::exception {
  public:
    template <typename... Parts>
    Exception(const char* sourceFile, unsigned line, const char* function, const Parts&... parts)
        : m_sourceFile(sourceFile), m_line(line), m_function(function) {
        std::ostringstream out;
        (out << ... << parts);
        out << '\n' << std::flush;
        m_message = out.str();
    }
    ~Exception() override;

    const char* what() const noexcept override { return m_message.c_str(); }

    const char* sourceFile() const { return m_sourceFile; }
    unsigned line() const { return m_line; }
    const char* function() const { return m_function; }

  private:
    const char* m_sourceFile;
    unsigned m_line;
    const char* m_function;
    std::string m_message;
};

}  // namespace Marrow

#define MARROW_THROW(...) throw ::Marrow::Exception(__FILE__, __LINE__, __func__, __VA_ARGS__)
