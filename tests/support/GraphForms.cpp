/*
 * Builds aquery's binary forms of an action graph from its JSON form. The JSON is parsed into a
 * dynamic message of the container type, using the action-graph schema loaded at run time, so no
 * generated protobuf classes are needed. Each element of each repeated list is then re-encoded by
 * hand as its own length-delimited field, so every element boundary is known exactly. In the
 * streamed form each element is also prefixed by its own length, making it a whole one-field
 * container in a stream of delimited messages.
 */
#include "tests/support/GraphForms.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/util/json_util.h>

#include <memory>
#include <stdexcept>

#include "tests/support/Harness.h"
#include "core/ProtoSchema.h"

namespace pb = google::protobuf;

namespace TestSupport {

namespace {

// Base-128 varint: seven bits per byte, low bits first, with the high bit set on every byte but
// the last. For example, 300 becomes 0xAC 0x02.
std::string varint(std::uint32_t value) {
    std::string out;
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    return out + static_cast<char>(value);
}

// The tag is number<<3 with wire type 2 (length-delimited), then the length, then the bytes. For
// example, field 3 holding 5 bytes starts 0x1A 0x05.
std::string field(int number, const std::string& bytes) {
    return varint(static_cast<std::uint32_t>(number << 3 | 2)) +
           varint(static_cast<std::uint32_t>(bytes.size())) + bytes;
}

}  // namespace

std::string binaryGraph(const std::string& json, BinaryForm form, ElementOrder order,
                        std::vector<std::size_t>* elementEnds) {
    Tarnwick::Schema schema(std::string(TARNWICK_SOURCE_DIR) +
                            "/resources/integration/bazel/analysis_v2.proto");
    schema.load();
    const pb::Descriptor* type = schema.messageType("analysis.ActionGraphContainer");
    pb::DynamicMessageFactory factory(&schema.pool());
    // The factory is declared before the message so that the message is destroyed first; messages
    // made by a DynamicMessageFactory must not outlive it.
    std::unique_ptr<pb::Message> container(factory.GetPrototype(type)->New());
    pb::util::JsonParseOptions options;
    // Without this, any field absent from the shipped schema would make the whole parse fail.
    options.ignore_unknown_fields = true;
    if (!pb::util::JsonStringToMessage(json, container.get(), options).ok()) {
        throw std::runtime_error("not an action graph in JSON");
    }
    const char* usedFirst[] = {"artifacts", "path_fragments", "targets", "configuration",
                               "actions"};
    const char* actionsFirst[] = {"actions", "artifacts", "path_fragments", "targets",
                                  "configuration"};
    const pb::Reflection* reflection = container->GetReflection();
    std::string out;
    // Only the order of the lists changes; the elements within one list keep their JSON order.
    for (const char* name : order == ElementOrder::UsedFirst ? usedFirst : actionsFirst) {
        const pb::FieldDescriptor* list = type->FindFieldByName(name);
        for (int i = 0; i < reflection->FieldSize(*container, list); ++i) {
            const std::string element =
                field(list->number(),
                      reflection->GetRepeatedMessage(*container, list, i).SerializeAsString());
            // In the streamed form a 10-byte element gets the single prefix byte 0x0A.
            out += form == BinaryForm::Proto ? element
                                             : varint(static_cast<std::uint32_t>(element.size())) +
                                                   element;
            if (elementEnds) elementEnds->push_back(out.size());
        }
    }
    return out;
}

}  // namespace TestSupport
