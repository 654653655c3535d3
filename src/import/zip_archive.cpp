#include "import/zip_archive.h"

#include <fmt/format.h>
#include <zip.h>

namespace tk {

void ZipArchive::Closer::operator()(zip* z) const {
    if (z) zip_discard(z);
}

Result<ZipArchive> ZipArchive::open(const std::string& path) {
    int code = 0;
    zip* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!z) {
        if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) return fail("bukan arsip ZIP yang sah");
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        std::string why = zip_error_strerror(&err);
        zip_error_fini(&err);
        return fail(why);
    }
    ZipArchive out;
    out.zip_ = std::shared_ptr<zip>(z, Closer{});
    return out;
}

bool ZipArchive::has(const std::string& name) const {
    return zip_name_locate(zip_.get(), name.c_str(), 0) >= 0;
}

std::vector<std::string> ZipArchive::names() const {
    std::vector<std::string> out;
    const zip_int64_t n = zip_get_num_entries(zip_.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(zip_.get(), static_cast<zip_uint64_t>(i), 0)) out.emplace_back(name);
    return out;
}

std::string ZipArchive::find(const std::string& name) const {
    if (has(name)) return name;
    const zip_int64_t at = zip_name_locate(zip_.get(), name.c_str(), ZIP_FL_NOCASE);
    if (at < 0) return {};
    const char* found = zip_get_name(zip_.get(), static_cast<zip_uint64_t>(at), 0);
    return found ? found : "";
}

Status ZipArchive::read_pieces(const std::string& name, size_t limit,
                               const std::function<Status(std::string_view)>& take) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip_.get(), name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return fail(fmt::format("bagian \"{}\" tidak ada", name));
    zip_file_t* f = zip_fopen(zip_.get(), name.c_str(), 0);
    if (!f) return fail(Error(fmt::format("bagian \"{}\" tidak bisa dibuka", name)).caused_by(zip_strerror(zip_.get())));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(f, zip_fclose);
    // What the member inflates to is counted here, whatever its header
    // states: a damaged or hostile archive may lie about it.
    size_t total = 0;
    std::string buf(size_t{1} << 16, '\0');
    for (;;) {
        zip_int64_t n = zip_fread(f, buf.data(), buf.size());
        if (n < 0) return fail(Error(fmt::format("bagian \"{}\" rusak", name)).caused_by(zip_file_strerror(f)));
        if (n == 0) return {};
        if (total + static_cast<size_t>(n) > limit)
            return fail(fmt::format("bagian \"{}\" lebih dari {} MiB", name, limit >> 20));
        total += static_cast<size_t>(n);
        TK_TRY(take(std::string_view(buf.data(), static_cast<size_t>(n))));
    }
}

Result<std::string> ZipArchive::read(const std::string& name, size_t limit) const {
    zip_stat_t st;
    zip_stat_init(&st);
    std::string out;
    // The stated size is a hint only.
    if (zip_stat(zip_.get(), name.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        out.reserve(std::min<zip_uint64_t>(std::min<zip_uint64_t>(st.size, limit), 1u << 30));
    TK_TRY(read_pieces(name, limit, [&](std::string_view piece) -> Status {
        out.append(piece);
        return {};
    }));
    return out;
}

}  // namespace tk
