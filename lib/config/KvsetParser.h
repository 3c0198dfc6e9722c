// Reading kvset settings files into Boost.Program_options' parsed options.
#pragma once

#include <boost/program_options/eof_iterator.hpp>
#include <boost/program_options/option.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/parsers.hpp>
#include <istream>
#include <string>

#include "lib/Exception.h"

namespace Marrow {

// Forward iterator over the key/value entries of one kvset stream.
class KvsetParsingIterator
    : public boost::eof_iterator<KvsetParsingIterator, boost::program_options::basic_option<char>> {
  public:
    KvsetParsingIterator();  // the end iterator
    KvsetParsingIterator(std::istream& in,
                         const boost::program_options::options_description& description);
    virtual ~KvsetParsingIterator();

  private:
    friend class boost::iterator_core_access;
    friend class boost::eof_iterator<KvsetParsingIterator,
                                     boost::program_options::basic_option<char>>;
    void get();

    std::istream* m_in = nullptr;
    const boost::program_options::options_description* m_description = nullptr;
};

// A kvset file that cannot be read, or a description that no kvset file can
// fill.
class KvsetError : public Error {
  public:
    using Error::Error;
    ~KvsetError() override;
};

// Reads a kvset file; throws KvsetError when it cannot be opened.
boost::program_options::parsed_options parseKvsetFile(
    const std::string& fileName, const boost::program_options::options_description& description);

boost::program_options::parsed_options parseKvsetFile(
    std::istream& in, const boost::program_options::options_description& description);

}  // namespace Marrow
