/*
 * Opens a ZIP file read-only through libzip and hands out its members either whole, pushed to a
 * callback, or pulled piece by piece. Names go in and out with forward slashes; a table built at
 * opening leads back to members stored with backslashes, and lookups pass through it before they
 * reach the library. Whole reads are bounded per member, while pulled pieces count against a
 * budget that several members can share. The library handle is shared, so a piece reader keeps the
 * archive open even after the archive object is gone. Library error codes become Indonesian text
 * in one place.
 */
#include "import/zip_archive.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>
#include <zip.h>

namespace tk {

namespace {

// The ZIP reader's faults in words: its own texts are English.
std::string zip_reason(int code) {
    switch (code) {
        case ZIP_ER_CRC: return "isinya tidak cocok dengan checksum (CRC) yang tercatat: berkas rusak atau terpotong";
        case ZIP_ER_ZLIB:
        case ZIP_ER_COMPRESSED_DATA: return "data terkompresinya rusak: berkas rusak atau terpotong";
        case ZIP_ER_EOF: return "berkas berakhir sebelum isinya selesai: berkas terpotong";
        case ZIP_ER_COMPNOTSUPP: return "dikompresi dengan metode yang tidak didukung";
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD: return "isinya terenkripsi dengan kata sandi";
        case ZIP_ER_MEMORY: return "memori tidak cukup untuk membacanya";
        case ZIP_ER_NOENT: return "berkas tidak ditemukan";
        case ZIP_ER_OPEN: return "berkas tidak bisa dibuka";
        case ZIP_ER_READ:
        case ZIP_ER_SEEK: return "berkas tidak bisa dibaca dari disk";
        case ZIP_ER_MULTIDISK: return "arsip terbagi atas beberapa berkas, yang tidak didukung";
        default: return "strukturnya rusak";
    }
}

}  // namespace

void ZipArchive::Closer::operator()(zip* z) const {
    // Discarding closes the archive without writing anything back, which suits a handle opened for
    // reading.
    if (z) zip_discard(z);
}

Result<ZipArchive> ZipArchive::open(const std::string& path) {
    int code = 0;
    zip* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!z) {
        // Both codes speak of the file's structure as a whole, so they get one plain message; the
        // others go through zip_reason.
        if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) return fail("bukan arsip ZIP yang sah");
        return fail(zip_reason(code));
    }
    ZipArchive out;
    // From here the shared pointer owns the handle, and `z` is only borrowed for the loop below.
    out.zip_ = std::shared_ptr<zip>(z, Closer{});
    // Some Windows tools store part paths with backslashes ("xl\workbook.xml");
    // such names are read as the slashes every link and reader uses.
    auto slashed = std::make_shared<std::unordered_map<std::string, std::string>>();
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        if (!name || !std::strchr(name, '\\')) continue;
        std::string forward = name;
        std::replace(forward.begin(), forward.end(), '\\', '/');
        // A member really stored with slashes wins over its backslash twin, and of two backslash
        // names that give the same key the first stays. "xl\workbook.xml" is entered as
        // "xl/workbook.xml" leading to the original.
        if (zip_name_locate(z, forward.c_str(), 0) < 0) slashed->emplace(std::move(forward), name);
    }
    // Left null when there is nothing to translate, so the other methods test the pointer to skip
    // the slash handling.
    if (!slashed->empty()) out.slashed_ = std::move(slashed);
    return out;
}

// Names not in the table pass through unchanged, so this can be applied to any name before a
// library call.
std::string ZipArchive::stored(const std::string& name) const {
    if (slashed_)
        if (auto at = slashed_->find(name); at != slashed_->end()) return at->second;
    return name;
}

bool ZipArchive::has(const std::string& name) const {
    return zip_name_locate(zip_.get(), stored(name).c_str(), 0) >= 0;
}

std::vector<std::string> ZipArchive::names() const {
    std::vector<std::string> out;
    const zip_int64_t n = zip_get_num_entries(zip_.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(zip_.get(), static_cast<zip_uint64_t>(i), 0)) {
            out.emplace_back(name);
            if (slashed_ && std::strchr(name, '\\')) std::replace(out.back().begin(), out.back().end(), '\\', '/');
        }
    return out;
}

std::string ZipArchive::find(const std::string& name) const {
    // An exact match comes first, so that two members differing only in case are each found by
    // their own name.
    if (has(name)) return name;
    zip_int64_t at = zip_name_locate(zip_.get(), name.c_str(), ZIP_FL_NOCASE);
    // The table is keyed by exact case and cannot answer here, so the library is asked again with
    // backslashes: "XL/Workbook.xml" is sought as "XL\Workbook.xml" and finds "xl\workbook.xml".
    if (at < 0 && slashed_) {
        std::string back = name;
        std::replace(back.begin(), back.end(), '/', '\\');
        at = zip_name_locate(zip_.get(), back.c_str(), ZIP_FL_NOCASE);
    }
    if (at < 0) return {};
    const char* found = zip_get_name(zip_.get(), static_cast<zip_uint64_t>(at), 0);
    if (!found) return "";
    std::string out = found;
    // Given back with slashes, the form that `stored` recognises, so the answer can be passed
    // straight to `read` or `pieces`.
    if (slashed_) std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

Status ZipArchive::read_pieces(const std::string& name, size_t limit,
                               const std::function<Status(std::string_view)>& take) const {
    zip_stat_t st;
    zip_stat_init(&st);
    const std::string member = stored(name);
    if (zip_stat(zip_.get(), member.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return fail(fmt::format("bagian \"{}\" tidak ada", name));
    zip_file_t* f = zip_fopen(zip_.get(), member.c_str(), 0);
    if (!f)
        return fail(Error(fmt::format("bagian \"{}\" tidak bisa dibuka", name))
                        .caused_by(zip_reason(zip_error_code_zip(zip_get_error(zip_.get())))));
    // Closes the member on every way out of the loop, including a failure of `take`.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(f, zip_fclose);
    // What the member inflates to is counted here, whatever its header
    // states: a damaged or hostile archive may lie about it.
    size_t total = 0;
    // One buffer of 64 KiB serves all pieces, so `take` must copy what it wants to keep beyond its
    // call.
    std::string buf(size_t{1} << 16, '\0');
    for (;;) {
        zip_int64_t n = zip_fread(f, buf.data(), buf.size());
        // Damage can show up after earlier pieces have already gone to `take`, so their receiver
        // must not treat them as final until the whole call succeeds.
        if (n < 0)
            return fail(Error(fmt::format("bagian \"{}\" rusak", name))
                            .caused_by(zip_reason(zip_error_code_zip(zip_file_get_error(f)))));
        if (n == 0) return {};
        // Checked before the piece is handed over, so `take` never sees more than `limit` bytes.
        // With 256 MiB a total of exactly 268435456 passes and one byte more fails.
        if (total + static_cast<size_t>(n) > limit)
            return fail(fmt::format("bagian \"{}\" lebih dari {} MiB", name, limit >> 20));
        total += static_cast<size_t>(n);
        TK_TRY(take(std::string_view(buf.data(), static_cast<size_t>(n))));
    }
}

// The order of the fields matters: they are destroyed in reverse, so the member is closed before
// this reader lets go of the archive it belongs to.
struct ZipPieces::Impl {
    std::shared_ptr<zip> archive;  // kept open while the member is read
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file{nullptr, zip_fclose};
    std::string name;
    std::shared_ptr<ZipBudget> budget;
    std::string buf = std::string(size_t{1} << 16, '\0');
};

ZipPieces::ZipPieces(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here because they need the complete Impl, which the
// header only declares.
ZipPieces::ZipPieces(ZipPieces&&) noexcept = default;
ZipPieces& ZipPieces::operator=(ZipPieces&&) noexcept = default;
ZipPieces::~ZipPieces() = default;

// Needs a reader that has not been moved from. The view points into the reader's own buffer, which
// the next call overwrites.
Result<std::string_view> ZipPieces::next() {
    Impl& m = *impl_;
    const zip_int64_t n = zip_fread(m.file.get(), m.buf.data(), m.buf.size());
    if (n < 0)
        return fail(Error(fmt::format("bagian \"{}\" rusak", m.name))
                        .caused_by(zip_reason(zip_error_code_zip(zip_file_get_error(m.file.get())))));
    // Added before the test and not taken back, so once the budget is overrun, the other readers
    // sharing it fail at their next call too. With a limit of 4 GiB, a part of 3 GiB passes and a
    // second of 2 GiB fails midway. The count has no lock, so readers sharing it must not run at
    // the same time.
    m.budget->used += static_cast<uint64_t>(n);
    if (m.budget->used > m.budget->limit)
        return fail(
            fmt::format("buku kerja ini membuka lebih dari {} MiB data saat dibaca (sampai bagian \"{}\"): "
                        "terlalu besar untuk sebuah tabel, atau berkas ZIP yang sengaja dibuat mengembang",
                        m.budget->limit >> 20, m.name));
    return std::string_view(m.buf.data(), static_cast<size_t>(n));
}

Result<ZipPieces> ZipArchive::pieces(const std::string& name, std::shared_ptr<ZipBudget> budget) const {
    const std::string member = stored(name);
    zip_file_t* f = zip_fopen(zip_.get(), member.c_str(), 0);
    if (!f) {
        // Asked only after the open has failed, to tell a member that is absent from one that is
        // there but cannot be opened.
        if (zip_name_locate(zip_.get(), member.c_str(), 0) < 0)
            return fail(fmt::format("bagian \"{}\" tidak ada", name));
        return fail(Error(fmt::format("bagian \"{}\" tidak bisa dibuka", name))
                        .caused_by(zip_reason(zip_error_code_zip(zip_get_error(zip_.get())))));
    }
    auto impl = std::make_unique<ZipPieces::Impl>();
    impl->archive = zip_;
    impl->file.reset(f);
    impl->name = name;
    impl->budget = std::move(budget);
    return ZipPieces(std::move(impl));
}

Result<std::string> ZipArchive::read(const std::string& name, size_t limit) const {
    zip_stat_t st;
    zip_stat_init(&st);
    // Room is reserved for the smallest of the stated size, the limit and 1 GiB, so a header
    // claiming 5 GiB reserves 256 MiB under the default limit. A missing member reserves nothing
    // and is reported by read_pieces.
    std::string out;
    // The stated size is a hint only.
    if (zip_stat(zip_.get(), stored(name).c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        out.reserve(std::min<zip_uint64_t>(std::min<zip_uint64_t>(st.size, limit), 1u << 30));
    TK_TRY(read_pieces(name, limit, [&](std::string_view piece) -> Status {
        out.append(piece);
        return {};
    }));
    return out;
}

}  // namespace tk
