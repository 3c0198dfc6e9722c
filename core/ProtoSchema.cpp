#include "ProtoSchema.h"

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <fstream>
#include <sstream>

namespace pb = google::protobuf;

namespace Tarnwick {

namespace {

// Remembers that there were errors without showing them. The tokenizer skips
// past a lexical error, so the parser alone may accept a text that did not lex.
class SilentErrorCollector : public pb::io::ErrorCollector {
  public:
    void AddError(int, pb::io::ColumnNumber, const std::string&) override { hadErrors = true; }
    void AddWarning(int, pb::io::ColumnNumber, const std::string&) override {}

    bool hadErrors = false;
};

}  // namespace

bool parseSchemaText(const std::string& text, pb::FileDescriptorProto& file) {
    const std::size_t textLength = text.find('\0');
    const int length = static_cast<int>(textLength == std::string::npos ? text.size() : textLength);

    SilentErrorCollector errors;
    pb::io::ArrayInputStream input(text.data(), length);
    pb::io::Tokenizer tokenizer(&input, &errors);
    pb::compiler::Parser parser;
    parser.RecordErrorsTo(&errors);
    if (!parser.Parse(&tokenizer, &file) || errors.hadErrors) return false;
    file.clear_source_code_info();
    return true;
}

bool readSchemaFile(const std::string& path, std::string& text) {
    text.clear();
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in) return false;
    std::ostringstream contents;
    contents << in.rdbuf();
    text = contents.str();
    return true;
}

}  // namespace Tarnwick
