/*
 * Answers requests for a project's media files, previews and spectrograms with a status, headers
 * and a body. uri_scheme_handle copies the project folder under a lock and supplies two database
 * callbacks; reply_compute decodes the path and picks a route by its prefix; file_serve checks and
 * reads the file; response_of turns the result into headers. A missing preview or spectrogram is
 * made during the request and then served like a stored file. Path checks run on the decoded text,
 * because escaped dots or slashes would slip past them in the raw text. A reply that names a file
 * instead of carrying a body is read later by uri_response_body_send.
 */
#include "media/uri_scheme.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/audio_convert.h"
#include "audio/spectrogram.h"
#include "app/app_state.h"
#include "lib/percent_decode.h"
#include "lib/unicode.h"
#include "media/media_kind.h"
#include "media/media_paths.h"
#include "media/thumbnails.h"
#include "repo/media_reads.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

// The reply before it becomes headers.
struct SchemeReply {
    // These defaults are themselves the complete "not found" reply, so not_found_response only has
    // to construct the struct.
    int status = 404;
    std::string content_type = "text/plain";
    std::string body;
    std::optional<UriFileBody> file;
    struct Range {
        // Both ends are inclusive, as in the Content-Range header; a 416 reply uses only the
        // total.
        uint64_t start = 0, end = 0, total = 0;
    };
    std::optional<Range> content_range;
};

SchemeReply not_found_response() { return SchemeReply{}; }
SchemeReply status_only(int status) {
    SchemeReply r;
    r.status = status;
    return r;
}

// Escapes decoded by the common rule; a decoding that is not UTF-8 is
// dropped in favour of the raw text.
std::string path_decode(std::string_view raw) {
    std::string out = percent_decode(raw);
    return utf8_valid(out) ? out : std::string(raw);
}

// Optional sign then at least one digit and nothing else; overflow fails.
template <class T>
std::optional<T> integer_parse(std::string_view s, bool allow_minus) {
    // The sign is stripped by hand because from_chars accepts no leading plus.
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || (allow_minus && s[0] == '-'))) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    if (negative) {
        // Parse with the sign so that the most negative value fits.
        std::string with_sign = "-" + std::string(s);
        T v{};
        // For int64_t, "-9223372036854775808" fits only with its sign: the digits alone are one
        // above the largest positive value and would be rejected.
        auto [p, ec] = std::from_chars(with_sign.data(), with_sign.data() + with_sign.size(), v);
        if (ec != std::errc() || p != with_sign.data() + with_sign.size()) return std::nullopt;
        return v;
    }
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string_view ascii_trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Both ends are inclusive, so the length is end - start + 1.
struct ByteRange {
    uint64_t start, end;
};

// Turns a Range header into a span inside a file of the given size, at most kUriRangeChunk long.
// None means the header is malformed or cannot be satisfied, which file_serve answers with 416; an
// empty file satisfies no range.
std::optional<ByteRange> range_compute(std::string_view header, uint64_t size) {
    std::string_view v = ascii_trim(header);
    if (!v.starts_with("bytes=")) return std::nullopt;
    v.remove_prefix(6);
    // Of a list such as "bytes=0-9,20-29" only the first range, 0-9, is answered.
    v = ascii_trim(v.substr(0, v.find(',')));
    auto dash = v.find('-');
    if (dash == std::string_view::npos || size == 0) return std::nullopt;
    std::string_view first = v.substr(0, dash), last = v.substr(dash + 1);
    uint64_t start, end;
    if (first.empty()) {
        auto n = integer_parse<uint64_t>(last, false);
        if (!n) return std::nullopt;
        // A suffix range counts from the end: "-500" of 2000 bytes gives 1500-1999, and "-5000"
        // gives the whole file. The comparison keeps the unsigned subtraction from wrapping.
        start = *n > size ? 0 : size - *n;
        end = size - 1;
    } else {
        auto s = integer_parse<uint64_t>(first, false);
        if (!s) return std::nullopt;
        start = *s;
        if (last.empty()) {
            end = size - 1;
        } else {
            auto e = integer_parse<uint64_t>(last, false);
            if (!e) return std::nullopt;
            end = std::min(*e, size - 1);
        }
    }
    // Catches a start past the end of the file, a reversed range such as "9-5", and "-0", whose
    // start equals the size.
    if (start >= size || start > end) return std::nullopt;
    // An open range "100-" of a 10,000,000 byte file ends at 100 + 4194303 = 4194403; the player
    // learns from Content-Range where to continue.
    end = std::min(end, start + (kUriRangeChunk - 1));
    return ByteRange{start, end};
}

// Accepts tabs and printable ASCII. A header with other bytes counts as absent in reply_compute,
// so the whole file is answered rather than a 416.
bool range_header_usable(std::string_view v) {
    for (unsigned char c : v)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
    return true;
}

// True when `file` (which exists) resolves, links followed, to a place
// below `root`.
bool lies_inside(const fs::path& root, const fs::path& file) {
    std::error_code ec;
    fs::path r = fs::canonical(root, ec);
    if (ec) return false;
    fs::path f = fs::canonical(file, ec);
    if (ec) return false;
    // Both paths are canonical here, so comparing them as text is enough: for root /p/media, the
    // file /p/thumbs/a becomes "../thumbs/a" and is refused. The root itself gives "." and is
    // refused too.
    fs::path rel = f.lexically_relative(r);
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

bool metadata_readable(const fs::path& file) {
    struct stat info;
    return ::stat(file.c_str(), &info) == 0;
}

// Repeated endings all go, so "12.jpg.jpg" and "12" both name item 12.
std::string strip_jpg(std::string name) {
    while (name.ends_with(".jpg")) name.resize(name.size() - 4);
    return name;
}

SchemeReply file_serve(const fs::path& file, const fs::path& root, std::optional<std::string_view> range,
                       const UriSchemeOptions& options) {
    SchemeReply r;
    const std::string mime(media_kind_from_extension(file_extension_lower(file)).mime);
    std::error_code ec;
    // fs::status follows links. Existence is settled before lies_inside, whose canonical call
    // fails on a missing file and would turn a 404 into a 403.
    auto status = fs::status(file, ec);
    if (ec || !fs::exists(status)) return not_found_response();
    if (!fs::is_regular_file(status)) return not_found_response();
    if (!lies_inside(root, file)) return status_only(403);
    const uint64_t size = fs::file_size(file, ec);
    if (ec) return not_found_response();

    if (!range) {
        if (options.stream_large_files && size > kUriRangeChunk) {
            // Nothing is read here: the reply carries the resolved path and the full length, and
            // the body stays empty.
            r.status = 200;
            r.content_type = mime;
            r.file = UriFileBody{fs::canonical(file, ec), 0, size};
            return r;
        }
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return not_found_response();
        std::string body(size, '\0');
        // file_range_read closes the descriptor whether it succeeds or fails, so closing it here
        // as well would be a double close.
        if (!file_range_read(0, body.data(), body.size(), fd)) return not_found_response();
        r.status = 200;
        r.content_type = mime;
        r.body = std::move(body);
        return r;
    }

    auto span = range_compute(*range, size);
    // The 416 still reports the file's size, so the client can ask again with a range that fits.
    if (!span) {
        r.status = 416;
        r.content_range = SchemeReply::Range{0, 0, size};
        return r;
    }
    std::string body(span->end - span->start + 1, '\0');
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file_range_read(span->start, body.data(), body.size(), fd)) return status_only(416);
    r.status = 206;
    r.content_type = mime;
    r.body = std::move(body);
    r.content_range = SchemeReply::Range{span->start, span->end, size};
    return r;
}

SchemeReply reply_compute(const std::optional<fs::path>& project, std::string_view raw_path,
                          std::optional<std::string_view> range_header, const UriSchemeSources& sources,
                          const UriSchemeOptions& options) {
    std::optional<std::string_view> range;
    if (range_header && range_header_usable(*range_header)) range = range_header;

    // The query is cut before decoding, so an escaped "%3F" in a file name is not taken for its
    // start.
    raw_path = raw_path.substr(0, raw_path.find_first_of("?#"));
    std::string path = path_decode(raw_path);
    // Leading slashes go after decoding, so escaped ones are dropped as well; a path of slashes
    // alone becomes empty.
    path.erase(0, path.find_first_not_of('/') == std::string::npos ? path.size() : path.find_first_not_of('/'));

    if (!project) return not_found_response();
    // A NUL would cut the name short at the operating system.
    if (path.find('\0') != std::string::npos) return status_only(403);
    // The shortest prefixes, "media/" and "thumb/", have six characters, so nothing shorter can
    // match a route.
    if (path.size() < 6) return not_found_response();
    const fs::path media_root = *project / "media", thumbs_root = *project / "thumbs";

    if (path.starts_with("media/")) {
        std::string rel = path.substr(6);
        // A leading slash must be refused because joining an absolute path with operator/ would
        // discard media_root. The ".." test is on plain text, so a name like "a..b.png" is refused
        // too.
        if (rel.find("..") != std::string::npos || rel.starts_with("/")) return status_only(403);
        return file_serve(media_root / rel, media_root, range, options);
    }
    if (path.starts_with("thumb/")) {
        std::string id_text = strip_jpg(path.substr(6));
        if (id_text.find('/') != std::string::npos || id_text.find("..") != std::string::npos) return status_only(403);
        fs::path file = thumbs_root / fmt::format("{}.jpg", id_text);
        if (!metadata_readable(file)) {
            // A failed making needs no handling: the file is then still absent and file_serve
            // answers 404.
            if (auto id = integer_parse<int64_t>(id_text, true); id && sources.preview_make) sources.preview_make(*id);
        }
        return file_serve(file, thumbs_root, range, options);
    }
    if (path.starts_with("spectro/")) {
        auto id = integer_parse<int64_t>(strip_jpg(path.substr(8)), true);
        if (!id) return not_found_response();
        fs::path file = spectro_path(*project, *id);
        if (!metadata_readable(file)) {
            // Asked only when no spectrogram is stored yet; the callback returns before the slow
            // drawing starts.
            std::optional<std::string> rel = sources.media_file ? sources.media_file(*id) : std::nullopt;
            if (!rel) return not_found_response();
            // A stored path leading out of the media folder is not read.
            auto source = media_file_resolve(*project, *rel);
            if (!source) return not_found_response();
            std::error_code ec;
            fs::create_directories(thumbs_root, ec);
            if (!spectrogram_write(*source, file)) return not_found_response();
        }
        return file_serve(file, thumbs_root, range, options);
    }
    return not_found_response();
}

UriResponse response_of(SchemeReply r, const UriSchemeOptions& options) {
    UriResponse out;
    out.status = r.status;
    out.headers.emplace_back("Content-Type", r.content_type);
    out.headers.emplace_back("Accept-Ranges", "bytes");
    out.headers.emplace_back("Access-Control-Allow-Origin", options.origin);
    out.headers.emplace_back("Cache-Control", "max-age=60");
    if (r.content_range) {
        const auto& c = *r.content_range;
        out.headers.emplace_back("Content-Range", r.status == 416 ? fmt::format("bytes */{}", c.total)
                                                                  : fmt::format("bytes {}-{}/{}", c.start, c.end, c.total));
    }
    out.body = std::move(r.body);
    out.file = std::move(r.file);
    return out;
}

}  // namespace

Status file_range_read(uint64_t offset, char* buffer, size_t length, int fd) {
    Status result;
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, buffer + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The error text is taken before close, which may overwrite errno.
            result = fail(std::strerror(errno));
            break;
        }
        // Reached when the file is shorter than the caller expected, for example cut after its
        // size was taken.
        if (n == 0) {
            result = fail("Akhir berkas tercapai sebelum waktunya");
            break;
        }
        done += size_t(n);
    }
    ::close(fd);
    return result;
}

UriResponse uri_scheme_reply(const std::optional<fs::path>& project, std::string_view path,
                             std::optional<std::string_view> range, const UriSchemeSources& sources,
                             const UriSchemeOptions& options) {
    return response_of(reply_compute(project, path, range, sources, options), options);
}

UriResponse uri_scheme_handle(AppState& st, std::string_view path, std::optional<std::string_view> range) {
    return uri_scheme_handle(st, path, range, UriSchemeOptions{});
}

UriResponse uri_scheme_handle(AppState& st, std::string_view path, std::optional<std::string_view> range,
                              const UriSchemeOptions& options) {
    std::optional<fs::path> project;
    {
        std::shared_lock lock(st.project_root_mutex);
        // Copied so that the lock is released before any file is read or preview made.
        project = st.project_root;
    }
    UriSchemeSources sources;
    // Only the row lookup holds the project: decoding and drawing a
    // spectrogram must not block the commands.
    sources.media_file = [&st](int64_t id) -> std::optional<std::string> {
        std::lock_guard lock(st.project_mutex);
        if (!st.project) return std::nullopt;
        auto row = media_row_load(st.project->connection, id);
        if (!row) return std::nullopt;
        return row->file_path;
    };
    // A preview is made while the project is held, as the commands that
    // remake previews do, so the two never write the same file at once.
    sources.preview_make = [&st](int64_t id) {
        std::lock_guard lock(st.project_mutex);
        if (!st.project) return;
        auto row = media_row_load(st.project->connection, id);
        if (!row) return;
        const fs::path folder = st.project->path;
        auto source = media_file_resolve(folder, row->file_path);
        if (!source) return;
        (void)thumbnail_make(folder, id, *source);
    };
    return uri_scheme_reply(project, path, range, sources, options);
}

Status uri_response_body_send(const UriResponse& reply, const std::function<bool(std::string_view)>& sink) {
    if (!reply.file) {
        // An in-memory body goes out in one piece, so the sink's answer has nothing left to stop.
        sink(reply.body);
        return {};
    }
    int fd = ::open(reply.file->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    std::string buffer(256 * 1024, '\0');
    uint64_t left = reply.file->length, at = reply.file->offset;
    while (left > 0) {
        size_t n = size_t(std::min<uint64_t>(left, buffer.size()));
        // file_range_read closes what it is given, so each piece gets a duplicate and fd stays
        // open for the next. Duplicates share a file position, but pread takes its offset
        // explicitly.
        int piece_fd = ::dup(fd);
        if (piece_fd < 0) {
            ::close(fd);
            return fail(std::strerror(errno));
        }
        if (auto read = file_range_read(at, buffer.data(), n, piece_fd); !read) {
            ::close(fd);
            return read;
        }
        // A sink that stops early is no failure: the descriptor is closed and success is returned.
        if (!sink(std::string_view(buffer.data(), n))) break;
        at += n;
        left -= n;
    }
    ::close(fd);
    return {};
}

}  // namespace tk
