// verify's front end (VerifyCommand.h).

#include "cmd/tarnwick-bdf/VerifyCommand.h"

#include <cstdlib>
#include <iostream>

namespace Tarnwick::Bdf {

// Copies the command-line options into the verify engine's options, adding PATH (or
// "/bin:/usr/bin" when it is unset) as the search path and standard error for messages.
VerifyOptions verifyOptions(const BdfOptions& options) {
    VerifyOptions verifying;
    verifying.files = options.files;
    verifying.compile = options.compile;
    verifying.jobs = options.jobs;
    verifying.quiet = options.quiet;
    verifying.onTerminal = options.onTerminal;
    verifying.timeoutSeconds = options.timeoutSeconds;
    const char* path = std::getenv("PATH");
    verifying.searchPath = path ? path : "/bin:/usr/bin";
    verifying.messages = &std::cerr;
    return verifying;
}

}  // namespace Tarnwick::Bdf
