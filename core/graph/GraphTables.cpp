// Filling the action graph's tables, and emitting each compile action once it is complete.
#include "core/graph/GraphTables.h"

#include <algorithm>
#include <utility>

#include "core/RecordLayout.h"
#include "core/graph/ToolConfiguration.h"

namespace Tarnwick::Graph {

// m_emit is called once for each compile action that becomes complete.
GraphTables::GraphTables(std::string inputName, Emit emit)
    : m_inputName(std::move(inputName)), m_emit(std::move(emit)) {}

void GraphTables::addTarget(Element& e) {
    // Each arrival stores its row, then wakes the actions waiting for that kind and id.
    m_labels.set(e.id, m_strings.keep(e.label));
    arrived(Kind::Target, e.id);
}

void GraphTables::addConfiguration(Element& e) {
    m_configurations.set(e.id, Configuration{std::move(e.mnemonic), e.isTool});
    arrived(Kind::Configuration, e.id);
}

void GraphTables::addArtifact(Element& e) {
    // The tool-path test on exec_path is used only when the artifact has no path fragment;
    // otherwise outputInToolTree joins the fragments later.
    m_artifacts.set(
        e.id, Artifact{e.pathFragmentId, e.pathFragmentId == 0 && isToolOutputPath(e.execPath)});
    arrived(Kind::Artifact, e.id);
}

void GraphTables::addFragment(Element& e) {
    m_fragments.set(e.id, Fragment{m_strings.keep(e.label), e.parentId});
    arrived(Kind::Fragment, e.id);
}

void GraphTables::addAction(Element& e) {
    // Every action is counted, compile or not, so position is the action's 1-based index in the
    // input. That index appears in errors and fixes the order of emission.
    ++m_actionCount;
    if (e.mnemonic != kCompileMnemonic) return;
    // The element's vector can hold more strings than this action has, left from earlier ones, so
    // it is cut to argumentCount.
    e.arguments.resize(e.argumentCount);
    // The output tested is primary_output_id, else the first of output_ids, or 0 when there is
    // neither.
    Pending action{m_actionCount, e.targetId, e.configurationId,
                   e.primaryOutputId ? e.primaryOutputId : e.firstOutputId, std::move(e.arguments)};
    e.arguments.clear();
    // An incomplete action waits under one key only: the first thing missingFor finds lacking.
    if (const auto wanted = missingFor(action)) {
        m_waitingFor.emplace(*wanted, action.position);
        m_waiting.emplace(action.position, std::move(action));
        return;
    }
    complete(action);
    // The strings go back to the reader, for the next action's arguments.
    e.arguments = std::move(action.arguments);
}

void GraphTables::finish() {
    // An action may still wait here for a row that came after all, in a table
    // whose rows wake no one: it is complete now. The first that still lacks
    // something ends the read.
    while (!m_waiting.empty()) {
        // Each waiting action is checked again; the first one that still lacks something throws,
        // naming its position and what is missing.
        const auto first = m_waiting.begin();
        if (const auto wanted = missingFor(first->second)) {
            throw missing(first->second.position, *wanted);
        }
        Pending action = std::move(first->second);
        m_waiting.erase(first);
        complete(action);
    }
}

bool GraphTables::empty() const {
    // True only when no action was seen and no table holds a row.
    return m_actionCount == 0 && m_labels.size() == 0 && m_configurations.size() == 0 &&
           m_artifacts.size() == 0 && m_fragments.size() == 0;
}

// Counts rows per table and bytes for the tables and the string pool, plus a heap chunk of
// capacity + 1 for each configuration mnemonic with capacity above 15.
KeptTables GraphTables::kept() const {
    KeptTables kept{m_labels.size(), m_configurations.size(), m_artifacts.size(),
                    m_fragments.size(), 0};
    kept.bytes = m_labels.bytes() + m_configurations.bytes() + m_artifacts.bytes() +
                 m_fragments.bytes() + m_strings.bytes();
    m_configurations.forEach([&kept](const Configuration& configuration) {
        const std::size_t capacity = configuration.mnemonic.capacity();
        if (capacity > 15) kept.bytes += heapChunk(capacity + 1);
    });
    return kept;
}

// Checks in this order: target, configuration, then, unless the configuration is a tool one or
// there is no output, the output artifact and each fragment up to the root. The cycle guard traces
// 5→7→5 with two fragments as steps 0, 1, 2, then throws at step 3 (3 > 2).
std::optional<GraphTables::Key> GraphTables::missingFor(const Pending& action) const {
    if (!m_labels.contains(action.targetId)) return key(Kind::Target, action.targetId);
    const Configuration* configuration = m_configurations.find(action.configurationId);
    if (configuration == nullptr) return key(Kind::Configuration, action.configurationId);
    if (configuration->isTool || isToolConfigurationName(configuration->mnemonic) ||
        action.outputId == 0) {
        return std::nullopt;
    }
    const Artifact* artifact = m_artifacts.find(action.outputId);
    if (artifact == nullptr) return key(Kind::Artifact, action.outputId);
    std::size_t steps = 0;
    for (std::uint32_t id = artifact->pathFragmentId; id != 0; ++steps) {
        const Fragment* fragment = m_fragments.find(id);
        if (fragment == nullptr) return key(Kind::Fragment, id);
        if (steps > m_fragments.size()) {
            throw InputError(m_inputName + ": the path fragments of output file " +
                             std::to_string(action.outputId) + " form a cycle");
        }
        id = fragment->parentId;
    }
    return std::nullopt;
}

// Whether an artifact whose path fragments are all known lies in a tool
// configuration's output tree.
bool GraphTables::outputInToolTree(std::uint32_t artifactId) const {
    // Dereferences without checking, relying on missingFor having found the artifact and all of
    // its fragments. complete() reaches this only on that same path.
    const Artifact& artifact = *m_artifacts.find(artifactId);
    if (artifact.pathFragmentId == 0) return artifact.toolPath;
    std::vector<std::string_view> parts;
    for (std::uint32_t id = artifact.pathFragmentId; id != 0;) {
        const Fragment& fragment = *m_fragments.find(id);
        parts.push_back(fragment.label);
        id = fragment.parentId;
    }
    std::string joined;
    // Parts are collected from the leaf up and joined from the root down. For example, "a.o" →
    // "obj" → "bazel-out" becomes "bazel-out/obj/a.o".
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (!joined.empty()) joined += '/';
        joined += *part;
    }
    return isToolOutputPath(joined);
}

void GraphTables::complete(Pending& pending) {
    CompileAction action;
    action.owner = *m_labels.find(pending.targetId);
    const Configuration& configuration = *m_configurations.find(pending.configurationId);
    action.configuration = configuration.mnemonic;
    // With no output to test, the action is classed as tool or not from its arguments instead.
    action.toolConfiguration = configuration.isTool ||
                               isToolConfigurationName(configuration.mnemonic) ||
                               (pending.outputId != 0 ? outputInToolTree(pending.outputId)
                                                      : writesToolOutput(pending.arguments));
    // Thrown even for tool-configuration actions, which the writer might have left out.
    if (pending.arguments.empty()) {
        throw InputError(m_inputName + ": the CppCompile action of " + action.owner +
                         " has no arguments; run bazel aquery with its command lines "
                         "(without --include_commandline=false)");
    }
    // The arguments are moved into the action for m_emit, then moved back so addAction can return
    // their memory to the reader.
    action.arguments = std::move(pending.arguments);
    m_emit(action);
    pending.arguments = std::move(action.arguments);
}

// Completes, in input order, the actions that waited for the element just
// added, or sets them waiting for the next thing they lack.
void GraphTables::arrived(Kind kind, std::uint32_t id) {
    // Skips the lookup when no action is waiting.
    if (m_waitingFor.empty()) return;
    const auto [first, last] = m_waitingFor.equal_range(key(kind, id));
    if (first == last) return;
    // Positions are copied and their entries erased before any action completes, because
    // missingFor may add new entries to m_waitingFor. Sorting makes actions emit in input order.
    std::vector<std::size_t> positions;
    for (auto entry = first; entry != last; ++entry) positions.push_back(entry->second);
    m_waitingFor.erase(first, last);
    std::sort(positions.begin(), positions.end());
    for (const std::size_t position : positions) {
        const auto waiting = m_waiting.find(position);
        if (const auto wanted = missingFor(waiting->second)) {
            m_waitingFor.emplace(*wanted, position);
            continue;
        }
        Pending action = std::move(waiting->second);
        m_waiting.erase(waiting);
        complete(action);
    }
}

// Reads the kind from the key's bits above the low 32, which index kNames, and the id from the low
// 32 bits.
InputError GraphTables::missing(std::size_t action, Key what) const {
    static const char* const kNames[] = {"target", "configuration", "output file", "path fragment"};
    return InputError(m_inputName + ": action " + std::to_string(action) +
                      " of the action graph refers to " + kNames[what >> 32] + " " +
                      std::to_string(what & 0xffffffffu) +
                      ", which the action graph does not list");
}

}  // namespace Tarnwick::Graph
