#pragma once

#include <ostream>
#include <string>

#include "Settings.h"

namespace Tarnwick {

// The layout of one BDF record, in one place for every writer and reader:
//
//   ------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------
//   # owner: <owner>
//   # mnemonic: <mnemonic>
//   # subtype: <subtype>            (only when there is one)
//   working_dir=<working directory>
//   project_name=<project name>
//   <body: "arg=" lines and "# " comment lines>
//
// Every line ends with a line feed; records follow one another with nothing
// between them.

// The first line of every record, without its line feed.
extern const char* const kRecordTagLine;

// Writes the tag line and the header lines, up to and including project_name=.
void writeRecordHeader(std::ostream& record, const std::string& owner, const std::string& mnemonic,
                       const std::string& subtype, const Settings& settings);

}  // namespace Tarnwick
