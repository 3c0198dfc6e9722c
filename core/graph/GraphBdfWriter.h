// Turning compile actions into records and writing the BDF files once the graph is read.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "core/Rewriter.h"
#include "core/Settings.h"
#include "core/graph/GraphTypes.h"

namespace Tarnwick::Graph {

// The record of one compile action: the record header, then the body that
// the listener writes for the same arguments with exact arguments. Empty when
// the settings exclude the action. With splitByCompiler, sets compilerName.
std::string compileRecord(const CompileAction& action, const CompiledRules& rules,
                          const Settings& settings, std::string& compilerName);

// Turns compile actions into records, one BDF file per compiler with
// splitByCompiler, as they come, spools them to temporary files beside the
// BDF files, and writes the files once the whole graph has been read.
class GraphBdfWriter {
  public:
    // Actions of tool configurations are left out unless
    // includeToolConfigurations. Debug lines go to `debugOut`.
    GraphBdfWriter(const Settings& settings, bool append, bool includeToolConfigurations,
                   std::ostream& debugOut);
    ~GraphBdfWriter();

    void add(const CompileAction& action);

    // Adds a whole record, made elsewhere, to the file of `compilerName`.
    void addRecord(const std::string& record, const std::string& compilerName);

    // Writes every file: replaces each one atomically, or with `append` adds
    // its records in one locked append (a file with none is left alone).
    // Without splitByCompiler the one file is always there, empty when no
    // action gives a record, so that replacing it leaves the complete BDF.
    // Returns the number of records of each file. Throws Marrow::Error
    // when a file cannot be written; that file is then as it was.
    std::map<std::string, std::size_t> commit();

    // The rules compiled from the settings, for the records of every action.
    const CompiledRules& rules() const { return m_rules; }

  private:
    struct File;
    File& fileFor(const std::string& compilerName);

    const Settings& m_settings;
    bool m_append;
    bool m_includeToolConfigurations;
    std::ostream& m_debugOut;
    CompiledRules m_rules;
    std::map<std::string, std::unique_ptr<File>> m_files;  // by path
    std::map<std::string, File*> m_fileOfCompiler;
};

}  // namespace Tarnwick::Graph
