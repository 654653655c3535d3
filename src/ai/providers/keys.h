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
#include "lib/secret_store.h"

namespace tk {

// The item of one provider; nothing is read yet. An id outside the four
// fails with "Penyedia AI tidak dikenal: {}".
Result<KeychainEntry> keychain_entry(std::string_view provider);

using AiKeyStore = SecretStore;
using ScopedAiKeyStore = ScopedSecretStore;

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
