// Writing and reading record fragments, the records without their working directory.
#include "core/graph/BdfFragment.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/CommandBody.h"
#include "core/RecordLayout.h"
#include "core/graph/ToolConfiguration.h"
#include "lib/Strings.h"

namespace Tarnwick::Graph {

namespace {

// The first line, then the header lines' keys in order.
const char kFirstLine[] = "tarnwick fragment 1";
// These are the keys of the three header lines, in the order fragmentText writes them and
// parseFragment demands them; each keeps its '='.
const char* const kKeys[] = {"owner=", "compiler=", "tool="};

// The value of the header line at `start` that begins with `key`; moves
// `start` past the line. Throws when the line is not there.
std::string headerValue(const std::string& text, std::size_t& start, const char* key,
                        const std::string& name) {
    // A header line must end in a newline, so a text cut short inside the header is refused. The
    // message names the key without its '=', e.g. "no compiler line".
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos ||
        !Marrow::startsWith(std::string_view(text).substr(start), key)) {
        throw FragmentError(name + " is not a tarnwick record fragment: no " +
                            std::string(key, std::strlen(key) - 1) + " line");
    }
    // The value runs from just after the key to the newline: "owner=//a:b\n" gives "//a:b", and
    // start then points at the next line.
    std::string value = text.substr(start + std::strlen(key), end - start - std::strlen(key));
    start = end + 1;
    return value;
}

}  // namespace

std::vector<std::string> readArgumentList(const std::string& jsonText) {
    // Parsing without exceptions turns malformed JSON into a discarded value. That value is not an
    // array, so it throws FragmentError, as an empty array or a non-string element does.
    const nlohmann::json list = nlohmann::json::parse(jsonText, nullptr, false);
    if (!list.is_array() || list.empty()) {
        throw FragmentError("the argument list is not a JSON array of strings");
    }
    std::vector<std::string> arguments;
    arguments.reserve(list.size());
    for (const nlohmann::json& argument : list) {
        if (!argument.is_string()) {
            throw FragmentError("the argument list is not a JSON array of strings");
        }
        arguments.push_back(argument.get<std::string>());
    }
    return arguments;
}

Fragment makeFragment(const std::string& owner, const std::vector<std::string>& arguments,
                      const CompiledRules& rules, const Settings& settings) {
    // The compiler's name is kept whether or not these settings split by it:
    // the assembly's settings decide. Splitting changes nothing else of a body.
    Settings naming = settings;
    naming.splitByCompiler = true;
    Fragment fragment;
    fragment.owner = owner;
    fragment.toolConfiguration = writesToolOutput(arguments);
    fragment.body = commandBody(arguments, rules, naming, fragment.compilerName);
    return fragment;
}

// Writes the layout that parseFragment reads: the first line, then owner, compiler and tool as "1"
// or "0", then the body as it is.
std::string fragmentText(const Fragment& fragment) {
    std::string text = kFirstLine;
    text += '\n';
    const std::string values[] = {fragment.owner, fragment.compilerName,
                                  fragment.toolConfiguration ? "1" : "0"};
    for (std::size_t i = 0; i < 3; ++i) text += kKeys[i] + values[i] + '\n';
    text += fragment.body;
    return text;
}

Fragment parseFragment(const std::string& text, const std::string& name) {
    const std::string first = std::string(kFirstLine) + '\n';
    if (!Marrow::startsWith(text, first)) {
        throw FragmentError(name + " is not a tarnwick record fragment");
    }
    std::size_t start = first.size();
    Fragment fragment;
    fragment.owner = headerValue(text, start, kKeys[0], name);
    fragment.compilerName = headerValue(text, start, kKeys[1], name);
    const std::string tool = headerValue(text, start, kKeys[2], name);
    // Any tool value other than exactly "0" or "1" is refused, so a trailing space or "true"
    // throws.
    if (tool != "0" && tool != "1") {
        throw FragmentError(name + " is not a tarnwick record fragment: tool=" + tool);
    }
    fragment.toolConfiguration = tool == "1";
    fragment.body = text.substr(start);
    // An empty body is valid and stands for an excluded action. A non-empty body must end in a
    // line feed, which catches a file cut off mid-line.
    if (!fragment.body.empty() && fragment.body.back() != '\n') {
        throw FragmentError(name + " is cut short");
    }
    return fragment;
}

std::string fragmentRecord(const Fragment& fragment, const Settings& settings) {
    // An excluded action yields no record at all, not a bare header.
    if (fragment.body.empty()) return std::string();
    std::ostringstream record;
    // The header supplies what the fragment leaves out (working directory, project name) from the
    // assembly's settings, always as a compile record.
    writeRecordHeader(record, fragment.owner, kCompileMnemonic, kCompileSubtype, settings);
    record << fragment.body;
    return record.str();
}

}  // namespace Tarnwick::Graph
