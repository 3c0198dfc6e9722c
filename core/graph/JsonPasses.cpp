// Reading aquery's JSON in passes, so that each action finds what it refers to already read.
#include "core/graph/JsonPasses.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "core/graph/JsonGraphReader.h"

namespace Tarnwick::Graph {

namespace {

// After the passes over a regular file failed with `failure` (an error of
// the input, or one of making the records, such as a replacement rule that
// fails), throws the error that a whole read of the document meets first:
// the first pass did not parse the actions, so a syntax error among them may
// lie before the place the passes failed. The read goes into tables of its
// own and makes no record; when it meets no error, `failure` stands.
[[noreturn]] void throwFirstError(const ActionGraphSchema& schema, GraphInput& input,
                                  const std::exception_ptr& failure, bool inputError) {
    GraphTables scratch(input.name(), [](CompileAction&) {});
    if (input.rewind()) {
        readJsonGraph(schema, input, scratch, JsonLists::AllButActions);
        // The actions as a whole read meets them; only the input's own errors
        // matter there, as the records would have been made in the same order.
        if (inputError && input.rewind()) {
            readJsonGraph(schema, input, scratch, JsonLists::ActionsOnly);
        }
    }
    std::rethrow_exception(failure);
}

}  // namespace

void readJsonInPasses(const ActionGraphSchema& schema, GraphInput& input, GraphTables& tables) {
    if (!input.rewind()) {
        readJsonGraph(schema, input, tables, JsonLists::All);
        return;
    }
    std::vector<JsonListPlace> places;
    // Until the first pass has passed over a list, it has read the document as
    // a whole read does.
    const auto passedOver = [&places] {
        return std::any_of(places.begin(), places.end(),
                           [](const JsonListPlace& place) { return place.error.empty(); });
    };
    try {
        readJsonGraph(schema, input, tables, JsonLists::PassingOverActions, &places);
        readJsonActions(schema, input, places, tables);
    } catch (const InputError&) {
        input.throwIfReadFailed();
        if (!passedOver()) throw;
        throwFirstError(schema, input, std::current_exception(), true);
    } catch (const std::exception&) {
        if (!passedOver()) throw;
        throwFirstError(schema, input, std::current_exception(), false);
    }
}

}  // namespace Tarnwick::Graph
