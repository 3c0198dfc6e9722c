#pragma once

#include <string>
#include <vector>

#include "Rewriter.h"
#include "Settings.h"

namespace Tarnwick {

// Reading compiler arguments exactly as the build passed them: one argument per
// string field, its text-form escapes undone byte for byte.

// When `line` is a text-form string field, `<key>: "<literal>"` with the
// literal taking up the whole rest of the line, stores the literal with its
// escapes undone in `value` and returns true. Otherwise returns false.
bool readStringField(const std::string& line, std::string& value);

// `<key>: "<value>"` with the value escaped as protobuf's text form escapes a
// string: the line the listener sees for that field once trimmed.
std::string stringFieldLine(const std::string& key, const std::string& value);

// True when `argument` holds a line feed or a carriage return: it cannot be
// one "arg=" line of a record.
bool holdsLineBreak(const std::string& argument);

// Appends "# parse failed!" and "# <line>", which stand for a text-form line
// whose arguments could not be read.
void appendParseFailure(std::string& out, const std::string& line);

// The record body for a compile command given as its argument vector, as the
// listener writes it with exact arguments: argv[0] is the compiler (the `tool`
// field), the rest its options (`compiler_option` fields). Each argument
// passes the exclusion check and the argument pipeline; one holding a line
// break is reported as a failed line. Empty when an argument is excluded or
// argv is empty. With splitByCompiler, fills compilerName.
std::string commandBody(const std::vector<std::string>& argv, const Settings& settings,
                        std::string& compilerName);

// The same with the settings' rules compiled beforehand, for a caller that
// writes the bodies of many commands.
std::string commandBody(const std::vector<std::string>& argv, const CompiledRules& rules,
                        const Settings& settings, std::string& compilerName);

}  // namespace Tarnwick
