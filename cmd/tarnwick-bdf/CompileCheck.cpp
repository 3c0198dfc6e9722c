#include "CompileCheck.h"

#include <algorithm>

namespace Tarnwick::Bdf {

namespace {

const std::size_t kShownLineBytes = 200;

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Options that name a file to write (or a target name for one) in the next
// argument, or joined to the option.
const char* const kWithValue[] = {"-o", "-MF", "-MT", "-MQ", "-MJ"};

// `text` without terminal control sequences (ESC [ ... final byte), which
// compilers told to colour their messages (Bazel passes
// -fcolor-diagnostics to clang) write even into a pipe.
std::string withoutColour(const std::string& text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) ++i;
            continue;
        }
        plain += text[i];
    }
    return plain;
}

}  // namespace

std::vector<std::string> syntaxOnlyArguments(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    if (args.empty()) return out;
    out.push_back(args.front());
    out.push_back("-fsyntax-only");
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-fsyntax-only" || arg == "-MD" || arg == "-MMD" || startsWith(arg, "-Wp,-MD,") ||
            startsWith(arg, "-Wp,-MMD,")) {
            continue;
        }
        if (arg == "--serialize-diagnostics") {
            ++i;
            continue;
        }
        // The value is the next argument unless it is joined to the option.
        const auto option = std::find_if(std::begin(kWithValue), std::end(kWithValue),
                                         [&](const char* name) { return startsWith(arg, name); });
        if (option != std::end(kWithValue)) {
            if (arg == *option) ++i;
            continue;
        }
        out.push_back(arg);
    }
    return out;
}

std::vector<std::string> firstErrorLines(const std::string& colouredText, std::size_t maxLines) {
    const std::string errorText = withoutColour(colouredText);
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < errorText.size()) {
        const std::size_t feed = errorText.find('\n', begin);
        const std::size_t end = feed == std::string::npos ? errorText.size() : feed;
        lines.push_back(errorText.substr(begin, end - begin));
        begin = end + 1;
    }
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("error") != std::string::npos;
    });
    std::vector<std::string> shown;
    for (auto it = first == lines.end() ? lines.begin() : first;
         it != lines.end() && shown.size() < maxLines; ++it) {
        shown.push_back(it->size() <= kShownLineBytes ? *it : it->substr(0, kShownLineBytes) + "...");
    }
    return shown;
}

}  // namespace Tarnwick::Bdf
