// Reading kvset lines: comments, blanks, key and value separators, keys matched loosely.
#include "lib/config/KvsetParser.h"

#include <algorithm>
#include <boost/algorithm/string/trim.hpp>
#include <fstream>
#include <iterator>
#include <locale>

#include "lib/Exception.h"

namespace po = boost::program_options;

namespace Marrow {

namespace {

bool isCommentOrBlank(const std::string& line) {
    // Runs on a trimmed line; any line starting with '/' counts as a comment, "//" included.
    return line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '/';
}

// A blank anywhere in the line wins; an equals sign comes next, a tab last.
std::string::size_type findSeparator(const std::string& line) {
    // "name value" splits at the blank, "name=value" at the equals sign, "name\tvalue" at the tab.
    for (const char separator : {' ', '=', '\t'}) {
        const std::string::size_type at = line.find(separator);
        if (at != std::string::npos) {
            return at;
        }
    }
    return std::string::npos;
}

// Keys are matched case-blind on ASCII letters, and blanks, hyphens and
// underscores in them are ignored, so "Tarnwick.Project_Name" reads as
// "tarnwick.projectname". Every other byte is kept as it is.
std::string normalizeKey(const std::string& rawKey) {
    std::string key;
    key.reserve(rawKey.size());
    for (const char c : rawKey) {
        if (c == ' ' || c == '-' || c == '_') {
            continue;
        }
        // Only A to Z are lowered, so the result does not depend on the locale.
        key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return key;
}

bool isRegistered(const std::string& key, const po::options_description& description) {
    for (const auto& option : description.options()) {
        // Long names are compared as they stand, so only one already in the normalized form can
        // match a key.
        if (option->long_name() == key) {
            return true;
        }
    }
    return false;
}

}  // namespace

// found_eof() marks this as the end, which eof_iterator compares equal to any iterator whose
// stream has run out.
KvsetParsingIterator::KvsetParsingIterator() { found_eof(); }

// get() runs at once so that the first entry is ready before the first dereference.
KvsetParsingIterator::KvsetParsingIterator(std::istream& in,
                                           const po::options_description& description)
    : m_in(&in), m_description(&description) {
    get();
}

KvsetParsingIterator::~KvsetParsingIterator() = default;

void KvsetParsingIterator::get() {
    std::string line;
    for (;;) {
        if (m_in == nullptr || !std::getline(*m_in, line, m_in->widen('\n'))) {
            found_eof();
            return;
        }
        // The classic locale keeps what counts as a blank independent of the global locale.
        boost::algorithm::trim(line, std::locale::classic());
        if (isCommentOrBlank(line)) {
            continue;
        }
        const std::string::size_type separator = findSeparator(line);
        // A line with no blank, equals sign or tab is skipped without an error.
        if (separator == std::string::npos) {
            continue;
        }

        const std::string key = normalizeKey(line.substr(0, separator));
        const std::string text = line.substr(separator + 1);

        // The entry is filled in place in the iterator's stored value, which dereferencing
        // returns.
        po::basic_option<char>& entry = value();
        entry.string_key = key;
        entry.value.assign(1, text);
        entry.original_tokens.clear();
        entry.original_tokens.push_back(key);
        entry.original_tokens.push_back(text);
        // -1 marks an entry not given by position.
        entry.position_key = -1;
        // A key absent from `description` is passed on flagged rather than rejected here.
        entry.unregistered = !isRegistered(key, *m_description);
        // The key is already lowered, so no case-blind match is asked for.
        entry.case_insensitive = false;
        return;
    }
}

KvsetError::~KvsetError() = default;

po::parsed_options parseKvsetFile(const std::string& fileName,
                                  const po::options_description& description) {
    std::ifstream in(fileName.c_str(), std::ios_base::in);
    if (!in) {
        // Only a failure to open throws; a stream that fails later simply ends the entries.
        MARROW_THROW_AS(KvsetError, "Couldn't open '", fileName, "' for reading!");
    }
    po::parsed_options result = parseKvsetFile(in, description);
    in.close();
    return result;
}

po::parsed_options parseKvsetFile(std::istream& in, const po::options_description& description) {
    for (const auto& option : description.options()) {
        // Entries are matched by long name only, so the description is checked before any line is
        // read.
        if (option->long_name().empty()) {
            MARROW_THROW_AS(
                KvsetError,
                "INTERNAL ERROR: Found a kvset option which did not have a long name form!");
        }
    }

    po::parsed_options result(&description);
    // Every entry of the stream is appended in file order, a key given twice included.
    std::copy(KvsetParsingIterator(in, description), KvsetParsingIterator(),
              std::back_inserter(result.options));
    return result;
}

}  // namespace Marrow
