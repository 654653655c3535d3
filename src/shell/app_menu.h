// The application menu: what it holds, independent of the toolkit that
// draws it. Program items send their id to the interface as event "menu";
// standard items act natively and send nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

// The desktop's own window buttons minimise and maximise; the menu keeps
// the actions a Linux program's menus carry.
enum class StandardAction {
    about, quit,
    undo, redo, cut, copy, paste, select_all,
    full_screen, close_window,
};

struct MenuItem {
    enum class Kind { program, standard, separator };
    Kind kind = Kind::separator;
    std::string id;           // program items only
    std::string label;
    std::string accelerator;  // as written in the table ("CmdOrCtrl+Shift+N"); may be empty
    StandardAction action = StandardAction::about;  // standard items only
};

struct Submenu {
    std::string title;
    std::vector<MenuItem> items;
};

// The menu bar, left to right, laid out as Linux programs lay theirs out:
// quitting at the end of "Berkas", the settings at the end of "Sunting", the
// program's own panel in "Bantuan".
const std::vector<Submenu>& app_menu_table();

// Translates an accelerator text into the toolkit's notation
// ("CmdOrCtrl+Shift+N" -> "<Primary><Shift>n"); none when the text cannot be
// read, which leaves the item without a shortcut.
std::optional<std::string> accelerator_to_gtk(std::string_view text);

// The keys the desktop gives a standard action (shown beside the item; the
// editing keys are left to the focused field so the page's own editors keep
// their undo and clipboard handling). Empty when the action has none.
std::string_view standard_action_keys(StandardAction action);

// The payload of event "menu" for an item: its id as a JSON string.
std::string menu_event_payload(std::string_view id);

}  // namespace tk
