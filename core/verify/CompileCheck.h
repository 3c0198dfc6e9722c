// verify --compile: a record's command made a syntax check that writes no file.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Tarnwick::Bdf {

// verify --compile: how a record's command becomes a syntax check that writes
// no file, and what of the compiler's complaints a report shows.

// The text of the response file that an @file argument names (the path as
// written, relative to the working directory); nothing when it cannot be read.
using ReadResponseFile = std::function<std::optional<std::string>(const std::string& path)>;

// `args` (the compiler first) with -fsyntax-only after the compiler and the
// options that write files left out, with their values (separate or joined):
// the output (-o, --output), dependency files (-MD, -MMD, -MF, -MT, -MQ,
// --write-dependencies ...), compilation-database and diagnostics files (-MJ,
// --serialize-diagnostics, -fdiagnostics-format=), kept temporaries
// (-save-temps), coverage notes, stack usage, call graphs, dumps (-fdump-*,
// -aux-info), optimisation records and time traces. The same holds inside
// -Wp,..., -Xpreprocessor and -Xclang (where -emit-* also goes), and inside
// response files: one that holds such an option is replaced by its
// arguments, left out as above; the others stay as they are. -c and
// everything else stay in order.
std::vector<std::string> syntaxOnlyArguments(const std::vector<std::string>& args,
                                             const ReadResponseFile& read = {});

// The arguments of a response file as GCC and clang read one: separated by
// white space, with '...' and "..." quoting and a backslash taking the next
// character as it is.
std::vector<std::string> responseFileArguments(const std::string& text);

// A few lines of a compiler's standard error for a report, without colour
// control sequences: from its first line that holds "error" (the first line
// when none does), at most `maxLines`, each cut at 200 bytes.
std::vector<std::string> firstErrorLines(const std::string& errorText, std::size_t maxLines = 5);

}  // namespace Tarnwick::Bdf
