#pragma once

// aquery's binary forms of an action graph, made from its JSON form with
// protobuf's JSON reader and the shipped action-graph schema, so that a test
// can give the same graph in every form.

#include <cstddef>
#include <string>
#include <vector>

namespace TestSupport {

enum class BinaryForm { Proto, StreamedProto };

// The order of the elements: as Bazel writes them, each element before the
// actions that use it; or the actions first, so that every action refers to
// elements still to come.
enum class ElementOrder { UsedFirst, ActionsFirst };

// The graph `json` (fields the schema does not declare are dropped) in
// `form`, its elements in `order`. With `elementEnds`, also the offsets at
// which an element, or a streamed container, ends.
std::string binaryGraph(const std::string& json, BinaryForm form, ElementOrder order,
                        std::vector<std::size_t>* elementEnds = nullptr);

}  // namespace TestSupport
