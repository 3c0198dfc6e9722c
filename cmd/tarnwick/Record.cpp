#include "Record.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>

namespace Tarnwick {

void writeRecord(std::ostream& record, const google::protobuf::Message& message,
                 const std::string& subtype, const std::string& body, const Settings& settings) {
    record << "------- dodazuduzo v."
           << "10.4.2.N0B0"
           << " (tarnwick) -------\n";

    const google::protobuf::Descriptor* type = message.GetDescriptor();
    const google::protobuf::FieldDescriptor* mnemonic_field = type->FindFieldByName("mnemonic");
    const google::protobuf::FieldDescriptor* owner_field = type->FindFieldByName("owner");
    GOOGLE_CHECK(owner_field != NULL);
    GOOGLE_CHECK(mnemonic_field != NULL);
    GOOGLE_CHECK(owner_field->type() == google::protobuf::FieldDescriptor::TYPE_STRING);
    GOOGLE_CHECK(mnemonic_field->type() == google::protobuf::FieldDescriptor::TYPE_STRING);

    const google::protobuf::Reflection* reflection = message.GetReflection();
    record << "# owner: " << reflection->GetString(message, owner_field) << "\n";
    record << "# mnemonic: " << reflection->GetString(message, mnemonic_field) << "\n";
    if (!subtype.empty()) record << "# subtype: " << subtype << "\n";
    record << "working_dir=" << settings.workingDirectory.string() << "\n";
    record << "project_name=" << settings.projectName << "\n";
    record << body;
}

}  // namespace Tarnwick
