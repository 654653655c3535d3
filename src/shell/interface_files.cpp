/*
 * Serves the interface's files from a table of Brotli-compressed entries in memory.
 * interface_file_serve() finds an entry through interface_file_find(), unpacks it into a buffer of
 * the recorded size and takes the content type from the entry's own path, not from the requested
 * one. The content security policy is built separately, as text for a response header.
 */
#include "shell/interface_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "lib/percent_decode.h"
#include "lib/unicode.h"
#include "services/http_client.h"

namespace tk {

namespace {

const InterfaceFile* find_exact(std::span<const InterfaceFile> table, std::string_view path) {
    auto it = std::find_if(table.begin(), table.end(), [&](const InterfaceFile& f) { return f.path == path; });
    return it == table.end() ? nullptr : &*it;
}

}  // namespace

// Tries names from the most exact to the most general: "/notes/" loses its last slash and gives
// "/notes", "/notes.html", "/notes/index.html" and at last "/index.html". Because of that last
// candidate an unknown path yields the start page, and null comes back only when the table has no
// "/index.html".
const InterfaceFile* interface_file_find(std::span<const InterfaceFile> table, std::string_view request_path) {
    std::string_view raw = request_path;
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = percent_decode(raw);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        // The key below puts one slash in front again, so paths with and without a leading slash
        // find the same entry.
        path.erase(0, 1);
    }
    const std::string key = "/" + path;
    for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        if (const InterfaceFile* f = find_exact(table, candidate)) return f;
    }
    return nullptr;
}

Result<ServedFile> interface_file_serve(std::span<const InterfaceFile> table, std::string_view request_path) {
    const InterfaceFile* f = interface_file_find(table, request_path);
    if (!f) return fail(fmt::format("Berkas antarmuka tidak ditemukan: {}", request_path));
    ServedFile out;
    out.path = std::string(f->path);
    out.content_type = content_type_for(f->path);
    out.body.resize(f->size);
    // Goes in as the room in the buffer and comes back as the number of bytes written. A shorter
    // result would leave zero bytes at the end, so it counts as damage too.
    size_t decoded = f->size;
    BrotliDecoderResult r = BrotliDecoderDecompress(f->compressed.size(), f->compressed.data(), &decoded,
                                                    reinterpret_cast<uint8_t*>(out.body.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != f->size)
        return fail(fmt::format("Berkas antarmuka rusak: {}", f->path));
    return out;
}

std::string content_type_for(std::string_view path) {
    static const std::pair<std::string_view, std::string_view> kTypes[] = {
        {"html", "text/html"},        {"htm", "text/html"},
        {"js", "text/javascript"},    {"mjs", "text/javascript"},
        {"css", "text/css"},          {"json", "application/json"},
        {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
        {"svg", "image/svg+xml"},     {"png", "image/png"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},         {"webp", "image/webp"},
        {"avif", "image/avif"},       {"ico", "image/x-icon"},
        {"woff", "font/woff"},        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},          {"otf", "font/otf"},
        {"wasm", "application/wasm"}, {"txt", "text/plain"},
        {"xml", "application/xml"},   {"pdf", "application/pdf"},
        {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},
        {"mp4", "video/mp4"},         {"webm", "video/webm"},
    };
    // Only the last path part is searched for a dot: "/v1.2/readme" has no extension, and
    // "app.min.JS" gives "js". A name whose only dot comes first, such as ".config", has none
    // either.
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    std::string ext = ascii_lower(name.substr(dot + 1));
    for (const auto& [e, type] : kTypes)
        if (e == ext) return std::string(type);
    return "application/octet-stream";
}

std::string interface_content_security_policy(std::string_view services_base) {
    // Styles stay open to inline use: the interface's components set style
    // attributes, and a style cannot call the core. Images and media may come
    // from the project scheme and, for maps and online photos, the web.
    std::string images = "img-src 'self' data: blob: tanakora: https:";
    // Without an origin for the services address the image list stays as it is.
    if (auto origin = http_services_origin(services_base)) {
        images += ' ';
        images += *origin;
    }
    return fmt::format(
        "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; "
        "frame-src 'none'; form-action 'none'; style-src 'self' 'unsafe-inline'; "
        "{}; media-src 'self' blob: tanakora:; "
        "font-src 'self' data:; connect-src 'self' tanakora:; worker-src 'self' blob:",
        images);
}

}  // namespace tk
