/*
 * Reaches secrets through one process-wide atomic pointer, which leads either to the
 * libsecret-backed store or to an in-memory map. It starts at the libsecret store. A
 * ScopedSecretStore swaps itself in when constructed and puts back the store it found when
 * destroyed, so nested ones must end in the reverse order of their creation. Both stores answer a
 * missing item with an empty optional and keep failures for real errors, so a caller can tell "not
 * set" from "could not ask".
 */
#include "lib/secret_store.h"

#include <libsecret/secret.h>

#include <atomic>

#include <fmt/format.h>

namespace tk {

namespace {

// Items are found by their two attributes alone, whatever schema name
// another program stored them under.
const SecretSchema* item_schema() {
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

// Takes ownership of the error: the message is copied before g_error_free releases it, so the
// caller must not touch the pointer afterwards. Null is accepted and gives the fixed text, which
// write needs when the call reports false without setting an error.
std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "galat tanpa keterangan";
    if (error) g_error_free(error);
    return text;
}

class SecretServiceStore : public SecretStore {
public:
    Result<std::optional<std::string>> read(const KeychainEntry& e) override {
        GError* error = nullptr;
        // The attributes are name and value pairs closed by a null pointer; without it the
        // variadic call would read on past its arguments.
        gchar* secret = secret_password_lookup_sync(item_schema(), nullptr, &error, "service", e.service.c_str(),
                                                    "account", e.account.c_str(), nullptr);
        if (error) {
            if (secret) secret_password_free(secret);
            return fail(take_error(error));
        }
        if (!secret) return std::optional<std::string>{};
        std::optional<std::string> out(secret);
        // Wipes the library's copy before it goes back to the allocator.
        secret_password_free(secret);
        return out;
    }

    Status write(const KeychainEntry& e, std::string_view secret) override {
        GError* error = nullptr;
        const std::string label = fmt::format("Tanakora: {}", e.account);
        // A string_view need not end in a NUL, and the library takes a C string.
        const std::string value(secret);
        gboolean ok = secret_password_store_sync(item_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 value.c_str(), nullptr, &error, "service", e.service.c_str(),
                                                 "account", e.account.c_str(), nullptr);
        if (error || !ok) return fail(take_error(error));
        return {};
    }

    Status remove(const KeychainEntry& e) override {
        GError* error = nullptr;
        secret_password_clear_sync(item_schema(), nullptr, &error, "service", e.service.c_str(), "account",
                                   e.account.c_str(), nullptr);
        // The call's own boolean is passed over: false without an error only means that no item
        // was removed.
        if (error) return fail(take_error(error));
        return {};
    }
};

SecretServiceStore g_secret_service;
std::atomic<SecretStore*> g_store{&g_secret_service};

}  // namespace

SecretStore& secret_store() { return *g_store.load(); }

Result<std::optional<std::string>> iucn_token_get() {
    return secret_store().read({kKeyringService, kIucnTokenAccount});
}

ScopedSecretStore::ScopedSecretStore() : previous_(g_store.exchange(this)) {}
ScopedSecretStore::~ScopedSecretStore() { g_store.store(previous_); }

Result<std::optional<std::string>> ScopedSecretStore::read(const KeychainEntry& e) {
    if (!failure.empty()) return fail(failure);
    // The account alone is the key here, so entries that differ only in service share one item.
    auto it = items.find(e.account);
    if (it == items.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
}

Status ScopedSecretStore::write(const KeychainEntry& e, std::string_view secret) {
    if (!failure.empty()) return fail(failure);
    items[e.account] = std::string(secret);
    return {};
}

Status ScopedSecretStore::remove(const KeychainEntry& e) {
    if (!failure.empty()) return fail(failure);
    items.erase(e.account);
    return {};
}

}  // namespace tk
