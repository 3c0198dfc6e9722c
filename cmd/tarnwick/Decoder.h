#pragma once

#include <ostream>
#include <string>

#include "Settings.h"

namespace Tarnwick {

// Largest action file that is decoded; anything bigger fails like a corrupt file.
constexpr long long kMaxActionFileBytes = 64LL * 1024 * 1024;

// Compiles the installed schema, decodes targetInputFile and, when the scan
// yields a body, writes one whole record into `record`. Uses the global settings.
// What it builds from the schema is never released: for the process's own
// decode, which ends it.
bool performDecode(const std::string& targetInputFile, std::ostream& record,
                   std::string& compilerName);

// The same with the schema text, its path (for messages) and the settings
// given; releases everything it built before it returns.
bool decodeAction(const std::string& definitionsText, const std::string& definitionsPathText,
                  const std::string& targetInputFile, std::ostream& record,
                  std::string& compilerName, const Settings& settings);

}  // namespace Tarnwick
