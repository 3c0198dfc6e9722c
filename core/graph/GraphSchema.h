// The action graph's schema compiled at run time, and the messages and fields readers use.
#pragma once

#include <google/protobuf/descriptor.h>

#include <memory>
#include <string>

#include "core/ProtoSchema.h"

namespace Tarnwick::Graph {

// The action graph's schema (analysis_v2.proto of the install tree), compiled
// at run time, and the messages and fields that the readers take from it:
// the JSON reader by their names, the binary readers by their numbers.
class ActionGraphSchema {
  public:
    // Reads and compiles the schema file at `path`. Throws InputError when it
    // cannot be read or is not a usable schema.
    explicit ActionGraphSchema(const std::string& path);
    ~ActionGraphSchema();
    ActionGraphSchema(const ActionGraphSchema&) = delete;
    ActionGraphSchema& operator=(const ActionGraphSchema&) = delete;

    struct Compiled;
    const Compiled& compiled() const { return *m_compiled; }

  private:
    static void bind(Compiled& compiled);

    std::unique_ptr<Compiled> m_compiled;
};

// Everything the readers look up in the schema, found once.
struct ActionGraphSchema::Compiled {
    explicit Compiled(const std::string& path) : schema(path, "analysis_v2.proto") {}

    Schema schema;
    using Field = const google::protobuf::FieldDescriptor*;

    Field actions = nullptr;
    Field targets = nullptr;
    Field configurations = nullptr;
    Field artifacts = nullptr;
    Field pathFragments = nullptr;

    Field actionTargetId = nullptr;
    Field actionMnemonic = nullptr;
    Field actionConfigurationId = nullptr;
    Field actionArguments = nullptr;
    Field actionOutputIds = nullptr;
    Field actionPrimaryOutputId = nullptr;

    Field targetId = nullptr;
    Field targetLabel = nullptr;

    Field configurationId = nullptr;
    Field configurationMnemonic = nullptr;
    Field configurationIsTool = nullptr;

    Field artifactId = nullptr;
    Field artifactPathFragmentId = nullptr;
    Field artifactExecPath = nullptr;

    Field fragmentId = nullptr;
    Field fragmentLabel = nullptr;
    Field fragmentParentId = nullptr;
};

// Reads and compiles the schema file at `path`. Throws InputError when it
// cannot be read or is not a usable schema.
std::unique_ptr<ActionGraphSchema> loadActionGraphSchema(const std::string& path);

}  // namespace Tarnwick::Graph
