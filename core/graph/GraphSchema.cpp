// Binds the action-graph readers to the schema compiled at run time: the
// messages and typed fields they read, each checked once, with a clear error
// naming the schema file when one is missing or of another type.

#include "GraphSchema.h"

#include <google/protobuf/descriptor.pb.h>

#include <boost/filesystem/path.hpp>

#include "GraphTypes.h"
#include "ProtoSchema.h"

namespace pb = google::protobuf;
using FieldType = pb::FieldDescriptor::Type;

namespace Tarnwick::Graph {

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
    const pb::Descriptor* container = messageType(c.pool, "analysis.ActionGraphContainer", path);
    const pb::Descriptor* action = messageType(c.pool, "analysis.Action", path);
    const pb::Descriptor* target = messageType(c.pool, "analysis.Target", path);
    const pb::Descriptor* configuration = messageType(c.pool, "analysis.Configuration", path);
    const pb::Descriptor* artifact = messageType(c.pool, "analysis.Artifact", path);
    const pb::Descriptor* fragment = messageType(c.pool, "analysis.PathFragment", path);

    const auto Message = FieldType::TYPE_MESSAGE;
    const auto UInt32 = FieldType::TYPE_UINT32;
    const auto String = FieldType::TYPE_STRING;
    const auto Bool = FieldType::TYPE_BOOL;
    c.actions = field(container, "actions", Message, true, path);
    c.targets = field(container, "targets", Message, true, path);
    c.configurations = field(container, "configuration", Message, true, path);
    c.artifacts = field(container, "artifacts", Message, true, path);
    c.pathFragments = field(container, "path_fragments", Message, true, path);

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

std::string actionGraphSchemaPathIn(const std::string& resourcesDir) {
    return (boost::filesystem::path(resourcesDir) / "integration" / "bazel" / "analysis_v2.proto")
        .string();
}

std::unique_ptr<ActionGraphSchema> loadActionGraphSchema(const std::string& path) {
    std::string text;
    if (!readSchemaFile(path, text)) {
        throw InputError("Cannot read the schema " + path +
                         ", which the install tree must hold for this tool to operate");
    }
    return std::make_unique<ActionGraphSchema>(text, path);
}

}  // namespace Tarnwick::Graph
