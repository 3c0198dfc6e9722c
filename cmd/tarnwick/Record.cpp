// Writing one BDF record, its owner and mnemonic taken from the decoded action.
#include "cmd/tarnwick/Record.h"

#include <google/protobuf/descriptor.h>

#include "core/RecordLayout.h"

namespace Tarnwick {

// All four schema checks come before the first write, so a failure leaves `record` empty and no
// partial header reaches the caller.
std::optional<DecodeError> writeRecord(std::ostream& record,
                                       const google::protobuf::Message& message,
                                       const std::string& subtype, const std::string& body,
                                       const Settings& settings) {
    const google::protobuf::Descriptor* type = message.GetDescriptor();
    const google::protobuf::FieldDescriptor* mnemonic_field = type->FindFieldByName("mnemonic");
    const google::protobuf::FieldDescriptor* owner_field = type->FindFieldByName("owner");
    using Type = google::protobuf::FieldDescriptor;
    // One place serves every check, so a failed check's report names this line whichever check
    // failed.
    const Marrow::SourcePlace place{__FILE__, __LINE__, __func__};
    // Owner is checked first, so a schema missing both fields reports the owner check.
    if (owner_field == NULL) return schemaCheckFailed("owner_field != NULL", place);
    if (mnemonic_field == NULL) return schemaCheckFailed("mnemonic_field != NULL", place);
    // GetString below needs string fields; a field of another type is refused here instead.
    if (owner_field->type() != Type::TYPE_STRING) {
        return schemaCheckFailed(
            "owner_field->type() == google::protobuf::FieldDescriptor::TYPE_STRING", place);
    }
    if (mnemonic_field->type() != Type::TYPE_STRING) {
        return schemaCheckFailed(
            "mnemonic_field->type() == google::protobuf::FieldDescriptor::TYPE_STRING", place);
    }

    // The message type is known only at run time, so the values are read through reflection by
    // descriptor.
    const google::protobuf::Reflection* reflection = message.GetReflection();
    writeRecordHeader(record, reflection->GetString(message, owner_field),
                      reflection->GetString(message, mnemonic_field), subtype, settings);
    record << body;
    return std::nullopt;
}

}  // namespace Tarnwick
