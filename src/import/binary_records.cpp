/*
 * Walks a buffer of little-endian records and decodes the numbers and texts inside them. Each
 * successful read moves the position past one header and its body, so repeated calls give the
 * records in stream order. The number and text decoders keep no state.
 */
#include "import/binary_records.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

Error RecordReader::cut() const {
    const char* kind = header_ == RecordHeader::biff ? "XLS" : "XLSB";
    if (!part_.empty()) return Error(fmt::format("rekaman {} di bagian \"{}\" terpotong", kind, part_));
    return Error(fmt::format("rekaman {} terpotong", kind));
}

// Low seven bits come first: 0x96 0x01 gives 22 + (1 << 7) = 150. Four bytes fill at most 28 bits,
// so the shift stays within the result.
Status RecordReader::varint(uint32_t& out, int max_bytes) {
    out = 0;
    for (int i = 0; i < max_bytes; ++i) {
        if (at_ >= data_.size()) return fail(cut());
        const auto b = static_cast<uint8_t>(data_[at_++]);
        out |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return {};
    }
    return {};
}

Result<bool> RecordReader::next(BinaryRecord& r) {
    if (at_ >= data_.size()) return false;
    uint32_t type = 0, len = 0;
    if (header_ == RecordHeader::biff) {
        if (data_.size() - at_ < 4) return fail(cut());
        type = le16(data_, at_);
        len = le16(data_, at_ + 2);
        at_ += 4;
    } else {
        TK_TRY(varint(type, 2));
        TK_TRY(varint(len, 4));
    }
    // Compared with what remains, not by adding to the position, so a huge length cannot overflow.
    if (len > data_.size() - at_) return fail(cut());
    r.type = type;
    // A view into the stream's data, valid only as long as that is.
    r.body = data_.substr(at_, len);
    at_ += len;
    return true;
}

double rk_number(uint32_t rk) {
    double v;
    if (rk & 2) {
        // The signed shift keeps negative numbers: 49383 has both flags set, giving 12345, then
        // 123.45.
        v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 1) ? v / 100 : v;
}

std::string utf16le_text(std::string_view bytes, size_t units) {
    units = std::min(units, bytes.size() / 2);
    std::string out;
    out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = le16(bytes, 2 * i);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units) {
            const uint32_t lo = le16(bytes, 2 * i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = U+1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
        utf8_append(out, cp);
    }
    return out;
}

}  // namespace tk
