// Splitting the Bazel arguments into options and patterns; the queries and choices made of them.
#include "cmd/tarnwick-capture/BazelArguments.h"

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <cctype>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "lib/Exception.h"

namespace Tarnwick::Capture {

namespace {

// Sorts the arguments after "--" into options and target patterns. A TakesValue passed in by the
// caller decides whether an option without "=" consumes the next argument, and valueOptions builds
// such a table from `bazel help build` text. The split patterns feed the query builders, which
// nest patternTargetsQuery inside deps() and then mnemonic("CppCompile", ...), quote each pattern
// through queryWord, and give an empty string when no inclusion is present. Other functions read
// Bazel's version strings to choose the graph format, the inputs query and file watching, each
// switching at major version 7. The rest read values from `bazel info` output and the keep-going
// setting from the options.
bool isTerminator(const std::string& argument) { return argument == "--"; }

bool isExclusion(const std::string& argument) {
    return boost::starts_with(argument, "-//") || boost::starts_with(argument, "-@");
}

// size() > 1 makes a lone "-" a pattern, and exclusions are set apart so that "-//x" is not taken
// for an option.
bool isOption(const std::string& argument) {
    return argument.size() > 1 && argument[0] == '-' && !isExclusion(argument);
}

bool hasInlineValue(const std::string& option) { return option.find('=') != std::string::npos; }

TargetPattern patternOf(const std::string& argument) {
    // Any leading "-" marks an exclusion here, so "-foo/..." becomes {"foo/...", true}; a lone "-"
    // stays an included pattern named "-".
    if (argument.size() > 1 && argument[0] == '-') return {argument.substr(1), true};
    return {argument, false};
}

std::string quoted(const std::string& pattern) {
    if (auto word = queryWord(pattern)) return *word;
    throw Marrow::Error("The target pattern '", pattern,
                        "' holds both ' and \", which Bazel's query language cannot quote");
}

}  // namespace

bool looksLikeBazelArgument(const std::string& word) {
    // A bare "--" is tarnwick-capture's own separator, so it does not count as a Bazel argument.
    if (word.size() > 1 && word[0] == '-' && word != "--") return true;
    return boost::starts_with(word, "//") || boost::starts_with(word, "@") ||
           boost::starts_with(word, ":") || word.find('/') != std::string::npos ||
           word.find(':') != std::string::npos || boost::ends_with(word, "...");
}

std::optional<std::string> queryWord(const std::string& pattern) {
    // The double quote is chosen unless the pattern holds one. If the pattern also holds the
    // chosen quote, then it holds both kinds: a"b becomes 'a"b', while a"b'c gives nothing.
    const char quote = pattern.find('"') == std::string::npos ? '"' : '\'';
    if (pattern.find(quote) != std::string::npos) return std::nullopt;
    return quote + pattern + quote;
}

bool needsOptionTable(const std::vector<std::string>& arguments) {
    // The last argument has nothing after it, so it cannot be ambiguous. Scanning stops at "--"
    // because everything after it is a pattern.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (isTerminator(arguments[i])) return false;
        if (isOption(arguments[i]) && !hasInlineValue(arguments[i])) return true;
    }
    return false;
}

BazelArguments splitBazelArguments(const std::vector<std::string>& arguments,
                                   const TakesValue& takesValue) {
    BazelArguments split;
    bool onlyPatterns = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (onlyPatterns) {
            split.patterns.push_back(patternOf(argument));
        } else if (isTerminator(argument)) {
            onlyPatterns = true;
        } else if (isOption(argument)) {
            split.options.push_back(argument);
            // An inline "=value" is never followed by a separate value. For ["-c", "opt", "//x"]
            // with takesValue("-c") true, the options are [-c, opt] and the patterns are [//x].
            if (!hasInlineValue(argument) && i + 1 < arguments.size() && takesValue(argument)) {
                split.options.push_back(arguments[++i]);
            }
        } else {
            split.patterns.push_back(patternOf(argument));
        }
    }
    return split;
}

std::set<std::string> valueOptions(const std::string& helpText) {
    std::set<std::string> options;
    std::istringstream lines(helpText);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line.compare(start, 2, "--") != 0) continue;
        if (line.compare(start + 2, 4, "[no]") == 0) continue;  // a switch
        // When the line has no space after the name, the name runs to the end of the line.
        const std::size_t nameEnd = std::min(line.find(' ', start), line.size());
        std::string rest = line.substr(nameEnd);
        std::string shortName;
        // Handles a short form such as "  --jobs [-j] (an integer)": rest is " [-j] (an integer)",
        // so shortName is "-j" and rest becomes " (an integer)". Both "--jobs" and "-j" are
        // inserted.
        if (boost::starts_with(rest, " [-") && rest.size() >= 5 && rest[4] == ']') {
            shortName = rest.substr(2, 2);
            rest = rest.substr(5);
        }
        if (!boost::starts_with(rest, " (")) continue;  // expands to other options
        options.insert(line.substr(start, nameEnd - start));
        if (!shortName.empty()) options.insert(shortName);
    }
    return options;
}

std::string compileActionQuery(const std::vector<TargetPattern>& patterns) {
    const std::string targets = dependencyQuery(patterns);
    if (targets.empty()) return targets;
    return "mnemonic(\"CppCompile\", " + targets + ")";
}

std::string dependencyQuery(const std::vector<TargetPattern>& patterns) {
    const std::string set = patternTargetsQuery(patterns);
    if (set.empty()) return set;
    return "deps(" + set + ")";
}

std::string patternTargetsQuery(const std::vector<TargetPattern>& patterns) {
    std::string set;
    for (const TargetPattern& pattern : patterns) {
        // Exclusions are skipped while the set is still empty. For [-c, a, b, -d] this gives "a" +
        // "b" - "d", each name quoted.
        if (set.empty()) {
            if (!pattern.exclude) set = quoted(pattern.pattern);
        } else {
            set += (pattern.exclude ? " - " : " + ") + quoted(pattern.pattern);
        }
    }
    return set;
}

bool keepsGoing(const std::vector<std::string>& options) {
    bool keepGoing = false;
    for (const std::string& option : options) {
        // Each matching option overrides the ones before it, so the last one given decides.
        if (option == "--keep_going" || option == "-k") {
            keepGoing = true;
        } else if (option == "--nokeep_going") {
            keepGoing = false;
        } else if (boost::starts_with(option, "--keep_going=")) {
            const std::string value = option.substr(std::strlen("--keep_going="));
            // Any other value, such as "false" or "0", turns keep-going off.
            keepGoing = value == "1" || value == "true" || value == "yes";
        }
    }
    return keepGoing;
}

std::vector<std::string> buildPatterns(const std::vector<TargetPattern>& patterns) {
    std::vector<std::string> arguments;
    for (const TargetPattern& pattern : patterns) {
        arguments.push_back((pattern.exclude ? "-" : "") + pattern.pattern);
    }
    return arguments;
}

std::optional<int> bazelMajorVersion(const std::string& release) {
    std::size_t at = 0;
    for (const char* prefix : {"release ", "bazel "}) {
        // At most one prefix can match. For "release 7.1.0", at becomes 8 and the digit loop reads
        // 7, stopping at the ".".
        if (boost::starts_with(release, prefix)) at = std::char_traits<char>::length(prefix);
    }
    if (at == 0) return std::nullopt;
    int major = 0;
    if (at >= release.size() || !std::isdigit(static_cast<unsigned char>(release[at]))) {
        return std::nullopt;
    }
    for (; at < release.size() && std::isdigit(static_cast<unsigned char>(release[at])); ++at) {
        major = major * 10 + (release[at] - '0');
        // This bound stops a long run of digits from overflowing int; such a release gives
        // nothing.
        if (major > 100000) return std::nullopt;
    }
    return major;
}

GraphFormat chooseGraphFormat(const std::string& release,
                              const std::vector<GraphFormat>& readable) {
    const std::optional<int> major = bazelMajorVersion(release);
    // StreamedProto is chosen only when the version is known to be at least 7 and the reader lists
    // that format. An unknown version or a reader without it falls back to JsonProto.
    const bool streams = major && *major >= 7;
    for (GraphFormat format : readable) {
        if (format == GraphFormat::StreamedProto && streams) return format;
    }
    return GraphFormat::JsonProto;
}

InputsQuery chooseInputsQuery(const std::string& release) {
    const std::optional<int> major = bazelMajorVersion(release);
    return major && *major >= 7 ? InputsQuery::CcInfo : InputsQuery::Aquery;
}

bool watchesFilesCheaply(const std::string& release) {
    const std::optional<int> major = bazelMajorVersion(release);
    return major && *major >= 7;
}

std::optional<std::string> infoValue(const std::string& infoOutput,
                                     const std::vector<std::string>& asked,
                                     const std::string& key) {
    // For one key, Bazel prints the bare value, so the first line is taken. An empty value, or a
    // key that was not the one asked, gives nothing.
    if (asked.size() == 1) {
        const std::string value = infoOutput.substr(0, infoOutput.find('\n'));
        if (asked.front() != key || value.empty()) return std::nullopt;
        return value;
    }
    std::istringstream lines(infoOutput);
    const std::string prefix = key + ": ";
    for (std::string line; std::getline(lines, line);) {
        // For several keys, each line reads "key: value". For key "release", the line "release:
        // release 7.1.0" yields "release 7.1.0".
        if (boost::starts_with(line, prefix)) return line.substr(prefix.size());
    }
    return std::nullopt;
}

}  // namespace Tarnwick::Capture
