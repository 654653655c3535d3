/*
 * Reads, stores and removes API keys through one replaceable store. The provider functions turn an
 * id into an entry with `keychain_entry` and then call whatever `g_store` points at: the libsecret
 * object by default, or a `ScopedAiKeyStore` while one lives. They cache nothing, so each read
 * asks the store again. Store failures come back to the caller as errors, except in
 * `ai_key_status`, which reports them as false.
 */
#include "ai/mod/keys.h"

#include <libsecret/secret.h>

#include <atomic>

#include <fmt/format.h>

#include "ai/mod/transport.h"

namespace tk {

namespace {

// Items are found by their two attributes alone, whatever schema name
// another program stored them under.
const SecretSchema* key_schema() {
    // The attribute names must match those passed to the libsecret calls below; the null entry
    // ends the list.
    static const SecretSchema schema = {
        kKeyringService,
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

// Takes over the error and frees it, so the message is copied first. A null error is accepted and
// gives the fallback text.
std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "galat tanpa keterangan";
    if (error) g_error_free(error);
    return text;
}

class SecretServiceStore : public AiKeyStore {
public:
    Result<std::optional<std::string>> read(const KeychainEntry& e) override {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(key_schema(), nullptr, &error, "service", e.service.c_str(),
                                                    "account", e.account.c_str(), nullptr);
        if (error) {
            if (secret) secret_password_free(secret);
            return fail(take_error(error));
        }
        // Null without an error means there is no such item: a success holding nothing, which
        // `ai_key_get` words differently from a failed read.
        if (!secret) return std::optional<std::string>{};
        std::optional<std::string> out(secret);
        // Wipes the library's copy before it goes back to the allocator.
        secret_password_free(secret);
        return out;
    }

    Status write(const KeychainEntry& e, std::string_view secret) override {
        GError* error = nullptr;
        const std::string label = fmt::format("Tanakora: {}", e.account);
        // libsecret reads up to a terminating null, which a `string_view` need not have, hence the
        // copy.
        const std::string value(secret);
        gboolean ok = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 value.c_str(), nullptr, &error, "service", e.service.c_str(),
                                                 "account", e.account.c_str(), nullptr);
        // A false result without an error still counts as a failure; `take_error` copes with the
        // null.
        if (error || !ok) return fail(take_error(error));
        return {};
    }

    Status remove(const KeychainEntry& e) override {
        GError* error = nullptr;
        // The returned boolean is passed over on purpose: false without an error only means
        // nothing matched.
        secret_password_clear_sync(key_schema(), nullptr, &error, "service", e.service.c_str(), "account",
                                   e.account.c_str(), nullptr);
        if (error) return fail(take_error(error));
        return {};
    }
};

SecretServiceStore g_secret_service;
std::atomic<AiKeyStore*> g_store{&g_secret_service};

AiKeyStore& store() { return *g_store.load(); }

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

// `previous_` is declared after `failure` and `items`, so both are already built when the exchange
// makes this object visible to `store()`.
ScopedAiKeyStore::ScopedAiKeyStore() : previous_(g_store.exchange(this)) {}
// Puts back what was there before, so nested stores must end in the reverse order of their
// creation.
ScopedAiKeyStore::~ScopedAiKeyStore() { g_store.store(previous_); }

Result<std::optional<std::string>> ScopedAiKeyStore::read(const KeychainEntry& e) {
    if (!failure.empty()) return fail(failure);
    auto it = items.find(e.account);
    if (it == items.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
}

Status ScopedAiKeyStore::write(const KeychainEntry& e, std::string_view secret) {
    if (!failure.empty()) return fail(failure);
    items[e.account] = std::string(secret);
    return {};
}

Status ScopedAiKeyStore::remove(const KeychainEntry& e) {
    if (!failure.empty()) return fail(failure);
    items.erase(e.account);
    return {};
}

Result<std::string> ai_key_get(std::string_view provider) {
    // Answered before any entry is built, so a local model works even without a running keyring.
    if (provider == "local") return std::string();
    TK_ASSIGN(KeychainEntry entry, keychain_entry(provider));
    auto secret = store().read(entry);
    if (!secret) return fail(fmt::format("Tidak dapat membaca kunci dari keyring: {}", secret.error().text()));
    if (!*secret)
        return fail(fmt::format("Kunci API {} belum diisi — tambahkan di Pengaturan → Asisten AI",
                                provider_display_name(provider)));
    return std::move(**secret);
}

Status ai_key_set(std::string_view provider, std::string_view key) {
    const std::string trimmed = trim_ws(key);
    // Measured after trimming, so a 9-byte key padded with spaces is refused. This also comes
    // before the provider check: a short key for an unknown id reports the length.
    if (trimmed.size() < 10) return fail("Kunci API terlalu pendek");
    TK_ASSIGN(KeychainEntry entry, keychain_entry(provider));
    if (auto w = store().write(entry, trimmed); !w)
        return fail(Error("Gagal menyimpan kunci ke keyring").caused_by(w.error().text()));
    return {};
}

Status ai_key_delete(std::string_view provider) {
    TK_ASSIGN(KeychainEntry entry, keychain_entry(provider));
    return store().remove(entry);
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
            auto secret = store().read(*entry);
            // An unreadable keyring shows as false, just like a missing key; `ai_key_get` tells
            // the two apart.
            present = secret && secret->has_value();
        }
        out[id] = present;
    }
    return out;
}

}  // namespace tk
