#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <string>

namespace Tarnwick {

// Schemas are compiled at run time from the .proto files of the install tree,
// so a command reads the file as it is there and nothing is generated at build
// time.

// Parses the schema text `text`, up to its first zero byte if it holds one,
// into `file`, without the source locations (nothing asks for them, and a
// pool would copy them all). False when the text does not lex or parse; the
// individual errors are not reported.
bool parseSchemaText(const std::string& text, google::protobuf::FileDescriptorProto& file);

// Reads the whole schema file at `path` into `text`. False, with `text`
// empty, when it cannot be opened.
bool readSchemaFile(const std::string& path, std::string& text);

}  // namespace Tarnwick
