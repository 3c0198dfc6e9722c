#include "Decoder.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/stubs/logging.h>

#include <boost/filesystem/path.hpp>
#include <iostream>
#include <memory>
#include <sstream>

#include "Driver.h"
#include "ProtoSchema.h"
#include "Record.h"
#include "Scanner.h"
#include "lib/FileHandle.h"

namespace pb = google::protobuf;

namespace Tarnwick {

bool performDecode(const std::string& targetInputFile, std::ostream& record,
                   std::string& compilerName) {
    return decodeAction(readDefinitions(), definitionsPath(), targetInputFile, record, compilerName,
                        optionParser);
}

bool decodeAction(const std::string& definitionsText, const std::string& definitionsPathText,
                  const std::string& targetInputFile, std::ostream& record,
                  std::string& compilerName, const Settings& settings) {
    // Declared in this order so that they are released message first, then
    // factory, then schema.
    Schema schema(definitionsPathText, "ExtraActionsBaseProtobuf");
    // Schema problems are reported by one fixed message.
    if (!schema.parse(definitionsText)) {
        std::cerr << "Failed to parse .proto definitions in:"
                  << boost::filesystem::path(definitionsPathText);
        return false;
    }
    const pb::FileDescriptor* file_desc = schema.build();
    GOOGLE_CHECK(file_desc != NULL);

    static const std::string kTypeName("ExtraActionInfo");
    const pb::Descriptor* desc = file_desc->FindMessageTypeByName(kTypeName);
    GOOGLE_CHECK(desc != NULL);

    pb::DynamicMessageFactory factory;
    const pb::Message* prototype_msg = factory.GetPrototype(desc);
    GOOGLE_CHECK(prototype_msg != NULL);
    std::unique_ptr<pb::Message> m_msg(prototype_msg->New());
    GOOGLE_CHECK(m_msg != NULL);

    Marrow::FileHandle action(targetInputFile, Marrow::FileHandle::Read);
    {
        pb::io::FileInputStream file(action.descriptor());
        // Reads at most one byte past the limit, so an oversized file is
        // recognised without reading all of it.
        pb::io::LimitingInputStream limited(&file, kMaxActionFileBytes + 1);
        m_msg->Clear();
        const bool decoded = m_msg->ParsePartialFromZeroCopyStream(&limited) &&
                             limited.ByteCount() <= kMaxActionFileBytes;
        if (!decoded) {
            std::cerr << "Failed to parse input: " << targetInputFile << std::endl;
            action.close();
            return false;
        }
    }
    action.close();

    std::string subtype;
    const std::string text = m_msg->DebugString();
    const std::string body = scanTextForm(text, subtype, compilerName, settings);
    if (!body.empty()) {
        writeRecord(record, *m_msg, subtype, body, settings);
    }

    if (settings.debug) {
        std::cout << text << "\n";
    }
    return true;
}

}  // namespace Tarnwick
