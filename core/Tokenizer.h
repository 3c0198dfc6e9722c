#pragma once

#include <string>
#include <vector>

namespace Tarnwick {

// Splits one trimmed text-form line ("key: \"value\"") into the compiler
// arguments its value carries, peeling a single-quoted shell wrapper off with
// the trim prefixes. Throws boost::escaped_list_error on a malformed escape.
std::vector<std::string> tokenizeCommandLine(const std::string& line,
                                             const std::vector<std::string>& trimprefix);

}  // namespace Tarnwick
