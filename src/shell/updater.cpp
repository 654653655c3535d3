/*
 * Finds a newer release through a manifest, downloads its package and writes it over the program
 * once its signature and signed details agree. A check yields an update only for a version above
 * the current one, and that result carries the address and signature which the download and
 * install use. The package is held in memory throughout and verified before its signed comment is
 * read. No state is kept here between the steps, so the caller passes each result on to the next.
 * Writing the program is the last step, so an earlier failure leaves it untouched.
 */
#include "shell/updater.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "lib/atomic_write.h"
#include "lib/json.h"
#include "services/http_client.h"

namespace tk {

namespace fs = std::filesystem;

namespace {

// 1 GiB for a package and 1 MiB for a manifest. Bodies are collected in a string, so these also
// bound the memory used.
constexpr uint64_t kMaxPackageBytes = 1ull << 30;
constexpr size_t kMaxManifestBytes = 1 << 20;

// Decodes standard padded Base64, skipping blanks and line breaks. Any other stray character fails
// the decode, because no end pointer is passed to accept a partial read. Empty text decodes to an
// empty string, so callers must check the size.
std::optional<std::string> base64_decode(std::string_view text) {
    // Four characters hold three bytes, with a little room to spare: 56 characters get a 45-byte
    // buffer for 42 real bytes. The resize below cuts it to the true length.
    std::string out(text.size() * 3 / 4 + 3, '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          " \t\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// Splits into views of the given text, which must outlive them. Blank lines are kept and a final
// newline adds none: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

// A minisign file given as its text or as Base64 of its text.
std::string file_text_of(std::string_view given) {
    std::string_view trimmed = given;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\n')) trimmed.remove_prefix(1);
    if (trimmed.starts_with("untrusted comment:")) return std::string(trimmed);
    // The decoded text counts only if it starts like a minisign file. A bare key line is also
    // valid Base64, but decodes to something else, and so is returned unchanged for the caller to
    // decode.
    if (auto decoded = base64_decode(trimmed); decoded && decoded->starts_with("untrusted comment:")) return *decoded;
    return std::string(trimmed);
}

// A package is far larger than a web-service answer: it may take as long as
// a slow line needs, within reason.
constexpr int64_t kPackageTimeoutMs = int64_t{60} * 60 * 1000;

// Through the process's one client, so the request routing (and with it a
// stand-in server in tests) reaches the update check like every other call.
Result<std::string> http_get(const std::string& url, long timeout_ms, uint64_t limit, const DownloadProgress* progress) {
    HttpRequest request;
    request.url = url;
    // A package comes over HTTPS on every hop; a redirect may not step down.
    request.https_only = progress != nullptr;
    // Zero or less means no limit from the caller and selects the package timeout of one hour.
    request.timeout_ms = timeout_ms > 0 ? timeout_ms : kPackageTimeoutMs;
    request.max_body_bytes = static_cast<int64_t>(limit);
    // The progress pointer also marks the request as a package download, which is why HTTPS is
    // forced only when it is set.
    if (progress) {
        request.on_body_start = progress->started;
        request.on_body_chunk = progress->progress;
    }
    auto answer = shared_http_client().send(request);
    if (!answer) {
        // An oversized body is recognised by its error text, built from the same limit, so it can
        // be reported as too large and not as an unreachable server.
        if (answer.error().description == http_too_large_text(request.max_body_bytes))
            return fail(fmt::format("Jawaban dari {} terlalu besar", url));
        return fail(fmt::format("Tidak bisa menghubungi {}: {}", url, answer.error().description));
    }
    if (answer->status < 200 || answer->status >= 300)
        return fail(fmt::format("{} menjawab status HTTP {}", url, answer->status));
    return std::move(answer->body);
}

// A missing key and a value that is not a string both give an empty string, so callers need just
// one test.
std::string string_field(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Accepts a whole key file, the same file in Base64, or the key line by itself.
Result<MinisignPublicKey> minisign_public_key_parse(std::string_view text) {
    std::string file = file_text_of(text);
    auto lines = lines_of(file);
    std::string_view key_line;
    // With a comment line first, the key is on the second line; otherwise the first line is the
    // key. Empty text leaves the key line empty, and the size check below rejects it.
    if (!lines.empty() && lines[0].starts_with("untrusted comment:")) {
        if (lines.size() < 2) return fail("Kunci publik pembaruan tidak lengkap");
        key_line = lines[1];
    } else if (!lines.empty()) {
        key_line = lines[0];
    }
    auto raw = base64_decode(key_line);
    // The 42 bytes are a 2-byte algorithm mark, an 8-byte key id and a 32-byte Ed25519 key, hence
    // the offsets 2 and 10 in the copies.
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return fail("Kunci publik pembaruan tidak sah");
    MinisignPublicKey k;
    std::memcpy(k.key_id.data(), raw->data() + 2, 8);
    std::memcpy(k.key.data(), raw->data() + 10, 32);
    return k;
}

// Checks two signatures, one over the package and one over the trusted comment, and returns that
// comment only if both hold. The caller may therefore rely on the returned text.
Result<std::string> minisign_verify(const MinisignPublicKey& key, std::string_view signature,
                                    std::span<const uint8_t> data) {
    // sodium_init returns 1 when the library is already running, so only a negative value is a
    // failure.
    if (sodium_init() < 0) return fail("Pustaka kriptografi tidak dapat dimulai");
    std::string file = file_text_of(signature);
    auto lines = lines_of(file);
    // A signature file has four lines: untrusted comment, package signature, trusted comment,
    // global signature. The views in lines point into file, which has to stay alive until the end.
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: "))
        return fail("Tanda tangan paket pembaruan tidak sah");
    auto sig = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // The first signature is 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all; the
    // global one is 64 bytes with no header.
    if (!sig || sig->size() != 74 || !global || global->size() != 64)
        return fail("Tanda tangan paket pembaruan tidak sah");
    std::string_view alg(sig->data(), 2);
    // Comparing ids first separates a package signed with another key from one whose bytes do not
    // match. The id proves nothing by itself; the verification below does.
    if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
        return fail("Paket pembaruan ditandatangani dengan kunci lain");
    const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);

    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    const unsigned char* message = data.data();
    unsigned long long message_len = data.size();
    // "ED" signs the 64-byte BLAKE2b hash of the package and "Ed" signs the package itself. The
    // case of one letter decides which bytes are verified, so the two must not be merged.
    if (alg == "ED") {
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        message = digest.data();
        message_len = digest.size();
    } else if (alg != "Ed") {
        return fail("Algoritme tanda tangan paket pembaruan tidak dikenal");
    }
    if (crypto_sign_verify_detached(sig_bytes, message, message_len, key.key.data()) != 0)
        return fail("Tanda tangan paket pembaruan tidak cocok");

    std::string_view trusted = lines[2].substr(std::string_view("trusted comment: ").size());
    // The global signature covers the 64 raw signature bytes followed by the comment text. That
    // ties the comment to this package: one taken from another release would not verify.
    std::string signed_comment(reinterpret_cast<const char*>(sig_bytes), 64);
    signed_comment.append(trusted);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0)
        return fail("Komentar tepercaya pada tanda tangan pembaruan tidak cocok");
    return std::string(trusted);
}

// Reads one key:value field from a tab-separated comment; the first match wins. In
// "file:app\tversion:1.2.0" the key "version" gives "1.2.0". The colon must follow the key
// directly, so "file" does not match "filename:x", and "file:" gives an empty string, not nullopt.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view key) {
    size_t start = 0;
    while (start <= comment.size()) {
        size_t end = comment.find('\t', start);
        if (end == std::string_view::npos) end = comment.size();
        std::string_view field = comment.substr(start, end - start);
        if (field.size() > key.size() && field.starts_with(key) && field[key.size()] == ':')
            return std::string(field.substr(key.size() + 1));
        start = end + 1;
    }
    return std::nullopt;
}

std::string update_package_file(std::string_view url) {
    // The query and fragment go first, so that a slash inside them is not taken for the last path
    // separator: "host/dl/app?x=a/b" gives "app".
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    // Without the scheme, an address with only a host has no slash left and gives an empty name.
    // Nothing is percent-decoded, so the signed file name must match the address as written.
    if (size_t scheme = path.find("://"); scheme != std::string_view::npos) path.remove_prefix(scheme + 3);
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(slash + 1));
}

// Builds the key looked up in the manifest, such as "linux-x86_64". Two alternative machine names
// are mapped to one spelling each, and x86_64 is assumed if uname fails.
std::string update_platform() {
    struct utsname u {};
    std::string arch = uname(&u) == 0 ? u.machine : "x86_64";
    if (arch == "amd64") arch = "x86_64";
    if (arch == "arm64") arch = "aarch64";
    return "linux-" + arch;
}

// Has three outcomes: an error for an unusable manifest, an empty optional when nothing newer is
// offered, and the update otherwise.
Result<std::optional<UpdateInfo>> update_manifest_read(std::string_view json, const SemVer& current,
                                                       std::string_view current_text, std::string_view platform) {
    auto parsed = json_parse(json, DuplicateKeys::last_wins);
    if (!parsed || !parsed->is_object())
        return fail(Error("Manifes pembaruan tidak sah").caused_by(parsed ? "bukan objek JSON" : parsed.error().text()));
    const Json& m = *parsed;
    std::string version = string_field(m, "version");
    auto offered = semver_parse(version);
    if (!offered) return fail(Error("Manifes pembaruan tidak sah").caused_by(offered.error().text()));
    // An equal version counts as not newer. This comes before the package fields are read, so a
    // manifest without a package for this platform is no error when the program is up to date.
    if (semver_compare(*offered, current) <= 0) return std::optional<UpdateInfo>();

    UpdateInfo u;
    u.current_version = std::string(current_text);
    u.version = version;
    // Drops a leading v after parsing, so "v1.4.0" is shown and compared later as "1.4.0".
    if (!u.version.empty() && (u.version[0] == 'v' || u.version[0] == 'V')) u.version.erase(0, 1);
    u.date = string_field(m, "pub_date");
    u.body = string_field(m, "notes");
    // The top-level object is the fallback when there is no entry for this platform. Address and
    // signature are both read from the one chosen object, so they cannot be mixed from two.
    const Json* source = &m;
    if (auto p = m.find("platforms"); p != m.end() && p->is_object()) {
        auto entry = p->find(std::string(platform));
        if (entry != p->end() && entry->is_object()) source = &*entry;
    }
    u.url = string_field(*source, "url");
    u.signature = string_field(*source, "signature");
    if (u.url.empty() || u.signature.empty())
        return fail(fmt::format("Manifes pembaruan tidak menyediakan paket untuk {}", platform));
    if (!u.url.starts_with("https://"))
        return fail(fmt::format("Alamat paket pembaruan harus memakai HTTPS: {}", u.url));
    return std::optional<UpdateInfo>(std::move(u));
}

Result<std::optional<UpdateInfo>> update_check(const UpdaterSettings& settings, const SemVer& current,
                                               std::string_view current_text, long timeout_ms) {
    if (settings.endpoints.empty()) return fail("Alamat server pembaruan tidak diatur");
    Error last("Server pembaruan tidak dapat dihubungi");
    // Endpoints are tried in order, moving on only when the request itself fails. The first body
    // received decides, even if its manifest is invalid or offers nothing newer. If all fail, the
    // last error is the one reported.
    for (const std::string& endpoint : settings.endpoints) {
        auto body = http_get(endpoint, timeout_ms, kMaxManifestBytes, nullptr);
        if (!body) {
            last = body.error();
            continue;
        }
        return update_manifest_read(*body, current, current_text, update_platform());
    }
    return fail(last);
}

Result<std::string> update_download(const UpdateInfo& update, const DownloadProgress& progress) {
    // Plain HTTP would let anyone on the way hold back or swap the package
    // (the signature catches a swap, not a withheld update).
    if (!update.url.starts_with("https://"))
        return fail(Error("Gagal mengunduh pembaruan")
                        .caused_by(fmt::format("alamat paket harus memakai HTTPS: {}", update.url)));
    // The 0 selects the long package timeout, and passing progress turns on HTTPS for redirects
    // too.
    auto body = http_get(update.url, 0, kMaxPackageBytes, &progress);
    if (!body) return fail(body.error().wrap("Gagal mengunduh pembaruan"));
    return body;
}

// Verifies the package, checks that it is the one offered, and then writes it over the given
// program path. The order matters: everything that can refuse the package comes before the write.
Status update_install(const UpdaterSettings& settings, const UpdateInfo& update, const std::string& package,
                      const fs::path& program) {
    if (settings.pubkey.empty()) return fail("Build ini tidak membawa kunci publik pembaruan");
    TK_ASSIGN(MinisignPublicKey key, minisign_public_key_parse(settings.pubkey));
    TK_ASSIGN(std::string comment,
              minisign_verify(key, update.signature,
                              std::span(reinterpret_cast<const uint8_t*>(package.data()), package.size())));

    // Only now is the comment worth reading: it is what the release signed.
    const std::optional<std::string> signed_version = trusted_comment_field(comment, "version");
    const std::optional<std::string> signed_file = trusted_comment_field(comment, "file");
    // Both fields are required, because the checks below compare them with what the manifest
    // claimed.
    if (!signed_version || !signed_file)
        return fail("Tanda tangan paket pembaruan tidak menyebut versi dan berkasnya");
    auto signed_semver = semver_parse(*signed_version);
    auto offered = semver_parse(update.version);
    // The manifest's version is not covered by the signature, so it must agree with the signed
    // one. Versions are compared as parsed values, not as text.
    if (!signed_semver || !offered || semver_compare(*signed_semver, *offered) != 0)
        return fail(fmt::format("Paket pembaruan ditandatangani untuk versi {}, bukan versi {} yang ditawarkan",
                                *signed_version, update.version));
    const std::string file = update_package_file(update.url);
    if (*signed_file != file)
        return fail(fmt::format("Paket pembaruan ditandatangani sebagai berkas {}, bukan {}", *signed_file, file));
    auto running = semver_parse(update.current_version);
    if (!running) return fail(Error("Versi terpasang tidak dapat dibaca").caused_by(running.error().text()));
    // Uses the signed version, so a correctly signed package of the same or an older release is
    // refused even when the caller passes it directly.
    if (semver_compare(*signed_semver, *running) <= 0)
        return fail(fmt::format("Paket pembaruan versi {} tidak lebih baru dari versi terpasang {}", *signed_version,
                                update.current_version));

    // The size is tested first so that a short body is rejected. The literal is split because
    // "\x7fELF" would take the E as another hex digit of the escape.
    if (package.size() < 4 || package.compare(0, 4, "\x7f" "ELF") != 0)
        return fail("Paket pembaruan bukan program untuk sistem ini");

    // Whole and on the disk before it takes the program's name: a crash
    // midway leaves the old program, never half a new one.
    if (auto put = file_write(program, package, WriteMode::durable, 0755); !put)
        return fail(std::move(put).error().wrap("Tidak bisa memasang pembaruan"));
    return {};
}

}  // namespace tk
