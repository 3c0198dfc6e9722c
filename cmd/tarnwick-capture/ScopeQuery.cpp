// The query texts of a scoped capture and the reading of their output.
#include "cmd/tarnwick-capture/ScopeQuery.h"

#include <boost/algorithm/string/predicate.hpp>
#include <cctype>
#include <sstream>

#include "cmd/tarnwick-capture/BazelArguments.h"
#include "lib/Exception.h"

namespace Tarnwick::Capture {

namespace {

std::string word(const std::string& text) {
    if (auto quoted = queryWord(text)) return *quoted;
    throw Marrow::Error("The label '", text,
                        "' holds both ' and \", which Bazel's query language cannot quote");
}

// "a" + "b" of each package's `suffix` ("//a:*", "//a:all").
std::string packageTargets(const std::set<std::string>& packages, const char* suffix) {
    std::string sum;
    for (const std::string& package : packages) {
        sum += (sum.empty() ? "" : " + ") + word("//" + package + suffix);
    }
    return sum;
}

// A label of the main repository without its leading "@" or "@@".
std::string mainLabel(const std::string& label) {
    if (boost::starts_with(label, "//")) return label;
    if (boost::starts_with(label, "@@//")) return label.substr(2);
    if (boost::starts_with(label, "@//")) return label.substr(1);
    return {};
}

}  // namespace

// The labels of the C/C++ sources that compiles take, never as headers.
const char kCompiledSource[] = "\\.(c|cc|cpp|cxx|c\\+\\+|C)$";

std::string literalPattern(const std::string& text) {
    std::string pattern;
    for (const char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

std::string affectedTargetsQuery(const std::string& universeQuery,
                                 const std::set<std::string>& fileLabels,
                                 const std::set<std::string>& filePackages,
                                 const std::set<std::string>& packages, bool dependents) {
    // The universe once: Bazel computes an expression again each time it is
    // written.
    const std::string universe = "$universe";
    std::string files, query;
    if (!fileLabels.empty()) {
        // Bazel 7 may write a label of the main repository with "@@".
        std::string alternatives;
        for (const std::string& label : fileLabels) {
            alternatives += (alternatives.empty() ? "" : "|") + literalPattern(label);
        }
        // A C/C++ source is compiled by the rules that list it in srcs, not
        // read by their dependants: their compiles alone, unless a rule
        // other than C/C++'s depends on it (a genrule, a filegroup, a tool's
        // binary through the genrule that runs it), whose dependants all
        // count, and so do the files such rules make; or a rule lists it
        // as a header (hdrs, textual_hdrs: a .cc that a header includes),
        // whose dependants all count too.
        const std::string named = word("(?:" + alternatives + ")");
        files =
            "let files = filter(" + word("^@{0,2}(?:" + alternatives + ")$") +
            ", kind(\"source file\", " + packageTargets(filePackages, ":*") +
            ")) in let sources = filter(" + word(kCompiledSource) +
            ", $files) in let reached = rdeps(" + universe +
            ", $files) in let listing = rdeps($reached, $sources, 1) in let makers = (kind(rule, "
            "$reached) - kind(\"^cc_\", $reached)) + attr(hdrs, " +
            named + ", $listing) + attr(textual_hdrs, " + named + ", $listing) in ";
        // Whatever depends on a file, or on a rule that depends on one, is
        // among $reached, with every target on the way: rdeps() in it gives
        // what it gives in the universe, at a fraction of the cost (Bazel
        // follows every target of the universe each time).
        query = "rdeps($reached, $files - $sources) + $listing + rdeps($reached, $makers)";
    }
    if (!packages.empty()) {
        const std::string rules = packageTargets(packages, ":all");
        query += (query.empty() ? "" : " + ") +
                 (dependents ? "rdeps(" + universe + ", " + rules + ")"
                             : "(" + universe + " intersect kind(rule, " + rules + "))");
    }
    if (query.empty()) return query;
    // A rule that names a generated file by its rule's label (hdrs =
    // [":make_header"]) depends on the rule, not on the file, and the
    // patterns hold rules only: the files that the affected rules make are
    // those in their packages that depend on them directly.
    // A toolchain that a changed file reaches changes any compile.
    return "let universe = " + universeQuery + " in " + files + "let affected = " + query +
           " in $affected + kind(\"generated file\", rdeps(siblings($affected), $affected, 1))" +
           (files.empty() ? "" : " + kind(\"toolchain\", $reached)");
}

bool QueriedTarget::isRule() const { return boost::ends_with(kind, " rule"); }

bool QueriedTarget::isGeneratedFile() const { return kind == "generated file"; }

std::vector<QueriedTarget> readLabelKinds(const std::string& output) {
    std::vector<QueriedTarget> targets;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        // A kind holds no "/" or "@"; a label starts with either.
        std::size_t at = line.find(" //");
        at = std::min(at, line.find(" @"));
        if (at == std::string::npos || at == 0) {
            throw Marrow::Error("bazel query printed a line that is no kind and label: " + line);
        }
        targets.push_back({line.substr(0, at), line.substr(at + 1)});
    }
    return targets;
}

std::optional<std::string> labelPackage(const std::string& label) {
    const std::string main = mainLabel(label);
    const std::size_t colon = main.find(':');
    if (main.empty() || colon == std::string::npos) return std::nullopt;
    return main.substr(2, colon - 2);
}

std::string labelPath(const std::string& label) {
    const std::optional<std::string> package = labelPackage(label);
    if (!package) return {};
    const std::string name = label.substr(label.find(':') + 1);
    return package->empty() ? name : *package + "/" + name;
}

}  // namespace Tarnwick::Capture
