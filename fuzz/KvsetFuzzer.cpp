// Fuzz target: the kvset reader on arbitrary bytes, followed by the option
// library's store step with the tool's kvset keys.

#include <boost/program_options.hpp>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/FuzzSettings.h"
#include "core/KvsetKeys.h"
#include "lib/config/KvsetParser.h"

namespace po = boost::program_options;

namespace {

// The keys every command reads, unbound.
const po::options_description& kvsetKeys() {
    static const po::options_description options = Tarnwick::kvsetOptions(nullptr);
    return options;
}

bool isNormalizedKey(const std::string& key) {
    for (const char c : key) {
        if ((c >= 'A' && c <= 'Z') || c == ' ' || c == '-' || c == '_') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const po::parsed_options parsed = Marrow::parseKvsetFile(in, kvsetKeys());

    for (const auto& option : parsed.options) {
        if (!isNormalizedKey(option.string_key)) TarnwickFuzz::violated("key not normalized");
        if (option.value.size() != 1) TarnwickFuzz::violated("entry without exactly one value");
        if (option.original_tokens.size() != 2 || option.original_tokens[0] != option.string_key ||
            option.original_tokens[1] != option.value[0]) {
            TarnwickFuzz::violated("original tokens differ from key and value");
        }
        if (option.value[0].find('\n') != std::string::npos) {
            TarnwickFuzz::violated("value spans a line feed");
        }
        bool registered = false;
        for (const auto& declared : kvsetKeys().options()) {
            registered = registered || declared->long_name() == option.string_key;
        }
        if (registered == option.unregistered) TarnwickFuzz::violated("wrong unregistered mark");
    }

    po::variables_map values;
    try {
        po::store(parsed, values);
        po::notify(values);
    } catch (const po::error&) {
        // For example a single-valued key given twice: the tool reports this text.
    }
    return 0;
}
