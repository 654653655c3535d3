// The users' API keys, one Secret Service item per provider in the default
// keyring (service "id.tanakora.app", account "ai-{provider}"). A key is
// never written to a file, never kept in memory between requests and
// leaves the keyring only in the header of a request to its own provider.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.h"
#include "lib/json.h"

namespace tk {

inline constexpr const char* kKeyringService = "id.tanakora.app";

// The item of one provider; nothing is read yet. An id outside the four
// fails with "Penyedia AI tidak dikenal: {}".
struct KeychainEntry {
    std::string service;
    std::string account;
};
Result<KeychainEntry> keychain_entry(std::string_view provider);

// Where the items live: the Secret Service, or a stand-in for tests.
class AiKeyStore {
public:
    virtual ~AiKeyStore() = default;
    // None when the item does not exist; a failure carries the store's text.
    virtual Result<std::optional<std::string>> read(const KeychainEntry& e) = 0;
    virtual Status write(const KeychainEntry& e, std::string_view secret) = 0;
    // A missing item is not a failure.
    virtual Status remove(const KeychainEntry& e) = 0;
};

// Puts an in-memory store in place of the Secret Service while it lives.
// Not for use while other threads read keys.
class ScopedAiKeyStore : public AiKeyStore {
public:
    ScopedAiKeyStore();
    ~ScopedAiKeyStore() override;
    ScopedAiKeyStore(const ScopedAiKeyStore&) = delete;
    ScopedAiKeyStore& operator=(const ScopedAiKeyStore&) = delete;

    Result<std::optional<std::string>> read(const KeychainEntry& e) override;
    Status write(const KeychainEntry& e, std::string_view secret) override;
    Status remove(const KeychainEntry& e) override;

    // Every access fails with this text while it is not empty.
    std::string failure;
    std::map<std::string, std::string> items;  // by account

private:
    AiKeyStore* previous_;
};

// The key of a provider: the empty text for "local" (the keyring is not
// touched); "Kunci API {} belum diisi — tambahkan di Pengaturan → Asisten AI"
// when none is stored; "Tidak dapat membaca kunci dari keyring: {}" when the
// keyring cannot be read.
Result<std::string> ai_key_get(std::string_view provider);

// Trims the key, refuses one shorter than 10 bytes ("Kunci API terlalu
// pendek") and stores it, replacing any former one.
Status ai_key_set(std::string_view provider, std::string_view key);
// Removes the item; one never stored counts as removed.
Status ai_key_delete(std::string_view provider);
// One boolean per provider, "local" always true; never a key.
OrderedJson ai_key_status();

}  // namespace tk
