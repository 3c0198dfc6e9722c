// Reading, parsing and building a .proto schema at run time, and looking up what it declares.
#include "core/ProtoSchema.h"

#include <fcntl.h>
#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <sstream>
#include <utility>

#include "lib/Exception.h"
#include "lib/platform/Descriptor.h"

namespace pb = google::protobuf;

namespace Tarnwick {

namespace {

// Keeps the first error without showing it. The tokenizer skips past a
// lexical error, so the parser alone may accept a text that did not lex.
class FirstErrorCollector : public pb::io::ErrorCollector {
  public:
    void AddError(int line, pb::io::ColumnNumber column, const std::string& message) override {
        if (hadErrors) return;
        hadErrors = true;
        // Counted from zero by the tokenizer, from one by editors.
        firstError = "line " + std::to_string(line + 1) + ", column " + std::to_string(column + 1) +
                     ": " + message;
    }
    void AddWarning(int, pb::io::ColumnNumber, const std::string&) override {}

    // Checked by parseInto even when Parse() succeeds, because the tokenizer recovers past lexical
    // errors.
    bool hadErrors = false;
    std::string firstError;
};

// Keeps the first reason a file does not build.
class FirstBuildErrorCollector : public pb::DescriptorPool::ErrorCollector {
  public:
    // Keeps the first message only and puts the element in front of it when one is named, for
    // example "analysis.Action.mnemonic: <message>".
    void AddError(const std::string&, const std::string& element, const pb::Message*, ErrorLocation,
                  const std::string& message) override {
        if (!firstError.empty()) return;
        firstError = element.empty() ? message : element + ": " + message;
    }

    std::string firstError;
};

// Parses only up to the first zero byte, so "syntax...\0junk" is parsed as "syntax...". The length
// is cast to int because ArrayInputStream takes an int size. After a successful parse the source
// locations are cleared so that the pool never copies them.
bool parseInto(const std::string& text, pb::FileDescriptorProto& file,
               FirstErrorCollector& errors) {
    const std::size_t textLength = text.find('\0');
    const int length = static_cast<int>(textLength == std::string::npos ? text.size() : textLength);

    pb::io::ArrayInputStream input(text.data(), length);
    pb::io::Tokenizer tokenizer(&input, &errors);
    pb::compiler::Parser parser;
    parser.RecordErrorsTo(&errors);
    // A parse fails when Parse() reports failure or when the tokenizer recorded an error along the
    // way.
    if (!parser.Parse(&tokenizer, &file) || errors.hadErrors) return false;
    file.clear_source_code_info();
    return true;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

// With no `nameInPool` the last component of the path is used: "/x/analysis.proto" becomes
// "analysis.proto".
Schema::Schema(std::string path, std::string nameInPool)
    : m_path(std::move(path)), m_nameInPool(std::move(nameInPool)) {
    if (m_nameInPool.empty()) {
        m_nameInPool = boost::filesystem::path(m_path).filename().string();
    }
}

bool Schema::parse(const std::string& text) {
    FirstErrorCollector errors;
    if (!parseInto(text, m_parsed, errors)) {
        m_parseError = errors.firstError;
        return false;
    }
    // The pool's file name is filled in only when the parsed file has none.
    if (!m_parsed.has_name()) m_parsed.set_name(m_nameInPool);
    return true;
}

// Builds with no collector, so on failure protobuf logs the reasons and m_file becomes null.
const pb::FileDescriptor* Schema::build() {
    m_file = m_pool.BuildFile(m_parsed);
    return m_file;
}

void Schema::load(BuildErrors buildErrors) {
    std::string text;
    if (!readSchemaFile(m_path, text)) {
        // Built right after the failed read, so no other call can change errno before it is
        // captured.
        const Marrow::ErrorNumber error;
        std::ostringstream message;
        message << "Cannot read the schema " << quoted(m_path) << ": " << error;
        throw SchemaError(SchemaError::Reason::Unreadable, message.str());
    }
    load(text, buildErrors);
}

void Schema::load(const std::string& text, BuildErrors buildErrors) {
    if (!parse(text)) {
        throw SchemaError(SchemaError::Reason::DoesNotParse,
                          "The schema " + quoted(m_path) + " does not parse: " + m_parseError);
    }
    FirstBuildErrorCollector errors;
    // Logged uses plain BuildFile, which is why the message then points to protobuf's log and not
    // to `errors`.
    m_file = buildErrors == BuildErrors::Logged
                 ? m_pool.BuildFile(m_parsed)
                 : m_pool.BuildFileCollectingErrors(m_parsed, &errors);
    if (m_file == nullptr) {
        throw SchemaError(
            SchemaError::Reason::DoesNotBuild,
            "The schema " + quoted(m_path) + " does not build: " +
                (buildErrors == BuildErrors::Logged ? "see protobuf's log" : errors.firstError));
    }
}

// Searches this schema's own pool only, and the name must include the package, for example
// "analysis.Action".
const pb::Descriptor* Schema::messageType(const std::string& fullName) const {
    const pb::Descriptor* type = m_pool.FindMessageTypeByName(fullName);
    if (type == nullptr) {
        throw SchemaError(
            SchemaError::Reason::NoMessage,
            "The schema " + quoted(m_path) + " does not declare the message " + fullName, fullName);
    }
    return type;
}

const pb::FieldDescriptor* Schema::field(const pb::Descriptor& type, const std::string& name,
                                         pb::FieldDescriptor::Type kind, bool repeated) const {
    const pb::FieldDescriptor* found = type.FindFieldByName(name);
    // All three must match: a repeated string field asked for as a non-repeated TYPE_STRING throws
    // with "...does not declare analysis.Action.mnemonic as a string field".
    if (found == nullptr || found->type() != kind || found->is_repeated() != repeated) {
        const std::string fullName = type.full_name() + "." + name;
        throw SchemaError(SchemaError::Reason::NoField,
                          "The schema " + quoted(m_path) + " does not declare " + fullName +
                              " as a " + (repeated ? "repeated " : "") +
                              pb::FieldDescriptor::TypeName(kind) + " field",
                          fullName);
    }
    return found;
}

// Applies the same zero-byte cut and lexical check as Schema::parse(), but the collected errors
// are thrown away.
bool parseSchemaText(const std::string& text, pb::FileDescriptorProto& file) {
    FirstErrorCollector errors;
    return parseInto(text, file, errors);
}

bool readSchemaFile(const std::string& path, std::string& text) {
    // Plain system calls: every run of tarnwick reads its schema, and a file
    // stream costs ten times as much as the read itself.
    text.clear();
    // O_CLOEXEC keeps the descriptor from passing to child processes. After a successful open the
    // function returns true even when the read stopped early.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    // A read error (a directory, say) ends the text where it happened.
    Marrow::readToEnd(descriptor, &text);
    ::close(descriptor);
    return true;
}

}  // namespace Tarnwick
