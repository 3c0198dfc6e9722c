// The action file decoded with the schema compiled at run time, then scanned into a record.
#include "cmd/tarnwick/Decoder.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "cmd/tarnwick/Driver.h"
#include "cmd/tarnwick/Record.h"
#include "cmd/tarnwick/Scanner.h"
#include "core/ProtoSchema.h"
#include "lib/FileHandle.h"

namespace pb = google::protobuf;

namespace Tarnwick {

// Everything a decode builds from the schema. Released in the reverse order
// of declaration: message first, then factory, then schema.
struct ActionDecoder::State {
    explicit State(const std::string& schemaPath)
        : schema(schemaPath, "ExtraActionsBaseProtobuf") {}

    Schema schema;
    pb::DynamicMessageFactory factory;
    const pb::Message* prototype = nullptr;
    std::unique_ptr<pb::Message> message;  // the last one decoded
};

ActionDecoder::ActionDecoder(const std::string& definitionsPathText)
    : m_state(std::make_unique<State>(definitionsPathText)) {}

ActionDecoder::~ActionDecoder() = default;

std::optional<DecodeError> ActionDecoder::prepare(const std::string& definitionsText) {
    State& state = *m_state;
    const pb::Descriptor* type = nullptr;
    try {
        // A schema that does not build is told by protobuf's log, then by the
        // check report below.
        state.schema.load(definitionsText, Schema::BuildErrors::Logged);
        // ExtraActionInfo at the top of the file, in whatever package it declares.
        const std::string& package = state.schema.file()->package();
        type = state.schema.messageType(package.empty() ? "ExtraActionInfo"
                                                        : package + ".ExtraActionInfo");
    } catch (const SchemaError& error) {
        if (error.reason() == SchemaError::Reason::DoesNotParse) {
            return DecodeError{DecodeError::Kind::SchemaDoesNotParse, state.schema.path(), {}};
        }
        // The reports of the checks that tarnwick has always ended with.
        return schemaCheckFailed(error.reason() == SchemaError::Reason::DoesNotBuild
                                     ? "file_desc != NULL"
                                     : "desc != NULL",
                                 {__FILE__, __LINE__, __func__});
    }

    state.prototype = state.factory.GetPrototype(type);
    if (state.prototype == nullptr) {
        return schemaCheckFailed("state.prototype != NULL", {__FILE__, __LINE__, __func__});
    }
    return std::nullopt;
}

std::optional<DecodeError> ActionDecoder::decode(const std::string& targetInputFile,
                                                 const CompiledRules& rules, std::ostream& record,
                                                 std::string& compilerName,
                                                 const Settings& settings) {
    // A new message for every file, as for the process's one decode.
    m_state->message.reset(m_state->prototype->New());
    pb::Message* message = m_state->message.get();
    if (message == nullptr) {
        return schemaCheckFailed("m_msg != NULL", {__FILE__, __LINE__, __func__});
    }
    Marrow::FileHandle action(targetInputFile, Marrow::FileHandle::Read);
    {
        pb::io::FileInputStream file(action.descriptor());
        // Reads at most one byte past the limit, so an oversized file is
        // recognised without reading all of it.
        pb::io::LimitingInputStream limited(&file, kMaxActionFileBytes + 1);
        message->Clear();
        const bool decoded = message->ParsePartialFromZeroCopyStream(&limited) &&
                             limited.ByteCount() <= kMaxActionFileBytes;
        if (!decoded) {
            action.close();
            return DecodeError{DecodeError::Kind::InputDoesNotParse, targetInputFile, {}};
        }
    }
    action.close();

    std::string subtype;
    const std::string text = message->DebugString();
    const std::string body = scanTextForm(text, rules, subtype, compilerName, settings);
    if (!body.empty()) {
        if (std::optional<DecodeError> error =
                writeRecord(record, *message, subtype, body, settings)) {
            return error;
        }
    }

    if (settings.debug) {
        std::cout << text << "\n";
    }
    return std::nullopt;
}

std::optional<DecodeError> performDecode(const std::string& targetInputFile, std::ostream& record,
                                         std::string& compilerName) {
    // The process ends soon after its decode. Releasing the schema's
    // descriptors, the message factory and the decoded message piece by piece
    // would cost about a tenth of a run for nothing, so they are kept to the
    // end: held from a static pointer they stay reachable, and leak checkers
    // pass them over. (The caller still writes and closes the BDF.)
    static auto* const kept = new std::vector<std::unique_ptr<ActionDecoder>>();
    kept->push_back(std::make_unique<ActionDecoder>(definitionsPath()));
    ActionDecoder& decoder = *kept->back();
    const CompiledRules rules = compileRules(optionParser);
    reportInvalidExclusions(rules, "tarnwick", std::cerr);
    if (std::optional<DecodeError> error = decoder.prepare(readDefinitions())) return error;
    return decoder.decode(targetInputFile, rules, record, compilerName, optionParser);
}

}  // namespace Tarnwick
