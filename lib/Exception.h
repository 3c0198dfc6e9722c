// Marrow::Exception, the support library's exception with a ready message, and ErrorNumber.
#pragma once

#include <exception>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace Marrow {

// A message part that captures errno when it is made; streamed, or asked for
// its text(), it gives the system's description of that number. The one way
// the tools turn an error number into words.
class ErrorNumber {
  public:
    ErrorNumber();
    explicit ErrorNumber(int number) : m_number(number) {}
    int number() const { return m_number; }
    // The description; errno is left as it was.
    std::string text() const;

  private:
    int m_number;
};

std::ostream& operator<<(std::ostream& out, const ErrorNumber& error);

// Where an error was thrown from (MARROW_THROW fills it in).
struct SourcePlace {
    const char* file = nullptr;
    unsigned line = 0;
    const char* function = nullptr;
};

// The tools' one exception family. Its message is made of parts streamed one
// after another and never ends in a line feed: whoever prints it ends the
// line (line feeds at the end of the parts are dropped). Subclasses say what
// kind of failure it is where a caller tells them apart: UsageError below,
// SchemaError, RewriteError, Graph::InputError, HeaderValueError, ...
class Error : public std::runtime_error {
    template <typename... Parts>
    using NoException =
        std::enable_if_t<!(std::is_base_of_v<std::exception, std::decay_t<Parts>> || ...)>;

  public:
    template <typename... Parts, typename = NoException<Parts...>>
    explicit Error(const Parts&... parts) : std::runtime_error(message(parts...)) {}
    template <typename... Parts, typename = NoException<Parts...>>
    explicit Error(const SourcePlace& place, const Parts&... parts)
        : std::runtime_error(message(parts...)), m_place(place) {}
    ~Error() override;

    // Null (and 0) unless it was thrown by MARROW_THROW.
    const char* sourceFile() const { return m_place.file; }
    unsigned line() const { return m_place.line; }
    const char* function() const { return m_place.function; }

  private:
    template <typename... Parts>
    static std::string message(const Parts&... parts) {
        if constexpr ((std::is_convertible_v<const Parts&, std::string_view> && ...)) {
            // Text only: joined without a stream.
            std::string text;
            (text.append(std::string_view(parts)), ...);
            return withoutFinalLineFeeds(std::move(text));
        } else {
            std::ostringstream out;
            (out << ... << parts);
            return withoutFinalLineFeeds(out.str());
        }
    }
    static std::string withoutFinalLineFeeds(std::string text);

    SourcePlace m_place;
};

// The command line or the settings are wrong: nothing was done, and a
// command points to its --help.
class UsageError : public Error {
  public:
    using Error::Error;
    ~UsageError() override;
};

}  // namespace Marrow

// Throws a Marrow::Error (or the given kind of it) with the place it is
// thrown from.
#define MARROW_THROW_AS(kind, ...) \
    throw kind(::Marrow::SourcePlace{__FILE__, __LINE__, __func__}, __VA_ARGS__)
#define MARROW_THROW(...) MARROW_THROW_AS(::Marrow::Error, __VA_ARGS__)
