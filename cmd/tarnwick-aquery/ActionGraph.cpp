/*
 * Compiles the action-graph schema once into a descriptor pool and looks up every message and
 * field the reader needs, refusing a schema whose fields lack the expected type or repetition.
 * readCompileActions then drives a streaming JSON parse: GraphReader receives parser events and
 * routes each key to a Slot through per-list ListReader tables built from the schema's field
 * descriptors. It fills one Element at a time and hands it to the matching Graph add method when
 * that element's object closes. Graph keeps targets, configurations, artifacts and path fragments
 * in maps by id and queues CppCompile actions. Their ids are resolved only after the whole input
 * is parsed, so the lists may come in any order.
 */
#include "ActionGraph.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "ProtoSchema.h"

namespace pb = google::protobuf;
using FieldType = pb::FieldDescriptor::Type;

namespace Tarnwick::Aquery {

namespace {

// Actions with any other mnemonic are still counted, so their positions appear in error messages,
// but they are not kept, and the reader drops their arguments as they arrive.
const char kCompileMnemonic[] = "CppCompile";

}  // namespace

// Everything the reader looks up in the schema, found once.
struct ActionGraphSchema::Compiled {
    // The pool owns every descriptor built from the schema, so the pointers below stay valid for
    // as long as this Compiled lives.
    pb::DescriptorPool pool;
    const pb::Descriptor* container = nullptr;

    // The container's repeated message fields; listReaders turns each of these five into one
    // ListReader.
    const pb::FieldDescriptor* actions = nullptr;
    const pb::FieldDescriptor* targets = nullptr;
    const pb::FieldDescriptor* configurations = nullptr;
    const pb::FieldDescriptor* artifacts = nullptr;
    const pb::FieldDescriptor* pathFragments = nullptr;

    // Fields of analysis.Action; arguments and output_ids must be repeated, and the rest must be
    // single values.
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

// Looks a message up by its full name, including the package prefix, and throws InputError naming
// the schema file when the schema does not declare it.
const pb::Descriptor* messageType(const pb::DescriptorPool& pool, const std::string& name,
                                  const std::string& path) {
    const pb::Descriptor* type = pool.FindMessageTypeByName(name);
    if (type == nullptr) {
        throw InputError("The schema " + path + " does not declare the message " + name);
    }
    return type;
}

// Accepts a field only when it exists with exactly the given protobuf type and repeatedness; for
// example, output_ids must be a repeated uint32. Anything else would send values to the wrong
// slots, so the schema is refused.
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

// Parses the text into a FileDescriptorProto, builds it into the pool, then resolves every message
// and field up front, so reading never checks the schema again; the first missing or mismatched
// item throws.
ActionGraphSchema::ActionGraphSchema(const std::string& text, const std::string& path)
    : m_compiled(std::make_unique<Compiled>()) {
    pb::FileDescriptorProto file;
    if (!parseSchemaText(text, file)) {
        throw InputError("Failed to parse .proto definitions in: " + path);
    }
    // BuildFile needs a file name, so one is supplied only when parsing left the name unset.
    if (!file.has_name()) file.set_name("analysis_v2.proto");
    Compiled& c = *m_compiled;
    // BuildFile returns null when the definitions do not resolve, for example when a field names a
    // message type that is never declared.
    if (c.pool.BuildFile(file) == nullptr) {
        throw InputError("The .proto definitions in " + path + " do not form a schema");
    }
    c.container = messageType(c.pool, "analysis.ActionGraphContainer", path);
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
    // The schema names this list in the singular, unlike the other four lists.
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

// Compares only the leading characters, so "bazel-out/host/bin/a.o" matches while
// "bazel-out/k8-fastbuild/bin/a.o" does not; a path shorter than the prefix compares unequal.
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

// The fields of one element of the container's lists, as far as they are read.
struct Element {
    // One record type serves all five lists; each add method takes only the members its list sets,
    // and the rest stay zero or empty.
    std::uint32_t id = 0;
    std::string label;
    std::uint32_t parentId = 0;
    std::uint32_t pathFragmentId = 0;
    std::string execPath;
    std::string mnemonic;
    bool isTool = false;
    std::uint32_t targetId = 0;
    std::uint32_t configurationId = 0;
    std::uint32_t primaryOutputId = 0;
    // Together with hasOutput, this holds the first entry of output_ids, which is used when
    // primaryOutputId is 0.
    std::uint32_t firstOutputId = 0;
    bool hasOutput = false;
    std::vector<std::string> arguments;
};

// A CppCompile action as read, before its ids are resolved.
struct PendingAction {
    std::size_t position;  // 1-based, among all actions
    std::uint32_t targetId;
    std::uint32_t configurationId;
    std::uint32_t outputId;
    std::vector<std::string> arguments;
};

// The graph's tables by id, and its CppCompile actions.
class Graph {
  public:
    // Keeps only a reference to the name, so the string must outlive the graph.
    explicit Graph(const std::string& inputName) : m_inputName(inputName) {}

    // In each map, a later element with the same id replaces an earlier one.
    void addTarget(Element& e) { m_labels[e.id] = std::move(e.label); }
    void addConfiguration(Element& e) {
        m_configurations[e.id] = Configuration{std::move(e.mnemonic), e.isTool};
    }
    void addArtifact(Element& e) {
        m_artifacts[e.id] = Artifact{e.pathFragmentId, std::move(e.execPath)};
    }
    void addFragment(Element& e) { m_fragments[e.id] = Fragment{std::move(e.label), e.parentId}; }
    // Every action raises the count, so position is the 1-based place among all actions even for
    // actions that are not kept. The output is primaryOutputId when it is nonzero, and otherwise
    // the first of output_ids, which stays 0 when the action lists none.
    void addAction(Element& e) {
        ++m_actionCount;
        if (e.mnemonic != kCompileMnemonic) return;
        m_pending.push_back(PendingAction{m_actionCount, e.targetId, e.configurationId,
                                          e.primaryOutputId ? e.primaryOutputId : e.firstOutputId,
                                          std::move(e.arguments)});
    }

    // True only when no list yielded a single element, so an input whose lists are all empty, null
    // or absent is refused.
    bool empty() const {
        return m_actionCount == 0 && m_labels.empty() && m_configurations.empty() &&
               m_artifacts.empty() && m_fragments.empty();
    }

    // The CppCompile actions with their ids resolved, in graph order.
    std::vector<CompileAction> compileActions() {
        // Resolution happens here, after parsing, so an action may come before the targets,
        // configurations or artifacts it refers to. A configuration counts as a tool configuration
        // when the schema flags it, or when the action's output lies under bazel-out/host/. An
        // output id of 0 skips the path lookup, and each pending action's arguments are moved out.
        std::vector<CompileAction> actions;
        actions.reserve(m_pending.size());
        for (PendingAction& pending : m_pending) {
            CompileAction action;
            action.owner = label(pending.targetId, pending.position);
            const Configuration& found = configuration(pending.configurationId, pending.position);
            action.configuration = found.mnemonic;
            action.toolConfiguration =
                found.isTool || (pending.outputId != 0 &&
                                 isHostOutputPath(path(pending.outputId, pending.position)));
            // An action without its command line cannot make a record, so the whole input is
            // refused instead of that one action being skipped.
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
    // Throws rather than returning a default, and the message names the action's position and the
    // missing id.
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
        // An artifact with path fragment id 0 carries its exec path directly. Otherwise the path
        // is rebuilt by following parent ids up to 0, collecting labels leaf first and joining
        // them root first. For example, fragment 3 "a.o" with parent 2 "bin", whose parent is 1
        // "bazel-out" with parent 0, gives "bazel-out/bin/a.o".
        const auto artifact = m_artifacts.find(artifactId);
        if (artifact == m_artifacts.end()) throw missing(action, "output file", artifactId);
        if (artifact->second.pathFragmentId == 0) return artifact->second.execPath;

        std::vector<const std::string*> parts;
        for (std::uint32_t id = artifact->second.pathFragmentId; id != 0;) {
            const auto fragment = m_fragments.find(id);
            if (fragment == m_fragments.end()) throw missing(action, "path fragment", id);
            // A chain without repeats visits at most as many fragments as exist; once parts holds
            // more than that, some id has repeated, so the walk stops instead of looping forever.
            if (parts.size() > m_fragments.size()) {
                throw InputError(m_inputName + ": the path fragments of output file " +
                                 std::to_string(artifactId) + " form a cycle");
            }
            // Pointers into the map stay valid because nothing is inserted into it during the
            // walk.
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

    // Returns the error rather than throwing it, so each caller writes throw missing(...) and
    // every branch visibly ends there.
    InputError missing(std::size_t action, const char* what, std::uint32_t id) const {
        return InputError(m_inputName + ": action " + std::to_string(action) +
                          " of the action graph refers to " + what + " " + std::to_string(id) +
                          ", which the action graph does not list");
    }

    const std::string& m_inputName;
    // Counts every action, kept or not, and gives each action its 1-based position.
    std::size_t m_actionCount = 0;
    std::vector<PendingAction> m_pending;
    // The maps are keyed by the id that actions and artifacts refer to.
    std::unordered_map<std::uint32_t, std::string> m_labels;
    std::unordered_map<std::uint32_t, Configuration> m_configurations;
    std::unordered_map<std::uint32_t, Artifact> m_artifacts;
    std::unordered_map<std::uint32_t, Fragment> m_fragments;
};

// Where a value of an element goes.
enum class Slot {
    // A key mapped to Skip has its whole value passed over, however deeply nested it is.
    Skip,
    Id,
    Label,
    ParentId,
    PathFragmentId,
    ExecPath,
    Mnemonic,
    IsTool,
    TargetId,
    ConfigurationId,
    PrimaryOutputId,
    OutputIds,
    Arguments,
};

// One list of the container: its field, how its elements are added to the
// graph, and the element fields that are read, each under both names that
// protobuf's JSON form accepts (lowerCamelCase as Bazel writes it, and the
// name in the schema).
struct ListReader {
    const pb::FieldDescriptor* list;
    // The Graph member function that receives each finished element of this list.
    void (Graph::*add)(Element&);
    std::vector<std::pair<std::string, Slot>> fields;

    // A linear search, because each list has at most twelve names: six fields for actions, each
    // under up to two names.
    Slot slotOf(const std::string& key) const {
        for (const auto& [name, slot] : fields) {
            if (name == key) return slot;
        }
        return Slot::Skip;
    }
};

// json_name is protobuf's lowerCamelCase form, so path_fragment_id also appears as pathFragmentId;
// the schema name is added only when it differs, so "id" is listed once.
std::vector<ListReader> listReaders(const ActionGraphSchema::Compiled& c) {
    auto named = [](std::initializer_list<std::pair<const pb::FieldDescriptor*, Slot>> fields) {
        std::vector<std::pair<std::string, Slot>> names;
        for (const auto& [field, slot] : fields) {
            names.emplace_back(field->json_name(), slot);
            if (field->name() != field->json_name()) names.emplace_back(field->name(), slot);
        }
        return names;
    };
    return {
        {c.actions, &Graph::addAction,
         named({{c.actionMnemonic, Slot::Mnemonic},
                {c.actionTargetId, Slot::TargetId},
                {c.actionConfigurationId, Slot::ConfigurationId},
                {c.actionArguments, Slot::Arguments},
                {c.actionOutputIds, Slot::OutputIds},
                {c.actionPrimaryOutputId, Slot::PrimaryOutputId}})},
        {c.artifacts, &Graph::addArtifact,
         named({{c.artifactId, Slot::Id},
                {c.artifactPathFragmentId, Slot::PathFragmentId},
                {c.artifactExecPath, Slot::ExecPath}})},
        {c.pathFragments, &Graph::addFragment,
         named({{c.fragmentId, Slot::Id},
                {c.fragmentLabel, Slot::Label},
                {c.fragmentParentId, Slot::ParentId}})},
        {c.targets, &Graph::addTarget,
         named({{c.targetId, Slot::Id}, {c.targetLabel, Slot::Label}})},
        {c.configurations, &Graph::addConfiguration,
         named({{c.configurationId, Slot::Id},
                {c.configurationMnemonic, Slot::Mnemonic},
                {c.configurationIsTool, Slot::IsTool}})},
    };
}

// The single string and number fields of an element, by slot.
const std::pair<Slot, std::string Element::*> kStringFields[] = {
    {Slot::Label, &Element::label},
    {Slot::ExecPath, &Element::execPath},
    {Slot::Mnemonic, &Element::mnemonic},
};
// store() searches this table linearly; a number under a key whose slot is not listed here, such
// as "label", is refused as the wrong kind.
const std::pair<Slot, std::uint32_t Element::*> kNumberFields[] = {
    {Slot::Id, &Element::id},
    {Slot::ParentId, &Element::parentId},
    {Slot::PathFragmentId, &Element::pathFragmentId},
    {Slot::TargetId, &Element::targetId},
    {Slot::ConfigurationId, &Element::configurationId},
    {Slot::PrimaryOutputId, &Element::primaryOutputId},
};

// Reads aquery's JSON as a stream of parser events into the graph: the
// container's lists that the schema declares, element by element; every
// other value is passed over. Nothing but the graph's tables is kept.
class GraphReader {
  public:
    using json = nlohmann::json;

    // Keeps references to both, so the readers and the graph must outlive the parse. Each event
    // method returns false to stop sax_parse, which then reports failure, and returns true to go
    // on.
    GraphReader(const std::vector<ListReader>& readers, Graph& graph)
        : m_readers(readers), m_graph(graph) {}

    // Why the input was refused: a syntax error, or a value of the wrong kind.
    const std::string& error() const { return m_error; }

    // Nulls, booleans and strings all go through scalar, which decides from the level and slot
    // whether to store, pass over or refuse the value.
    bool null() { return scalar<std::nullptr_t>(nullptr); }
    bool boolean(bool value) { return scalar(&value); }
    // A negative value cannot be an id; a non-negative one is handled as unsigned.
    bool number_integer(json::number_integer_t value) {
        if (!active()) return passOver();
        if (value < 0) return wrongKind("a negative number");
        return number_unsigned(static_cast<json::number_unsigned_t>(value));
    }
    bool number_unsigned(json::number_unsigned_t value) {
        if (!active()) return passOver();
        // Ids are uint32 in the schema, so 4294967296 is refused instead of wrapping to 0.
        if (value > 0xffffffffu) return wrongKind("a number too large for an id");
        const auto id = static_cast<std::uint32_t>(value);
        return scalar(&id);
    }
    // Fractions and binary data are never valid in a field that is read, but they are ignored
    // inside skipped values.
    bool number_float(json::number_float_t, const json::string_t&) {
        return active() ? wrongKind("a fraction") : passOver();
    }
    bool string(json::string_t& value) { return scalar(&value); }
    bool binary(json::binary_t&) { return active() ? wrongKind("binary data") : passOver(); }

    // Inside a skipped value, an object only deepens the skip count. The outermost object becomes
    // the container, and an object inside a list's array starts a fresh Element; an object
    // anywhere else, such as a field value inside an element, is refused.
    bool start_object(std::size_t) {
        if (m_skipDepth > 0 || m_skipValue) return enterSkipped();
        switch (m_level) {
            case Level::Top:
                m_level = Level::Container;
                return true;
            case Level::List:
                m_element = Element();
                m_level = Level::Element;
                return true;
            default:
                return wrongKind("an object");
        }
    }
    // Closing an element hands it to the list's add method, which moves its strings out; any other
    // close at this depth is the container's, which marks the read as done.
    bool end_object() {
        if (m_skipDepth > 0) return leaveSkipped();
        if (m_level == Level::Element) {
            (m_graph.*(m_list->add))(m_element);
            m_level = Level::List;
        } else {
            m_level = Level::Done;
        }
        return true;
    }
    // An array is accepted only as the value of a container list whose key matched a reader, or of
    // an element's arguments or output_ids. For example, "mnemonic": [...] is refused.
    bool start_array(std::size_t) {
        if (m_skipDepth > 0 || m_skipValue) return enterSkipped();
        if (m_level == Level::Container && m_list != nullptr) {
            m_level = Level::List;
            return true;
        }
        if (m_level == Level::Element && (m_slot == Slot::Arguments || m_slot == Slot::OutputIds)) {
            m_level = Level::Repeated;
            return true;
        }
        return wrongKind(m_level == Level::Top ? "an array where the container object belongs"
                                               : "a list");
    }
    // Leaving a repeated field returns to its element; leaving a list returns to the container and
    // clears m_list until the next key.
    bool end_array() {
        if (m_skipDepth > 0) return leaveSkipped();
        if (m_level == Level::Repeated) {
            m_level = Level::Element;
        } else {
            m_level = Level::Container;
            m_list = nullptr;
        }
        return true;
    }
    // Keys inside a skipped value are ignored. At container level, the key selects a list reader
    // by either of its names or marks its value to be skipped; inside an element, it selects the
    // slot. m_key is kept for error messages.
    bool key(json::string_t& name) {
        if (m_skipDepth > 0) return true;
        m_skipValue = false;
        if (m_level == Level::Container) {
            m_list = nullptr;
            m_key = name;
            for (const ListReader& reader : m_readers) {
                const auto& field = *reader.list;
                if (name == field.json_name() || name == field.name()) m_list = &reader;
            }
            m_skipValue = m_list == nullptr;
        } else {
            m_key = name;
            m_slot = m_list->slotOf(name);
            m_skipValue = m_slot == Slot::Skip;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        // Keeps only the first message recorded, so a reason already set is not replaced.
        if (m_error.empty()) m_error = error.what();
        return false;
    }

  private:
    // Top comes before the outer object, Container is inside it, List is inside a list's array,
    // Element is inside one of that array's objects, Repeated is inside an element's array field,
    // and Done follows the container's close.
    enum class Level { Top, Container, List, Element, Repeated, Done };

    // Whether the value now coming is one that is read.
    bool active() const { return m_skipDepth == 0 && !m_skipValue; }

    // A single value that is not read.
    bool passOver() {
        // Clearing the flag after one value means only the value directly after a skipped key is
        // passed over.
        m_skipValue = false;
        return true;
    }

    bool enterSkipped() {
        m_skipValue = false;
        // m_skipDepth counts how deep the parser is inside a skipped object or array and returns
        // to zero only at its matching close, so every nested key and value is ignored.
        ++m_skipDepth;
        return true;
    }
    bool leaveSkipped() {
        --m_skipDepth;
        return true;
    }

    bool wrongKind(const char* what) {
        // For example, a string under "id" gives: found a string at "id", where aquery's action
        // graph has none.
        m_error = std::string("found ") + what +
                  (m_key.empty() ? std::string() : " at \"" + m_key + "\"") +
                  ", where aquery's action graph has none";
        return false;
    }

    // A string, number, boolean or null; `value` points to a std::string,
    // a std::uint32_t or a bool, or is null.
    template <typename Value>
    bool scalar(Value* value) {
        // Values under skipped keys, or inside skipped containers, are consumed here without any
        // check of their kind.
        if (!active()) return passOver();
        if (m_level == Level::Container) {
            // A list given as null is an empty list.
            if (value == nullptr) return true;
            return wrongKind("a single value");
        }
        // Only elements and repeated fields hold single values; a bare number directly inside the
        // actions array, for example, is refused.
        if (m_level != Level::Element && m_level != Level::Repeated) {
            return wrongKind("a single value");
        }
        if constexpr (std::is_same_v<Value, std::nullptr_t>) {
            // A null leaves an element's field at its default, but it is refused as an entry of
            // arguments or output_ids.
            return m_level == Level::Element || wrongKind("null in a list");
        } else {
            return store(*value);
        }
    }

    bool store(std::string& value) {
        if (m_slot == Slot::Arguments) {
            // Arguments must be an array, so a single string there is refused.
            if (m_level != Level::Repeated) return wrongKind("a single string");
            // Bazel writes the mnemonic first; another action's arguments are not kept.
            if (m_element.mnemonic.empty() || m_element.mnemonic == kCompileMnemonic) {
                // When the mnemonic comes later, a non-compile action's arguments are kept here,
                // and addAction then drops them along with the action.
                m_element.arguments.push_back(std::move(value));
            }
            return true;
        }
        // Strings are accepted only for the label, exec path and mnemonic, and only as single
        // values, never inside an array.
        for (const auto& [slot, member] : kStringFields) {
            if (slot == m_slot && m_level == Level::Element) {
                m_element.*member = std::move(value);
                return true;
            }
        }
        return wrongKind("a string");
    }

    bool store(const std::uint32_t& value) {
        // Only the first entry of output_ids is kept; later entries are checked as numbers but
        // discarded, so [7, 9] gives firstOutputId 7.
        if (m_level == Level::Repeated) {
            if (m_slot != Slot::OutputIds) return wrongKind("a number");
            if (!m_element.hasOutput) m_element.firstOutputId = value;
            m_element.hasOutput = true;
            return true;
        }
        // Reached only at Element level, since repeated values returned above.
        for (const auto& [slot, member] : kNumberFields) {
            if (slot == m_slot) {
                m_element.*member = value;
                return true;
            }
        }
        return wrongKind("a number");
    }

    bool store(const bool& value) {
        // A boolean is accepted only as a configuration's single is_tool value, the one list that
        // maps a key to IsTool.
        if (m_slot != Slot::IsTool || m_level != Level::Element) return wrongKind("true or false");
        m_element.isTool = value;
        return true;
    }

    const std::vector<ListReader>& m_readers;
    Graph& m_graph;
    // Together with m_skipDepth and m_skipValue, this decides what each parser event means.
    Level m_level = Level::Top;
    // The list being read, set by a container key; it is null between lists and after an unmatched
    // key.
    const ListReader* m_list = nullptr;
    Slot m_slot = Slot::Skip;
    std::string m_key;
    bool m_skipValue = false;
    int m_skipDepth = 0;
    // Reset at each element's opening brace, so no field carries over from the previous element.
    Element m_element;
    std::string m_error;
};

}  // namespace

// The readers are rebuilt from the schema on each call; graph and readers live in this frame,
// which keeps the reference members of GraphReader and Graph valid throughout the parse.
std::vector<CompileAction> readCompileActions(const ActionGraphSchema& schema,
                                              const std::string& json,
                                              const std::string& inputName) {
    // Checked first so that an empty input gets a clearer message than the parser's own
    // end-of-input error.
    if (json.empty()) {
        throw InputError(inputName +
                         " is empty: expected the output of "
                         "bazel aquery --output=jsonproto");
    }
    Graph graph(inputName);
    const std::vector<ListReader> readers = listReaders(schema.compiled());
    GraphReader reader(readers, graph);
    // sax_parse returns false when the text is malformed or when a handler refused a value; in
    // both cases, reader.error() holds the reason.
    if (!nlohmann::json::sax_parse(json.begin(), json.end(), &reader)) {
        throw InputError(inputName +
                         " is not the output of bazel aquery --output=jsonproto, or it is "
                         "cut short: " +
                         reader.error());
    }
    // Well-formed JSON with no known list, such as {} or {"other": 1}, parses cleanly, so it is
    // refused here.
    if (graph.empty()) {
        throw InputError(inputName +
                         " holds no action graph: none of the actions, targets, configurations "
                         "or files that bazel aquery --output=jsonproto writes");
    }
    // Id resolution, and its errors for missing targets, configurations or files, happen only at
    // this point.
    return graph.compileActions();
}

}  // namespace Tarnwick::Aquery
