// The forms bazel aquery writes an action graph in, by name and as told from the first bytes.
#pragma once

#include <cstddef>
#include <string>

namespace Tarnwick::Graph {

// How an action graph is written out by bazel aquery.
enum class GraphFormat {
    Detect,         // told from the input's first bytes
    JsonProto,      // --output=jsonproto: one JSON document
    Proto,          // --output=proto: one ActionGraphContainer message
    StreamedProto,  // --output=streamed_proto: length-delimited containers
};

// "jsonproto", "proto" or "streamed_proto" into `format`; false for any other name.
bool parseGraphFormat(const std::string& name, GraphFormat& format);

// The name --output takes for `format` (not Detect).
const char* formatName(GraphFormat format);

// How many first bytes detectGraphFormat() looks at.
constexpr std::size_t kDetectionBytes = 16;

// The format of an input that starts with `first` (the first
// kDetectionBytes bytes, or all of a shorter input; not empty):
// - jsonproto when the first byte that is not white space is '{' or '[', or
//   there is none;
// - streamed_proto when the bytes are a length whose message starts with
//   one whole element of the container;
// - proto when the first byte is the tag of one of the container's lists;
// - jsonproto for anything else (which then reports the input as not JSON).
// A proto graph whose first element is 123 bytes long starts like JSON
// ("\n{"); --aqueryFormat tells it.
GraphFormat detectGraphFormat(const std::string& first);

}  // namespace Tarnwick::Graph
