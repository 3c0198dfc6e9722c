// Binds the action-graph readers to the schema compiled at run time: the
// messages and typed fields they read, each checked once, with a clear error
// naming the schema file when one is missing or of another type.

#include "core/graph/GraphSchema.h"

#include "core/graph/GraphTypes.h"

namespace pb = google::protobuf;
using FieldType = pb::FieldDescriptor::Type;

namespace Tarnwick::Graph {

namespace {

// The schema's errors in the words the graph commands have always used.
InputError inGraphWords(const SchemaError& error, const std::string& path) {
    // Each reason gets its own message. NoField breaks out to the generic message after the
    // switch, which also covers any reason not listed.
    switch (error.reason()) {
        case SchemaError::Reason::Unreadable:
            return InputError("Cannot read the schema " + path +
                              ", which the install tree must hold for this tool to operate");
        case SchemaError::Reason::DoesNotParse:
            return InputError("Failed to parse .proto definitions in: " + path);
        case SchemaError::Reason::DoesNotBuild:
            return InputError("The .proto definitions in " + path + " do not form a schema");
        case SchemaError::Reason::NoMessage:
            return InputError("The schema " + path + " does not declare the message " +
                              error.subject());
        case SchemaError::Reason::NoField:
            break;
    }
    return InputError("The schema " + path + " does not declare " + error.subject() +
                      " as aquery writes it");
}

}  // namespace

// Only errors raised by bind() are reworded here. Once the schema is bound, every Field of
// Compiled is set.
ActionGraphSchema::ActionGraphSchema(const std::string& path)
    : m_compiled(std::make_unique<Compiled>(path)) {
    try {
        bind(*m_compiled);
    } catch (const SchemaError& error) {
        throw inGraphWords(error, path);
    }
}

// The schema is loaded before any lookup. Every message is looked up before any field, so a
// missing message is reported ahead of a missing field. field() checks each field's name, type and
// whether it is repeated.
void ActionGraphSchema::bind(Compiled& c) {
    // Build errors go to protobuf's log, as they always have for these commands.
    c.schema.load(Schema::BuildErrors::Logged);
    const auto messageType = [&](const char* name) { return c.schema.messageType(name); };
    const auto field = [&](const pb::Descriptor* type, const char* name, FieldType kind,
                           bool repeated) { return c.schema.field(*type, name, kind, repeated); };
    // Full names in the schema's analysis package; any one that is missing aborts binding with a
    // SchemaError.
    const pb::Descriptor* container = messageType("analysis.ActionGraphContainer");
    const pb::Descriptor* action = messageType("analysis.Action");
    const pb::Descriptor* target = messageType("analysis.Target");
    const pb::Descriptor* configuration = messageType("analysis.Configuration");
    const pb::Descriptor* artifact = messageType("analysis.Artifact");
    const pb::Descriptor* fragment = messageType("analysis.PathFragment");

    const auto Message = FieldType::TYPE_MESSAGE;
    const auto UInt32 = FieldType::TYPE_UINT32;
    const auto String = FieldType::TYPE_STRING;
    const auto Bool = FieldType::TYPE_BOOL;
    // The container's lists are repeated message fields. Note the schema names the configurations
    // list "configuration", in the singular.
    c.actions = field(container, "actions", Message, true);
    c.targets = field(container, "targets", Message, true);
    c.configurations = field(container, "configuration", Message, true);
    c.artifacts = field(container, "artifacts", Message, true);
    c.pathFragments = field(container, "path_fragments", Message, true);

    c.actionTargetId = field(action, "target_id", UInt32, false);
    c.actionMnemonic = field(action, "mnemonic", String, false);
    c.actionConfigurationId = field(action, "configuration_id", UInt32, false);
    // arguments and output_ids are the only repeated fields among the elements' fields.
    c.actionArguments = field(action, "arguments", String, true);
    c.actionOutputIds = field(action, "output_ids", UInt32, true);
    c.actionPrimaryOutputId = field(action, "primary_output_id", UInt32, false);

    c.targetId = field(target, "id", UInt32, false);
    c.targetLabel = field(target, "label", String, false);

    c.configurationId = field(configuration, "id", UInt32, false);
    c.configurationMnemonic = field(configuration, "mnemonic", String, false);
    c.configurationIsTool = field(configuration, "is_tool", Bool, false);

    c.artifactId = field(artifact, "id", UInt32, false);
    c.artifactPathFragmentId = field(artifact, "path_fragment_id", UInt32, false);
    c.artifactExecPath = field(artifact, "exec_path", String, false);

    c.fragmentId = field(fragment, "id", UInt32, false);
    c.fragmentLabel = field(fragment, "label", String, false);
    c.fragmentParentId = field(fragment, "parent_id", UInt32, false);
}

ActionGraphSchema::~ActionGraphSchema() = default;

// The schema cannot be copied, so it is handed out behind a unique_ptr.
std::unique_ptr<ActionGraphSchema> loadActionGraphSchema(const std::string& path) {
    return std::make_unique<ActionGraphSchema>(path);
}

}  // namespace Tarnwick::Graph
