// Feeds every file of the given files and directories to the fuzz target once,
// so that a seed corpus can be replayed without libFuzzer.

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Declared here and defined by whichever fuzz target this file is linked with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = boost::filesystem;

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path given(argv[i]);
        // Only a directory's own regular files are taken, not its subdirectories. Any other path
        // is kept as given, even a missing one, and then fails when it is read.
        if (fs::is_directory(given)) {
            for (const auto& entry : fs::directory_iterator(given)) {
                if (fs::is_regular_file(entry.status())) inputs.push_back(entry.path());
            }
        } else {
            inputs.push_back(given);
        }
    }
    // Sorting gives a fixed replay order, because directory iteration order is unspecified.
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs found\n");
        return 1;
    }
    for (const auto& input : inputs) {
        std::ifstream in(input.string(), std::ios::binary);
        // The run stops at the first unreadable input, and later inputs are not tried.
        if (!in) {
            std::fprintf(stderr, "replay: cannot read %s\n", input.string().c_str());
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", input.string().c_str(), bytes.size());
        // The return value is ignored. A failing target aborts the process, so reaching the final
        // message means no input tripped a check.
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "replay: %zu inputs, no failure\n", inputs.size());
    return 0;
}
