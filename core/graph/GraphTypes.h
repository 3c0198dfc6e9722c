// The types every action-graph reader shares: elements, compile actions and InputError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/Exception.h"

namespace Tarnwick::Graph {

// Input that cannot be read as an action graph; the message says why.
class InputError : public Marrow::Error {
  public:
    using Marrow::Error::Error;
};

// One C/C++ compile action of the action graph, with what a record needs.
struct CompileAction {
    std::string owner;          // the label of the target that made it
    std::string configuration;  // the configuration's mnemonic, e.g. k8-fastbuild
    bool toolConfiguration = false;
    std::vector<std::string> arguments;  // the command line, the compiler first
};

// What an action graph's tables held at the end of a read, and about how much
// memory they took: their nodes and buckets, and the strings too long to be
// kept in place. Actions that waited are not counted.
struct KeptTables {
    std::size_t targets = 0;
    std::size_t configurations = 0;
    std::size_t artifacts = 0;
    std::size_t fragments = 0;
    std::size_t bytes = 0;
};

// The fields of one element of the container's lists, as far as they are
// read: a target, configuration, artifact, path fragment or action.
struct Element {
    std::uint32_t id = 0;
    std::string label;
    std::uint32_t parentId = 0;
    std::uint32_t pathFragmentId = 0;
    std::string execPath;
    std::string mnemonic;
    bool isTool = false;
    std::uint32_t targetId = 0;
    std::uint32_t configurationId = 0;
    std::uint32_t primaryOutputId = 0;
    std::uint32_t firstOutputId = 0;
    bool hasOutput = false;
    // Of a compile action. The first argumentCount are the element's; the
    // strings after them are kept from earlier elements, so that reading the
    // next element's arguments reuses their memory.
    std::vector<std::string> arguments;
    std::size_t argumentCount = 0;
    std::string skipped;  // the arguments of other actions, read and dropped

    // Ready for the next element, keeping the strings' memory.
    void reset() {
        id = parentId = pathFragmentId = targetId = configurationId = 0;
        primaryOutputId = firstOutputId = 0;
        isTool = hasOutput = false;
        label.clear();
        execPath.clear();
        mnemonic.clear();
        argumentCount = 0;
    }
};

}  // namespace Tarnwick::Graph
