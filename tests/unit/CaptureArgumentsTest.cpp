// tarnwick-capture's handling of the Bazel part of its command line: options
// apart from patterns, the query and build forms of the patterns, Bazel's
// option list, its info output and the choice of the action-graph format.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cmd/tarnwick-capture/BazelArguments.h"
#include "cmd/tarnwick-capture/CaptureDriver.h"
#include "lib/Exception.h"

using namespace Tarnwick::Capture;

namespace {

using Strings = std::vector<std::string>;

// Options that take a value, as `bazel help build` lists them.
const std::set<std::string> kValueOptions{
    "--compilation_mode", "-c", "--config", "--copt", "--jobs", "-j"};

// The predicate splitBazelArguments is given for value options: exact membership in kValueOptions.
// So "--config" takes a value, but "--config=ci" and "--keep_going" do not.
bool takesValue(const std::string& option) { return kValueOptions.count(option) > 0; }

// Joins a split's patterns with single spaces and marks each exclusion with a leading "!", so one
// string checks a whole row. {"//...", false}, {"//x", true} gives "//... !//x", and no patterns
// give "".
std::string patternsOf(const BazelArguments& split) {
    std::string text;
    for (const TargetPattern& p : split.patterns) {
        text += (text.empty() ? "" : " ") + std::string(p.exclude ? "!" : "") + p.pattern;
    }
    return text;
}

// The words after the Bazel command, what needsOptionTable should answer, and the options and
// patterns splitBazelArguments should return. In these rows a dash word counts as an option unless
// it is an exclusion such as "-//x". The table is needed only when such an option has no "=" and
// another word follows it before any "--": only then may that word be a value or a pattern.
struct SplitCase {
    const char* name;
    Strings arguments;
    bool needsTable;
    Strings options;
    std::string patterns;  // "!" marks an exclusion
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

// needsOptionTable decides from the words alone, with no option list. The split then asks
// takesValue whether a dash word takes the word after it.
TEST_P(SplitTest, OptionsApartFromPatterns) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(needsOptionTable(c.arguments), c.needsTable);
    const BazelArguments split = splitBazelArguments(c.arguments, takesValue);
    EXPECT_EQ(split.options, c.options);
    EXPECT_EQ(patternsOf(split), c.patterns);
}

// A word starting "-//" or "-@" is an exclusion even without "--". After "--" every word is a
// pattern and one leading dash marks an exclusion, so "-foo/..." gives !foo/... and "--x" gives
// !-x. Each test is named by its row.
INSTANTIATE_TEST_SUITE_P(
    Capture, SplitTest,
    ::testing::Values(SplitCase{"PatternsOnly",
                                {"//...", "@dep//:all", "app/..."},
                                false,
                                {},
                                "//... @dep//:all app/..."},
                      SplitCase{"InlineValues",
                                {"--config=ci", "-c=opt", "//a"},
                                false,
                                {"--config=ci", "-c=opt"},
                                "//a"},
                      SplitCase{"SeparateValues",
                                {"--config", "ci", "-c", "opt", "//a", "--copt", "-O2", "//b"},
                                true,
                                {"--config", "ci", "-c", "opt", "--copt", "-O2"},
                                "//a //b"},
                      // A switch before a pattern: the pattern is no value.
                      SplitCase{"SwitchBeforePattern",
                                {"--keep_going", "//a", "-k", "//b"},
                                true,
                                {"--keep_going", "-k"},
                                "//a //b"},
                      SplitCase{"OptionLast",
                                {"//a", "-c", "opt", "--keep_going"},
                                true,
                                {"-c", "opt", "--keep_going"},
                                "//a"},
                      // A value option at the very end has nothing to take.
                      SplitCase{
                          "ValueOptionAtEnd", {"//a", "--config"}, false, {"--config"}, "//a"},
                      SplitCase{"ExclusionsWithoutTerminator",
                                {"//...", "-//third_party/...", "-@dep//:x"},
                                false,
                                {},
                                "//... !//third_party/... !@dep//:x"},
                      // After "--" everything is a pattern, as for bazel build.
                      SplitCase{"Terminator",
                                {"-c", "opt", "--", "//...", "-foo/...", "--x"},
                                true,
                                {"-c", "opt"},
                                "//... !foo/... !-x"},
                      SplitCase{"TerminatorFirst", {"--", "-c", "opt"}, false, {}, "!c opt"},
                      SplitCase{"Empty", {}, false, {}, ""}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// Patterns in command-line order with their exclude flags, plus the aquery expression and the
// build arguments expected from them.
struct QueryCase {
    const char* name;
    std::vector<TargetPattern> patterns;
    std::string query;
    Strings build;
};

class QueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryTest, QueryAndBuildForms) {
    const QueryCase& c = GetParam();
    EXPECT_EQ(compileActionQuery(c.patterns), c.query);
    EXPECT_EQ(buildPatterns(c.patterns), c.build);
}

// Inclusions are joined with " + " and exclusions with " - ", left to right, inside
// mnemonic("CppCompile", deps(...)). The build form keeps the order and puts "-" before
// exclusions. An exclusion with nothing before it is left out of the query but kept for the build,
// and a list with no inclusion gives an empty query.
INSTANTIATE_TEST_SUITE_P(
    Capture, QueryTest,
    ::testing::Values(
        QueryCase{"One", {{"//...", false}}, R"(mnemonic("CppCompile", deps("//...")))", {"//..."}},
        // In order, as bazel build applies them: (a - b) + c.
        QueryCase{"InOrder",
                  {{"//a/...", false}, {"//a/b/...", true}, {"//a/b:c", false}},
                  R"(mnemonic("CppCompile", deps("//a/..." - "//a/b/..." + "//a/b:c")))",
                  {"//a/...", "-//a/b/...", "//a/b:c"}},
        // Characters the query language gives a meaning are quoted away.
        QueryCase{"Quoted",
                  {{"//a:x+y", false}, {"@r//:all", false}},
                  R"(mnemonic("CppCompile", deps("//a:x+y" + "@r//:all")))",
                  {"//a:x+y", "@r//:all"}},
        // The query language has no escapes: a pattern with a double quote
        // goes in single quotes.
        QueryCase{"DoubleQuoteInPattern",
                  {{"//pkg:c\"c", false}, {"//pkg:it's", true}},
                  R"(mnemonic("CppCompile", deps('//pkg:c"c' - "//pkg:it's")))",
                  {"//pkg:c\"c", "-//pkg:it's"}},
        QueryCase{"LeadingExclusionDropped",
                  {{"//x", true}, {"//a", false}},
                  R"(mnemonic("CppCompile", deps("//a")))",
                  {"-//x", "//a"}},
        QueryCase{"OnlyExclusions", {{"//x", true}}, "", {"-//x"}}, QueryCase{"None", {}, "", {}}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

// queryWord uses double quotes, or single quotes when the pattern holds a double quote. It gives
// nullopt when the pattern holds both kinds. compileActionQuery then throws Marrow::Error, even
// though its other pattern could be quoted.
TEST(CaptureQuery, APatternWithBothQuotesCannotBeQuoted) {
    EXPECT_EQ(queryWord("//a:b"), std::optional<std::string>("\"//a:b\""));
    EXPECT_EQ(queryWord("//a:\"b'"), std::nullopt);
    EXPECT_THROW(compileActionQuery({{"//a", false}, {"//a:\"b'", false}}), Marrow::Error);
}

// A word before tarnwick-capture's "--" that Bazel would take.
TEST(CaptureStrayWords, BazelOptionsAndPatternsAreTold) {
    // Dash options, labels with "//", ":" or "@", "..." patterns, "pkg:target" and exclusions
    // count as Bazel words. "foo", "opt", a lone "-" and the empty string do not.
    const std::vector<std::pair<std::string, bool>> words{
        {"-c", true},       {"-k", true},         {"--compilation_mode=opt", true},
        {"--config", true}, {"//...", true},      {"//app:hello", true},
        {":x", true},       {"@repo//...", true}, {"app/...", true},
        {"...", true},      {"pkg:target", true}, {"-//third_party/...", true},
        {"foo", false},     {"opt", false},       {"-", false},
        {"", false}};
    // The word is streamed into the failure message so a failing row names itself.
    for (const auto& [word, bazels] : words) {
        EXPECT_EQ(looksLikeBazelArgument(word), bazels) << word;
    }
}

TEST(CaptureOptionTable, ReadFromBazelHelp) {
    // As Bazel 4.2.3 prints `bazel help build`.
    const std::string help =
        "Usage: bazel build <options> <targets>\n"
        "Options that appear before the command and are parsed by the client:\n"
        "  --distdir (a path; may be used multiple times)\n"
        "  --[no]experimental_repository_cache_hardlinks (a boolean; default: \"false\")\n"
        "Options that affect the verbosity, format or location of logging:\n"
        "  --jobs [-j] (an integer, or a keyword (\"auto\", \"HOST_CPUS\"); default: \"auto\")\n"
        "  --[no]keep_going [-k] (a boolean; default: \"false\")\n"
        "  --compilation_mode [-c] (fastbuild, dbg or opt; default: \"fastbuild\")\n"
        "  --[no]subcommands [-s] (true, pretty_print or false; default: \"false\")\n"
        "  --remote_download_minimal\n"
        "  --proto:output_rule_attrs (comma-separated list of options; default: \"all\")\n"
        "(Use 'help --long' for full details or --short to just enumerate options.)\n";
    // In the expected set, each option with a parenthesized description and no "--[no]" prefix is
    // kept, along with its bracketed short form such as "-j". "--[no]" switches, whatever their
    // description, are left out. So are headings, the usage line and "--remote_download_minimal",
    // which has no description.
    EXPECT_EQ(valueOptions(help),
              (std::set<std::string>{"--distdir", "--jobs", "-j", "--compilation_mode", "-c",
                                     "--proto:output_rule_attrs"}));
}

// With several keys Bazel prints "key: value" lines. infoValue returns the text after ": " up to
// the newline, keeping inner spaces. A key missing from the output, or empty output, gives
// nullopt.
TEST(CaptureBazelInfo, ValuesByKey) {
    const std::vector<std::string> two{"execution_root", "release"};
    const std::string output =
        "execution_root: /root/.cache/bazel/_bazel_root/abc/execroot/my ws\n"
        "release: release 7.1.0\n";
    EXPECT_EQ(infoValue(output, two, "execution_root"),
              std::optional<std::string>("/root/.cache/bazel/_bazel_root/abc/execroot/my ws"));
    EXPECT_EQ(infoValue(output, two, "release"), std::optional<std::string>("release 7.1.0"));
    EXPECT_EQ(infoValue(output, two, "output_base"), std::nullopt);
    EXPECT_EQ(infoValue("", two, "release"), std::nullopt);
    // One key asked for: Bazel prints its value alone.
    const std::vector<std::string> one{"execution_root"};
    EXPECT_EQ(infoValue("/o/execroot/my ws\n", one, "execution_root"),
              std::optional<std::string>("/o/execroot/my ws"));
    EXPECT_EQ(infoValue("/o/execroot/w", one, "execution_root"),
              std::optional<std::string>("/o/execroot/w"));
    // "release" is not the single key requested, so the lone line cannot be its value. A blank
    // line counts as no value either.
    EXPECT_EQ(infoValue("/o/execroot/w\n", one, "release"), std::nullopt);
    EXPECT_EQ(infoValue("", one, "execution_root"), std::nullopt);
    EXPECT_EQ(infoValue("\n", one, "execution_root"), std::nullopt);
}

// True from major version 7 on, after either "release " or "bazel ". "development version" and ""
// carry no number and give false.
TEST(CaptureBazelInfo, FileWatcherFromBazel7On) {
    for (const auto& [release, watches] :
         std::vector<std::pair<std::string, bool>>{{"release 7.7.1", true},
                                                   {"bazel 7.7.1", true},
                                                   {"release 8.0.0", true},
                                                   {"release 4.2.3", false},
                                                   {"bazel 4.2.3", false},
                                                   {"development version", false},
                                                   {"", false}}) {
        EXPECT_EQ(watchesFilesCheaply(release), watches) << release;
    }
}

// A version line as Bazel reports it, the formats the reader accepts, and the format
// chooseGraphFormat should pick.
struct FormatCase {
    std::string release;
    std::vector<GraphFormat> readable;
    GraphFormat chosen;
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

// By the rows: StreamedProto when the version reads as major 7 or later and the reader accepts it,
// and JsonProto otherwise.
TEST_P(FormatTest, MostEconomicalThatBothSides) {
    EXPECT_EQ(formatName(chooseGraphFormat(GetParam().release, GetParam().readable)),
              std::string(formatName(GetParam().chosen)));
}

// The three concrete formats. Detect is used below only as a starting value and is not among them.
const std::vector<GraphFormat> kAll{GraphFormat::JsonProto, GraphFormat::Proto,
                                    GraphFormat::StreamedProto};

// A 10.0.0 pre-release counts as 7 or later. 6.5.0 and unreadable versions ("release x", "bazel
// no_version", "bazel ") fall back to JsonProto. The last row stays on JsonProto at 7.1.0 because
// its reader lacks StreamedProto.
INSTANTIATE_TEST_SUITE_P(
    Capture, FormatTest,
    ::testing::Values(FormatCase{"release 7.1.0", kAll, GraphFormat::StreamedProto},
                      FormatCase{"release 10.0.0-pre.20250101.1", kAll, GraphFormat::StreamedProto},
                      FormatCase{"release 6.5.0", kAll, GraphFormat::JsonProto},
                      FormatCase{"release 4.2.3", kAll, GraphFormat::JsonProto},
                      // Debian's Bazel 4.2.3 says no more than this.
                      FormatCase{"development version", kAll, GraphFormat::JsonProto},
                      FormatCase{"", kAll, GraphFormat::JsonProto},
                      FormatCase{"release x", kAll, GraphFormat::JsonProto},
                      // What `bazel --version` says: Debian's 7.7.1 and 4.2.3.
                      FormatCase{"bazel 7.7.1", kAll, GraphFormat::StreamedProto},
                      FormatCase{"bazel no_version", kAll, GraphFormat::JsonProto},
                      FormatCase{"bazel 6.5.0", kAll, GraphFormat::JsonProto},
                      FormatCase{"bazel ", kAll, GraphFormat::JsonProto},
                      // A reader without streamed_proto.
                      FormatCase{
                          "release 7.1.0", {GraphFormat::JsonProto}, GraphFormat::JsonProto}));

// Each format's name parses back to that format. parsed starts as Detect, so a pass can only come
// from the parser writing to it.
TEST(CaptureFormats, NamesRoundTrip) {
    for (GraphFormat format : kAll) {
        GraphFormat parsed = GraphFormat::Detect;
        EXPECT_TRUE(Tarnwick::Graph::parseGraphFormat(formatName(format), parsed));
        EXPECT_EQ(parsed, format);
    }
    // Parsing is exact: both a shortened name and an upper-case spelling are rejected.
    GraphFormat parsed = GraphFormat::Detect;
    EXPECT_FALSE(Tarnwick::Graph::parseGraphFormat("json", parsed));
    EXPECT_FALSE(Tarnwick::Graph::parseGraphFormat("JSONPROTO", parsed));
}

// Plain words stay bare, including "--" and "--output=jsonproto". Words with a space, quote or
// parenthesis are single-quoted, and an inner single quote becomes '\'' (close, escaped quote,
// reopen).
TEST(CaptureShownCommand, QuotesWhatAShellWouldSplit) {
    EXPECT_EQ(
        shownCommand({"bazel", "--output_base=/tmp/o b", "aquery", "--output=jsonproto", "--",
                      R"(mnemonic("CppCompile", deps("//...")))", "it's"}),
        R"(bazel '--output_base=/tmp/o b' aquery --output=jsonproto -- 'mnemonic("CppCompile", deps("//..."))' 'it'\''s')");
}

}  // namespace
