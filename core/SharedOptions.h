#pragma once

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "Settings.h"

namespace Tarnwick {

// The settings sources that every command of the install tree reads the same
// way: the environment variables, the options they share on the command line,
// the default settings file and the --kvset files, stored in one order so that
// precedence is the same everywhere.

// Adds the shared command-line options, in help-screen order: projectName,
// workingDirectory, bdfOutputDir, debug, kvset, splitByCompiler. Values are
// bound to `settings`.
void addSharedOptions(boost::program_options::options_description& options, Settings& settings);

// TARNWICK_WORKING_DIR, TARNWICK_BDF_OUTPUT_DIR and TARNWICK_PROJECT_NAME map
// to their options; every other variable maps to nothing.
std::string environmentOption(const std::string& variable);

// <resourcesDir>/tarnwick_settings.kvset
std::string defaultSettingsFileIn(const std::string& resourcesDir);

// Stores the environment, then the command line, then the default settings
// file and the --kvset files, in that order. The first store that gives a
// single-valued option a value wins; lists accumulate. Throws on every error.
void storeSettingsSources(int argc, char** argv,
                          const boost::program_options::options_description& commandLine,
                          const std::string& defaultSettingsFile, Settings& settings,
                          boost::program_options::variables_map& values);

// After the help and version check: splits the replacement rules, checks the
// required options, copies the values into `settings` and derives the working
// directory, the project name and the output directory.
void finishSettings(boost::program_options::variables_map& values, Settings& settings);

// The parts of the help screen after the command-line options: the empty
// line, the environment variables, the empty line and the kvset keys.
void printSourcesHelp(std::ostream& out);

}  // namespace Tarnwick
