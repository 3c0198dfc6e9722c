// The kinds of what verify finds wrong with a record, by name.
#include "core/verify/RecordProblems.h"

namespace Tarnwick::Bdf {

// Summaries list kinds in this order, which is also the order of the enumerators.
const FailureKind kFailureKinds[6] = {FailureKind::MissingSource,   FailureKind::MissingGenerated,
                                      FailureKind::MissingCompiler, FailureKind::WrongWorkingDir,
                                      FailureKind::ParseFailed,     FailureKind::CompileError};

// Each enumerator has its own case, so adding a kind needs a case here, an entry in kFailureKinds
// and a larger array bound.
const char* kindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::MissingSource:
            return "missing source";
        case FailureKind::MissingGenerated:
            return "missing generated file";
        case FailureKind::MissingCompiler:
            return "missing compiler";
        case FailureKind::WrongWorkingDir:
            return "wrong working directory";
        case FailureKind::ParseFailed:
            return "parse failed";
        case FailureKind::CompileError:
            return "compile error";
    }
    // Reached only for a value that matches no enumerator, such as an integer cast to FailureKind.
    return "failure";
}

}  // namespace Tarnwick::Bdf
