// tarnwick's option parser, which also holds the tool settings of the run.
#pragma once

#include <string>

#include "core/Settings.h"
#include "lib/InstallTree.h"

namespace Tarnwick {

// The tool's option parser and the holder of the tool settings. One global
// instance exists (see Driver.h); parse() fills the settings exactly once.
class OptionParser : public Marrow::InstalledToolParser, public Settings {
  public:
    OptionParser();
    explicit OptionParser(const std::string& executablePath);
    ~OptionParser() override;

    // Reads environment, command line and kvset files. Returns what they
    // ask for, a usage error with the text tarnwick shows included; prints
    // nothing.
    Marrow::CommandRequest parse(int argc, char** argv) override;

    // The aspect's input mode (share/tarnwick/bazel/bdf.bzl): instead of an
    // action file, a compile's argument list (a JSON array of strings) and its
    // owner, and the record fragment to write (see BdfFragment.h). Empty
    // unless --argumentsFile is given.
    std::string argumentsFile;
    std::string owner;
    std::string fragmentFile;

    // <resourcesDir>/tarnwick_settings.kvset, computed once.
    const std::string& defaultSettingsFile();

    // parse(), throwing on every error instead.
    Marrow::CommandRequest read(int argc, char** argv);

  private:
    std::string m_defaultSettingsFile;
};

}  // namespace Tarnwick
