/*
 * Holds the menu bar as a constant table and turns its shortcut texts into GTK's accelerator
 * notation. A caller walks the table, passes a program item's accelerator to accelerator_to_gtk
 * and a standard item's action to standard_action_keys, and gets the text for a chosen program
 * item from menu_event_payload. No widget is created here, and the tables do not change once
 * built.
 */
#include "shell/app_menu.h"

#include <fmt/format.h>

#include "lib/json.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// The values follow the field order of MenuItem, so reordering its fields breaks these helpers.
// `action` keeps its default, which carries no meaning for a program item.
MenuItem program(std::string id, std::string label, std::string accelerator = {}) {
    return {MenuItem::Kind::program, std::move(id), std::move(label), std::move(accelerator)};
}
// Id and accelerator stay empty, because the keys of a standard item come from
// standard_action_keys.
MenuItem standard(StandardAction action, std::string label) {
    return {MenuItem::Kind::standard, {}, std::move(label), {}, action};
}
// Relies on Kind::separator being the default kind in MenuItem; with another default, each
// separator in the table would become an item without a label.
MenuItem separator() { return {}; }

// For 1 this gives "Cmd+Ctrl+1", which accelerator_to_gtk turns into "<Super><Control>1".
std::string pane_accelerator(int n) { return fmt::format("Cmd+Ctrl+{}", n); }

// Key names of the accelerator texts, as GDK names them.
std::optional<std::string> key_name(std::string_view key) {
    // The left names are lower case because the lookup lowers the key first. The right names must
    // keep GDK's exact spelling, as in "Page_Up" or "BackSpace".
    static const std::pair<std::string_view, std::string_view> kNamed[] = {
        {"bracketright", "bracketright"}, {"bracketleft", "bracketleft"}, {"slash", "slash"},
        {"backslash", "backslash"}, {"comma", "comma"}, {"period", "period"}, {"minus", "minus"},
        {"equal", "equal"}, {"plus", "plus"}, {"space", "space"}, {"enter", "Return"},
        {"escape", "Escape"}, {"tab", "Tab"}, {"backspace", "BackSpace"}, {"delete", "Delete"},
        {"up", "Up"}, {"down", "Down"}, {"left", "Left"}, {"right", "Right"},
        {"home", "Home"}, {"end", "End"}, {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
    };
    // Punctuation has to be spelled out for GTK: "CmdOrCtrl+," becomes "<Primary>comma".
    static const std::pair<char, std::string_view> kChars[] = {
        {',', "comma"}, {'.', "period"}, {'-', "minus"}, {'=', "equal"}, {'+', "plus"},
        {'/', "slash"}, {'\\', "backslash"}, {'[', "bracketleft"}, {']', "bracketright"},
        {';', "semicolon"}, {'\'', "apostrophe"}, {'`', "grave"},
    };
    // Single characters are settled here and do not reach the name table. Capitals become small
    // letters, since Shift is expressed by its own modifier: "N" gives "n", not a shifted N.
    if (key.size() == 1) {
        char c = key[0];
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
        if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
        for (const auto& [ch, name] : kChars)
            if (ch == c) return std::string(name);
        return std::nullopt;
    }
    std::string k = ascii_lower(key);
    for (const auto& [n, gdk] : kNamed)
        if (n == k) return std::string(gdk);
    // Function keys run from F1 to F24. For "f12", n goes from 1 to 12 and the result is "F12";
    // "f0" and "f25" fall through to none, and a non-digit after the f ends the search at once.
    if (k.size() >= 2 && k[0] == 'f') {
        int n = 0;
        for (size_t i = 1; i < k.size(); ++i) {
            if (k[i] < '0' || k[i] > '9') return std::nullopt;
            n = n * 10 + (k[i] - '0');
        }
        if (n >= 1 && n <= 24) return fmt::format("F{}", n);
    }
    return std::nullopt;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references to its
// items stay valid. Program ids are what the interface receives, so renaming one here needs the
// same change where the interface handles it. Accelerators are written in the table's own notation
// and have to be readable by accelerator_to_gtk, or the item loses its shortcut.
const std::vector<Submenu>& app_menu_table() {
    using A = StandardAction;
    static const std::vector<Submenu> table = {
        {"Berkas",
         {program("project-new", "Proyek Baru…", "CmdOrCtrl+Shift+N"),
          program("project-open", "Buka Proyek…", "CmdOrCtrl+O"),
          program("project-close", "Tutup Proyek", "CmdOrCtrl+Shift+W"), separator(),
          program("taxon-new", "Entitas Baru", "CmdOrCtrl+N"), separator(), program("import", "Impor…", "CmdOrCtrl+I"),
          program("export", "Ekspor…", "CmdOrCtrl+E"), separator(),
          program("backup", "Cadangkan Sekarang", "CmdOrCtrl+Shift+B"), separator(),
          standard(A::close_window, "Tutup Jendela"), standard(A::quit, "Keluar")}},
        {"Sunting",
         {standard(A::undo, "Urungkan"), standard(A::redo, "Ulangi"), separator(), standard(A::cut, "Potong"),
          standard(A::copy, "Salin"), standard(A::paste, "Tempel"), standard(A::select_all, "Pilih Semua"), separator(),
          program("find", "Cari…", "CmdOrCtrl+F"),
          program("find-replace", "Cari & Ganti di Semua Isi…", "CmdOrCtrl+Shift+F"),
          program("palette", "Palet Perintah…", "CmdOrCtrl+K"), separator(),
          program("prefs", "Pengaturan…", "CmdOrCtrl+,")}},
        {"Entitas",
         {program("ent-check-name", "Cek Nama Ilmiah", "CmdOrCtrl+Shift+K"),
          program("ent-check-status", "Cek Status Konservasi", "CmdOrCtrl+Shift+T"),
          program("ent-preview", "Pratinjau Halaman Informasi", "CmdOrCtrl+Shift+P"),
          program("ent-review", "Tandai Perlu Ditinjau", "CmdOrCtrl+Shift+R"),
          program("ai-assistant", "Asisten AI", "CmdOrCtrl+J"), separator(),
          program("pane-1", "Fokus ke Panel Topik", pane_accelerator(1)),
          program("pane-2", "Fokus ke Panel Entitas", pane_accelerator(2)),
          program("pane-3", "Fokus ke Teks Topik", pane_accelerator(3)),
          program("pane-4", "Fokus ke Panel Bawah", pane_accelerator(4)),
          program("pane-5", "Fokus ke Panel Properti", pane_accelerator(5)), separator(),
          program("tab-next", "Tab Panel Bawah Berikutnya", "CmdOrCtrl+Shift+BracketRight"),
          program("tab-prev", "Tab Panel Bawah Sebelumnya", "CmdOrCtrl+Shift+BracketLeft")}},
        // The views by the names the sidebar gives them (ui/src/lib/views.ts;
        // the menu test holds the two together).
        {"Tampilan",
         {program("go-home", "Beranda", "CmdOrCtrl+1"), program("go-taxa", "Entitas & Topik", "CmdOrCtrl+2"),
          program("go-topics", "Topik & Subset", "CmdOrCtrl+3"), program("go-media", "Media", "CmdOrCtrl+4"),
          program("go-glossary", "Glosarium", "CmdOrCtrl+5"), program("go-services", "Layanan Web", "CmdOrCtrl+6"),
          program("go-reports", "Laporan & Kualitas", "CmdOrCtrl+7"), separator(),
          program("text-bigger", "Perbesar Teks", "CmdOrCtrl+="),
          program("text-smaller", "Perkecil Teks", "CmdOrCtrl+-"),
          program("text-reset", "Ukuran Teks Asli", "CmdOrCtrl+0"), separator(),
          standard(A::full_screen, "Layar Penuh")}},
        {"Bantuan",
         {program("shortcuts", "Pintasan Keyboard", "CmdOrCtrl+Slash"), program("help", "Panduan Tanakora"),
          separator(), program("update-check", "Periksa Pembaruan…"), separator(),
          standard(A::about, "Tentang Tanakora")}},
    };
    return table;
}

// Each part before the last must be a modifier and the last one the key.
// "CmdOrCtrl+Shift+BracketRight" adds "<Primary>", then "<Shift>", and key_name supplies
// "bracketright". Modifiers keep their written order, and one unknown part refuses the whole text.
std::optional<std::string> accelerator_to_gtk(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string mods;
    std::optional<std::string> key;
    size_t start = 0;
    while (start <= text.size()) {
        size_t plus = text.find('+', start);
        // A trailing "+" names the plus key itself ("Ctrl++").
        if (plus == start && plus + 1 == text.size()) plus = std::string_view::npos;
        std::string_view part = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        bool last = plus == std::string_view::npos;
        // Catches a missing part, as in "Ctrl+", "+N" or "Ctrl++N". The plus key itself has
        // already passed: in "Ctrl++" the last part is "+", which gives "<Control>plus".
        if (part.empty()) return std::nullopt;
        if (!last) {
            std::string m = ascii_lower(part);
            // "<Primary>" is GTK's name for the platform's main modifier, Control on Linux. It is
            // kept apart from "<Control>" and "<Super>", which name one particular key.
            if (m == "cmdorctrl" || m == "commandorcontrol") mods += "<Primary>";
            else if (m == "ctrl" || m == "control") mods += "<Control>";
            else if (m == "cmd" || m == "command" || m == "super" || m == "meta") mods += "<Super>";
            else if (m == "shift") mods += "<Shift>";
            else if (m == "alt" || m == "option") mods += "<Alt>";
            else return std::nullopt;
            start = plus + 1;
            continue;
        }
        key = key_name(part);
        break;
    }
    // An unknown key drops the modifiers as well, so a caller does not receive "<Primary>" with no
    // key after it.
    if (!key) return std::nullopt;
    return mods + *key;
}

// These texts are already in GTK notation and must not go through accelerator_to_gtk, which would
// not recognise them. The views point to string literals, so they stay valid.
std::string_view standard_action_keys(StandardAction action) {
    switch (action) {
        case StandardAction::quit: return "<Primary>q";
        case StandardAction::undo: return "<Primary>z";
        case StandardAction::redo: return "<Primary><Shift>z";
        case StandardAction::cut: return "<Primary>x";
        case StandardAction::copy: return "<Primary>c";
        case StandardAction::paste: return "<Primary>v";
        case StandardAction::select_all: return "<Primary>a";
        case StandardAction::full_screen: return "F11";
        case StandardAction::close_window: return "<Primary>w";
        // Reached by `about`, the one action without keys.
        default: return "";
    }
}

// The quotes belong to the result: the id find becomes "find" with its quotation marks, ready to
// stand as a JSON value.
std::string menu_event_payload(std::string_view id) { return json_dump(Json(std::string(id))); }

}  // namespace tk
