#include "GraphTables.h"

#include <algorithm>
#include <utility>

#include "RecordLayout.h"
#include "ToolConfiguration.h"

namespace Tarnwick::Graph {

GraphTables::GraphTables(std::string inputName, Emit emit)
    : m_inputName(std::move(inputName)), m_emit(std::move(emit)) {}

void GraphTables::addTarget(Element& e) {
    m_labels[e.id] = std::move(e.label);
    arrived(Kind::Target, e.id);
}

void GraphTables::addConfiguration(Element& e) {
    m_configurations[e.id] = Configuration{std::move(e.mnemonic), e.isTool};
    arrived(Kind::Configuration, e.id);
}

void GraphTables::addArtifact(Element& e) {
    m_artifacts[e.id] = Artifact{e.pathFragmentId, e.pathFragmentId == 0 && isToolOutputPath(e.execPath)};
    arrived(Kind::Artifact, e.id);
}

void GraphTables::addFragment(Element& e) {
    m_fragments[e.id] = Fragment{std::move(e.label), e.parentId};
    arrived(Kind::Fragment, e.id);
}

void GraphTables::addAction(Element& e) {
    ++m_actionCount;
    if (e.mnemonic != kCompileMnemonic) return;
    Pending action{m_actionCount, e.targetId, e.configurationId,
                   e.primaryOutputId ? e.primaryOutputId : e.firstOutputId, std::move(e.arguments)};
    if (const auto wanted = missingFor(action)) {
        m_waitingFor.emplace(*wanted, action.position);
        m_waiting.emplace(action.position, std::move(action));
        return;
    }
    complete(action);
}

void GraphTables::finish() {
    if (m_waiting.empty()) return;
    const Pending& first = m_waiting.begin()->second;
    throw missing(first.position, *missingFor(first));
}

bool GraphTables::empty() const {
    return m_actionCount == 0 && m_labels.empty() && m_configurations.empty() &&
           m_artifacts.empty() && m_fragments.empty();
}

namespace {

// glibc's malloc: an 8-byte header, 16-byte steps, 32 bytes at least.
std::size_t heapChunk(std::size_t bytes) {
    return std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t{15});
}

std::size_t outOfPlace(const std::string& text) {
    return text.capacity() > 15 ? heapChunk(text.capacity() + 1) : 0;
}

// The buckets, and a node per entry: the next pointer and the value (integer
// keys keep no hash code in libstdc++'s nodes).
template <typename Map>
std::size_t mapBytes(const Map& map) {
    return map.bucket_count() * sizeof(void*) +
           map.size() * heapChunk(sizeof(void*) + sizeof(typename Map::value_type));
}

}  // namespace

KeptTables GraphTables::kept() const {
    KeptTables kept{m_labels.size(), m_configurations.size(), m_artifacts.size(),
                    m_fragments.size(), 0};
    kept.bytes = mapBytes(m_labels) + mapBytes(m_configurations) + mapBytes(m_artifacts) +
                 mapBytes(m_fragments);
    for (const auto& entry : m_labels) kept.bytes += outOfPlace(entry.second);
    for (const auto& entry : m_configurations) kept.bytes += outOfPlace(entry.second.mnemonic);
    for (const auto& entry : m_fragments) kept.bytes += outOfPlace(entry.second.label);
    return kept;
}

std::optional<GraphTables::Key> GraphTables::missingFor(const Pending& action) const {
    if (m_labels.count(action.targetId) == 0) return key(Kind::Target, action.targetId);
    const auto configuration = m_configurations.find(action.configurationId);
    if (configuration == m_configurations.end()) {
        return key(Kind::Configuration, action.configurationId);
    }
    if (configuration->second.isTool || isToolConfigurationName(configuration->second.mnemonic) ||
        action.outputId == 0) {
        return std::nullopt;
    }
    const auto artifact = m_artifacts.find(action.outputId);
    if (artifact == m_artifacts.end()) return key(Kind::Artifact, action.outputId);
    std::size_t steps = 0;
    for (std::uint32_t id = artifact->second.pathFragmentId; id != 0; ++steps) {
        const auto fragment = m_fragments.find(id);
        if (fragment == m_fragments.end()) return key(Kind::Fragment, id);
        if (steps > m_fragments.size()) {
            throw InputError(m_inputName + ": the path fragments of output file " +
                             std::to_string(action.outputId) + " form a cycle");
        }
        id = fragment->second.parentId;
    }
    return std::nullopt;
}

// Whether an artifact whose path fragments are all known lies in a tool
// configuration's output tree.
bool GraphTables::outputInToolTree(std::uint32_t artifactId) const {
    const Artifact& artifact = m_artifacts.at(artifactId);
    if (artifact.pathFragmentId == 0) return artifact.toolPath;
    std::vector<const std::string*> parts;
    for (std::uint32_t id = artifact.pathFragmentId; id != 0;) {
        const Fragment& fragment = m_fragments.at(id);
        parts.push_back(&fragment.label);
        id = fragment.parentId;
    }
    std::string joined;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (!joined.empty()) joined += '/';
        joined += **part;
    }
    return isToolOutputPath(joined);
}

void GraphTables::complete(Pending& pending) {
    CompileAction action;
    action.owner = m_labels.at(pending.targetId);
    const Configuration& configuration = m_configurations.at(pending.configurationId);
    action.configuration = configuration.mnemonic;
    action.toolConfiguration = configuration.isTool ||
                               isToolConfigurationName(configuration.mnemonic) ||
                               (pending.outputId != 0 ? outputInToolTree(pending.outputId)
                                                      : writesToolOutput(pending.arguments));
    if (pending.arguments.empty()) {
        throw InputError(m_inputName + ": the CppCompile action of " + action.owner +
                         " has no arguments; run bazel aquery with its command lines "
                         "(without --include_commandline=false)");
    }
    action.arguments = std::move(pending.arguments);
    m_emit(action);
}

// Completes, in input order, the actions that waited for the element just
// added, or sets them waiting for the next thing they lack.
void GraphTables::arrived(Kind kind, std::uint32_t id) {
    if (m_waitingFor.empty()) return;
    const auto [first, last] = m_waitingFor.equal_range(key(kind, id));
    if (first == last) return;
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

InputError GraphTables::missing(std::size_t action, Key what) const {
    static const char* const kNames[] = {"target", "configuration", "output file",
                                         "path fragment"};
    return InputError(m_inputName + ": action " + std::to_string(action) +
                      " of the action graph refers to " + kNames[what >> 32] + " " +
                      std::to_string(what & 0xffffffffu) +
                      ", which the action graph does not list");
}

}  // namespace Tarnwick::Graph
