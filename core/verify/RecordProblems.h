// verify: why a record would not compile where the analysis runs it, as kinds and messages.
#pragma once

#include <string>

namespace Tarnwick::Bdf {

enum class FailureKind {
    MissingSource,     // the source, or a file an argument names, does not exist
    MissingGenerated,  // such a file under bazel-out/: a build makes it
    MissingCompiler,
    WrongWorkingDir,
    ParseFailed,  // a "# parse failed!" line: an argument was dropped
    CompileError
};

// Every kind, in the order summaries list them.
extern const FailureKind kFailureKinds[6];

// "missing source", "missing generated file", "missing compiler", "wrong
// working directory", "parse failed", "compile error".
const char* kindName(FailureKind kind);

struct Problem {
    FailureKind kind;
    std::string message;
};

}  // namespace Tarnwick::Bdf
