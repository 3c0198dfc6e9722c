// Fuzz target: the text-form scan (tokenizing, exclusion, rewriting) on
// arbitrary text, with every rule list populated. The rules are compiled once:
// the settings are fixed, only the text varies.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "fuzz/FuzzSettings.h"
#include "core/Rewriter.h"
#include "cmd/tarnwick/Scanner.h"

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Settings and the rules compiled from them.
struct Scan {
    explicit Scan(Tarnwick::Settings given)
        : settings(std::move(given)), rules(Tarnwick::compileRules(settings)) {}
    Tarnwick::Settings settings;
    Tarnwick::CompiledRules rules;
};

void scanOnce(const std::string& text, const Scan& scan) {
    std::string subtype;
    std::string compilerName;
    std::string body;
    try {
        body = Tarnwick::scanTextForm(text, scan.rules, subtype, compilerName, scan.settings);
    } catch (const Tarnwick::RewriteError&) {
        // A replacement too complex to match ends the run; that is a defined outcome.
        return;
    }
    if (!body.empty()) {
        if (body.back() != '\n')
            TarnwickFuzz::violated("record body does not end with a line feed");
        if (!startsWith(body, "arg=") && !startsWith(body, "# ")) {
            TarnwickFuzz::violated("record body starts with neither an argument nor a comment");
        }
    }
}

Tarnwick::Settings exactSettings() {
    Tarnwick::Settings settings = TarnwickFuzz::richSettings();
    settings.exactarguments = true;
    return settings;
}

}  // namespace

// Both readings of the arguments: shell-like, and exact.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Scan shellLike(TarnwickFuzz::richSettings());
    static const Scan exact(exactSettings());
    const std::string text(reinterpret_cast<const char*>(data), size);
    scanOnce(text, shellLike);
    scanOnce(text, exact);
    return 0;
}
