// The record body of a compile command, from its fields.
#include "core/CommandBody.h"

#include "core/RecordLayout.h"
#include "core/Rewriter.h"
#include "core/TextFormString.h"

namespace Tarnwick {

std::string commandBody(CommandFields& fields, const CompiledRules& rules, const Settings& settings,
                        std::string& compilerName) {
    std::string out;
    // One PipelineState serves all the fields of the command, in order.
    PipelineState state;
    CommandField field;
    while (fields.next(field)) {
        // An unreadable field is written as a failed line, and the fields after it are still
        // processed.
        if (!field.readable) {
            appendParseFailure(out, fields.line());
            continue;
        }
        switch (checkExclusion(field.arguments, rules)) {
            // One excluded argument drops the whole command: the body built so far is thrown away.
            case ExclusionResult::Excluded:
                return std::string();
            case ExclusionResult::Failed:
                appendParseFailure(out, fields.line());
                continue;
            case ExclusionResult::Kept:
                break;
        }
        // A failed rewrite only marks this field; the fields after it go on.
        if (!rewriteArguments(field.arguments, rules, settings, state, out, compilerName)) {
            appendParseFailure(out, fields.line());
        }
    }
    return out;
}

namespace {

// Each argument of an argument vector as the field the listener reads it from.
class ArgumentVectorFields : public CommandFields {
  public:
    explicit ArgumentVectorFields(const std::vector<std::string>& argv) : m_argv(argv) {}

    // Each call hands over one argument as a field of one argument, always readable.
    bool next(CommandField& field) override {
        if (m_next == m_argv.size()) return false;
        field.arguments.assign(1, m_argv[m_next++]);
        return true;
    }

    std::string line() const override {
        // Asked for only after a next() that returned true, so m_next is at least 1; for argv
        // {"cc", "-c"} this gives "tool" for "cc" and "compiler_option" for "-c".
        const std::size_t last = m_next - 1;
        return stringFieldLine(last == 0 ? "tool" : "compiler_option", m_argv[last]);
    }

  private:
    // A reference: the argument vector must outlive this reader.
    const std::vector<std::string>& m_argv;
    std::size_t m_next = 0;
};

}  // namespace

std::string commandBody(const std::vector<std::string>& argv, const Settings& settings,
                        std::string& compilerName) {
    // Compiles the rules on every call; a caller with many commands uses the overload below.
    return commandBody(argv, compileRules(settings), settings, compilerName);
}

std::string commandBody(const std::vector<std::string>& argv, const CompiledRules& rules,
                        const Settings& settings, std::string& compilerName) {
    ArgumentVectorFields fields(argv);
    return commandBody(fields, rules, settings, compilerName);
}

}  // namespace Tarnwick
