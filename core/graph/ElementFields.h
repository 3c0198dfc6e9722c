// Which lists and element fields of the action graph are read, and where each value goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/graph/GraphSchema.h"
#include "core/graph/GraphTables.h"

namespace Tarnwick::Graph {

// Where a value of an element goes.
enum class Slot {
    Skip,
    Id,
    Label,
    ParentId,
    PathFragmentId,
    ExecPath,
    Mnemonic,
    IsTool,
    TargetId,
    ConfigurationId,
    PrimaryOutputId,
    OutputIds,
    Arguments,
};

// One list of the container: its field, how its elements go into the
// tables, and the element fields that are read, with where each one goes.
// Every reader takes the lists and fields from here: the JSON reader by
// their names, the binary readers by their numbers.
struct GraphList {
    using Field = const google::protobuf::FieldDescriptor*;
    Field list;
    void (GraphTables::*add)(Element&);
    std::vector<std::pair<Field, Slot>> fields;
};

// The container's lists that are read, the actions first.
std::vector<GraphList> graphLists(const ActionGraphSchema::Compiled& schema);

// Stores a value in the element; false when the slot takes no value of that
// kind. Only a compile action keeps its arguments: Bazel writes the mnemonic
// before them.
bool storeString(Element& element, Slot slot, const std::string& value);
// Where a string value of the slot is to be read to: empty, its memory kept
// from earlier elements where there is some. Null when the slot takes none.
std::string* stringTarget(Element& element, Slot slot);
bool storeNumber(Element& element, Slot slot, std::uint32_t value);
bool storeBool(Element& element, Slot slot, bool value);

}  // namespace Tarnwick::Graph
