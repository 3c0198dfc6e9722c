/*
 * Turns a .proto schema given as text, plus a text-format message, into wire bytes without
 * generated code. The schema is parsed into a FileDescriptorProto and built in a fresh
 * DescriptorPool. Its ExtraActionInfo type is instantiated through a DynamicMessageFactory, filled
 * from the text, then serialized. One CollectingErrors gathers the messages of every stage. Each
 * failing stage throws std::runtime_error carrying everything gathered so far.
 */
#include "examples/encoder/ActionEncoder.h"

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>

#include <memory>
#include <sstream>
#include <stdexcept>

namespace pb = google::protobuf;

namespace Tarnwick {

namespace {
// Implements both collector interfaces so that tokenizer, parser, pool and text-format errors land
// in one buffer.
class CollectingErrors : public pb::io::ErrorCollector, public pb::DescriptorPool::ErrorCollector {
  public:
    void AddError(int line, pb::io::ColumnNumber column, const std::string& message) override {
        text << line + 1 << ":" << column + 1 << ": " << message << "\n";
    }
    void AddError(const std::string& filename, const std::string& element, const pb::Message*,
                  ErrorLocation, const std::string& message) override {
        text << filename << ": " << element << ": " << message << "\n";
    }
    std::ostringstream text;
};
}  // namespace

std::string encodeAction(const std::string& schemaText, const std::string& textFormat) {
    CollectingErrors errors;
    pb::io::ArrayInputStream input(schemaText.data(), static_cast<int>(schemaText.size()));
    pb::io::Tokenizer tokenizer(&input, &errors);
    pb::FileDescriptorProto fileProto;
    pb::compiler::Parser parser;
    parser.RecordErrorsTo(&errors);
    if (!parser.Parse(&tokenizer, &fileProto)) {
        throw std::runtime_error("schema does not parse:\n" + errors.text.str());
    }
    // The pool registers files by name, so an unnamed schema gets a fixed one.
    if (!fileProto.has_name()) fileProto.set_name("ExtraActionsBaseProtobuf");

    pb::DescriptorPool pool;
    const pb::FileDescriptor* file = pool.BuildFileCollectingErrors(fileProto, &errors);
    if (file == nullptr) throw std::runtime_error("schema does not build:\n" + errors.text.str());
    const pb::Descriptor* type = file->FindMessageTypeByName("ExtraActionInfo");
    if (type == nullptr) throw std::runtime_error("schema has no ExtraActionInfo");

    pb::DynamicMessageFactory factory;
    // The factory owns the prototype; declaring it before the message destroys it after the
    // message.
    std::unique_ptr<pb::Message> message(factory.GetPrototype(type)->New());
    pb::TextFormat::Parser textParser;
    textParser.RecordErrorsTo(&errors);
    // This lets required fields stay unset; SerializePartialToString then writes such a message
    // instead of failing.
    textParser.AllowPartialMessage(true);
    if (!textParser.ParseFromString(textFormat, message.get())) {
        throw std::runtime_error("action text does not parse:\n" + errors.text.str());
    }
    std::string wire;
    message->SerializePartialToString(&wire);
    return wire;
}

}  // namespace Tarnwick
