/*
 * Checks the menu table as data, without opening a window. The table is compared with fixed titles
 * and counts, with the Linux layout, and with the view names read out of the interface's
 * TypeScript sources, so a label changed on one side alone fails here. The accelerators are then
 * translated to GTK's notation and parsed by GTK itself, to find unreadable or shared shortcuts.
 * The last test pins the text a menu event carries.
 */
#include "shell/app_menu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/build_paths.h"

using namespace tk;

TEST(AppMenu, HoldsFiveSubmenusWithTheirProgramAndStandardItems) {
    const auto& table = app_menu_table();
    std::vector<std::string> titles;
    int program = 0, standard = 0, separators = 0;
    std::set<std::string> ids;
    for (const auto& sub : table) {
        titles.push_back(sub.title);
        for (const auto& item : sub.items) {
            if (item.kind == MenuItem::Kind::program) {
                ++program;
                // Only program items carry an id that has to be unique; `insert` reports a repeat
                // through the second half of its result.
                EXPECT_TRUE(ids.insert(item.id).second) << "id used twice: " << item.id;
            } else if (item.kind == MenuItem::Kind::standard) {
                ++standard;
            } else {
                ++separators;
            }
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Berkas", "Sunting", "Entitas", "Tampilan", "Bantuan"}));
    EXPECT_EQ(program, 36);
    EXPECT_EQ(standard, 10);
}

// Laid out as Linux programs lay out their menus: no menu named after the
// program, quitting last in "Berkas", the settings last in "Sunting", the
// program's panel last in "Bantuan", and nothing only a Mac does.
TEST(AppMenu, FollowsTheLinuxDesktopsLayout) {
    std::map<std::string, std::vector<std::string>> labels;
    for (const auto& sub : app_menu_table())
        for (const auto& item : sub.items)
            if (item.kind != MenuItem::Kind::separator) labels[sub.title].push_back(item.label);
    EXPECT_EQ(labels["Berkas"].back(), "Keluar");
    EXPECT_EQ(labels["Sunting"].back(), "Pengaturan…");
    EXPECT_EQ(labels["Bantuan"].back(), "Tentang Tanakora");
    EXPECT_EQ(standard_action_keys(StandardAction::quit), "<Primary>q");
    // These are pieces of labels, searched anywhere in the text. `Keluar dari` catches a quit item
    // that names the program, while the plain `Keluar` required above passes.
    for (const auto& [title, items] : labels)
        for (const auto& label : items)
            for (const char* mac : {"Sembunyikan", "Tampilkan Semua", "Zoom", "Keluar dari"})
                EXPECT_EQ(label.find(mac), std::string::npos) << title << ": " << label;
}

// The menu names each view as the sidebar does: the labels of the
// sidebar's table, for the views the menu's items lead to.
TEST(AppMenu, NamesEachViewAsTheSidebarDoes) {
    auto read = [](const char* rel) {
        std::ifstream in(tk::testing::source_dir() / rel);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // Returns the text between the first two single quotes at or after `from`, or an empty string
    // when either is missing. From the start of `{ id: 'taxa', label: 'Taksa'` it gives `taxa`,
    // and from `label: ` it gives `Taksa`.
    auto quoted = [](const std::string& text, size_t from) {
        const size_t a = text.find('\'', from);
        const size_t b = a == std::string::npos ? a : text.find('\'', a + 1);
        return b == std::string::npos ? std::string() : text.substr(a + 1, b - a - 1);
    };
    // The sidebar's table: one `{ id: '…', label: '…'` per view.
    std::map<std::string, std::string> view_label;
    const std::string views = read("ui/src/lib/views.ts");
    // The scan works on the source text, so it depends on the exact spelling `{ id: '`, spaces
    // included; an entry written differently is not seen.
    for (size_t at = views.find("{ id: '"); at != std::string::npos; at = views.find("{ id: '", at + 1))
        view_label[quoted(views, at)] = quoted(views, views.find("label: ", at));
    // Guards against a scan that matched little or nothing because the source changed its layout.
    ASSERT_GE(view_label.size(), 10u);
    // The menu items that lead to a view: the interface's `GO` table.
    std::map<std::string, std::string> item_view;
    const std::string menu = read("ui/src/lib/menu.ts");
    const size_t go = menu.find("const GO");
    const size_t end = menu.find("};", go);
    ASSERT_NE(go, std::string::npos);
    std::stringstream lines(menu.substr(go, end - go));
    for (std::string line; std::getline(lines, line);) {
        // A table line such as `  'go-x': 'taxa',` splits at the colon: the left part loses its
        // spaces and quotes and becomes `go-x`, and the first quoted text after the colon is
        // `taxa`. Lines without that pattern are skipped.
        const size_t colon = line.find(": '");
        if (colon == std::string::npos) continue;
        std::string id = line.substr(0, colon);
        id.erase(0, id.find_first_not_of(" '"));
        id.erase(id.find_last_not_of("'") + 1);
        item_view[id] = quoted(line, colon);
    }
    // Added by hand so that the settings item is held to the sidebar's label too.
    item_view["prefs"] = "settings";
    ASSERT_GE(item_view.size(), 10u);
    int checked = 0;
    for (const auto& sub : app_menu_table())
        for (const auto& item : sub.items) {
            if (!item_view.contains(item.id)) continue;
            std::string label = item.label;
            // The ellipsis takes several bytes in UTF-8, so the length to cut comes from the
            // string itself and not from a count of one.
            if (label.ends_with("…")) label.resize(label.size() - std::string("…").size());
            // A view the sidebar does not list yields an empty label here, which then differs from
            // the item's own.
            EXPECT_EQ(label, view_label[item_view[item.id]]) << item.id;
            ++checked;
        }
    // Fails when an id of the `GO` table has no item in the menu, which the loop alone would pass
    // over in silence.
    EXPECT_EQ(checked, static_cast<int>(item_view.size()));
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
        // GTK reports text it cannot parse by setting the key to zero. The assertion leaves only
        // this lambda, so the remaining items are still checked.
        ASSERT_NE(key, 0u) << who << ": " << keys;
        // Keyed by the parsed key and modifiers, not by the text, so two spellings of one shortcut
        // still collide.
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
    // The last plus is the key itself and the one before it is the separator.
    EXPECT_EQ(accelerator_to_gtk("Ctrl++").value(), "<Control>plus");
    EXPECT_EQ(accelerator_to_gtk("Alt+F4").value(), "<Alt>F4");
}

TEST(AppMenu, MenuEventCarriesTheIdAsAJsonString) {
    EXPECT_EQ(menu_event_payload("palette"), "\"palette\"");
    EXPECT_EQ(menu_event_payload("find-replace"), "\"find-replace\"");
}
