#pragma once

#include <ostream>
#include <string>

#include "Settings.h"

namespace Tarnwick {

// <bdfOutputDir>/<projectName>[_<driver stem>] with its extension replaced by
// "bdf". With debug and an output directory, announces the directory on `debugOut`.
std::string bdfFileName(const Settings& settings, const std::string& compilerName,
                        std::ostream& debugOut);

// Appends `record` to the file at `path` under an exclusive whole-file record
// lock. Either the whole record is appended or the file is left as it was;
// throws Marrow::Exception with the system's error text on failure.
void appendRecord(const std::string& path, const std::string& record);

// Names the BDF file for this run and appends the record to it.
void writeRecordToBdf(const std::string& record, const std::string& compilerName,
                      const Settings& settings);

}  // namespace Tarnwick
