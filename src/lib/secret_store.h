// The user's secrets (API keys, service tokens), one Secret Service item
// each in the default keyring (service "id.tanakora.app", one account per
// secret). A secret is never written to a file; tests put an in-memory
// store in place of the Secret Service.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tk {

inline constexpr const char* kKeyringService = "id.tanakora.app";

// One item; nothing is read yet.
struct KeychainEntry {
    std::string service;
    std::string account;
};

// Where the items live: the Secret Service, or a stand-in for tests.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // None when the item does not exist; a failure carries the store's text.
    virtual Result<std::optional<std::string>> read(const KeychainEntry& e) = 0;
    virtual Status write(const KeychainEntry& e, std::string_view secret) = 0;
    // A missing item is not a failure.
    virtual Status remove(const KeychainEntry& e) = 0;
};

// The store in use: the Secret Service unless a test put another in place.
SecretStore& secret_store();

// The IUCN token's item. prefs.json keeps the key "iucnToken" with an empty
// value for the file's shape; prefs_save stores a token given in the record
// here, and prefs_load moves one an older version wrote in the file.
inline constexpr const char* kIucnTokenAccount = "iucn-token";
// The stored token, none when there is none, or the keyring's failure.
Result<std::optional<std::string>> iucn_token_get();

// Puts an in-memory store in place of the Secret Service while it lives.
// Not for use while other threads read secrets.
class ScopedSecretStore : public SecretStore {
public:
    ScopedSecretStore();
    ~ScopedSecretStore() override;
    ScopedSecretStore(const ScopedSecretStore&) = delete;
    ScopedSecretStore& operator=(const ScopedSecretStore&) = delete;

    Result<std::optional<std::string>> read(const KeychainEntry& e) override;
    Status write(const KeychainEntry& e, std::string_view secret) override;
    Status remove(const KeychainEntry& e) override;

    // Every access fails with this text while it is not empty.
    std::string failure;
    std::map<std::string, std::string> items;  // by account

private:
    SecretStore* previous_;
};

}  // namespace tk
