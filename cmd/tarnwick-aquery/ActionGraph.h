#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tarnwick::Aquery {

// One C/C++ compile action of the action graph, with what a record needs.
struct CompileAction {
    std::string owner;          // the label of the target that made it
    std::string configuration;  // the configuration's mnemonic, e.g. k8-fastbuild
    bool toolConfiguration = false;
    std::vector<std::string> arguments;  // the command line, the compiler first
};

// Input that cannot be read as an action graph; the message says why.
class InputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The action graph's schema (analysis_v2.proto of the install tree), compiled
// at run time. Throws InputError when the text is not a usable schema.
class ActionGraphSchema {
  public:
    ActionGraphSchema(const std::string& text, const std::string& pathForMessages);
    ~ActionGraphSchema();
    ActionGraphSchema(const ActionGraphSchema&) = delete;
    ActionGraphSchema& operator=(const ActionGraphSchema&) = delete;

    struct Compiled;
    const Compiled& compiled() const { return *m_compiled; }

  private:
    std::unique_ptr<Compiled> m_compiled;
};

// Reads `json`, the output of `bazel aquery --output=jsonproto`, and returns its
// CppCompile actions in graph order. The schema names the fields that are
// read (by their JSON names or their own); every other field is passed over.
// Throws InputError, naming the input as `inputName`, when the input is
// empty, is not JSON, ends early, is not an action graph, or refers to a
// target, configuration or file it does not list.
std::vector<CompileAction> readCompileActions(const ActionGraphSchema& schema,
                                              const std::string& json,
                                              const std::string& inputName);

// True when a path below the execution root is an output of the host
// configuration, whose directory Bazel 4 names "host" (bazel-out/host/...).
bool isHostOutputPath(const std::string& execPath);

}  // namespace Tarnwick::Aquery
