// The compile command's fields found in an action's text form and rewritten into a record body.
#include "cmd/tarnwick/Scanner.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <vector>

#include "core/CommandBody.h"
#include "core/Rewriter.h"
#include "core/TextFormString.h"
#include "core/Tokenizer.h"
#include "lib/Strings.h"

namespace Tarnwick {

namespace {

// The C locale's white space.
const char kSpace[] = " \t\n\v\f\r";

// The fields of the compile command in a text form: the lines that begin
// with a search value once trimmed, in order, each read exactly or like a
// shell command line. On the way it captures the subtype.
class TextFormFields : public CommandFields {
  public:
    TextFormFields(const std::string& text, std::string& subtype, const Settings& settings)
        : m_text(text), m_subtype(subtype), m_settings(settings) {}

    bool next(CommandField& field) override {
        // A fixed set of white space spares a locale lookup per character.
        const auto isSpace = boost::algorithm::is_any_of(kSpace);
        while (m_start < m_text.size()) {
            // 1. One line; the line feed is not part of it.
            std::size_t end = m_text.find('\n', m_start);
            if (end == std::string::npos) end = m_text.size();
            m_line.assign(m_text, m_start, end - m_start);
            m_start = end + 1;

            // 2. Subtype capture: the extension line, the first whose trimmed
            // text starts with "[", as read. The line is not scanned.
            if (m_subtype.empty()) {
                const std::size_t first = m_line.find_first_not_of(kSpace);
                if (first != std::string::npos && m_line[first] == '[') {
                    m_subtype = m_line.size() < 2 ? m_line : m_line.substr(0, m_line.size() - 2);
                    continue;
                }
            }

            // 3. Trim, 4. filter.
            boost::algorithm::trim_if(m_line, isSpace);
            if (!Marrow::startsWithAny(m_line, m_settings.searchvalue)) continue;

            // 5. Read. With exact arguments, a string field is one argument as
            // it stands; a shell-wrapped command still goes to the tokenizer.
            field.readable = true;
            if (m_settings.exactarguments) {
                field.arguments.resize(1);
                if (readStringField(m_line, field.arguments[0]) &&
                    !Marrow::startsWithAny(field.arguments[0], m_settings.trimprefix)) {
                    return true;
                }
            }
            field.readable = tokenizeCommandLine(m_line, m_settings.trimprefix, field.arguments);
            return true;
        }
        return false;
    }

    std::string line() const override { return m_line; }

  private:
    const std::string& m_text;
    std::string& m_subtype;
    const Settings& m_settings;
    std::size_t m_start = 0;
    std::string m_line;  // the current line, trimmed once it is a candidate
};

}  // namespace

std::string scanTextForm(const std::string& text, std::string& subtype, std::string& compilerName,
                         const Settings& settings) {
    // Each pattern is compiled once for the whole scan; a bad one is recorded
    // and reported where the rules would use it.
    return scanTextForm(text, compileRules(settings), subtype, compilerName, settings);
}

std::string scanTextForm(const std::string& text, const CompiledRules& rules, std::string& subtype,
                         std::string& compilerName, const Settings& settings) {
    TextFormFields fields(text, subtype, settings);
    return commandBody(fields, rules, settings, compilerName);
}

}  // namespace Tarnwick
