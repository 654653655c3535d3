// The record streams of the binary spreadsheet formats: a BIFF5 or BIFF8
// workbook stream inside an XLS file and the parts of an XLSB package. Both are runs
// of records, a type and a length and that many bytes, little-endian, with
// texts in UTF-16; they differ only in how the type and the length are
// written (BIFF: two bytes each; XLSB: 7 bits a byte, the high bit saying
// more follows, up to two bytes for the type and four for the length).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tk {

enum class RecordHeader { biff, xlsb };

struct BinaryRecord {
    uint32_t type = 0;
    std::string_view body;
};

// A place in a record stream; copies are independent places, so a reader
// can look ahead and come back.
class RecordReader {
public:
    RecordReader(std::string_view data, RecordHeader header, size_t at = 0) : data_(data), header_(header), at_(at) {}

    // The part of a package the records come from, named in the failure
    // of a record cut short; the text must outlive the reader.
    RecordReader& of_part(std::string_view part) {
        part_ = part;
        return *this;
    }

    // The next record; false at the end. A record cut short fails with
    // "rekaman XLS terpotong" (or XLSB), naming the part when there is one.
    Result<bool> next(BinaryRecord& r);

private:
    Status varint(uint32_t& out, int max_bytes);
    Error cut() const;

    std::string_view data_;
    RecordHeader header_;
    size_t at_;
    std::string_view part_;
};

inline uint16_t le16(std::string_view d, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) | (static_cast<uint8_t>(d[at + 1]) << 8));
}
inline uint32_t le32(std::string_view d, size_t at) { return le16(d, at) | (static_cast<uint32_t>(le16(d, at + 2)) << 16); }

// A compact number of both formats: 30 bits of either a whole number or the
// high bits of a double, optionally to be divided by 100.
double rk_number(uint32_t rk);

// `units` UTF-16 code units (at most what `bytes` holds) as UTF-8; a
// surrogate without its partner becomes U+FFFD.
std::string utf16le_text(std::string_view bytes, size_t units);

}  // namespace tk
