// The IUCN token against a real Secret Service and against none at all.
// The first needs the private session of tests/ai/providers/keyring_session.sh
// (ctest "prefs_keyring", which sets TK_KEYRING_TEST), the second a bus
// address that leads nowhere (ctest "prefs_keyring_absent", which sets
// TK_KEYRING_ABSENT_TEST); elsewhere both skip, so no test ever touches a
// person's own keyring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "db/project_create.h"
#include "lib/prefs.h"
#include "lib/secret_store.h"
#include "support/process.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

bool env_is(const char* name) {
    const char* v = std::getenv(name);
    return v && std::string_view(v) == "1";
}

// Every file below the folder that holds the text, as grep finds them.
std::string files_holding(const fs::path& folder, const std::string& text) {
    auto r = testing::run_process("/usr/bin/grep", {"-rlF", "--binary-files=text", "--", text, folder.string()}, "");
    return r.out;
}

TEST(PrefsKeyring, TheTokenLivesInTheKeyringAndInNoFile) {
    if (!env_is("TK_KEYRING_TEST")) GTEST_SKIP() << "only inside keyring_session.sh";
    const char* home_text = std::getenv("HOME");
    ASSERT_TRUE(home_text);
    const fs::path home = home_text;
    auto project = project_folder_create(home / "Uji", "Uji");
    ASSERT_TRUE(project) << project.error().text();

    const std::string old_token = "iucn-lama-7f3a9c21d5";
    testing::write_file(prefs_path(), R"({"theme": "dark", "iucnToken": ")" + old_token + "\"}");
    Prefs p = prefs_load();
    EXPECT_EQ(p.theme, "dark");
    EXPECT_EQ(p.iucnToken, "");
    auto stored = iucn_token_get();
    ASSERT_TRUE(stored) << stored.error().text();
    EXPECT_EQ(stored->value_or(""), old_token);

    const std::string new_token = "iucn-baru-0b44e6f812";
    p.iucnToken = new_token;
    ASSERT_TRUE(prefs_save(p));
    EXPECT_EQ(iucn_token_get().value().value_or(""), new_token);
    ASSERT_TRUE(prefs_save(prefs_load()));
    EXPECT_EQ(iucn_token_get().value().value_or(""), new_token) << "saving the loaded record keeps the token";

    for (const auto& token : {old_token, new_token}) {
        EXPECT_EQ(files_holding(home, token), "") << token;
        EXPECT_EQ(files_holding(project->path, token), "") << token;
    }
}

TEST(PrefsKeyringAbsent, ATokenIsNotStoredAndTheUserIsTold) {
    if (!env_is("TK_KEYRING_ABSENT_TEST")) GTEST_SKIP() << "only with a bus address that leads nowhere";
    testing::ScopedHome home;
    Prefs p;
    p.iucnToken = "iucn-tanpa-keyring-55";
    auto saved = prefs_save(p);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().text().starts_with("Token IUCN tidak disimpan: keyring sistem tidak dapat dipakai: "))
        << saved.error().text();
    EXPECT_FALSE(fs::exists(home.app_dir() / "prefs.json"));
    EXPECT_EQ(files_holding(home.home(), "iucn-tanpa-keyring-55"), "");
}

}  // namespace
}  // namespace tk
