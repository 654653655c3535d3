// Self-update: the manifest at the update endpoint, the package download,
// its minisign signature check and the replacement of the running program.
// Nothing is replaced unless the package verifies against the public key
// built into the program.
//
// The manifest is JSON:
//   {"version": "0.3.0", "notes": "...", "pub_date": "2026-01-20T08:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// where "signature" is the .minisig file, as text or Base64 of it. A manifest
// may instead give "url" and "signature" at the top level for every platform.
// The package is the new program file itself, fetched over HTTPS only.
//
// The manifest is not signed, so it decides nothing alone: the signature's
// trusted comment names what was signed, as minisign writes it, in
// tab-separated "key:value" fields, and the release adds the version:
//   trusted comment: timestamp:1767225600	file:tanakora	version:0.3.0
// A package installs only when that version is the manifest's and newer
// than the running one, and that file is the last segment of the package's
// address: an older package, validly signed, cannot come back under a
// newer version's name.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/error.h"
#include "shell/app_config.h"

namespace tk {

struct UpdateInfo {
    std::string current_version;
    std::string version;
    std::string date;
    std::string body;  // release notes
    std::string url;
    std::string signature;
};

struct MinisignPublicKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> key{};
};

// Accepts the Base64 of a public-key file, the file's text, or its key line.
Result<MinisignPublicKey> minisign_public_key_parse(std::string_view text);

// Checks `data` against a .minisig file (text or Base64 of it), including
// the signature over its trusted comment, and answers that comment.
Result<std::string> minisign_verify(const MinisignPublicKey& key, std::string_view signature,
                                    std::span<const uint8_t> data);

// The value of field `key` of a trusted comment ("version" in
// "timestamp:1\tversion:0.3.0"), or none.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view key);

// The package's file name: the last path segment of its address.
std::string update_package_file(std::string_view url);

// This machine's platform key in the manifest ("linux-x86_64").
std::string update_platform();

// Reads a manifest: none when it offers nothing newer than `current`.
Result<std::optional<UpdateInfo>> update_manifest_read(std::string_view json, const SemVer& current,
                                                       std::string_view current_text, std::string_view platform);

// Asks the endpoints in order; the first that answers decides.
Result<std::optional<UpdateInfo>> update_check(const UpdaterSettings& settings, const SemVer& current,
                                               std::string_view current_text, long timeout_ms);

// Download progress: first once with the announced length (none when the
// server does not say), then once per received chunk with its size.
struct DownloadProgress {
    std::function<void(std::optional<uint64_t> content_length)> started;
    std::function<void(uint64_t chunk_length)> progress;
};

Result<std::string> update_download(const UpdateInfo& update, const DownloadProgress& progress);

// Verifies the downloaded package against the configured key and its
// trusted comment against `update` (version, file, newer than
// `update.current_version`), then puts it in place of `program` in one
// rename, keeping it executable. Any failure leaves `program` as it was.
Status update_install(const UpdaterSettings& settings, const UpdateInfo& update, const std::string& package,
                      const std::filesystem::path& program);

}  // namespace tk
