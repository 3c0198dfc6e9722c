// A .proto schema of the install tree compiled at run time, and the types and fields in it.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "lib/Exception.h"

namespace Tarnwick {

// Schemas are compiled at run time from the .proto files of the install tree,
// so a command reads the file as it is there and nothing is generated at build
// time.

// A schema that cannot be used. The message names the file and what is wrong
// with it, and ends without a line feed. A command with messages of its own
// for these cases words them from reason() and subject().
class SchemaError : public Marrow::Error {
  public:
    enum class Reason {
        Unreadable,    // the file cannot be read
        DoesNotParse,  // the text does not lex or parse
        DoesNotBuild,  // the parsed file does not build into the pool
        NoMessage,     // the message type subject() is not declared
        NoField        // the field subject() is not declared as asked
    };

    SchemaError(Reason reason, const std::string& message, std::string subject = std::string())
        : Marrow::Error(message), m_reason(reason), m_subject(std::move(subject)) {}

    Reason reason() const { return m_reason; }
    // The full name of the message type (NoMessage) or the field (NoField,
    // "<type>.<field>"); empty otherwise.
    const std::string& subject() const { return m_subject; }

  private:
    Reason m_reason;
    std::string m_subject;
};

// One schema file compiled into a pool of its own, and what binding code looks
// up in it. Messages made from its types must be destroyed before it.
//
// Every caller loads with load(), which throws SchemaError for every failure,
// and then binds with messageType() and field():
//
//   Schema schema(path);
//   schema.load();
//   const Descriptor* action = schema.messageType("analysis.Action");
//   const FieldDescriptor* mnemonic =
//       schema.field(*action, "mnemonic", FieldDescriptor::TYPE_STRING, false);
class Schema {
  public:
    // `path` names the file in messages; the pool knows the file as
    // `nameInPool`, by default the last component of `path`.
    explicit Schema(std::string path, std::string nameInPool = std::string());
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    // Parses `text`, up to its first zero byte if it holds one, without the
    // source locations (nothing asks for them, and a pool would copy them
    // all). False when the text does not lex or parse.
    bool parse(const std::string& text);

    // Builds the parsed file into the pool. Null when it does not build;
    // protobuf's log then holds the reasons.
    const google::protobuf::FileDescriptor* build();

    // How load() learns why a parsed file does not build.
    enum class BuildErrors {
        FirstReason,  // collected: the SchemaError gives the first one
        Logged        // left to protobuf's log, as build() leaves them
    };

    // Reads the file at the path, then parses and builds it. Throws
    // SchemaError when it cannot be read, does not parse or does not build;
    // the message gives the first reason (of a build, only when collected).
    void load(BuildErrors buildErrors = BuildErrors::FirstReason);
    // The same with the text already read.
    void load(const std::string& text, BuildErrors buildErrors = BuildErrors::FirstReason);

    const std::string& path() const { return m_path; }
    const google::protobuf::DescriptorPool& pool() const { return m_pool; }
    // The built file, or null before a build.
    const google::protobuf::FileDescriptor* file() const { return m_file; }

    // The message type `fullName` (with its package). Throws SchemaError when
    // the schema does not declare it.
    const google::protobuf::Descriptor* messageType(const std::string& fullName) const;

    // The field `name` of `type`, of type `kind` and repeated or not as
    // asked. Throws SchemaError when the type has no such field.
    const google::protobuf::FieldDescriptor* field(const google::protobuf::Descriptor& type,
                                                   const std::string& name,
                                                   google::protobuf::FieldDescriptor::Type kind,
                                                   bool repeated) const;

  private:
    std::string m_path;
    std::string m_nameInPool;
    google::protobuf::FileDescriptorProto m_parsed;
    std::string m_parseError;
    google::protobuf::DescriptorPool m_pool;
    const google::protobuf::FileDescriptor* m_file = nullptr;
};

// Parses the schema text `text` into `file` as Schema::parse() does. False
// when the text does not lex or parse; the individual errors are not reported.
bool parseSchemaText(const std::string& text, google::protobuf::FileDescriptorProto& file);

// Reads the whole schema file at `path` into `text`. False, with `text`
// empty and errno telling why, when it cannot be read.
bool readSchemaFile(const std::string& path, std::string& text);

}  // namespace Tarnwick
