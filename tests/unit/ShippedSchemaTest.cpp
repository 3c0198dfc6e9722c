// The schemas of the install tree are compiled on every run, so what they
// declare is paid for by every compile action of a build.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ProtoSchema.h"

namespace {

namespace fs = boost::filesystem;
namespace pb = google::protobuf;

// Every .proto file below resources/, found afresh so that a new one is checked too.
std::vector<std::string> shippedSchemas() {
    std::vector<std::string> paths;
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(TARNWICK_SOURCE_DIR) / "resources")) {
        if (entry.path().extension() == ".proto") paths.push_back(entry.path().string());
    }
    return paths;
}

// True for the options that protobuf's parser writes itself: the entry
// message it makes for a map field carries map_entry and nothing else.
bool isMapEntryOption(const pb::Message& options) {
    const auto* message = dynamic_cast<const pb::MessageOptions*>(&options);
    if (message == nullptr || !message->map_entry()) return false;
    pb::MessageOptions alone;
    alone.set_map_entry(true);
    return message->SerializeAsString() == alone.SerializeAsString();
}

// Appends to `found` the path of every element of `element` that declares options.
void collectOptions(const pb::Message& element, const std::string& path,
                    std::vector<std::string>& found) {
    const pb::Reflection* reflection = element.GetReflection();
    std::vector<const pb::FieldDescriptor*> fields;
    reflection->ListFields(element, &fields);
    for (const pb::FieldDescriptor* field : fields) {
        if (field->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE) continue;
        if (field->name() == "options") {
            const pb::Message& options = reflection->GetMessage(element, field);
            if (!isMapEntryOption(options)) {
                found.push_back(path + ": " + options.ShortDebugString());
            }
            continue;
        }
        const auto nameOf = [](const pb::Message& child) {
            const pb::FieldDescriptor* name = child.GetDescriptor()->FindFieldByName("name");
            return name != nullptr ? child.GetReflection()->GetString(child, name) : "";
        };
        if (field->is_repeated()) {
            for (int i = 0; i < reflection->FieldSize(element, field); ++i) {
                const pb::Message& child = reflection->GetRepeatedMessage(element, field, i);
                collectOptions(child, path + "/" + nameOf(child), found);
            }
        } else {
            const pb::Message& child = reflection->GetMessage(element, field);
            collectOptions(child, path + "/" + nameOf(child), found);
        }
    }
}

class ShippedSchemaTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedSchemaTest, DeclaresNoOptions) {
    std::ifstream in(GetParam(), std::ios::binary);
    ASSERT_TRUE(in) << GetParam();
    std::ostringstream text;
    text << in.rdbuf();
    pb::FileDescriptorProto file;
    ASSERT_TRUE(Tarnwick::parseSchemaText(text.str(), file)) << GetParam();

    std::vector<std::string> found;
    collectOptions(file, fs::path(GetParam()).filename().string(), found);
    std::string listed;
    for (const std::string& entry : found) listed += "\n  " + entry;
    EXPECT_TRUE(found.empty())
        << "A shipped schema declares options. With any option, protobuf builds the whole of "
           "descriptor.proto before it can interpret it, which costs about a third of every "
           "run; leave the options out and keep the fields:"
        << listed;
}

INSTANTIATE_TEST_SUITE_P(Resources, ShippedSchemaTest, ::testing::ValuesIn(shippedSchemas()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = fs::path(info.param).stem().string();
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
