// verify's front end: verify's options from tarnwick-bdf's command line.
#pragma once

// verify's front end: the options of verify's engine (core/verify/Verify.h)
// from tarnwick-bdf's command line.

#include "cmd/tarnwick-bdf/BdfOptions.h"
#include "core/verify/Verify.h"

namespace Tarnwick::Bdf {

VerifyOptions verifyOptions(const BdfOptions& options);

}  // namespace Tarnwick::Bdf
