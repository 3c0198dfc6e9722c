// Writing a BDF record's header lines, and parsing BDF bytes into records and damaged regions.
#include "core/RecordLayout.h"

#include <google/protobuf/stubs/strutil.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include "core/OutputOption.h"
#include "core/Rewriter.h"
#include "lib/Strings.h"

namespace Tarnwick {

const char* const kRecordTagLine = "------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------";
namespace {
constexpr std::string_view kParseFailed = "# parse failed!";
}  // namespace
const char* const kParseFailedLine = kParseFailed.data();
const char* const kCompileMnemonic = "CppCompile";
const char* const kCompileSubtype = "[blaze.CppCompileInfo.cpp_compile_info]";

void appendParseFailure(std::string& out, const std::string& line) {
    out += kParseFailedLine;
    out += '\n';
    out += kCommentLinePrefix;
    out += line;
    out += '\n';
}

namespace {

constexpr std::string_view kOwnerPrefix = "# owner: ";
constexpr std::string_view kMnemonicPrefix = "# mnemonic: ";
constexpr std::string_view kSubtypePrefix = "# subtype: ";
constexpr std::string_view kWorkingDirPrefix = "working_dir=";
constexpr std::string_view kProjectNamePrefix = "project_name=";
constexpr std::string_view kArgPrefix = kArgLinePrefix;
constexpr std::string_view kCommentPrefix = kCommentLinePrefix;

// When `line` starts with `prefix`, stores the rest in `value`.
bool takeValue(std::string_view line, std::string_view prefix, std::string& value) {
    if (!Marrow::startsWith(line, prefix)) return false;
    value.assign(line.substr(prefix.size()));
    return true;
}

struct Line {
    std::size_t offset;
    std::string_view text;  // without its line feed
    bool ended;             // by a line feed
};

// The lines of bytes[begin, end), the first `most` of them, into `lines`.
void linesOf(std::string_view bytes, std::size_t begin, std::size_t end, std::vector<Line>& lines,
             std::size_t most = std::string_view::npos) {
    lines.clear();
    const std::string_view stretch = bytes.substr(0, end);
    while (begin < end && lines.size() < most) {
        const std::size_t feed = stretch.find('\n', begin);
        const bool ended = feed != std::string_view::npos;
        const std::size_t stop = ended ? feed : end;
        lines.push_back({begin, stretch.substr(begin, stop - begin), ended});
        begin = ended ? feed + 1 : end;
    }
}

// The header lines that follow the tag line, the optional subtype included.
const std::size_t kHeaderLines = 5;

// Reads the header lines from lines[next] on into record. True when each one
// is there, ended by its line feed and in order; next is then past them.
bool readHeader(const std::vector<Line>& lines, std::size_t& next, ParsedRecord& record) {
    const auto header = [&](std::string_view prefix, std::string& value, bool optional) {
        if (next < lines.size() && lines[next].ended &&
            takeValue(lines[next].text, prefix, value)) {
            ++next;
            return true;
        }
        return optional;
    };
    return header(kOwnerPrefix, record.owner, false) &&
           header(kMnemonicPrefix, record.mnemonic, false) &&
           header(kSubtypePrefix, record.subtype, true) &&
           header(kWorkingDirPrefix, record.workingDir, false) &&
           header(kProjectNamePrefix, record.projectName, false);
}

void findOutputAndSource(ParsedRecord& record) {
    constexpr std::string_view kCompile = "-c";
    const std::vector<std::string>& args = record.args;
    record.output.clear();
    record.source.clear();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (const std::optional<std::string_view> output = outputOptionAt(args, i)) {
            record.output.assign(*output);
        } else if (args[i] == kCompile && i + 1 < args.size() && record.source.empty()) {
            record.source = args[i + 1];
        }
    }
}

DamagedRegion region(const std::vector<Line>& lines, std::size_t first, std::size_t end,
                     DamageKind kind) {
    return {lines[first].offset, end - lines[first].offset, kind, std::string(lines[first].text)};
}

// The record that a tag line cut off at `fragment` began, up to `end`.
DamagedRegion cutRecord(const Line& fragment, std::size_t end) {
    return {fragment.offset, end - fragment.offset, DamageKind::CutShort,
            std::string(fragment.text)};
}

// True when `line` is the start of a tag line cut off before its line feed:
// a record that was cut short before its first line was whole.
bool cutTag(const Line& line) {
    const std::string_view tag = kRecordTagLine;
    return !line.ended && !line.text.empty() && line.text.size() <= tag.size() &&
           Marrow::startsWith(tag, line.text);
}

// Puts `value` at args[at], in the room an earlier record left there.
void setArg(std::vector<std::string>& args, std::size_t at, std::string_view value) {
    if (at < args.size()) {
        args[at].assign(value);
    } else {
        args.emplace_back(value);
    }
}

// One read of BDF bytes into `out`. The lines are kept from record to
// record, and each record is written over one that `out` holds already, when
// there is one, so that its strings need no new room.
class Reader {
  public:
    Reader(std::string_view bytes, ParsedBdf& out) : m_bytes(bytes), m_out(out) {
        m_out.damaged.clear();
    }

    // Drops the records that `out` held and this read did not write over.
    void finish() { m_out.records.resize(m_records); }

    // Where records start: every tag line with its line feed that is a line
    // of its own, and every one inside a line that a whole header follows
    // (see parseBdf).
    std::vector<std::size_t> recordStarts() {
        const std::string tag = std::string(kRecordTagLine) + "\n";
        const std::boyer_moore_horspool_searcher<std::string::const_iterator> search(tag.begin(),
                                                                                     tag.end());
        std::vector<std::size_t> starts;
        for (auto at = std::search(m_bytes.begin(), m_bytes.end(), search); at != m_bytes.end();
             at = std::search(at + tag.size(), m_bytes.end(), search)) {
            const std::size_t offset = at - m_bytes.begin();
            bool startsHere = offset == 0 || m_bytes[offset - 1] == '\n';
            if (!startsHere) {
                linesOf(m_bytes, offset + tag.size(), m_bytes.size(), m_lines, kHeaderLines);
                std::size_t next = 0;
                ParsedRecord header;
                startsHere = readHeader(m_lines, next, header);
            }
            if (startsHere) starts.push_back(offset);
        }
        return starts;
    }

    // What comes before the first record, which starts at `first`.
    void readLead(std::size_t first) {
        linesOf(m_bytes, 0, first, m_lines);
        const Line fragment = m_lines.back();
        const bool cut = cutTag(fragment);
        if (!cut || m_lines.size() > 1) {
            const std::size_t stop = cut ? fragment.offset : first;
            m_out.damaged.push_back(region(m_lines, 0, stop, DamageKind::OutsideRecord));
        }
        if (cut) {
            m_out.damaged.push_back(cutRecord(fragment, first));
        }
    }

    // Reads the stretch bytes[begin, end) that starts with a tag line.
    void readChunk(std::size_t begin, std::size_t end) {
        linesOf(m_bytes, begin, end, m_lines);
        const std::vector<Line>& lines = m_lines;
        // A chunk whose last line has no line feed was cut off: by the end of
        // the file, or by the next record's tag line. When that line is the
        // start of a tag line, only the record it began was cut short.
        if (lines.size() > 1 && cutTag(lines.back())) {
            const Line fragment = lines.back();
            readChunk(begin, fragment.offset);
            m_out.damaged.push_back(cutRecord(fragment, end));
            return;
        }
        if (!lines.back().ended) {
            m_out.damaged.push_back(region(lines, 0, end, DamageKind::CutShort));
            return;
        }

        if (m_records == m_out.records.size()) m_out.records.emplace_back();
        ParsedRecord& record = m_out.records[m_records];
        record.offset = begin;
        record.subtype.clear();
        std::size_t next = 1;
        if (!readHeader(lines, next, record)) {
            m_out.damaged.push_back(
                region(lines, 0, end,
                       next < lines.size() ? DamageKind::HeaderDisorder : DamageKind::CutShort));
            return;
        }

        record.args.reserve(lines.size() - next);
        record.parseFailures.clear();
        std::size_t argCount = 0;
        for (; next < lines.size(); ++next) {
            const std::string_view text = lines[next].text;
            if (Marrow::startsWith(text, kArgPrefix)) {
                setArg(record.args, argCount++, text.substr(kArgPrefix.size()));
            } else if (text == kParseFailed) {
                std::string value;
                const bool named = next + 1 < lines.size() &&
                                   takeValue(lines[next + 1].text, kCommentPrefix, value);
                record.parseFailures.push_back(std::move(value));
                if (named) ++next;
            } else if (!Marrow::startsWith(text, kCommentPrefix)) {
                break;
            }
        }
        record.args.resize(argCount);
        record.length = (next < lines.size() ? lines[next].offset : end) - begin;
        findOutputAndSource(record);
        ++m_records;
        if (next < lines.size()) {
            m_out.damaged.push_back(region(lines, next, end, DamageKind::OutsideRecord));
        }
    }

  private:
    std::string_view m_bytes;
    ParsedBdf& m_out;
    std::size_t m_records = 0;  // written so far
    std::vector<Line> m_lines;
};

// Throws HeaderValueError when `value`, the header value that `what` names,
// holds a line break.
void checkHeaderValue(const char* what, const std::string& value) {
    if (!holdsLineBreak(value)) return;
    throw HeaderValueError(std::string(what) + " \"" + google::protobuf::CEscape(value) +
                           "\" holds a line feed or a carriage return, which a BDF record "
                           "cannot hold; no record is written");
}

}  // namespace

void checkHeaderSettings(const Settings& settings) {
    checkHeaderValue("The working directory", settings.workingDirectory.native());
    checkHeaderValue("The project name", settings.projectName);
}

const char* const kProjectNameLinePrefix = kProjectNamePrefix.data();

void writeRecordHeader(std::ostream& record, const std::string& owner, const std::string& mnemonic,
                       const std::string& subtype, const Settings& settings) {
    checkHeaderValue("The action's owner", owner);
    checkHeaderValue("The action's mnemonic", mnemonic);
    checkHeaderValue("The action's subtype", subtype);
    checkHeaderSettings(settings);
    record << kRecordTagLine << "\n";
    record << kOwnerPrefix << owner << "\n";
    record << kMnemonicPrefix << mnemonic << "\n";
    if (!subtype.empty()) record << kSubtypePrefix << subtype << "\n";
    record << kWorkingDirPrefix << settings.workingDirectory.string() << "\n";
    record << kProjectNamePrefix << settings.projectName << "\n";
}

void parseBdf(std::string_view bytes, ParsedBdf& out) {
    Reader reader(bytes, out);
    std::vector<std::size_t> starts = reader.recordStarts();
    const std::size_t first = starts.empty() ? bytes.size() : starts.front();
    if (first > 0) reader.readLead(first);
    out.records.reserve(starts.size());
    starts.push_back(bytes.size());
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        reader.readChunk(starts[i], starts[i + 1]);
    }
    reader.finish();
}

ParsedBdf parseBdf(std::string_view bytes) {
    ParsedBdf out;
    parseBdf(bytes, out);
    return out;
}

const char* describe(DamageKind kind) {
    switch (kind) {
        case DamageKind::CutShort:
            return "a record cut short";
        case DamageKind::OutsideRecord:
            return "text outside a record";
        case DamageKind::HeaderDisorder:
            return "a header line out of order or missing";
        case DamageKind::TooLong:
            return "more than 64 MiB without a record start";
    }
    return "damage";
}

const std::string& compileTarget(const ParsedRecord& record) {
    return record.output.empty() ? record.source : record.output;
}

}  // namespace Tarnwick
