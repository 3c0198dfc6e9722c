// A compile action's record, and the BDF files (one per compiler, if asked) spooled and written.
#include "core/graph/GraphBdfWriter.h"

#include <sstream>

#include "core/AppendRecord.h"
#include "core/BdfFileName.h"
#include "core/CommandBody.h"
#include "core/ProjectGuard.h"
#include "core/RecordLayout.h"
#include "core/graph/BdfSpool.h"

namespace Tarnwick::Graph {

// The body is made first, since commandBody also sets compilerName; an empty body means the
// settings exclude the action, and it is returned unchanged with no header, so addRecord drops it.
std::string compileRecord(const CompileAction& action, const CompiledRules& rules,
                          const Settings& settings, std::string& compilerName) {
    const std::string body = commandBody(action.arguments, rules, settings, compilerName);
    if (body.empty()) return body;
    std::ostringstream record;
    writeRecordHeader(record, action.owner, kCompileMnemonic, kCompileSubtype, settings);
    record << body;
    return record.str();
}

// One output path's spool, plus the count of records added to it, which commit() reports for that
// path.
struct GraphBdfWriter::File {
    // Only a replacing spool is given refuseOtherProjects(project); an appending spool gets
    // nullptr instead.
    File(const std::string& path, BdfSpool::Mode mode, const std::string& project)
        : spool(path, mode,
                mode == BdfSpool::Mode::Replace ? refuseOtherProjects(project) : nullptr) {}
    BdfSpool spool;
    std::size_t records = 0;
};

GraphBdfWriter::GraphBdfWriter(const Settings& settings, bool append,
                               bool includeToolConfigurations, std::ostream& debugOut)
    : m_settings(settings),
      m_append(append),
      m_includeToolConfigurations(includeToolConfigurations),
      m_debugOut(debugOut),
      m_rules(compileRules(settings)) {
    // Creates the single file up front under the empty compiler name, so commit() writes it even
    // when no action yields a record.
    if (!settings.splitByCompiler) fileFor(std::string());
}

GraphBdfWriter::~GraphBdfWriter() = default;

// The compiler-name map is checked first, so bdfFileName (which may print to the debug stream)
// runs once per compiler. Two compiler names that give the same path share one File through the
// path-keyed map.
GraphBdfWriter::File& GraphBdfWriter::fileFor(const std::string& compilerName) {
    const auto known = m_fileOfCompiler.find(compilerName);
    if (known != m_fileOfCompiler.end()) return *known->second;
    const std::string path = bdfFileName(m_settings, compilerName, m_debugOut);
    std::unique_ptr<File>& file = m_files[path];
    if (!file) {
        file = std::make_unique<File>(path,
                                      m_append ? BdfSpool::Mode::Append : BdfSpool::Mode::Replace,
                                      m_settings.projectName);
    }
    m_fileOfCompiler.emplace(compilerName, file.get());
    return *file;
}

void GraphBdfWriter::add(const CompileAction& action) {
    if (m_settings.debug) {
        m_debugOut << action.owner << " (" << action.configuration
                   << (action.toolConfiguration ? ", tool configuration" : "")
                   << "): " << action.arguments.size() << " arguments\n";
    }
    // Tool-configuration actions are dropped only after the debug line, so debug output still
    // lists them.
    if (action.toolConfiguration && !m_includeToolConfigurations) return;
    std::string compilerName;
    const std::string record = compileRecord(action, m_rules, m_settings, compilerName);
    addRecord(record, compilerName);
}

void GraphBdfWriter::addRecord(const std::string& record, const std::string& compilerName) {
    // An empty record creates no file for its compiler.
    if (record.empty()) return;
    File& file = fileFor(compilerName);
    file.spool.add(record);
    ++file.records;
}

// Files are visited in path order. When replacing, every spool is committed, even one with zero
// records. When appending, only spools holding bytes are appended, yet every path still appears in
// the result, possibly with 0.
std::map<std::string, std::size_t> GraphBdfWriter::commit() {
    std::map<std::string, std::size_t> written;
    for (const auto& [path, file] : m_files) {
        BdfSpool& spool = file->spool;
        if (!m_append) {
            spool.commit();
        } else if (spool.size() > 0) {
            appendContents(path, spool.size(),
                           [&spool](int descriptor) { return spool.copyTo(descriptor); });
        }
        written[path] = file->records;
    }
    return written;
}

}  // namespace Tarnwick::Graph
