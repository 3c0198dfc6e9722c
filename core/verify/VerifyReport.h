// verify's report: the failed records and damaged regions, as text or as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "core/verify/Verify.h"

namespace Tarnwick::Bdf {

// verify's report: each failed record (owner, source, each failed check or
// the compiler's first lines), each damaged region, then a summary by kind.
// A record counts under the kind of its first problem.
void printVerifyReport(std::ostream& out, const VerifyResult& result);

// The same as JSON (--report): the summary, and one entry per failed record.
nlohmann::json verifyReportJson(const VerifyResult& result);

// Whether every file was read, is whole, and every record passed.
bool everythingPassed(const VerifyResult& result);

}  // namespace Tarnwick::Bdf
