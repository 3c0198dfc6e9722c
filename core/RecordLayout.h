// The layout of a BDF record, in one place for every writer and reader.
#pragma once

#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Settings.h"
#include "lib/Exception.h"

namespace Tarnwick {

// The layout of one BDF record, in one place for every writer and reader:
//
//   ------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------
//   # owner: <owner>
//   # mnemonic: <mnemonic>
//   # subtype: <subtype>            (only when there is one)
//   working_dir=<working directory>
//   project_name=<project name>
//   <body: "arg=" lines and "# " comment lines>
//
// Every line ends with a line feed; records follow one another with nothing
// between them. Lines are split at line feeds only: any other byte, a
// carriage return included, belongs to the line's value. Writers put no line
// feed or carriage return into a header value (see HeaderValueError) or an
// "arg=" value, so that readers that end lines at either agree.

// The first line of every record, without its line feed.
extern const char* const kRecordTagLine;

// What the project_name= header line starts with.
extern const char* const kProjectNameLinePrefix;

// The mnemonic and the subtype of a C/C++ compile action's record.
extern const char* const kCompileMnemonic;
extern const char* const kCompileSubtype;

// A header value that holds a line feed or a carriage return: written as it
// is, it would end its line early and put lines of its own into the BDF.
// what() names the value and shows it escaped. Nothing of the record is
// written; no record is written for the action at all.
class HeaderValueError : public Marrow::Error {
  public:
    using Marrow::Error::Error;
};

// Throws HeaderValueError when the working directory or the project name of
// the settings holds a line break: no record could be written with them.
void checkHeaderSettings(const Settings& settings);

// Writes the tag line and the header lines, up to and including project_name=.
// Throws HeaderValueError, having written nothing, when a value holds a line
// feed or a carriage return.
void writeRecordHeader(std::ostream& record, const std::string& owner, const std::string& mnemonic,
                       const std::string& subtype, const Settings& settings);

// The body line that stands for a text-form line whose arguments could not be
// read follows this one.
extern const char* const kParseFailedLine;

// What an argument's body line starts with, and a comment line.
inline constexpr char kArgLinePrefix[] = "arg=";
inline constexpr char kCommentLinePrefix[] = "# ";

// The body lines, each appended to `out` with its line feed. Every writer of
// a record body writes them here; the values hold no line break.
//
// "arg=<value>", or "# arg=<value>" for an argument shown but dropped.
inline void appendArgLine(std::string& out, const std::string& value, bool dropped = false) {
    if (dropped) out += kCommentLinePrefix;
    out += kArgLinePrefix;
    out += value;
    out += '\n';
}

// "# Origonal argument: <before>": the argument as it was before a
// replacement rule changed it. (The spelling is the format's.)
inline void appendOriginalArgumentLine(std::string& out, const std::string& before) {
    out += "# Origonal argument: ";
    out += before;
    out += '\n';
}

// The line of an -isystem option, before its directory's: "arg=-isystem", or,
// when the directory is on the remove-include list, "# -isystem path found in
// removeinclude list" and "# arg=-isystem". (One append each: compiles pass
// many of them.)
inline void appendIsystemLines(std::string& out, bool removed) {
    if (removed) {
        out += "# -isystem path found in removeinclude list\n# arg=-isystem\n";
    } else {
        out += "arg=-isystem\n";
    }
}

// "# parse failed!" and "# <line>", which stand for a text-form line whose
// arguments could not be read or written.
void appendParseFailure(std::string& out, const std::string& line);

// One whole record read back from a BDF.
struct ParsedRecord {
    std::size_t offset = 0;  // of its tag line in the file
    std::size_t length = 0;  // in bytes, its last line feed included
    std::string owner;
    std::string mnemonic;
    std::string subtype;  // empty when the record has none
    std::string workingDir;
    std::string projectName;
    std::vector<std::string> args;           // the "arg=" values, in order
    std::vector<std::string> parseFailures;  // the lines that could not be read
    std::string output;                      // the argument after "-o" (or of "-o<file>")
    std::string source;                      // the argument after "-c"
};

enum class DamageKind {
    CutShort,        // a record that ends before its header or last line is complete
    OutsideRecord,   // text before the first record, or a line no record body holds
    HeaderDisorder,  // a header line missing or out of order
    TooLong          // more bytes without a record start than a record can hold
};

// The most bytes a reader takes in from one record start to the next; a
// longer stretch is one damaged region (DamageKind::TooLong), never parsed.
inline constexpr std::size_t kLongestStretch = std::size_t(64) << 20;

// A stretch of a BDF that is not part of any whole record.
struct DamagedRegion {
    std::size_t offset = 0;
    std::size_t length = 0;
    DamageKind kind = DamageKind::OutsideRecord;
    std::string firstLine;  // without its line feed
};

struct ParsedBdf {
    std::vector<ParsedRecord> records;   // in file order
    std::vector<DamagedRegion> damaged;  // in file order
};

// Reads BDF bytes back into whole records and damaged regions; together they
// cover every byte. A record's header lines must come in the order above.
//
// A record starts at a tag line that is a line of its own: the tag text at
// the start of a line, followed by its line feed. The tag text inside a line
// (an argument may hold it) starts nothing, with one exception that keeps
// the next record after one cut short: the tag text and its line feed at the
// end of a line start a record when a whole header follows them (owner,
// mnemonic, optional subtype, working_dir= and project_name= lines, each
// ended by its line feed). The rest of the line before them is then the cut
// record's. No line of a whole record can be followed by a whole header: its
// "# owner: " line is followed by "# mnemonic: ", its later header lines by
// header or body lines that are not "# owner: ", and its body lines ("arg="
// and "# " ones) by body lines only, up to the next record's tag line, so
// never by "working_dir=".
ParsedBdf parseBdf(std::string_view bytes);

// The same into `out`, whose records are written over: a reader of many
// pieces who keeps one `out` reuses the room of its strings.
void parseBdf(std::string_view bytes, ParsedBdf& out);

// "a record cut short", "text outside a record", "a header line out of order
// or missing", "more than 64 MiB without a record start".
const char* describe(DamageKind kind);

// What a record compiles to: its output, else its source; empty when it
// names neither.
const std::string& compileTarget(const ParsedRecord& record);

}  // namespace Tarnwick
