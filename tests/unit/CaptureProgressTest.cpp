// The summary line that tarnwick-capture shows at the end of a run on a terminal.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cmd/tarnwick-capture/CaptureProgress.h"

namespace {

using Tarnwick::Capture::CaptureProgress;

TEST(CaptureProgressTest, TheSummarySaysWhatTheRecordsWereMadeFrom) {
    struct Case {
        std::size_t records;
        std::vector<std::string> files;
        std::string detail;
        const char* expected;  // the summary's text before the times
    };
    const std::vector<Case> cases = {
        {2, {"d/p.bdf"}, Tarnwick::Capture::generatedInputsDetail(7),
         "2 records in d/p.bdf, 7 generated inputs on disk"},
        {1, {"d/p.bdf"}, Tarnwick::Capture::generatedInputsDetail(1),
         "1 record in d/p.bdf, 1 generated input on disk"},
        // The aspect route builds no prerequisites of its own to count.
        {1000, {"d/p.bdf"}, Tarnwick::Capture::fragmentsDetail(1000),
         "1000 records in d/p.bdf, from 1000 fragments"},
        {1, {"d/gcc.bdf", "d/clang.bdf"}, Tarnwick::Capture::fragmentsDetail(1),
         "1 record in d/gcc.bdf, d/clang.bdf, from 1 fragment"},
        {0, {}, Tarnwick::Capture::fragmentsDetail(0), "0 records in no BDF file, from 0 fragments"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        CaptureProgress progress({true, true}, out);
        progress.begin("build", "bazel build");
        progress.summary(c.records, c.files, c.detail);
        const std::regex expected("[\\s\\S]*tarnwick-capture: " + std::string(c.expected) +
                                  " \\(\\d+\\.\\d\\d s: build \\d+\\.\\d\\d s\\)\n");
        EXPECT_TRUE(std::regex_match(out.str(), expected)) << out.str();
    }
}

}  // namespace
