#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Tarnwick::Capture {

// The files that the build makes and the compiles read: generated headers
// and sources, by the compile that reads them. They come from a second
// aquery of the compiles, with their input files and no command lines, that
// takes in the Middleman actions too: Bazel 4's compiles list their headers
// only behind middleman files, which never exist on disk.

struct GeneratedInputs {
    // By the exec path of each compile's primary output (the object file, as
    // its command line's "-o" names it): the generated files it reads.
    std::map<std::string, std::vector<std::string>> byOutput;
    // Every generated file that some compile reads, once.
    std::set<std::string> files;
};

// The query of the compiles and the Middleman actions before them, made from
// the query of the compiles (compileActionQuery()).
std::string generatedInputsQuery(const std::string& compileQuery);

// Reads the jsonproto of `bazel aquery --include_artifacts ...` for
// CppCompile and Middleman actions. A generated file is one under
// "bazel-out/"; a middleman's own output stands for the inputs of the
// action that makes it. Throws std::runtime_error on text that is not such
// a graph or refers to what it never gives.
GeneratedInputs readGeneratedInputs(const std::string& jsonproto);

// The output that a compile's command line names with "-o FILE" or "-oFILE",
// the last one as in the compile's record; empty when it names none.
std::string compileOutput(const std::vector<std::string>& arguments);

// Whether the generated files that compiles read are on disk, each file
// looked at once.
class GeneratedFileCheck {
  public:
    using Exists = std::function<bool(const std::string& execPath)>;
    GeneratedFileCheck(const GeneratedInputs& inputs, Exists exists)
        : m_inputs(inputs), m_exists(std::move(exists)) {}

    // The generated inputs of the compile with `arguments` that are missing.
    std::vector<std::string> missingFor(const std::vector<std::string>& arguments);

  private:
    const GeneratedInputs& m_inputs;
    Exists m_exists;
    std::map<std::string, bool> m_known;
};

}  // namespace Tarnwick::Capture
