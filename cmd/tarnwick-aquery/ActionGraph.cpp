#include "ActionGraph.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/type_resolver.h>
#include <google/protobuf/util/type_resolver_util.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "ProtoSchema.h"

namespace pb = google::protobuf;
using FieldType = pb::FieldDescriptor::Type;

namespace Tarnwick::Aquery {

namespace {

const char kTypeUrlPrefix[] = "type.googleapis.com";
const char kCompileMnemonic[] = "CppCompile";

}  // namespace

// Everything the reader looks up in the schema, found once.
struct ActionGraphSchema::Compiled {
    pb::DescriptorPool pool;
    // Declared after the pool, so released before it.
    mutable pb::DynamicMessageFactory factory;
    std::unique_ptr<pb::util::TypeResolver> resolver;
    const pb::Descriptor* container = nullptr;
    std::string containerUrl;

    const pb::FieldDescriptor* actions = nullptr;
    const pb::FieldDescriptor* targets = nullptr;
    const pb::FieldDescriptor* configurations = nullptr;
    const pb::FieldDescriptor* artifacts = nullptr;
    const pb::FieldDescriptor* pathFragments = nullptr;

    const pb::FieldDescriptor* actionTargetId = nullptr;
    const pb::FieldDescriptor* actionMnemonic = nullptr;
    const pb::FieldDescriptor* actionConfigurationId = nullptr;
    const pb::FieldDescriptor* actionArguments = nullptr;
    const pb::FieldDescriptor* actionOutputIds = nullptr;
    const pb::FieldDescriptor* actionPrimaryOutputId = nullptr;

    const pb::FieldDescriptor* targetId = nullptr;
    const pb::FieldDescriptor* targetLabel = nullptr;

    const pb::FieldDescriptor* configurationId = nullptr;
    const pb::FieldDescriptor* configurationMnemonic = nullptr;
    const pb::FieldDescriptor* configurationIsTool = nullptr;

    const pb::FieldDescriptor* artifactId = nullptr;
    const pb::FieldDescriptor* artifactPathFragmentId = nullptr;
    const pb::FieldDescriptor* artifactExecPath = nullptr;

    const pb::FieldDescriptor* fragmentId = nullptr;
    const pb::FieldDescriptor* fragmentLabel = nullptr;
    const pb::FieldDescriptor* fragmentParentId = nullptr;
};

namespace {

const pb::Descriptor* messageType(const pb::DescriptorPool& pool, const std::string& name,
                                  const std::string& path) {
    const pb::Descriptor* type = pool.FindMessageTypeByName(name);
    if (type == nullptr) {
        throw InputError("The schema " + path + " does not declare the message " + name);
    }
    return type;
}

const pb::FieldDescriptor* field(const pb::Descriptor* type, const char* name, FieldType kind,
                                 bool repeated, const std::string& path) {
    const pb::FieldDescriptor* found = type->FindFieldByName(name);
    if (found == nullptr || found->type() != kind || found->is_repeated() != repeated) {
        throw InputError("The schema " + path + " does not declare " + type->full_name() + "." +
                         name + " as aquery writes it");
    }
    return found;
}

}  // namespace

ActionGraphSchema::ActionGraphSchema(const std::string& text, const std::string& path)
    : m_compiled(std::make_unique<Compiled>()) {
    pb::FileDescriptorProto file;
    if (!parseSchemaText(text, file)) {
        throw InputError("Failed to parse .proto definitions in: " + path);
    }
    if (!file.has_name()) file.set_name("analysis_v2.proto");
    Compiled& c = *m_compiled;
    if (c.pool.BuildFile(file) == nullptr) {
        throw InputError("The .proto definitions in " + path + " do not form a schema");
    }
    c.resolver.reset(pb::util::NewTypeResolverForDescriptorPool(kTypeUrlPrefix, &c.pool));

    c.container = messageType(c.pool, "analysis.ActionGraphContainer", path);
    c.containerUrl = std::string(kTypeUrlPrefix) + "/" + c.container->full_name();
    const pb::Descriptor* action = messageType(c.pool, "analysis.Action", path);
    const pb::Descriptor* target = messageType(c.pool, "analysis.Target", path);
    const pb::Descriptor* configuration = messageType(c.pool, "analysis.Configuration", path);
    const pb::Descriptor* artifact = messageType(c.pool, "analysis.Artifact", path);
    const pb::Descriptor* fragment = messageType(c.pool, "analysis.PathFragment", path);

    const auto Message = FieldType::TYPE_MESSAGE;
    const auto UInt32 = FieldType::TYPE_UINT32;
    const auto String = FieldType::TYPE_STRING;
    const auto Bool = FieldType::TYPE_BOOL;
    c.actions = field(c.container, "actions", Message, true, path);
    c.targets = field(c.container, "targets", Message, true, path);
    c.configurations = field(c.container, "configuration", Message, true, path);
    c.artifacts = field(c.container, "artifacts", Message, true, path);
    c.pathFragments = field(c.container, "path_fragments", Message, true, path);

    c.actionTargetId = field(action, "target_id", UInt32, false, path);
    c.actionMnemonic = field(action, "mnemonic", String, false, path);
    c.actionConfigurationId = field(action, "configuration_id", UInt32, false, path);
    c.actionArguments = field(action, "arguments", String, true, path);
    c.actionOutputIds = field(action, "output_ids", UInt32, true, path);
    c.actionPrimaryOutputId = field(action, "primary_output_id", UInt32, false, path);

    c.targetId = field(target, "id", UInt32, false, path);
    c.targetLabel = field(target, "label", String, false, path);

    c.configurationId = field(configuration, "id", UInt32, false, path);
    c.configurationMnemonic = field(configuration, "mnemonic", String, false, path);
    c.configurationIsTool = field(configuration, "is_tool", Bool, false, path);

    c.artifactId = field(artifact, "id", UInt32, false, path);
    c.artifactPathFragmentId = field(artifact, "path_fragment_id", UInt32, false, path);
    c.artifactExecPath = field(artifact, "exec_path", String, false, path);

    c.fragmentId = field(fragment, "id", UInt32, false, path);
    c.fragmentLabel = field(fragment, "label", String, false, path);
    c.fragmentParentId = field(fragment, "parent_id", UInt32, false, path);
}

ActionGraphSchema::~ActionGraphSchema() = default;

bool isHostOutputPath(const std::string& execPath) {
    static const std::string kHostDirectory = "bazel-out/host/";
    return execPath.compare(0, kHostDirectory.size(), kHostDirectory) == 0;
}

namespace {

struct Configuration {
    std::string mnemonic;
    bool isTool;
};

struct Artifact {
    std::uint32_t pathFragmentId;
    std::string execPath;
};

struct Fragment {
    std::string label;
    std::uint32_t parentId;
};

// A CppCompile action as read, before its ids are resolved.
struct PendingAction {
    std::uint32_t targetId;
    std::uint32_t configurationId;
    std::uint32_t outputId;
    std::vector<std::string> arguments;
};

// The graph's tables by id, and its CppCompile actions.
class Graph {
  public:
    explicit Graph(const std::string& inputName) : m_inputName(inputName) {}

    void addTarget(const ActionGraphSchema::Compiled& c, const pb::Message& t) {
        const pb::Reflection& r = *t.GetReflection();
        m_labels[r.GetUInt32(t, c.targetId)] = r.GetString(t, c.targetLabel);
    }

    void addConfiguration(const ActionGraphSchema::Compiled& c, const pb::Message& m) {
        const pb::Reflection& r = *m.GetReflection();
        m_configurations[r.GetUInt32(m, c.configurationId)] = Configuration{
            r.GetString(m, c.configurationMnemonic), r.GetBool(m, c.configurationIsTool)};
    }

    void addArtifact(const ActionGraphSchema::Compiled& c, const pb::Message& a) {
        const pb::Reflection& r = *a.GetReflection();
        m_artifacts[r.GetUInt32(a, c.artifactId)] =
            Artifact{r.GetUInt32(a, c.artifactPathFragmentId), r.GetString(a, c.artifactExecPath)};
    }

    void addFragment(const ActionGraphSchema::Compiled& c, const pb::Message& f) {
        const pb::Reflection& r = *f.GetReflection();
        m_fragments[r.GetUInt32(f, c.fragmentId)] =
            Fragment{r.GetString(f, c.fragmentLabel), r.GetUInt32(f, c.fragmentParentId)};
    }

    void addAction(const ActionGraphSchema::Compiled& c, const pb::Message& a) {
        ++m_actionCount;
        const pb::Reflection& r = *a.GetReflection();
        std::string scratch;
        if (r.GetStringReference(a, c.actionMnemonic, &scratch) != kCompileMnemonic) return;
        PendingAction action;
        action.targetId = r.GetUInt32(a, c.actionTargetId);
        action.configurationId = r.GetUInt32(a, c.actionConfigurationId);
        action.outputId = r.GetUInt32(a, c.actionPrimaryOutputId);
        if (action.outputId == 0 && r.FieldSize(a, c.actionOutputIds) > 0) {
            action.outputId = r.GetRepeatedUInt32(a, c.actionOutputIds, 0);
        }
        const int count = r.FieldSize(a, c.actionArguments);
        action.arguments.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            action.arguments.push_back(
                r.GetRepeatedStringReference(a, c.actionArguments, i, &scratch));
        }
        m_pending.push_back(std::move(action));
        m_pendingPosition.push_back(m_actionCount);
    }

    bool empty() const {
        return m_actionCount == 0 && m_labels.empty() && m_configurations.empty() &&
               m_artifacts.empty() && m_fragments.empty();
    }

    // The CppCompile actions with their ids resolved, in graph order.
    std::vector<CompileAction> compileActions() {
        std::vector<CompileAction> actions;
        actions.reserve(m_pending.size());
        for (std::size_t i = 0; i < m_pending.size(); ++i) {
            PendingAction& pending = m_pending[i];
            const std::size_t position = m_pendingPosition[i];
            CompileAction action;
            action.owner = label(pending.targetId, position);
            const Configuration& found = configuration(pending.configurationId, position);
            action.configuration = found.mnemonic;
            action.toolConfiguration =
                found.isTool ||
                (pending.outputId != 0 && isHostOutputPath(path(pending.outputId, position)));
            if (pending.arguments.empty()) {
                throw InputError(m_inputName + ": the CppCompile action of " + action.owner +
                                 " has no arguments; run bazel aquery with its command lines "
                                 "(without --include_commandline=false)");
            }
            action.arguments = std::move(pending.arguments);
            actions.push_back(std::move(action));
        }
        return actions;
    }

  private:
    const std::string& label(std::uint32_t id, std::size_t action) const {
        const auto found = m_labels.find(id);
        if (found == m_labels.end()) throw missing(action, "target", id);
        return found->second;
    }

    const Configuration& configuration(std::uint32_t id, std::size_t action) const {
        const auto found = m_configurations.find(id);
        if (found == m_configurations.end()) throw missing(action, "configuration", id);
        return found->second;
    }

    // The path of an artifact below the execution root.
    std::string path(std::uint32_t artifactId, std::size_t action) const {
        const auto artifact = m_artifacts.find(artifactId);
        if (artifact == m_artifacts.end()) throw missing(action, "output file", artifactId);
        if (artifact->second.pathFragmentId == 0) return artifact->second.execPath;

        std::vector<const std::string*> parts;
        for (std::uint32_t id = artifact->second.pathFragmentId; id != 0;) {
            const auto fragment = m_fragments.find(id);
            if (fragment == m_fragments.end()) throw missing(action, "path fragment", id);
            if (parts.size() > m_fragments.size()) {
                throw InputError(m_inputName + ": the path fragments of output file " +
                                 std::to_string(artifactId) + " form a cycle");
            }
            parts.push_back(&fragment->second.label);
            id = fragment->second.parentId;
        }
        std::string joined;
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            if (!joined.empty()) joined += '/';
            joined += **part;
        }
        return joined;
    }

    InputError missing(std::size_t action, const char* what, std::uint32_t id) const {
        return InputError(m_inputName + ": action " + std::to_string(action) +
                          " of the action graph refers to " + what + " " + std::to_string(id) +
                          ", which the action graph does not list");
    }

    const std::string& m_inputName;
    std::size_t m_actionCount = 0;
    std::vector<PendingAction> m_pending;
    std::vector<std::size_t> m_pendingPosition;  // 1-based, among all actions
    std::unordered_map<std::uint32_t, std::string> m_labels;
    std::unordered_map<std::uint32_t, Configuration> m_configurations;
    std::unordered_map<std::uint32_t, Artifact> m_artifacts;
    std::unordered_map<std::uint32_t, Fragment> m_fragments;
};

// aquery's JSON output as the wire form of the container.
std::string jsonToWire(const ActionGraphSchema::Compiled& c, pb::io::ZeroCopyInputStream& json,
                       const std::string& inputName) {
    std::string wire;
    pb::util::JsonParseOptions options;
    options.ignore_unknown_fields = true;
    pb::util::Status status;
    {
        pb::io::StringOutputStream out(&wire);
        status =
            pb::util::JsonToBinaryStream(c.resolver.get(), c.containerUrl, &json, &out, options);
    }
    if (json.ByteCount() == 0) {
        throw InputError(inputName +
                         " is empty: expected the output of "
                         "bazel aquery --output=jsonproto");
    }
    if (!status.ok()) {
        throw InputError(inputName +
                         " is not the output of bazel aquery --output=jsonproto, or it is "
                         "cut short: " +
                         std::string(status.message()));
    }
    return wire;
}

}  // namespace

std::vector<CompileAction> readCompileActions(const ActionGraphSchema& schema,
                                              pb::io::ZeroCopyInputStream& json,
                                              const std::string& inputName) {
    using pb::internal::WireFormatLite;
    const ActionGraphSchema::Compiled& c = schema.compiled();
    const std::string wire = jsonToWire(c, json, inputName);

    // The container's elements one at a time, each decoded into a message of
    // its own type that is used again for the next, so the whole graph is
    // never held as messages.
    Graph graph(inputName);
    const std::pair<const pb::FieldDescriptor*,
                    void (Graph::*)(const ActionGraphSchema::Compiled&, const pb::Message&)>
        readers[] = {
            {c.actions, &Graph::addAction},
            {c.targets, &Graph::addTarget},
            {c.configurations, &Graph::addConfiguration},
            {c.artifacts, &Graph::addArtifact},
            {c.pathFragments, &Graph::addFragment},
        };
    std::unique_ptr<pb::Message> elements[std::size(readers)];
    for (std::size_t i = 0; i < std::size(readers); ++i) {
        elements[i].reset(c.factory.GetPrototype(readers[i].first->message_type())->New());
    }

    pb::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(wire.data()),
                                static_cast<int>(wire.size()));
    while (const std::uint32_t tag = in.ReadTag()) {
        const int number = WireFormatLite::GetTagFieldNumber(tag);
        std::size_t reader = 0;
        while (reader < std::size(readers) && readers[reader].first->number() != number) ++reader;
        if (reader == std::size(readers) ||
            WireFormatLite::GetTagWireType(tag) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
            if (!WireFormatLite::SkipField(&in, tag)) break;
            continue;
        }
        std::uint32_t length = 0;
        const void* data = nullptr;
        int available = 0;
        if (!in.ReadVarint32(&length) ||
            (length > 0 && (!in.GetDirectBufferPointer(&data, &available) ||
                            static_cast<std::uint32_t>(available) < length))) {
            throw InputError(inputName + ": the action graph does not decode");
        }
        pb::Message& element = *elements[reader];
        if (!element.ParseFromArray(data, static_cast<int>(length))) {
            throw InputError(inputName + ": the action graph does not decode");
        }
        (graph.*readers[reader].second)(c, element);
        in.Skip(static_cast<int>(length));
    }
    if (in.CurrentPosition() != static_cast<int>(wire.size())) {
        throw InputError(inputName + ": the action graph does not decode");
    }

    if (graph.empty()) {
        throw InputError(inputName +
                         " holds no action graph: none of the actions, targets, configurations "
                         "or files that bazel aquery --output=jsonproto writes");
    }
    return graph.compileActions();
}

}  // namespace Tarnwick::Aquery
