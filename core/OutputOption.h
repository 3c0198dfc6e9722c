// Where a compiler command line says its output goes: "-o FILE" and "-oFILE".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnwick {

// When args[at] is the output option, FILE of "-o FILE" (the next argument)
// or of "-oFILE"; `at` then stands on the last argument that the option
// takes. Nothing for any other argument, and for a "-o" with nothing after
// it. Like the compiler, it reads any argument that starts with "-o" so.
inline std::optional<std::string_view> outputOptionAt(const std::vector<std::string>& args,
                                                      std::size_t& at) {
    const std::string& arg = args[at];
    if (arg.size() < 2 || arg[0] != '-' || arg[1] != 'o') return std::nullopt;
    if (arg.size() > 2) return std::string_view(arg).substr(2);
    if (at + 1 >= args.size()) return std::nullopt;
    return std::string_view(args[++at]);
}

}  // namespace Tarnwick
