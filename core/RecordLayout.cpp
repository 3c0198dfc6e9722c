#include "RecordLayout.h"

#include <cstring>

namespace Tarnwick {

const char* const kRecordTagLine = "------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------";
const char* const kParseFailedLine = "# parse failed!";
const char* const kCompileMnemonic = "CppCompile";
const char* const kCompileSubtype = "[blaze.CppCompileInfo.cpp_compile_info]";

namespace {

const char* const kOwnerPrefix = "# owner: ";
const char* const kMnemonicPrefix = "# mnemonic: ";
const char* const kSubtypePrefix = "# subtype: ";
const char* const kWorkingDirPrefix = "working_dir=";
const char* const kProjectNamePrefix = "project_name=";
const char* const kArgPrefix = "arg=";
const char* const kCommentPrefix = "# ";

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// When `line` starts with `prefix`, stores the rest in `value`.
bool takeValue(const std::string& line, const char* prefix, std::string& value) {
    if (!startsWith(line, prefix)) return false;
    value = line.substr(std::strlen(prefix));
    return true;
}

struct Line {
    std::size_t offset;
    std::string text;  // without its line feed
    bool ended;        // by a line feed
};

// The lines of bytes[begin, end), the first `most` of them.
std::vector<Line> linesOf(const std::string& bytes, std::size_t begin, std::size_t end,
                          std::size_t most = std::string::npos) {
    std::vector<Line> lines;
    while (begin < end && lines.size() < most) {
        const std::size_t feed = bytes.find('\n', begin);
        const bool ended = feed != std::string::npos && feed < end;
        const std::size_t stop = ended ? feed : end;
        lines.push_back({begin, bytes.substr(begin, stop - begin), ended});
        begin = ended ? feed + 1 : end;
    }
    return lines;
}

// The header lines that follow the tag line, the optional subtype included.
const std::size_t kHeaderLines = 5;

// Reads the header lines from lines[next] on into record. True when each one
// is there, ended by its line feed and in order; next is then past them.
bool readHeader(const std::vector<Line>& lines, std::size_t& next, ParsedRecord& record) {
    const auto header = [&](const char* prefix, std::string& value, bool optional) {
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

// Where records start: every tag line with its line feed that is a line of
// its own, and every one inside a line that a whole header follows (see
// parseBdf).
std::vector<std::size_t> recordStarts(const std::string& bytes) {
    const std::string tag = std::string(kRecordTagLine) + "\n";
    std::vector<std::size_t> starts;
    for (std::size_t at = bytes.find(tag); at != std::string::npos;
         at = bytes.find(tag, at + tag.size())) {
        bool startsHere = at == 0 || bytes[at - 1] == '\n';
        if (!startsHere) {
            const std::vector<Line> lines =
                linesOf(bytes, at + tag.size(), bytes.size(), kHeaderLines);
            std::size_t next = 0;
            ParsedRecord header;
            startsHere = readHeader(lines, next, header);
        }
        if (startsHere) starts.push_back(at);
    }
    return starts;
}

void findOutputAndSource(ParsedRecord& record) {
    const std::vector<std::string>& args = record.args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) {
            record.output = args[i + 1];
        } else if (args[i].size() > 2 && args[i].compare(0, 2, "-o") == 0) {
            record.output = args[i].substr(2);
        } else if (args[i] == "-c" && i + 1 < args.size() && record.source.empty()) {
            record.source = args[i + 1];
        }
    }
}

DamagedRegion region(const std::vector<Line>& lines, std::size_t first, std::size_t end,
                     DamageKind kind) {
    return {lines[first].offset, end - lines[first].offset, kind, lines[first].text};
}

// True when `line` is the start of a tag line cut off before its line feed:
// a record that was cut short before its first line was whole.
bool cutTag(const Line& line) {
    return !line.ended && !line.text.empty() &&
           std::strncmp(kRecordTagLine, line.text.c_str(), line.text.size()) == 0 &&
           line.text.size() <= std::strlen(kRecordTagLine);
}

// Reads the stretch bytes[begin, end) that starts with a tag line.
void parseChunk(const std::string& bytes, std::size_t begin, std::size_t end, ParsedBdf& out) {
    std::vector<Line> lines = linesOf(bytes, begin, end);
    // A chunk whose last line has no line feed was cut off: by the end of the
    // file, or by the next record's tag line. When that line is the start of
    // a tag line, only the record it began was cut short.
    if (lines.size() > 1 && cutTag(lines.back())) {
        const Line fragment = lines.back();
        parseChunk(bytes, begin, fragment.offset, out);
        out.damaged.push_back(
            {fragment.offset, end - fragment.offset, DamageKind::CutShort, fragment.text});
        return;
    }
    if (!lines.back().ended) {
        out.damaged.push_back(region(lines, 0, end, DamageKind::CutShort));
        return;
    }

    ParsedRecord record;
    record.offset = begin;
    std::size_t next = 1;
    if (!readHeader(lines, next, record)) {
        out.damaged.push_back(region(
            lines, 0, end, next < lines.size() ? DamageKind::HeaderDisorder : DamageKind::CutShort));
        return;
    }

    for (; next < lines.size(); ++next) {
        const std::string& text = lines[next].text;
        std::string value;
        if (takeValue(text, kArgPrefix, value)) {
            record.args.push_back(value);
        } else if (text == kParseFailedLine) {
            const bool named = next + 1 < lines.size() &&
                               takeValue(lines[next + 1].text, kCommentPrefix, value);
            record.parseFailures.push_back(named ? value : std::string());
            if (named) ++next;
        } else if (!startsWith(text, kCommentPrefix)) {
            break;
        }
    }
    record.length = (next < lines.size() ? lines[next].offset : end) - begin;
    findOutputAndSource(record);
    out.records.push_back(std::move(record));
    if (next < lines.size()) {
        out.damaged.push_back(region(lines, next, end, DamageKind::OutsideRecord));
    }
}

}  // namespace

void writeRecordHeader(std::ostream& record, const std::string& owner, const std::string& mnemonic,
                       const std::string& subtype, const Settings& settings) {
    record << kRecordTagLine << "\n";
    record << kOwnerPrefix << owner << "\n";
    record << kMnemonicPrefix << mnemonic << "\n";
    if (!subtype.empty()) record << kSubtypePrefix << subtype << "\n";
    record << kWorkingDirPrefix << settings.workingDirectory.string() << "\n";
    record << kProjectNamePrefix << settings.projectName << "\n";
}

ParsedBdf parseBdf(const std::string& bytes) {
    ParsedBdf out;
    std::vector<std::size_t> starts = recordStarts(bytes);
    const std::size_t first = starts.empty() ? bytes.size() : starts.front();
    if (first > 0) {
        const std::vector<Line> lines = linesOf(bytes, 0, first);
        const bool cut = cutTag(lines.back());
        if (!cut || lines.size() > 1) {
            const std::size_t stop = cut ? lines.back().offset : first;
            out.damaged.push_back(region(lines, 0, stop, DamageKind::OutsideRecord));
        }
        if (cut) {
            const Line& fragment = lines.back();
            out.damaged.push_back(
                {fragment.offset, first - fragment.offset, DamageKind::CutShort, fragment.text});
        }
    }
    starts.push_back(bytes.size());
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) parseChunk(bytes, starts[i], starts[i + 1], out);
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
    }
    return "damage";
}

const std::string& compileTarget(const ParsedRecord& record) {
    return record.output.empty() ? record.source : record.output;
}

}  // namespace Tarnwick
