// Fuzz target: the text-form scan (tokenizing, exclusion, rewriting) on
// arbitrary text, with every rule list populated.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSettings.h"
#include "Rewriter.h"
#include "Scanner.h"

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Tarnwick::Settings settings = TarnwickFuzz::richSettings();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string subtype;
    std::string compilerName;
    std::string body;
    try {
        body = Tarnwick::scanTextForm(text, subtype, compilerName, settings);
    } catch (const Tarnwick::RewriteError&) {
        // A replacement too complex to match ends the run; that is a defined outcome.
        return 0;
    }
    if (!body.empty()) {
        if (body.back() != '\n')
            TarnwickFuzz::violated("record body does not end with a line feed");
        if (!startsWith(body, "arg=") && !startsWith(body, "# ")) {
            TarnwickFuzz::violated("record body starts with neither an argument nor a comment");
        }
    }
    if (subtype.size() > text.size()) TarnwickFuzz::violated("subtype longer than the text");
    return 0;
}
