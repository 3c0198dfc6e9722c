#pragma once

#include <map>
#include <string>

#include "AqueryOptions.h"
#include "CommandMessages.h"

namespace Tarnwick::Aquery {

// Exit statuses (see CommandMessages.h): an option or settings error, and a
// run that failed (input not an action graph, a BDF not written). Every BDF
// is as it was after either.
constexpr int kSettingsFailureStatus = kStatusUsageError;
constexpr int kRunFailureStatus = kStatusRunError;

// <resourcesDir>/integration/bazel/analysis_v2.proto
std::string schemaPathIn(const std::string& resourcesDir);

// Writes every file: replaces each one atomically, or with `append` adds its
// contents in one locked append (files with nothing to add are left alone).
// Throws Marrow::Exception when a file cannot be written; that file is then
// as it was.
void writeBdfFiles(const std::map<std::string, std::string>& files, bool append);

// One run with settings already read: reads the action graph, makes every
// file's contents, then writes them. Throws on every failure.
void run(const AqueryOptions& options, const std::string& resourcesDir);

// Process entry: the options, then one run. Returns the exit status.
int runMain(int argc, char** argv);

}  // namespace Tarnwick::Aquery
