// A record fragment: what the Bazel aspect (share/tarnwick/bazel/bdf.bzl)
// makes for one compile action, and what tarnwick-capture assembles into a BDF.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "core/Rewriter.h"
#include "core/Settings.h"
#include "lib/Exception.h"

namespace Tarnwick::Graph {

// A fragment holds everything of a compile's record that does not depend on
// where or for which project the build ran, so that Bazel can take it from a
// cache filled by another checkout:
//
//   tarnwick fragment 1
//   owner=<label>
//   compiler=<the compiler, as --splitByCompiler names the BDF after it>
//   tool=<1 when the compile builds a tool of the build, else 0>
//   <the record body: "arg=" and "# " lines>
//
// The record is then the header that the assembly writes (with its working
// directory, the execution root, and its project name) and the body. An
// empty body stands for an action that the settings exclude.
struct Fragment {
    std::string owner;
    std::string compilerName;
    bool toolConfiguration = false;
    std::string body;
};

// A fragment that cannot be read; the message says why.
class FragmentError : public Marrow::Error {
  public:
    using Marrow::Error::Error;
};

// The argument list the aspect writes: a JSON array of strings
// (json.encode(action.argv)). Throws FragmentError for anything else.
std::vector<std::string> readArgumentList(const std::string& jsonText);

// The fragment of the compile `arguments` (the compiler first) of `owner`,
// with the rules compiled from `settings`.
Fragment makeFragment(const std::string& owner, const std::vector<std::string>& arguments,
                      const CompiledRules& rules, const Settings& settings);

std::string fragmentText(const Fragment& fragment);

// Throws FragmentError, naming `name`, when `text` is not a fragment.
Fragment parseFragment(const std::string& text, const std::string& name);

// The whole record: header from `settings`, then the body; empty for an
// empty body. Throws HeaderValueError as writeRecordHeader does.
std::string fragmentRecord(const Fragment& fragment, const Settings& settings);

}  // namespace Tarnwick::Graph
