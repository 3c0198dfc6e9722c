// Naming the action graph's forms, and telling an input's form from its first bytes.
#include "core/graph/GraphFormat.h"

#include <cstdint>
#include <utility>

namespace Tarnwick::Graph {

namespace {

const std::pair<const char*, GraphFormat> kNames[] = {
    {"jsonproto", GraphFormat::JsonProto},
    {"proto", GraphFormat::Proto},
    {"streamed_proto", GraphFormat::StreamedProto},
};

// Reads a varint at `at`; false when the bytes end first or it is too long.
bool varint(const std::string& bytes, std::size_t& at, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; at < bytes.size() && shift < 35; shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

// The tag of a length-delimited field numbered 1 to 8, as the container's
// lists are (unknown lists included).
bool isListTag(std::uint64_t tag) { return (tag & 7) == 2 && tag >> 3 >= 1 && tag >> 3 <= 8; }

}  // namespace

bool parseGraphFormat(const std::string& name, GraphFormat& format) {
    for (const auto& [known, value] : kNames) {
        if (name == known) {
            format = value;
            return true;
        }
    }
    return false;
}

const char* formatName(GraphFormat format) {
    for (const auto& [known, value] : kNames) {
        if (format == value) return known;
    }
    return "";
}

GraphFormat detectGraphFormat(const std::string& first) {
    const std::size_t text = first.find_first_not_of(" \t\r\n");
    if (text == std::string::npos || first[text] == '{' || first[text] == '[') {
        return GraphFormat::JsonProto;
    }
    std::size_t at = 0;
    std::uint64_t length = 0, tag = 0, elementLength = 0;
    if (varint(first, at, length)) {
        const std::size_t start = at;
        if (varint(first, at, tag) && isListTag(tag) && varint(first, at, elementLength) &&
            length == (at - start) + elementLength) {
            return GraphFormat::StreamedProto;
        }
    }
    return isListTag(static_cast<unsigned char>(first[0])) ? GraphFormat::Proto
                                                           : GraphFormat::JsonProto;
}

}  // namespace Tarnwick::Graph
