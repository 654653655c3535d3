#include "shell/app_menu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <set>

using namespace tk;

TEST(AppMenu, HoldsSevenSubmenusWithTheirProgramAndStandardItems) {
    const auto& table = app_menu_table();
    std::vector<std::string> titles;
    int program = 0, standard = 0, separators = 0;
    std::set<std::string> ids;
    for (const auto& sub : table) {
        titles.push_back(sub.title);
        for (const auto& item : sub.items) {
            if (item.kind == MenuItem::Kind::program) {
                ++program;
                EXPECT_TRUE(ids.insert(item.id).second) << "id used twice: " << item.id;
            } else if (item.kind == MenuItem::Kind::standard) {
                ++standard;
            } else {
                ++separators;
            }
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Tanakora", "Berkas", "Edit", "Entitas", "Tampilan", "Jendela",
                                                "Bantuan"}));
    EXPECT_EQ(program, 36);
    EXPECT_EQ(standard, 13);
    EXPECT_EQ(separators, 14);
}

TEST(AppMenu, ListsNoItemTheLinuxDesktopCannotDo) {
    // Hiding the other programs and showing them again are the Mac's; the
    // menu leaves them out rather than showing them disabled.
    for (const auto& sub : app_menu_table())
        for (const auto& item : sub.items)
            for (const char* label : {"Sembunyikan Lainnya", "Tampilkan Semua"})
                EXPECT_NE(item.label, label) << sub.title;
}

TEST(AppMenu, AcceleratorsTranslateToDistinctDesktopKeys) {
    std::map<std::string, std::string> by_id;
    for (const auto& sub : app_menu_table())
        for (const auto& item : sub.items)
            if (item.kind == MenuItem::Kind::program) by_id[item.id] = accelerator_to_gtk(item.accelerator).value_or("");

    struct Case {
        const char* id;
        const char* keys;
    } cases[] = {
        {"prefs", "<Primary>comma"},
        {"project-new", "<Primary><Shift>n"},
        {"project-close", "<Primary><Shift>w"},
        {"palette", "<Primary>k"},
        {"pane-3", "<Super><Control>3"},
        {"tab-next", "<Primary><Shift>bracketright"},
        {"tab-prev", "<Primary><Shift>bracketleft"},
        {"text-bigger", "<Primary>equal"},
        {"text-smaller", "<Primary>minus"},
        {"text-reset", "<Primary>0"},
        {"shortcuts", "<Primary>slash"},
        {"update-check", ""},
        {"help", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(by_id.at(c.id), c.keys) << c.id;

    // Every shortcut is one the toolkit reads, and no two items share one,
    // standard actions included.
    std::map<std::pair<guint, int>, std::string> taken;
    auto claim = [&](const std::string& keys, const std::string& who) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(keys.c_str(), &key, &mods);
        ASSERT_NE(key, 0u) << who << ": " << keys;
        auto [it, fresh] = taken.emplace(std::pair{key, static_cast<int>(mods)}, who);
        EXPECT_TRUE(fresh) << who << " and " << it->second << " share " << keys;
    };
    for (const auto& [id, keys] : by_id)
        if (!keys.empty()) claim(keys, id);
    for (const auto& sub : app_menu_table())
        for (const auto& item : sub.items)
            if (item.kind == MenuItem::Kind::standard && !standard_action_keys(item.action).empty())
                claim(std::string(standard_action_keys(item.action)), item.label);
}

TEST(AppMenu, UnreadableAcceleratorsLeaveNoShortcut) {
    for (const char* bad : {"", "Ctrl+", "Hyper+K", "CmdOrCtrl+Shift", "Ctrl+NoSuchKey"})
        EXPECT_FALSE(accelerator_to_gtk(bad)) << bad;
    EXPECT_EQ(accelerator_to_gtk("Ctrl++").value(), "<Control>plus");
    EXPECT_EQ(accelerator_to_gtk("Alt+F4").value(), "<Alt>F4");
}

TEST(AppMenu, MenuEventCarriesTheIdAsAJsonString) {
    EXPECT_EQ(menu_event_payload("palette"), "\"palette\"");
    EXPECT_EQ(menu_event_payload("find-replace"), "\"find-replace\"");
}
