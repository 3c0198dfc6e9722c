// Which compiles a change can affect: the choice made of each compile of a scoped capture.
#pragma once

#include <map>
#include <set>
#include <string>

#include "cmd/tarnwick-capture/GeneratedInputs.h"
#include "core/Rewriter.h"
#include "core/Settings.h"
#include "core/graph/GraphTypes.h"

namespace Tarnwick::Capture {

// What a change touched, as the compiles' inputs and owners name it.
struct ChangeScope {
    // Workspace paths of the changed files and of the files the build makes
    // of them ("a/gen.h" for bazel-out/k8-fastbuild/bin/a/gen.h).
    std::set<std::string> changedPaths;
    // The packages whose every compile is kept (a BUILD file changed, a file
    // was deleted).
    std::set<std::string> wholePackages;
    // ownerKey() of every target whose compiles may be affected; the
    // compiles of other targets are never kept.
    std::set<std::string> candidates;
};

// The workspace path of a compile's input by its exec path: a generated
// file's from below its configuration's bin or genfiles directory, a source
// file's as it is.
std::string inputWorkspacePath(const std::string& execPath);

// Whether an input is changed: its workspace path is, or it is the C++ code
// (".pb.h", ".pb.cc") generated from a changed ".proto".
bool isChangedInput(const std::string& execPath, const std::set<std::string>& changedPaths);

// The records of a BDF of the base revision by the output that each compiles
// to (compileTarget()), each as its bytes. Damaged regions are left out.
using BaseRecords = std::map<std::string, std::string>;
BaseRecords recordsByOutput(const std::string& bdf);

// Whether `record` (a whole record as the BDF would hold it) is missing
// from `base` or holds other bytes there.
bool differsFromBase(const std::string& record, const BaseRecords& base);

// Why a compile of a scoped capture is kept; nothing: it is not.
enum class KeptBecause { Not, ChangedPackage, ChangedInput, DiffersFromBase };

// The choice for one compile: a candidate's compile is kept when its owner
// is in a whole package, when one of its declared inputs (forEachInput()
// with the source files) is changed, or, with a base, when its record
// (compileRecord() with `rules` and `settings`) differs from the base's.
struct ScopedChoice {
    const ChangeScope& scope;
    const GeneratedInputs& inputs;
    const BaseRecords* base = nullptr;  // no --baseBdf: null
    const CompiledRules* rules = nullptr;
    const Settings* settings = nullptr;
};
KeptBecause keptBecause(const Graph::CompileAction& action, const ScopedChoice& choice);

}  // namespace Tarnwick::Capture
