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
// The package is the new program file itself.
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
// the signature over its trusted comment.
Status minisign_verify(const MinisignPublicKey& key, std::string_view signature, std::span<const uint8_t> data);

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

// Verifies the downloaded package against the configured key, then puts it
// in place of `program` in one rename, keeping it executable.
Status update_install(const UpdaterSettings& settings, const UpdateInfo& update, const std::string& package,
                      const std::filesystem::path& program);

}  // namespace tk
