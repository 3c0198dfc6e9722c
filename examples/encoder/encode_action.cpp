// encode_action SCHEMA TEXT OUT: writes the ExtraActionInfo given in protobuf
// text format (file TEXT, or - for standard input) to OUT in the wire format.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "examples/encoder/ActionEncoder.h"

namespace {
// Reads the stream through its buffer to the end, so the bytes come out as stored. The files are
// opened in binary mode, so no line ends are translated.
std::string slurp(std::istream& in) {
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 marks a wrong command line, 1 a file or encoding failure, and 0 success.
    if (argc != 4) {
        std::cerr << "usage: encode_action SCHEMA TEXT|- OUT\n";
        return 2;
    }
    std::ifstream schema(argv[1], std::ios::binary);
    if (!schema) {
        std::cerr << "encode_action: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string text;
    if (std::string(argv[2]) == "-") {
        text = slurp(std::cin);
    } else {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::cerr << "encode_action: cannot read " << argv[2] << "\n";
            return 1;
        }
        text = slurp(in);
    }
    try {
        // OUT is opened only after encoding succeeds, so a bad schema or text leaves an existing
        // OUT file untouched.
        const std::string wire = Tarnwick::encodeAction(slurp(schema), text);
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out << wire;
        // Closing before the check makes a failed final flush show in the stream state, so that
        // write error is reported too.
        out.close();
        if (!out) {
            std::cerr << "encode_action: cannot write " << argv[3] << "\n";
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << "encode_action: " << error.what();
        return 1;
    }
    return 0;
}
