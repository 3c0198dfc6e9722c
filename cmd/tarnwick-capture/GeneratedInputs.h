// The generated files that compiles read, from aquery or cquery, and whether they are on disk.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/graph/GraphTypes.h"

namespace Tarnwick::Capture {

// The files that the build makes and the compiles read: generated headers
// and sources. Before Bazel 7 they come from a second aquery of the
// compiles, with their input files and no command lines, that takes in the
// Middleman actions too: Bazel 4's compiles list their headers only behind
// middleman files, which never exist on disk. From Bazel 7 on a compile's
// inputs in aquery are its source and the toolchain's files, no header at
// all; there the headers come from a cquery of the C/C++ targets' CcInfo, by
// the label of the target that owns the compiles, and a generated source
// from the compile's own command line.

struct GeneratedInputs {
    // By the exec path of each compile's primary output (the object file, as
    // its command line's "-o" names it): the generated files it reads.
    std::map<std::string, std::vector<std::string>> byOutput;
    // The generated headers that the compiles of one configured target may
    // read: their whole compilation context, the headers of every target
    // below included. `declared` are the target's own, those it declares.
    // `sources`, read for a scoped capture only: the source headers of the
    // compilation context.
    struct HeaderSet {
        std::vector<std::string> headers;
        std::vector<std::string> declared;
        std::vector<std::string> sources;
    };
    std::vector<HeaderSet> headerSets;
    // By the label of the target (ownerKey()): its sets, one a configuration.
    std::multimap<std::string, std::size_t> byOwner;
    // By a header of `declared`: the sets that declare it.
    std::multimap<std::string, std::size_t> byDeclaredHeader;
    // Read for a scoped capture only, by the exec path of each compile's
    // primary output: the source files that it reads.
    std::map<std::string, std::vector<std::string>> sourcesByOutput;
    // Every generated file that some compile reads, once.
    std::set<std::string> files;
};

// The query of the compiles and the Middleman actions before them, made from
// the query of the compiles (compileActionQuery()).
std::string generatedInputsQuery(const std::string& compileQuery);

// Reads the jsonproto of `bazel aquery --include_artifacts ...` for
// CppCompile and Middleman actions. A generated file is one under
// "bazel-out/"; a middleman's own output stands for the inputs of the
// action that makes it. Throws Marrow::Error on text that is not such
// a graph or refers to what it never gives. With `withSources` the other
// input files go to sourcesByOutput.
GeneratedInputs readGeneratedInputs(const std::string& jsonproto, bool withSources = false);

// The expression of `bazel cquery --output=starlark` that prints for each
// configured target with CcInfo one line, a JSON list: its label, the
// generated headers of its compilation context, and those it declares.
extern const std::string kGeneratedHeadersExpression;
// The same with a fourth list: the source headers of the compilation
// context, for a scoped capture (only its targets are asked about).
extern const std::string kDeclaredHeadersExpression;

// Reads the lines that kGeneratedHeadersExpression prints (and the empty
// lines it prints for the other targets). Throws Marrow::Error on a
// line that is not such a list.
GeneratedInputs readGeneratedHeaders(const std::string& lines);

// A target's label as both queries give it: aquery writes "//a:b" and
// "@@x~//:y", cquery "@@//a:b" and, read through WORKSPACE, "@x//:y".
std::string ownerKey(const std::string& label);

// The output that a compile's command line names with "-o FILE" or "-oFILE",
// the last one as in the compile's record; empty when it names none.
std::string compileOutput(const std::vector<std::string>& arguments);

// The source file that it names after "-c"; empty when it names none.
std::string compileSource(const std::vector<std::string>& arguments);

// Calls `visit` with every file of `inputs` that `action` reads: those
// listed by its output, those of its owner's header sets (of its
// configuration when some set has files there, else of every one) and its
// source when the build makes it, with the sets that declare a header of
// that source's name (a cc_proto_library's, for the compile that its aspect
// makes of a .pb.cc in the proto_library's name). With `withSources` the
// source files that `inputs` lists too, and the compile's source whatever it
// is. A file may come more than once.
void forEachInput(const GeneratedInputs& inputs, const Graph::CompileAction& action,
                  bool withSources, const std::function<void(const std::string&)>& visit);

// Whether the generated files that compiles read are on disk, each file
// looked at once.
class GeneratedFileCheck {
  public:
    using Exists = std::function<bool(const std::string& execPath)>;
    GeneratedFileCheck(const GeneratedInputs& inputs, Exists exists)
        : m_inputs(inputs), m_exists(std::move(exists)) {}

    // The generated inputs of `action` that are missing (forEachInput()).
    std::vector<std::string> missingFor(const Graph::CompileAction& action);

    // How many generated files were looked for: those of `inputs`, and
    // generated sources that it does not list.
    std::size_t generatedFiles() const { return m_inputs.files.size() + m_sources.size(); }

  private:
    void check(const std::string& file, std::vector<std::string>& missing);

    const GeneratedInputs& m_inputs;
    Exists m_exists;
    std::map<std::string, bool> m_known;
    std::set<std::string> m_sources;
};

}  // namespace Tarnwick::Capture
