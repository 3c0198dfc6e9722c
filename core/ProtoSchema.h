#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <stdexcept>
#include <string>

#include "lib/Exception.h"

namespace Tarnwick {

// Schemas are compiled at run time from the .proto files of the install tree,
// so a command reads the file as it is there and nothing is generated at build
// time.

// A schema that cannot be used. The message names the file and what is wrong
// with it.
class SchemaError : public Marrow::Error {
  public:
    using Marrow::Error::Error;
};

// One schema file compiled into a pool of its own, and what binding code looks
// up in it. Messages made from its types must be destroyed before it.
//
// A command with messages of its own takes the steps one at a time
// (parse(), then build()); every other caller calls load(), which throws
// SchemaError for every failure, and then binds with messageType() and
// field():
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

    // Reads the file at the path, then parses and builds it. Throws
    // SchemaError when it cannot be read, does not parse or does not build;
    // the message gives the first reason.
    void load();
    // The same with the text already read.
    void load(const std::string& text);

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
