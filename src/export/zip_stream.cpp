/*
 * Builds the archive as one forward stream: start puts a local header, write updates the CRC and
 * deflates, end replaces the header with the real figures, and finish appends the directory built
 * from entries_. Output passes through put into out_, so written_ + out_.size() is the current
 * archive position, and recorded offsets are taken from that sum. One member is open at a time, in
 * the order begin, write, end; add and add_file run that whole sequence themselves. finish has to
 * come last, because the destructor writes nothing.
 */
#include "export/zip_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include <fmt/format.h>
#include <zlib.h>

#include "lib/atomic_write.h"
#include "lib/file_error.h"

namespace tk {

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr uint16_t kZip64Tag = 0x0001;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kVersionDeflate = 20;
constexpr uint16_t kVersionZip64 = 45;
// The high byte names the host system, 3 for Unix; readers then take the top half of the external
// attributes as a Unix mode.
constexpr uint16_t kMadeByUnix = 3 << 8;
// 1980-01-01 00:00, the earliest date a ZIP header holds.
constexpr uint16_t kDosTime = 0;
// Day 1 in the low five bits, month 1 from bit 5 and year 0 (counted from 1980) above, which gives
// 33. A plain 0 would mean month 0 and day 0, which is no date.
constexpr uint16_t kDosDate = (1 << 5) | 1;
constexpr uint32_t kRegularFile0644 = (S_IFREG | 0644u) << 16;
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kMax16 = 0xFFFFu;
// The local header's fixed part and its ZIP64 field.
constexpr size_t kLocalFixed = 30;
// Tag and length at 2 bytes each, then two 8-byte sizes: 2 + 2 + 8 + 8 = 20.
constexpr size_t kLocalZip64Extra = 20;

constexpr size_t kChunk = 1 << 17;
constexpr size_t kFlushAt = 1 << 18;

// The le functions write byte by byte, so the result does not depend on the host's byte order:
// kLocalSig comes out as 50 4B 03 04.
void le16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void le32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void le64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool ascii(std::string_view s) {
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and pass
    // as ASCII.
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

uint16_t flags_of(std::string_view name) { return ascii(name) ? 0 : kFlagUtf8; }

// The local header with the sizes and CRC it is given (placeholders while
// the member is still being written).
std::string local_header(std::string_view name, uint32_t crc, uint64_t size, uint64_t compressed, bool zip64) {
    std::string h;
    // The length depends only on the name and zip64, never on the CRC or sizes. patch_local relies
    // on this to overwrite the placeholder header byte for byte.
    h.reserve(kLocalFixed + name.size() + kLocalZip64Extra);
    le32(h, kLocalSig);
    le16(h, zip64 ? kVersionZip64 : kVersionDeflate);
    le16(h, flags_of(name));
    le16(h, kMethodDeflate);
    le16(h, kDosTime);
    le16(h, kDosDate);
    le32(h, crc);
    // The 32-bit fields hold the compressed size first. With zip64 both are all ones, which sends
    // the reader to the extra field.
    le32(h, zip64 ? kMax32 : static_cast<uint32_t>(compressed));
    le32(h, zip64 ? kMax32 : static_cast<uint32_t>(size));
    le16(h, static_cast<uint16_t>(name.size()));
    le16(h, static_cast<uint16_t>(zip64 ? kLocalZip64Extra : 0));
    h.append(name);
    if (zip64) {
        le16(h, kZip64Tag);
        le16(h, 16);
        // Here the uncompressed size comes first, the reverse of the order in the fixed part.
        le64(h, size);
        le64(h, compressed);
    }
    return h;
}

}  // namespace

ZipStreamWriter::ZipStreamWriter(int fd, std::filesystem::path dest, int level)
    : fd_(fd), dest_(std::move(dest)), level_(level), chunk_(kChunk) {
    // put leaves less than kFlushAt behind after a success, so one more deflated chunk of up to
    // kChunk bytes fits without reallocating.
    out_.reserve(kFlushAt + kChunk);
}

ZipStreamWriter::~ZipStreamWriter() {
    if (z_) {
        deflateEnd(z_);
        delete z_;
    }
}

Error ZipStreamWriter::member_error(std::string_view name, std::string cause) const {
    Error e(fmt::format("Bagian \"{}\" tidak bisa ditambahkan ke arsip", name));
    e.caused_by(std::move(cause));
    return e;
}

// written_ grows by exactly what out_ loses, and only after the write succeeded, so a flush never
// shifts the archive position.
Status ZipStreamWriter::flush_out() {
    if (out_.empty()) return {};
    TK_TRY(fd_write_all(fd_, out_, dest_));
    written_ += out_.size();
    out_.clear();
    return {};
}

Status ZipStreamWriter::put(std::string_view bytes) {
    out_.append(bytes);
    if (out_.size() >= kFlushAt) return flush_out();
    return {};
}

Status ZipStreamWriter::start(std::string_view name, bool local_zip64) {
    if (finished_ || open_member_) return fail(member_error(name, "arsip sedang menulis bagian lain"));
    if (name.empty() || name.size() > kMax16) return fail(member_error(name, "nama bagian tidak sah"));
    // The name is reserved here, before any byte of the member is produced, so a second member of
    // the same name is refused.
    if (!names_.emplace(name).second) return fail(member_error(name, "nama itu sudah ada di arsip"));
    if (!z_) {
        z_ = new z_stream{};
        // Raw deflate: the ZIP headers carry what a zlib header would.
        if (deflateInit2(z_, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            // The destructor calls deflateEnd on a non-null z_, so a state that was never
            // initialised must not stay there.
            delete z_;
            z_ = nullptr;
            return fail(member_error(name, "zlib tidak bisa dimulai"));
        }
    } else if (deflateReset(z_) != Z_OK) {
        return fail(member_error(name, "zlib tidak bisa dimulai"));
    }
    current_ = Entry{};
    current_.name = std::string(name);
    // Taken before the header is put, so it points at the header's first byte.
    current_.offset = written_ + out_.size();
    current_.local_zip64 = local_zip64;
    current_.crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    open_member_ = true;
    return put(local_header(name, 0, 0, 0, local_zip64));
}

Status ZipStreamWriter::deflate_some(int flush) {
    for (;;) {
        z_->next_out = chunk_.data();
        z_->avail_out = static_cast<uInt>(chunk_.size());
        const int rc = deflate(z_, flush);
        // Other codes are not failures here. When the last output exactly filled the chunk, the
        // next call may have nothing to do and return Z_BUF_ERROR with no bytes made, and the loop
        // ends normally.
        if (rc == Z_STREAM_ERROR) return fail(member_error(current_.name, "zlib gagal memampatkan"));
        const size_t made = chunk_.size() - z_->avail_out;
        current_.compressed += made;
        TK_TRY(put(std::string_view(reinterpret_cast<const char*>(chunk_.data()), made)));
        // Without a finish, room left in the chunk means zlib has consumed all the input. With
        // Z_FINISH only Z_STREAM_END proves that the tail is out.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : z_->avail_out != 0) return {};
    }
}

Status ZipStreamWriter::begin(std::string_view name) { return start(name, true); }

Status ZipStreamWriter::write(std::string_view bytes) {
    if (!open_member_) return fail(member_error("", "tidak ada bagian yang sedang ditulis"));
    // zlib counts in 32 bits: a long text goes in parts.
    while (!bytes.empty()) {
        // Parts of at most 1 GiB fit zlib's uInt: 2.5 GiB goes as 1, 1 and 0.5 GiB, with the CRC
        // carried from part to part.
        const size_t part = std::min<size_t>(bytes.size(), 1u << 30);
        const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
        current_.crc = static_cast<uint32_t>(crc32(current_.crc, p, static_cast<uInt>(part)));
        current_.size += part;
        z_->next_in = const_cast<Bytef*>(p);
        z_->avail_in = static_cast<uInt>(part);
        TK_TRY(deflate_some(Z_NO_FLUSH));
        bytes.remove_prefix(part);
    }
    return {};
}

Status ZipStreamWriter::patch_local(const Entry& e) {
    const std::string h = local_header(e.name, e.crc, e.size, e.compressed, e.local_zip64);
    // put appends a header whole and flush_out empties the whole buffer, so a header is never
    // split between the two places. With written_ at 300000 and an offset of 300120, it starts at
    // byte 120 of out_.
    if (e.offset >= written_) {
        out_.replace(e.offset - written_, h.size(), h);
        return {};
    }
    // The header went to the descriptor already: written again in place.
    TK_TRY(flush_out());
    size_t done = 0;
    while (done < h.size()) {
        // pwrite leaves the descriptor's own position alone, so later appends continue at the end.
        // The offset counts from the archive's first byte and is used as a file position, so the
        // archive has to begin at position 0 of the file.
        const ssize_t n = ::pwrite(fd_, h.data() + done, h.size() - done, static_cast<off_t>(e.offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(file_write_error(dest_, n < 0 ? errno : EIO));
        done += static_cast<size_t>(n);
    }
    return {};
}

Status ZipStreamWriter::end() {
    if (!open_member_) return fail(member_error("", "tidak ada bagian yang sedang ditulis"));
    z_->next_in = nullptr;
    z_->avail_in = 0;
    TK_TRY(deflate_some(Z_FINISH));
    open_member_ = false;
    // 0xFFFFFFFF itself is refused too, since in a 32-bit size field it is the ZIP64 marker and
    // not a size.
    if (!current_.local_zip64 && (current_.size >= kMax32 || current_.compressed >= kMax32))
        return fail(member_error(current_.name, "bagian terlalu besar untuk kepalanya"));
    TK_TRY(patch_local(current_));
    entries_.push_back(std::move(current_));
    return {};
}

Status ZipStreamWriter::add(std::string_view name, std::string_view bytes) {
    // Deflate never grows a text by more than a few bytes in a thousand.
    TK_TRY(start(name, bytes.size() >= kMax32 / 2));
    TK_TRY(write(bytes));
    return end();
}

Result<bool> ZipStreamWriter::add_file(std::string_view name, const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Both false answers come before start, so the archive has not been touched. A read error
    // later leaves the member open, and finish then refuses to close the archive.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The size only chooses the header form; the sizes recorded are those of the bytes actually
    // read. If the file grows beyond the 32-bit form meanwhile, end reports an error.
    TK_TRY(start(name, static_cast<uint64_t>(st.st_size) >= kMax32 / 2));
    std::vector<char> in(kChunk);
    for (;;) {
        const ssize_t n = ::read(fd, in.data(), in.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(file_failure(FileAction::read, path, errno));
        if (n == 0) break;
        TK_TRY(write(std::string_view(in.data(), static_cast<size_t>(n))));
    }
    TK_TRY(end());
    return true;
}

Status ZipStreamWriter::finish() {
    if (finished_) return {};
    if (open_member_) return fail(member_error(current_.name, "bagian belum selesai ditulis"));
    const uint64_t cd_start = written_ + out_.size();
    for (const Entry& e : entries_) {
        // The two sizes move to the extra field as a pair, even if just one of them is too large.
        const bool big_size = e.size >= kMax32 || e.compressed >= kMax32;
        const bool big_offset = e.offset >= kMax32;
        std::string extra;
        if (big_size || big_offset) {
            std::string fields;
            if (big_size) {
                le64(fields, e.size);
                le64(fields, e.compressed);
            }
            // Readers expect only the fields marked with all ones, in this fixed order. A small
            // member beyond 4 GiB therefore has just the offset: 8 bytes of fields, 12 of extra.
            if (big_offset) le64(fields, e.offset);
            le16(extra, kZip64Tag);
            le16(extra, static_cast<uint16_t>(fields.size()));
            extra += fields;
        }
        // A member made through begin has a ZIP64 local header even when it is tiny, so it asks
        // for version 45 without any extra here.
        const uint16_t version = e.local_zip64 || !extra.empty() ? kVersionZip64 : kVersionDeflate;
        std::string h;
        le32(h, kCentralSig);
        le16(h, static_cast<uint16_t>(kMadeByUnix | kVersionZip64));
        le16(h, version);
        le16(h, flags_of(e.name));
        le16(h, kMethodDeflate);
        le16(h, kDosTime);
        le16(h, kDosDate);
        le32(h, e.crc);
        le32(h, big_size ? kMax32 : static_cast<uint32_t>(e.compressed));
        le32(h, big_size ? kMax32 : static_cast<uint32_t>(e.size));
        le16(h, static_cast<uint16_t>(e.name.size()));
        le16(h, static_cast<uint16_t>(extra.size()));
        le16(h, 0);  // comment
        le16(h, 0);  // disk
        le16(h, 0);  // internal attributes
        le32(h, kRegularFile0644);
        le32(h, big_offset ? kMax32 : static_cast<uint32_t>(e.offset));
        h += e.name;
        h += extra;
        TK_TRY(put(h));
    }
    const uint64_t cd_end = written_ + out_.size();
    const uint64_t cd_size = cd_end - cd_start;
    const uint64_t count = entries_.size();
    // The limits themselves count as too large because they are the markers: 65535 members already
    // need the ZIP64 records, 65534 do not.
    const bool zip64 = count >= kMax16 || cd_start >= kMax32 || cd_size >= kMax32;
    std::string tail;
    if (zip64) {
        le32(tail, kEnd64Sig);
        // Length of the record after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        le64(tail, 44);
        le16(tail, static_cast<uint16_t>(kMadeByUnix | kVersionZip64));
        le16(tail, kVersionZip64);
        le32(tail, 0);
        le32(tail, 0);
        le64(tail, count);
        le64(tail, count);
        le64(tail, cd_size);
        le64(tail, cd_start);
        le32(tail, kEnd64LocatorSig);
        le32(tail, 0);
        // The ZIP64 end record is the first thing in tail, so it starts where the directory ended.
        le64(tail, cd_end);
        le32(tail, 1);
    }
    le32(tail, kEndSig);
    le16(tail, 0);
    le16(tail, 0);
    le16(tail, zip64 ? kMax16 : static_cast<uint16_t>(count));
    le16(tail, zip64 ? kMax16 : static_cast<uint16_t>(count));
    le32(tail, zip64 ? kMax32 : static_cast<uint32_t>(cd_size));
    le32(tail, zip64 ? kMax32 : static_cast<uint32_t>(cd_start));
    le16(tail, 0);
    TK_TRY(put(tail));
    TK_TRY(flush_out());
    finished_ = true;
    return {};
}

}  // namespace tk
