// The options that make a compile write files, left out of a record's command and response files.
#include "core/verify/CompileCheck.h"

#include <algorithm>
#include <iterator>

#include "lib/Strings.h"

namespace Tarnwick::Bdf {

namespace {

const std::size_t kShownLineBytes = 200;
// Response files that name response files: deeper ones stay as they are.
const int kResponseFileDepth = 16;

// How an option that makes the compile write a file is recognised, and what
// goes with it.
enum class Match {
    Exact,          // the argument itself
    ExactAndValue,  // the argument and the next one, its value
    Prefix,         // any argument that starts with the name
    PrefixOrValue   // the name and the next argument, or the name with its value joined
};

struct Rule {
    const char* name;
    Match match;
};

// The compiler driver's command line.
const Rule kDriverRules[] = {
    {"-fsyntax-only", Match::Exact},  // added once, after the compiler
    {"-o", Match::PrefixOrValue},
    {"--output", Match::ExactAndValue},
    {"--output=", Match::Prefix},
    {"-MD", Match::Exact},
    {"-MMD", Match::Exact},
    {"--write-dependencies", Match::Exact},
    {"--write-user-dependencies", Match::Exact},
    {"-MF", Match::PrefixOrValue},
    {"-MT", Match::PrefixOrValue},
    {"-MQ", Match::PrefixOrValue},
    {"-MJ", Match::PrefixOrValue},
    {"--serialize-diagnostics", Match::ExactAndValue},
    {"--serialize-diagnostics=", Match::Prefix},
    {"-fdiagnostics-format=", Match::Prefix},  // sarif-file, json-file
    {"-save-temps", Match::Prefix},            // and =cwd, =obj
    {"--save-temps", Match::Prefix},
    {"--coverage", Match::Exact},
    {"-fprofile-arcs", Match::Exact},
    {"-ftest-coverage", Match::Exact},
    {"-fprofile-note=", Match::Prefix},
    {"-fstack-usage", Match::Exact},
    {"-fcallgraph-info", Match::Prefix},
    {"-fdump-", Match::Prefix},
    {"-aux-info", Match::PrefixOrValue},
    {"-fopt-info", Match::Prefix},
    {"-fsave-optimization-record", Match::Prefix},
    {"-foptimization-record-file=", Match::Prefix},
    {"-ftime-trace", Match::Prefix},  // and =, -granularity=
};

// What -Xclang passes to the compiler proper (clang -cc1).
const Rule kCompilerRules[] = {
    {"-emit-", Match::Prefix},  // -emit-obj and the like would replace the syntax check
    {"-o", Match::ExactAndValue},
    {"-dependency-file", Match::ExactAndValue},
    {"-MT", Match::ExactAndValue},
    {"-MQ", Match::ExactAndValue},
    {"-header-include-file", Match::ExactAndValue},
    {"-diagnostic-log-file", Match::ExactAndValue},
    {"-serialize-diagnostic-file", Match::ExactAndValue},
    {"-opt-record-file", Match::ExactAndValue},
    {"-stats-file=", Match::Prefix},
    {"-ftime-trace", Match::Prefix},
};

// What -Wp,... and -Xpreprocessor pass to the preprocessor, where -MD and
// -MMD take the file.
const Rule kPreprocessorRules[] = {
    {"-MD", Match::ExactAndValue}, {"-MMD", Match::ExactAndValue}, {"-MF", Match::PrefixOrValue},
    {"-MT", Match::PrefixOrValue}, {"-MQ", Match::PrefixOrValue},  {"-o", Match::PrefixOrValue},
};

// How many arguments from `arg` on the rules leave out: 0, 1, or 2 (with its value).
template <std::size_t N>
int leftOut(const std::string& arg, const Rule (&rules)[N]) {
    for (const Rule& rule : rules) {
        switch (rule.match) {
            case Match::Exact:
                if (arg == rule.name) return 1;
                break;
            case Match::ExactAndValue:
                if (arg == rule.name) return 2;
                break;
            case Match::Prefix:
                if (Marrow::startsWith(arg, rule.name)) return 1;
                break;
            case Match::PrefixOrValue:
                if (arg == rule.name) return 2;
                if (Marrow::startsWith(arg, rule.name)) return 1;
                break;
        }
    }
    return 0;
}

// For each of `args`, whether the rules keep it.
template <std::size_t N>
std::vector<bool> keptOf(const std::vector<std::string>& args, const Rule (&rules)[N]) {
    std::vector<bool> kept(args.size(), true);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const int dropped = leftOut(args[i], rules);
        for (int k = 0; k < dropped && i + k < args.size(); ++k) kept[i + k] = false;
        if (dropped == 2) ++i;
    }
    return kept;
}

// The values of every `option` of `args` that has one, in order.
std::vector<std::string> valuesOf(const std::vector<std::string>& args, const char* option) {
    std::vector<std::string> values;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == option) values.push_back(args[++i]);
    }
    return values;
}

std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = text.find(',', begin);
        pieces.push_back(text.substr(begin, comma - begin));
        if (comma == std::string::npos) return pieces;
        begin = comma + 1;
    }
}

// `args` (no compiler) without the options that write files.
std::vector<std::string> withoutWriters(const std::vector<std::string>& args,
                                        const ReadResponseFile& read, int depth) {
    // An option passed on with -Xclang or -Xpreprocessor takes its value from
    // the next one passed on the same way.
    const std::vector<bool> compilerKept = keptOf(valuesOf(args, "-Xclang"), kCompilerRules);
    const std::vector<bool> preprocessorKept =
        keptOf(valuesOf(args, "-Xpreprocessor"), kPreprocessorRules);
    std::size_t compilerAt = 0, preprocessorAt = 0;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if ((arg == "-Xclang" || arg == "-Xpreprocessor") && i + 1 < args.size()) {
            const bool kept =
                arg == "-Xclang" ? compilerKept[compilerAt++] : preprocessorKept[preprocessorAt++];
            if (kept) out.insert(out.end(), {arg, args[i + 1]});
            ++i;
            continue;
        }
        if (Marrow::startsWith(arg, "-Wp,")) {
            const std::vector<std::string> pieces = splitAtCommas(arg.substr(4));
            const std::vector<bool> kept = keptOf(pieces, kPreprocessorRules);
            std::string joined;
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                if (kept[k]) joined += (joined.empty() ? "" : ",") + pieces[k];
            }
            if (!joined.empty()) out.push_back("-Wp," + joined);
            continue;
        }
        if (arg.size() > 1 && arg[0] == '@' && read && depth < kResponseFileDepth) {
            const std::optional<std::string> text = read(arg.substr(1));
            if (text) {
                const std::vector<std::string> inside = responseFileArguments(*text);
                std::vector<std::string> kept = withoutWriters(inside, read, depth + 1);
                if (kept == inside) {
                    out.push_back(arg);
                } else {
                    std::move(kept.begin(), kept.end(), std::back_inserter(out));
                }
                continue;
            }
        }
        const int dropped = leftOut(arg, kDriverRules);
        if (dropped == 2) ++i;
        if (dropped == 0) out.push_back(arg);
    }
    return out;
}

}  // namespace

std::vector<std::string> syntaxOnlyArguments(const std::vector<std::string>& args,
                                             const ReadResponseFile& read) {
    if (args.empty()) return {};
    std::vector<std::string> out = {args.front(), "-fsyntax-only"};
    const std::vector<std::string> kept =
        withoutWriters(std::vector<std::string>(args.begin() + 1, args.end()), read, 0);
    out.insert(out.end(), kept.begin(), kept.end());
    return out;
}

std::vector<std::string> responseFileArguments(const std::string& text) {
    std::vector<std::string> args;
    std::string arg;
    bool inArg = false;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            arg += text[++i];
            inArg = true;
        } else if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                arg += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            inArg = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            if (inArg) args.push_back(std::move(arg));
            arg.clear();
            inArg = false;
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(std::move(arg));
    return args;
}

std::vector<std::string> firstErrorLines(const std::string& colouredText, std::size_t maxLines) {
    // Compilers told to colour their messages (Bazel passes
    // -fcolor-diagnostics to clang) write the colours even into a pipe.
    const std::string errorText = Marrow::withoutTerminalControls(colouredText);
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
        shown.push_back(Marrow::shortened(*it, kShownLineBytes));
    }
    return shown;
}

}  // namespace Tarnwick::Bdf
