// The record body of a compile command, from its fields, for every route that writes records.
#pragma once

#include <string>
#include <vector>

#include "core/Rewriter.h"
#include "core/Settings.h"

namespace Tarnwick {

// One field of a compile command, as a reader of the action hands it over:
// the arguments it carries, in order (none, one, or the words of a command
// line), or readable false when its text could not be split into arguments.
struct CommandField {
    std::vector<std::string> arguments;
    bool readable = true;
};

// The fields of one compile command, in order.
class CommandFields {
  public:
    virtual ~CommandFields() = default;
    // Fills `field` with the next field; false after the last one.
    virtual bool next(CommandField& field) = 0;
    // The text-form line of the field last handed over, for its
    // "# parse failed!" comment. Asked for only when the field fails.
    virtual std::string line() const = 0;
};

// The record body of one compile command: for each field in order, the
// exclusion check of its arguments, then the argument pipeline for each of
// them. A field that is not readable, meets an invalid exclusion pattern, or
// has an argument that holds a line break after the replacement rules is
// written as a failed line, with none of its arguments. Empty when an
// argument is excluded or no field writes anything. With splitByCompiler,
// fills compilerName. The listener and the action-graph route both build
// their bodies here.
std::string commandBody(CommandFields& fields, const CompiledRules& rules, const Settings& settings,
                        std::string& compilerName);

// The same for a command given as its argument vector, as the listener writes
// it with exact arguments: argv[0] is the compiler (the `tool` field), the
// rest its options (`compiler_option` fields), each one field of one
// argument. A failed argument is shown as the text-form line of its field.
std::string commandBody(const std::vector<std::string>& argv, const Settings& settings,
                        std::string& compilerName);

// The same with the settings' rules compiled beforehand, for a caller that
// writes the bodies of many commands.
std::string commandBody(const std::vector<std::string>& argv, const CompiledRules& rules,
                        const Settings& settings, std::string& compilerName);

}  // namespace Tarnwick
