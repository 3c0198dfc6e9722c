// aquery's JSON read as a stream of parser events (nlohmann/json's SAX
// interface) straight into the graph's tables: protobuf's own JSON reader
// took about 400,000 instructions per compile action, and a document object
// model would hold the whole graph. (A little over 300 lines: the event
// handler is one state machine, kept whole.)

#include "core/graph/JsonGraphReader.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

#include "core/graph/ElementFields.h"
#include "core/graph/JsonSkipper.h"

namespace pb = google::protobuf;

namespace Tarnwick::Graph {

namespace {

// Whether a key of aquery's JSON names `field`: protobuf's JSON form accepts
// both its lowerCamelCase name (as Bazel writes it) and its name in the schema.
bool names(const std::string& key, const pb::FieldDescriptor& field) {
    return key == field.json_name() || key == field.name();
}

Slot slotOf(const GraphList& list, const std::string& key) {
    for (const auto& [field, slot] : list.fields) {
        if (names(key, *field)) return slot;
    }
    return Slot::Skip;
}

std::vector<GraphList> listsToRead(const ActionGraphSchema::Compiled& c, JsonLists lists) {
    std::vector<GraphList> readers = graphLists(c);
    // The actions come first.
    if (lists == JsonLists::AllButActions || lists == JsonLists::PassingOverActions) {
        readers.erase(readers.begin());
    }
    if (lists == JsonLists::ActionsOnly) readers.resize(1);
    return readers;
}

// Reads aquery's JSON as a stream of parser events into the graph: the
// container's lists that the schema declares, element by element; every
// other value is passed over. Nothing but the graph's tables is kept.
class GraphReader {
  public:
    using json = nlohmann::json;

    GraphReader(const std::vector<GraphList>& readers, GraphTables& graph)
        : m_readers(readers), m_graph(graph) {}

    // Passes over the lists named as `list` is, unparsed, noting in `places`
    // where each one lies in `input`, the parser's input.
    void passOver(const GraphList& list, GraphInput& input, std::vector<JsonListPlace>& places) {
        m_passedOver = &list;
        m_input = &input;
        m_places = &places;
    }

    // Reads a document that is one list of `list`'s kind.
    void startInside(const GraphList& list) {
        m_level = Level::Container;
        m_list = &list;
    }

    // Why the input was refused: a syntax error, or a value of the wrong kind.
    const std::string& error() const { return m_error; }

    bool null() { return scalar<std::nullptr_t>(nullptr); }
    bool boolean(bool value) { return scalar(&value); }
    bool number_integer(json::number_integer_t value) {
        if (!active()) return passOver();
        if (value < 0) return wrongKind("a negative number");
        return number_unsigned(static_cast<json::number_unsigned_t>(value));
    }
    bool number_unsigned(json::number_unsigned_t value) {
        if (!active()) return passOver();
        if (value > 0xffffffffu) return wrongKind("a number too large for an id");
        const auto id = static_cast<std::uint32_t>(value);
        return scalar(&id);
    }
    bool number_float(json::number_float_t, const json::string_t&) {
        return active() ? wrongKind("a fraction") : passOver();
    }
    bool string(json::string_t& value) { return scalar(&value); }
    bool binary(json::binary_t&) { return active() ? wrongKind("binary data") : passOver(); }

    bool start_object(std::size_t) {
        if (m_skipDepth > 0 || m_skipValue) return enterSkipped();
        switch (m_level) {
            case Level::Top:
                m_level = Level::Container;
                return true;
            case Level::List:
                m_element.reset();
                m_level = Level::Element;
                return true;
            default:
                return deferred("an object") ? enterSkipped() : wrongKind("an object");
        }
    }
    bool end_object() {
        if (m_skipDepth > 0) return leaveSkipped();
        if (m_level == Level::Element) {
            (m_graph.*(m_list->add))(m_element);
            m_level = Level::List;
        } else {
            m_level = Level::Done;
        }
        return true;
    }
    bool start_array(std::size_t) {
        if (m_skipDepth > 0 || m_skipValue) return enterSkipped();
        if (m_level == Level::Container && m_list != nullptr) {
            m_level = Level::List;
            return m_passing ? passOverList() : true;
        }
        if (m_level == Level::Element && (m_slot == Slot::Arguments || m_slot == Slot::OutputIds)) {
            m_level = Level::Repeated;
            return true;
        }
        return wrongKind(m_level == Level::Top ? "an array where the container object belongs"
                                               : "a list");
    }
    bool end_array() {
        if (m_skipDepth > 0) return leaveSkipped();
        if (m_level == Level::Repeated) {
            m_level = Level::Element;
        } else {
            m_level = Level::Container;
            m_list = nullptr;
        }
        return true;
    }
    bool key(json::string_t& name) {
        if (m_skipDepth > 0) return true;
        m_skipValue = false;
        if (m_level == Level::Container) {
            m_list = nullptr;
            m_key = name;
            for (const GraphList& reader : m_readers) {
                if (names(name, *reader.list)) m_list = &reader;
            }
            // A list passed over takes the same values as one that is read.
            m_passing =
                m_list == nullptr && m_passedOver != nullptr && names(name, *m_passedOver->list);
            if (m_passing) m_list = m_passedOver;
            m_skipValue = m_list == nullptr;
        } else {
            m_key = name;
            m_slot = slotOf(*m_list, name);
            m_skipValue = m_slot == Slot::Skip;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        if (m_error.empty()) m_error = error.what();
        return false;
    }

  private:
    enum class Level { Top, Container, List, Element, Repeated, Done };

    // Whether the value now coming is one that is read.
    bool active() const { return m_skipDepth == 0 && !m_skipValue; }

    // The list whose '[' was the last byte taken, up to its ']', which the
    // parser then takes: it sees an empty list. Where the list ends is found
    // without parsing it; a read of its place parses it (readJsonActions).
    bool passOverList() {
        const std::size_t offset = m_input->position() - 1;
        JsonSkipper skipper;
        m_input->takeWhile(
            [&skipper](const char* bytes, std::size_t size) { return skipper.take(bytes, size); });
        // Cut short, the parser finds the end of the input instead.
        m_places->push_back({offset, m_input->position() + 1 - offset, std::string()});
        return true;
    }

    // A single value that is not read.
    bool passOver() {
        m_skipValue = false;
        return true;
    }

    bool enterSkipped() {
        m_skipValue = false;
        ++m_skipDepth;
        return true;
    }
    bool leaveSkipped() {
        --m_skipDepth;
        return true;
    }

    std::string kindError(const char* what) const {
        return std::string("found ") + what +
               (m_key.empty() ? std::string() : " at \"" + m_key + "\"") +
               ", where aquery's action graph has none";
    }

    bool wrongKind(const char* what) {
        if (deferred(what)) return passOver();
        m_error = kindError(what);
        return false;
    }

    // A value that cannot be a list, where a list passed over belongs: the
    // first pass goes on, as it does past a list of actions that it parses
    // without reading; the error is met where the actions are read. True when
    // that is the case.
    bool deferred(const char* what) {
        if (!m_passing || m_level != Level::Container) return false;
        m_places->push_back({0, 0, kindError(what)});
        m_passing = false;
        return true;
    }

    // A string, number, boolean or null; `value` points to a std::string,
    // a std::uint32_t or a bool, or is null.
    template <typename Value>
    bool scalar(Value* value) {
        if (!active()) return passOver();
        if (m_level == Level::Container) {
            // A list given as null is an empty list.
            if (value == nullptr) return true;
            return wrongKind("a single value");
        }
        if (m_level != Level::Element && m_level != Level::Repeated) {
            return wrongKind("a single value");
        }
        if constexpr (std::is_same_v<Value, std::nullptr_t>) {
            return m_level == Level::Element || wrongKind("null in a list");
        } else {
            return store(*value);
        }
    }

    // A value is stored in its slot: a list's items only in a list's slot.
    bool store(std::string& value) {
        if (m_slot == Slot::Arguments && m_level != Level::Repeated) {
            return wrongKind("a single string");
        }
        return storeString(m_element, m_slot, value) || wrongKind("a string");
    }

    bool store(const std::uint32_t& value) {
        if ((m_slot == Slot::OutputIds) != (m_level == Level::Repeated)) {
            return wrongKind("a number");
        }
        return storeNumber(m_element, m_slot, value) || wrongKind("a number");
    }

    bool store(const bool& value) {
        return (m_level == Level::Element && storeBool(m_element, m_slot, value)) ||
               wrongKind("true or false");
    }

    const std::vector<GraphList>& m_readers;
    GraphTables& m_graph;
    const GraphList* m_passedOver = nullptr;
    GraphInput* m_input = nullptr;
    std::vector<JsonListPlace>* m_places = nullptr;
    bool m_passing = false;  // the value coming is a list passed over
    Level m_level = Level::Top;
    const GraphList* m_list = nullptr;
    Slot m_slot = Slot::Skip;
    std::string m_key;
    bool m_skipValue = false;
    int m_skipDepth = 0;
    Element m_element;
    std::string m_error;
};

}  // namespace

namespace {

InputError notAnActionGraph(const GraphInput& input, const std::string& why) {
    return InputError(input.name() +
                      " is not the output of bazel aquery --output=jsonproto, or it is cut "
                      "short: " +
                      why);
}

void parse(GraphReader& reader, GraphInput& input) {
    std::istream stream(&input);
    if (!nlohmann::json::sax_parse(stream, &reader)) throw notAnActionGraph(input, reader.error());
}

}  // namespace

void readJsonGraph(const ActionGraphSchema& schema, GraphInput& input, GraphTables& tables,
                   JsonLists lists, std::vector<JsonListPlace>* places) {
    const std::vector<GraphList> readers = listsToRead(schema.compiled(), lists);
    GraphReader reader(readers, tables);
    std::vector<GraphList> actions;
    if (lists == JsonLists::PassingOverActions) {
        actions = listsToRead(schema.compiled(), JsonLists::ActionsOnly);
        reader.passOver(actions.front(), input, *places);
    }
    parse(reader, input);
}

void readJsonActions(const ActionGraphSchema& schema, GraphInput& input,
                     const std::vector<JsonListPlace>& places, GraphTables& tables) {
    const std::vector<GraphList> actions = listsToRead(schema.compiled(), JsonLists::ActionsOnly);
    for (const JsonListPlace& place : places) {
        if (!place.error.empty()) throw notAnActionGraph(input, place.error);
        if (!input.readRange(place.offset, place.length)) input.throwIfReadFailed();
        GraphReader reader(actions, tables);
        reader.startInside(actions.front());
        parse(reader, input);
    }
}

}  // namespace Tarnwick::Graph
