/*
 * Turns a provider id into a keyring entry and reads, writes, removes or probes the secret behind
 * it. Get, set and delete share one path: keychain_entry checks the id against kAiProviders, then
 * the store is called, so an unknown id fails before the keyring is reached. The getter answers
 * "local" ahead of that path, and the status listing reports it without a lookup.
 */
#include "ai/providers/keys.h"

#include <fmt/format.h>

#include "ai/providers/transport.h"

namespace tk {

namespace {

AiKeyStore& store() { return secret_store(); }

std::string trim_ws(std::string_view s) {
    auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

Result<KeychainEntry> keychain_entry(std::string_view provider) {
    for (const char* id : kAiProviders)
        if (provider == id) return KeychainEntry{kKeyringService, fmt::format("ai-{}", provider)};
    return fail(fmt::format("Penyedia AI tidak dikenal: {}", provider));
}

Result<std::string> ai_key_get(std::string_view provider) {
    if (provider == "local") return std::string();
    TK_ASSIGN(KeychainEntry entry, keychain_entry(provider));
    auto secret = store().read(entry);
    if (!secret) return fail(fmt::format("Tidak dapat membaca kunci dari keyring: {}", secret.error().text()));
    // The read has two layers: the outer result says whether the keyring answered, the inner
    // optional whether it holds an item. Only an empty inner layer asks the user to enter a key.
    if (!*secret)
        return fail(fmt::format("Kunci API {} belum diisi — tambahkan di Pengaturan → Asisten AI",
                                provider_display_name(provider)));
    return std::move(**secret);
}

Status ai_key_set(std::string_view provider, std::string_view key) {
    const std::string trimmed = trim_ws(key);
    // Counts bytes after trimming, so "  abc  " counts as 3 and is refused. This comes before the
    // id check, so a short key for an unknown provider reports its length.
    if (trimmed.size() < 10) return fail("Kunci API terlalu pendek");
    TK_ASSIGN(KeychainEntry entry, keychain_entry(provider));
    if (auto w = store().write(entry, trimmed); !w)
        return fail(Error("Gagal menyimpan kunci ke keyring").caused_by(w.error().text()));
    return {};
}

Status ai_key_delete(std::string_view provider) {
    TK_ASSIGN(KeychainEntry entry, keychain_entry(provider));
    if (auto removed = store().remove(entry); !removed)
        return fail(Error("Gagal menghapus kunci dari keyring").caused_by(removed.error().text()));
    return {};
}

OrderedJson ai_key_status() {
    OrderedJson out = OrderedJson::object();
    for (const char* id : kAiProviders) {
        if (std::string_view(id) == "local") {
            out[id] = true;
            continue;
        }
        auto entry = keychain_entry(id);
        bool present = false;
        if (entry) {
            // A keyring that cannot be read gives false here, just like a missing key; the error
            // text is dropped.
            auto secret = store().read(*entry);
            present = secret && secret->has_value();
        }
        out[id] = present;
    }
    return out;
}

}  // namespace tk
