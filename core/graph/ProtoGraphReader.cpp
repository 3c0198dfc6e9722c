// aquery's binary forms read with protobuf's CodedInputStream, one element at
// a time, straight into the graph's tables: nothing but the tables is kept,
// however large the container.

#include "core/graph/ProtoGraphReader.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/graph/ElementFields.h"

namespace pb = google::protobuf;
using Wire = pb::internal::WireFormatLite;

namespace Tarnwick::Graph {

namespace {

// Why a read stopped short.
class Malformed {};

// A list of the container, and the fields of its elements, as the wire
// gives them: by number.
struct ListOnWire {
    struct FieldOnWire {
        int number;
        Slot slot;
        pb::FieldDescriptor::Type type;
    };
    int number;
    void (GraphTables::*add)(Element&);
    std::vector<FieldOnWire> fields;
};

std::vector<ListOnWire> listsOnWire(const ActionGraphSchema::Compiled& schema) {
    std::vector<ListOnWire> lists;
    for (const GraphList& list : graphLists(schema)) {
        lists.push_back({list.list->number(), list.add, {}});
        for (const auto& [field, slot] : list.fields) {
            lists.back().fields.push_back({field->number(), slot, field->type()});
        }
    }
    return lists;
}

class ProtoReader {
  public:
    ProtoReader(const ActionGraphSchema::Compiled& schema, GraphTables& tables)
        : m_lists(listsOnWire(schema)), m_tables(tables) {}

    // One container: its elements up to the end of the input, or up to the
    // current limit of `coded`; false there. True after `count` elements,
    // with more to come.
    bool readContainer(pb::io::CodedInputStream& coded, std::size_t count) {
        for (std::size_t read = 0; read < count; ++read) {
            const std::uint32_t tag = coded.ReadTag();
            if (tag == 0) {
                atEnd(coded);
                return false;
            }
            const ListOnWire* list = nullptr;
            for (const ListOnWire& known : m_lists) {
                if (known.number == Wire::GetTagFieldNumber(tag)) list = &known;
            }
            if (list == nullptr || Wire::GetTagWireType(tag) != Wire::WIRETYPE_LENGTH_DELIMITED) {
                if (!Wire::SkipField(&coded, tag)) throw Malformed();
                continue;
            }
            const auto limit = coded.PushLimit(length(coded));
            m_element.reset();
            readElement(coded, *list);
            coded.PopLimit(limit);
            (m_tables.*(list->add))(m_element);
        }
        return true;
    }

  private:
    // The end of a message: legitimate only at its limit or at the end of the input.
    static void atEnd(pb::io::CodedInputStream& coded) {
        if (!coded.ConsumedEntireMessage() || coded.BytesUntilLimit() > 0) throw Malformed();
    }

    static std::uint32_t number(pb::io::CodedInputStream& coded) {
        std::uint32_t value;
        if (!coded.ReadVarint32(&value)) throw Malformed();
        return value;
    }

    static int length(pb::io::CodedInputStream& coded) {
        const std::uint32_t value = number(coded);
        if (value > static_cast<std::uint32_t>(INT32_MAX)) throw Malformed();
        return static_cast<int>(value);
    }

    // A string of `size` bytes. A long one is read in pieces, so that a
    // length that the input does not hold costs no more memory than the
    // bytes that are there (protobuf reserves the whole length at once).
    static void readString(pb::io::CodedInputStream& coded, int size, std::string& value) {
        constexpr int kPiece = 1 << 16;
        // Most strings lie whole in the buffer at hand: copied straight from it.
        const void* data;
        int inBuffer;
        coded.GetDirectBufferPointerInline(&data, &inBuffer);
        if (size <= inBuffer) {
            value.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
            coded.Skip(size);
            return;
        }
        if (size <= kPiece) {
            if (!coded.ReadString(&value, size)) throw Malformed();
            return;
        }
        std::string piece;
        for (int left = size; left > 0; left -= kPiece) {
            if (!coded.ReadString(&piece, std::min(left, kPiece))) throw Malformed();
            value += piece;
        }
    }

    void readElement(pb::io::CodedInputStream& coded, const ListOnWire& list) {
        for (;;) {
            const std::uint32_t tag = coded.ReadTag();
            if (tag == 0) return atEnd(coded);
            if (!readField(coded, tag, list) && !Wire::SkipField(&coded, tag)) throw Malformed();
        }
    }

    // Reads a field that the schema names, in the wire form of its type;
    // false for any other, which is then passed over.
    bool readField(pb::io::CodedInputStream& coded, std::uint32_t tag, const ListOnWire& list) {
        const auto wire = Wire::GetTagWireType(tag);
        const int fieldNumber = Wire::GetTagFieldNumber(tag);
        for (const auto& [known, slot, type] : list.fields) {
            if (known != fieldNumber) continue;
            if (wire == Wire::WIRETYPE_VARINT && type == pb::FieldDescriptor::TYPE_BOOL) {
                return storeBool(m_element, slot, number(coded) != 0);
            }
            if (wire == Wire::WIRETYPE_VARINT) return storeNumber(m_element, slot, number(coded));
            if (wire != Wire::WIRETYPE_LENGTH_DELIMITED) return false;
            if (type == pb::FieldDescriptor::TYPE_STRING) {
                std::string* target = stringTarget(m_element, slot);
                if (target == nullptr) return false;
                readString(coded, length(coded), *target);
                return true;
            }
            // Packed numbers.
            const auto limit = coded.PushLimit(length(coded));
            while (coded.BytesUntilLimit() > 0) storeNumber(m_element, slot, number(coded));
            coded.PopLimit(limit);
            return true;
        }
        return false;
    }

    const std::vector<ListOnWire> m_lists;
    GraphTables& m_tables;
    Element m_element;
};

}  // namespace

void readProtoGraph(const ActionGraphSchema& schema, GraphInput& input, GraphTables& tables,
                    bool streamed) {
    ProtoReader reader(schema.compiled(), tables);
    pb::io::ZeroCopyInputStream& stream = input.protobufStream();
    try {
        // A new CodedInputStream for every so many elements, or for each
        // container of a stream, keeps its count of bytes under protobuf's
        // limit (2 GiB) however long the input.
        if (!streamed) {
            for (;;) {
                pb::io::CodedInputStream coded(&stream);
                if (!reader.readContainer(coded, 4096)) return;
            }
        }
        for (;;) {
            pb::io::CodedInputStream coded(&stream);
            const void* data;
            int size;
            if (!coded.GetDirectBufferPointer(&data, &size)) return;
            std::uint32_t length;
            if (!coded.ReadVarint32(&length) || length > static_cast<std::uint32_t>(INT32_MAX)) {
                throw Malformed();
            }
            const auto limit = coded.PushLimit(static_cast<int>(length));
            reader.readContainer(coded, SIZE_MAX);
            coded.PopLimit(limit);
        }
    } catch (const Malformed&) {
        input.throwIfReadFailed();
        const char* form = streamed ? "streamed_proto" : "proto";
        if (input.atEnd()) {
            throw InputError(input.name() +
                             " ends inside a message: it is not a whole action graph "
                             "in the " +
                             std::string(form) +
                             " form of bazel aquery (cut short, "
                             "as Bazel 4.2's --output=proto is); --output=jsonproto works");
        }
        throw InputError(input.name() + " is not the output of bazel aquery --output=" + form +
                         ": it holds a field that does not fit the action graph's schema");
    }
}

}  // namespace Tarnwick::Graph
