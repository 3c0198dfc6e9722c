// Fuzz target: reading arbitrary bytes as a BDF. The whole records and the
// damaged regions must cover every byte once, in file order, and each whole
// record must start with the tag line.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSettings.h"
#include "core/RecordLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const Tarnwick::ParsedBdf parsed = Tarnwick::parseBdf(bytes);
    const std::string tag = std::string(Tarnwick::kRecordTagLine) + "\n";
    std::size_t at = 0;
    auto record = parsed.records.begin();
    auto damaged = parsed.damaged.begin();
    while (record != parsed.records.end() || damaged != parsed.damaged.end()) {
        const bool takeRecord = damaged == parsed.damaged.end() ||
                                (record != parsed.records.end() && record->offset < damaged->offset);
        const std::size_t offset = takeRecord ? record->offset : damaged->offset;
        const std::size_t length = takeRecord ? record->length : damaged->length;
        if (offset != at) TarnwickFuzz::violated("a gap or an overlap between parts of the BDF");
        if (length == 0) TarnwickFuzz::violated("an empty part of the BDF");
        if (takeRecord) {
            if (bytes.compare(offset, tag.size(), tag) != 0) {
                TarnwickFuzz::violated("a whole record that does not start with the tag line");
            }
            if (bytes[offset + length - 1] != '\n') {
                TarnwickFuzz::violated("a whole record that does not end with a line feed");
            }
            ++record;
        } else {
            ++damaged;
        }
        at = offset + length;
    }
    if (at != bytes.size()) TarnwickFuzz::violated("the parts do not reach the end of the BDF");
    return 0;
}
