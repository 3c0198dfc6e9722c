// Writing one BDF record, its owner and mnemonic taken from the decoded action.
#include "Record.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>

#include "RecordLayout.h"

namespace Tarnwick {

void writeRecord(std::ostream& record, const google::protobuf::Message& message,
                 const std::string& subtype, const std::string& body, const Settings& settings) {
    const google::protobuf::Descriptor* type = message.GetDescriptor();
    const google::protobuf::FieldDescriptor* mnemonic_field = type->FindFieldByName("mnemonic");
    const google::protobuf::FieldDescriptor* owner_field = type->FindFieldByName("owner");
    GOOGLE_CHECK(owner_field != NULL);
    GOOGLE_CHECK(mnemonic_field != NULL);
    GOOGLE_CHECK(owner_field->type() == google::protobuf::FieldDescriptor::TYPE_STRING);
    GOOGLE_CHECK(mnemonic_field->type() == google::protobuf::FieldDescriptor::TYPE_STRING);

    const google::protobuf::Reflection* reflection = message.GetReflection();
    writeRecordHeader(record, reflection->GetString(message, owner_field),
                      reflection->GetString(message, mnemonic_field), subtype, settings);
    record << body;
}

}  // namespace Tarnwick
