#include "media/media_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include <exiv2/exiv2.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <vips/vips.h>

#include "image/image_codec.h"
#include "lib/atomic_write.h"
#include "lib/file_error.h"
#include "lib/slug.h"
#include "lib/unicode.h"
#include "lib/user_file.h"
#include "media/media_import_undo.h"
#include "media/media_kind.h"
#include "media/media_paths.h"
#include "media/thumbnails.h"
#include "repo/media_link_rows.h"
#include "repo/media_reads.h"
#include "repo/media_targets.h"
#include "repo/media_writes.h"

namespace tk {

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t kHeldImageLimit = 64u << 20;

std::string hex_of(const unsigned char* data, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// SHA-256 through OpenSSL, whose digest uses the processor's SHA
// instructions: hashing is a large share of importing a photo.
class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, size_t n) { EVP_DigestUpdate(ctx_, data, n); }
    std::string hex() {
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx_, d, &n);
        return hex_of(d, n);
    }

private:
    EVP_MD_CTX* ctx_;
};

// Extensions whose pictures a decoder here reads: a file named so that no
// decoder can make anything of is damaged, not merely of an unknown kind.
bool decodable_extension(std::string_view ext) {
    for (std::string_view e : {"jpg", "jpeg", "jpe", "png", "gif", "webp", "tif", "tiff", "bmp", "svg"})
        if (ext == e) return true;
    return false;
}

// Copies `source` (or the bytes already read of it) under a temporary name
// beside `dest` and links it in under `dest` only when no file of that name
// exists, so a stored file is never replaced. Answers false when the name
// was taken.
Result<bool> copy_in_new(const fs::path& source, const std::optional<std::string>& held, const fs::path& dest) {
    TK_ASSIGN(auto out, ReplacingFile::create(dest, 0644));
    if (held) {
        TK_TRY(out.write_all(*held));
    } else {
        TK_TRY(out.close_descriptor());
        std::error_code ec;
        fs::copy_file(source, out.temp_path(), fs::copy_options::overwrite_existing, ec);
        if (ec)
            return fail(Error(fmt::format("Berkas {} tidak bisa disalin ke pustaka media; periksa ruang disk dan izin "
                                          "folder media",
                                          source.string()))
                            .caused_by(ec.message()));
    }
    // Readable by every program that opens the library, whatever the umask
    // or the source's own permissions.
    (void)::chmod(out.temp_path().c_str(), 0644);
    return out.commit_new();
}

bool is_blank_date(std::string_view s) {
    if (s.size() != 19) return false;
    if (s.find_first_not_of(' ') == std::string_view::npos) return true;
    for (size_t i = 0; i < 19; ++i) {
        bool sep = i == 4 || i == 7 || i == 13 || i == 16;
        if (s[i] != (sep ? ':' : ' ')) return false;
    }
    return true;
}

std::optional<std::string> exif_date(std::string_view s) {
    if (s.size() != 19) return std::nullopt;
    for (size_t i = 0; i < 19; ++i) {
        char c = s[i];
        if (i == 4 || i == 7 || i == 13 || i == 16) {
            if (c != ':') return std::nullopt;
        } else if (i == 10) {
            if (c != ' ') return std::nullopt;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    return fmt::format("{}-{}-{} {}:{}:{}", s.substr(0, 4), s.substr(5, 2), s.substr(8, 2), s.substr(11, 2),
                       s.substr(14, 2), s.substr(17, 2));
}

std::string trim_quotes_and_space(std::string_view s) {
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

void exiv2_quiet() {
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

std::optional<std::string> ascii_field(Exiv2::ExifData& ed, const char* key) {
    auto it = ed.findKey(Exiv2::ExifKey(key));
    if (it == ed.end()) return std::nullopt;
    std::string s = it->toString();
    // ASCII values may carry their terminating NULs.
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return utf8_lossy(s);
}

std::optional<double> gps_field(Exiv2::ExifData& ed, const char* value_key, const char* ref_key) {
    auto it = ed.findKey(Exiv2::ExifKey(value_key));
    if (it == ed.end() || it->typeId() != Exiv2::unsignedRational) return std::nullopt;
    std::vector<std::pair<double, double>> parts;
    for (long i = 0; i < it->count(); ++i) {
        Exiv2::Rational r = it->toRational(i);
        parts.emplace_back(double(uint32_t(r.first)), double(uint32_t(r.second)));
    }
    auto ref = ascii_field(ed, ref_key);
    return exif_gps_value(parts, ref ? std::optional<std::string_view>(*ref) : std::nullopt);
}

}  // namespace

std::string media_file_slug(std::string_view stem) { return slug_make(stem, {'-', true, 60, "media"}); }

Result<std::string> file_sha256_hex(const fs::path& file) {
    // Callers looked at the file first; a FIFO swapped in meanwhile must not
    // hold the import at the open.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(std::string(std::strerror(errno)));
    Sha256 state;
    unsigned char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(std::string(std::strerror(e)));
        }
        if (n == 0) break;
        state.update(buf, size_t(n));
    }
    ::close(fd);
    return state.hex();
}

std::string exif_field_text(std::string_view raw, bool is_date) {
    if (is_date) {
        if (is_blank_date(raw)) return "unknown";
        if (auto d = exif_date(raw)) return *d;
    }
    return trim_quotes_and_space(raw);
}

std::optional<double> exif_gps_value(const std::vector<std::pair<double, double>>& r,
                                     std::optional<std::string_view> reference) {
    if (r.size() < 3) return std::nullopt;
    double value = r[0].first / r[0].second + r[1].first / r[1].second / 60.0 + r[2].first / r[2].second / 3600.0;
    // A zero denominator is a damaged tag, not a position.
    if (!std::isfinite(value)) return std::nullopt;
    if (reference && (reference->find('S') != std::string_view::npos || reference->find('W') != std::string_view::npos))
        return -value;
    return value;
}

ExifFields exif_fields_read(std::string_view bytes) {
    ExifFields out;
    exiv2_quiet();
    try {
        // From memory, never by name: the reader would take some names for URLs.
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()));
        if (!image.get()) return out;
        image->readMetadata();
        Exiv2::ExifData& ed = image->exifData();
        if (ed.empty()) return out;
        if (auto v = ascii_field(ed, "Exif.Photo.DateTimeOriginal")) out.taken_at = exif_field_text(*v, true);
        if (auto v = ascii_field(ed, "Exif.Image.Artist")) out.creator = exif_field_text(*v, false);
        if (auto v = ascii_field(ed, "Exif.Image.Copyright")) out.rights_holder = exif_field_text(*v, false);
        out.latitude = gps_field(ed, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef");
        out.longitude = gps_field(ed, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef");
    } catch (...) {
        return ExifFields{};
    }
    return out;
}

void media_import_warm() {
    // Large enough to be shrunk as a photo is: a tiny picture skips that
    // path, which then starts on the user's first photo.
    RgbaImage picture(1280, 960, 90, 140, 60, 255);
    auto jpeg = jpeg_encode(picture, 80);
    if (!jpeg) return;
    (void)image_probe(*jpeg);
    (void)image_preview_make(*jpeg);
    (void)exif_fields_read(*jpeg);
    vips_error_clear();
}

Result<MediaImportOutcome> media_file_import(db::Connection& conn, const fs::path& project, const fs::path& source,
                                             std::optional<int64_t> category_id, const PreviewToolRunner& tools) {
    if (source.empty()) return fail("Jalur berkas kosong: pilih berkas yang akan diimpor");
    TK_TRY(media_category_check(conn, category_id));
    std::error_code ec;
    auto status = fs::status(source, ec);
    if (ec || !fs::is_regular_file(status)) return fail(file_not_regular(source));
    // An empty file is nearly always a failed download or copy; keeping it
    // would give every later empty file a duplicate of nothing.
    if (auto bytes = fs::file_size(source, ec); !ec && bytes == 0)
        return fail(fmt::format("Berkas kosong (0 byte), tidak diimpor: {}", source.string()));

    FileNameParts parts = file_name_parts(source);
    MediaKind kind = media_kind_from_extension(parts.extension);

    // A picture of ordinary size is read once and hashed, copied, measured
    // and previewed from memory; anything else is streamed.
    std::optional<std::string> held;
    std::string digest;
    auto src_size = fs::file_size(source, ec);
    if (kind.media_type == "image" && !ec && src_size <= kHeldImageLimit) {
        TK_ASSIGN(held, user_file_read(source));
        Sha256 state;
        state.update(held->data(), held->size());
        digest = state.hex();
    } else {
        TK_ASSIGN(digest, file_sha256_hex(source));
    }
    TK_ASSIGN(auto existing, media_find_by_hash(conn, digest));
    if (existing) return MediaImportOutcome{*existing, false};

    // A picture is looked at before it is stored: one whose header no
    // decoder can read would sit in the library as a picture nobody can see.
    // The preview is made here too, which reads every pixel the decoder
    // gives: a picture broken past its header is refused as well.
    std::optional<ImageProbe> probe;
    std::optional<ImagePreview> preview;
    std::vector<std::string> warnings;
    if (kind.media_type == "image") {
        if (!held) {
            if (auto bytes = user_file_read(source)) held = std::move(*bytes);
        }
        if (held) {
            auto looked = image_probe(*held);
            const bool claimed =
                decodable_extension(parts.extension) || vips_foreign_find_load_buffer(held->data(), held->size());
            vips_error_clear();
            Status readable = looked ? Status() : Status(fail(looked.error()));
            if (looked) {
                probe = std::move(*looked);
                auto made = image_preview_make(*held);
                if (made) {
                    preview = std::move(*made);
                    if (!preview->damage.empty())
                        warnings.push_back(
                            fmt::format("gambar terpotong atau rusak sebagian: {}", preview->damage));
                } else if (made.error().message().starts_with("Gambar terlalu besar")) {
                    warnings.push_back(fmt::format("pratinjau tidak dibuat: {}", made.error().text()));
                } else {
                    readable = fail(made.error());
                }
            }
            // The preview tools read a few formats the decoder does not; a
            // picture whose header the decoder read but whose pixels it could
            // not is damaged whoever reads it.
            if (!readable && claimed && (probe || !quicklook_render(source, tools)))
                return fail(Error(fmt::format("Berkas gambar rusak: {}", source.string()))
                                .caused_by(readable.error().text()));
        }
    }
    std::string slug = media_file_slug(parts.stem);
    std::string folder = digest.substr(0, 2);

    fs::path sub = media_dir(project) / folder;
    fs::create_directories(sub, ec);
    if (ec)
        return fail(Error(fmt::format("Folder media {} tidak bisa dibuat; periksa bahwa folder media proyek ada dan "
                                      "boleh ditulis",
                                      sub.string()))
                        .caused_by(ec.message()));

    // A stored file of the same name but other content (a foreign file, or
    // one whose row was lost) is never replaced: the next free name is taken.
    std::string rel;
    bool wrote = false;
    for (int n = 1;; ++n) {
        rel = n == 1 ? fmt::format("{}/{}-{}.{}", folder, slug, digest.substr(0, 8), parts.extension)
                     : fmt::format("{}/{}-{}-{}.{}", folder, slug, digest.substr(0, 8), n, parts.extension);
        fs::path dest = media_dir(project) / rel;
        auto copied = copy_in_new(source, held, dest);
        if (!copied)
            return fail(Error(fmt::format("Gagal menyalin {}", source.string())).caused_by(copied.error().text()));
        if (*copied) {
            wrote = true;
            break;
        }
        auto there = file_sha256_hex(dest);
        if (there && *there == digest) break;  // the same content already lies there
        if (n >= 1000) return fail(Error(fmt::format("Gagal menyalin {}", source.string())).caused_by("nama penuh"));
    }
    fs::path copy = media_dir(project) / rel;

    MediaNewRow row;
    row.category_id = category_id;
    row.file_path = rel;
    row.original_name = utf8_lossy(source.filename().string());
    row.media_type = std::string(kind.media_type);
    row.mime = std::string(kind.mime);
    row.sha256 = digest;
    auto size = fs::file_size(copy, ec);
    row.size_bytes = ec ? 0 : int64_t(size);
    if (kind.media_type == "image") {
        if (probe) std::tie(row.width, row.height) = std::pair<int64_t, int64_t>(probe->width, probe->height);
        if (held) {
            ExifFields exif = exif_fields_read(*held);
            row.creator = std::move(exif.creator);
            row.rights_holder = std::move(exif.rights_holder);
            row.taken_at = std::move(exif.taken_at);
            row.latitude = exif.latitude;
            row.longitude = exif.longitude;
        }
    }
    auto inserted = media_row_insert(conn, row);
    if (!inserted) {
        if (wrote) fs::remove(copy, ec);
        return fail(std::move(inserted).error());
    }
    const int64_t id = *inserted;
    // A picture cut short or damaged inside is kept (its readable part is
    // often the whole subject), but the user hears of it.
    MediaImportOutcome out{id, true, std::move(warnings)};
    if (preview)
        (void)thumbnail_store(project, id, preview->jpeg);
    else if (out.warnings.empty())
        (void)thumbnail_make(project, id, copy, tools);
    return out;
}

void media_import_undo(db::Connection& conn, const fs::path& project, const MediaImportOutcome& outcome) {
    if (!outcome.created) return;
    auto stored = media_row_delete(conn, outcome.id);
    std::error_code ec;
    fs::remove(thumb_path(project, outcome.id), ec);
    if (!stored || !*stored) return;
    if (auto users = media_path_users(conn, **stored); users && *users == 0)
        fs::remove(media_dir(project) / **stored, ec);
}

Result<OrderedJson> media_import_job(OpenProject& project, JobCtx& ctx, const MediaImportRequest& req,
                                     const PreviewToolRunner& tools) {
    if (req.link)
        TK_TRY(media_link_target_check(project.connection, req.link->taxon_id, req.link->topic_id, req.link->term_id));
    MediaImportResult out;
    const size_t n = req.paths.size();
    for (size_t i = 0; i < n; ++i) {
        // Files imported before a cancel stay; the cancel says how many.
        TK_TRY(job_checkpoint(ctx, {{static_cast<uint64_t>(out.added), "berkas media"}}));
        fs::path path(req.paths[i]);
        job_progress(ctx, i, n, utf8_lossy(path.filename().string()));
        auto got = media_file_import(project.connection, project.path, path, req.category_id, tools);
        if (got && req.link) {
            // The target may have gone since the check (another window).
            if (auto linked = media_link_add(project.connection, got->id, req.link->taxon_id, req.link->topic_id,
                                             req.link->term_id);
                !linked) {
                media_import_undo(project.connection, project.path, *got);
                got = fail(std::move(linked).error());
            }
        }
        if (!got) {
            out.failed.push_back(fmt::format("{}: {}", req.paths[i], got.error().text()));
            continue;
        }
        out.ids.push_back(got->id);
        ++(got->created ? out.added : out.duplicates);
        for (const auto& w : got->warnings) out.warnings.push_back(fmt::format("{}: {}", req.paths[i], w));
    }
    return record_to_json(out);
}

}  // namespace tk
