#include "CaptureGraph.h"

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <map>

#include "AqueryDriver.h"
#include "Output.h"
#include "RecordLayout.h"
#include "lib/Exception.h"

namespace fs = boost::filesystem;

namespace Tarnwick::Capture {

namespace {

// tarnwick-aquery's run reads the whole graph and writes its BDF files at
// once, so it writes them into a private directory; they are moved into place
// when Bazel has succeeded.
class StagingDirectory {
  public:
    StagingDirectory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base && *base ? base : "/tmp") + "/tarnwick-capture-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            const Marrow::ErrorNumber error;
            MARROW_THROW("Cannot make a temporary directory in ", fs::path(pattern).parent_path(),
                         ": ", error);
        }
        m_path = pattern;
    }
    ~StagingDirectory() {
        boost::system::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

}  // namespace

std::vector<GraphFormat> readableGraphFormats() { return {GraphFormat::JsonProto}; }

CapturedBdf writeCapturedBdf(int descriptor, GraphFormat, const CaptureOptions& options,
                             const std::string& resourcesDir,
                             const std::function<void()>& afterReading) {
    const StagingDirectory staging;
    Aquery::AqueryOptions graph = options;
    graph.aqueryOutput = "/dev/fd/" + std::to_string(descriptor);
    graph.bdfOutputDir = staging.path();
    graph.append = false;
    Aquery::run(graph, resourcesDir);
    afterReading();

    CapturedBdf captured;
    std::map<std::string, std::string> files;
    for (fs::directory_iterator it(staging.path()), end; it != end; ++it) {
        const std::string contents = readLocked(it->path().string());
        captured.records += parseBdf(contents).records.size();
        const std::string path =
            (fs::path(options.bdfOutputDir) / it->path().filename()).string();
        files.emplace(path, contents);
    }
    Aquery::writeBdfFiles(files, options.append);
    for (const auto& [path, contents] : files) {
        if (!options.append || !contents.empty()) captured.files.push_back(path);
    }
    return captured;
}

}  // namespace Tarnwick::Capture
