// Splitting one text-form line of a command into the compiler arguments it carries.
#pragma once

#include <string>
#include <vector>

namespace Tarnwick {

// Splits one trimmed text-form line ("key: \"value\"") into the compiler
// arguments its value carries, peeling a single-quoted shell wrapper off with
// the trim prefixes, into `arguments`. False, with `arguments` empty, when a
// pass meets an escape that Boost's escaped_list_separator does not take (a
// tab, a non-ASCII byte or a lone backslash, say): such a line cannot be read.
bool tokenizeCommandLine(const std::string& line, const std::vector<std::string>& trimprefix,
                         std::vector<std::string>& arguments);

}  // namespace Tarnwick
