/*
 * Checks the configuration that `app_context_build` produces, and the version comparison. The
 * first test pins the window and update values, the next two probe the two gates built on that
 * configuration: which native commands the interface may call, and which page addresses count as
 * the interface. The last one runs version pairs through `semver_parse` and `semver_compare` in
 * both directions, then texts that must not parse.
 */
#include "shell/app_config.h"

#include <gtest/gtest.h>

using namespace tk;

TEST(AppConfig, BuildsTheWindowIdentityAndUpdateEndpoint) {
    AppConfig c = app_context_build().value();
    EXPECT_EQ(c.product_name, "Tanakora");
    EXPECT_EQ(c.identifier, "id.tanakora.app");
    EXPECT_EQ(c.version, "0.2.0");
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.title, "Tanakora");
    EXPECT_EQ(c.window.width, 1360);
    EXPECT_EQ(c.window.height, 860);
    EXPECT_EQ(c.window.min_width, 720);
    EXPECT_EQ(c.window.min_height, 480);
    EXPECT_TRUE(c.window.centered);
    ASSERT_EQ(c.updater.endpoints.size(), 1u);
    EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(c.updater.endpoints[0].ends_with("/tanakora/pembaruan.json"));
    // The start page is the development address when one is configured and the bundled page
    // otherwise, so the check holds for both kinds of build.
    EXPECT_EQ(c.start_url(), c.dev_url.value_or("tk-app://localhost/index.html"));
}

TEST(AppConfig, GrantAllowsTheInterfaceOnlyItsNativeCommands) {
    AppConfig c = app_context_build().value();
    struct Case {
        const char* command;
        const char* action;
        bool allowed;
    } cases[] = {
        {"shell_open", "", true},          {"shell_reveal", "", true},
        {"shell_dialog_open", "", true},   {"shell_dialog_save", "", true},
        {"shell_message", "", true},       {"shell_confirm", "", true},
        {"shell_update_check", "", true},  {"shell_update_install", "", true},
        {"shell_restart", "", true},       {"shell_version", "", true},
        {"shell_exit", "", false},         {"shell_run", "", false},
        {"shell_window", "startDrag", true}, {"shell_window", "toggleMaximize", true},
        {"shell_window", "setTitle", true},  {"shell_window", "setSize", false},
        {"shell_window", "setPosition", false}, {"shell_window", "", false},
    };
    // `shell_window` is granted per action, so the same command is allowed with `startDrag` and
    // refused with `setSize` or with no action at all.
    for (const auto& k : cases)
        EXPECT_EQ(c.grant.allows(k.command, k.action), k.allowed) << k.command << " " << k.action;
}

TEST(AppConfig, OnlyTheAppsOwnPagesCountAsTheInterface) {
    AppConfig c = app_context_build().value();
    EXPECT_TRUE(c.is_interface_page("tk-app://localhost/index.html"));
    EXPECT_TRUE(c.is_interface_page("tk-app://localhost/taxa/3"));
    EXPECT_FALSE(c.is_interface_page("tk-app://localhost.evil/index.html"));
    EXPECT_FALSE(c.is_interface_page("https://example.org/"));
    EXPECT_FALSE(c.is_interface_page("tanakora://localhost/media/1.jpg"));
    EXPECT_FALSE(c.is_interface_page("about:blank"));
}

TEST(SemVer, ComparesReleasesAndPreReleases) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"0.2.0", "0.2.0", 0},       {"0.3.0", "0.2.0", 1},        {"0.2.1", "0.2.0", 1},
        {"1.0.0", "0.99.99", 1},     {"0.10.0", "0.9.0", 1},       {"0.3.0-beta.1", "0.3.0", -1},
        {"0.3.0-beta.2", "0.3.0-beta.10", -1}, {"0.3.0-alpha", "0.3.0-beta", -1},
        {"0.3.0-1", "0.3.0-alpha", -1}, {"0.3.0-beta", "0.3.0-beta.1", -1}, {"v0.3.0+build.5", "0.3.0", 0},
    };
    // Numeric parts compare as numbers, so `beta.2` sorts before `beta.10` although text order
    // says the opposite. A pre-release sorts before its release, and build metadata and a leading
    // `v` do not count.
    for (const auto& c : cases) {
        int got = semver_compare(semver_parse(c.a).value(), semver_parse(c.b).value());
        EXPECT_EQ(got, c.order) << c.a << " vs " << c.b;
        // Swapping the sides must flip the sign, which also pins the result to exactly -1, 0 or 1.
        EXPECT_EQ(semver_compare(semver_parse(c.b).value(), semver_parse(c.a).value()), -c.order);
    }
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.x.3", "1.2.3-", "-1.2.3"})
        EXPECT_FALSE(semver_parse(bad)) << bad;
}
