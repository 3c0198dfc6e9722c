#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Tarnwick::Bdf {

// verify --compile: how a record's command becomes a syntax check that writes
// no file, and what of the compiler's complaints a report shows.

// `args` (the compiler first) with -fsyntax-only after the compiler and the
// options that write files left out: -o, -MF, -MT, -MQ, -MJ and
// --serialize-diagnostics with their values (separate or joined), -MD, -MMD
// and -Wp,-MD,<file> / -Wp,-MMD,<file>. -c and everything else stay in order.
std::vector<std::string> syntaxOnlyArguments(const std::vector<std::string>& args);

// A few lines of a compiler's standard error for a report, without colour
// control sequences: from its first line that holds "error" (the first line
// when none does), at most `maxLines`, each cut at 200 bytes.
std::vector<std::string> firstErrorLines(const std::string& errorText, std::size_t maxLines = 5);

}  // namespace Tarnwick::Bdf
