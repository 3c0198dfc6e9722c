// The tool settings that option handling fills once and everything else reads.
#pragma once

#include <boost/filesystem/path.hpp>
#include <string>
#include <utility>
#include <vector>

namespace Tarnwick {

// The tool settings. Option handling fills them once; everything else only
// reads them, and takes them as an argument so it can be exercised on its own.
struct Settings {
    std::string targetInputFile;
    std::string bdfOutputDir;
    std::string projectName;
    boost::filesystem::path workingDirectory;
    std::vector<std::string> searchvalue;
    std::vector<std::string> trimprefix;
    std::vector<std::string> removeinclude;
    std::vector<std::string> excludearguments;
    // Each rule is (replacement, pattern).
    std::vector<std::pair<std::string, std::string>> replacestring;
    bool debug = false;
    bool splitByCompiler = false;
    // tarnwick.exactarguments: a text-form line holding one string literal is
    // one argument, its escapes undone, instead of a shell-like command line.
    bool exactarguments = false;
};

}  // namespace Tarnwick
