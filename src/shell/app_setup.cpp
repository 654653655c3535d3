/*
 * Turns the menu table into GTK widgets and carries out the shell's start-up steps. app_setup
 * builds the bar, hands it to the shell, registers the forwarding of program items and then starts
 * the backup thread. When an item is activated, its handler calls the shell with either the item's
 * id or its standard action. The shell needs its accelerator group before the menu is built, and
 * it must outlive the widgets, which keep a plain pointer to it.
 */
#include "shell/app_setup.h"

#include <gtk/gtk.h>

#include <thread>

#include <fmt/format.h>

#include "app/app_state.h"
#include "app/backup_loop.h"
#include "shell/app_menu.h"
#include "shell/shell.h"

namespace tk {

namespace {

// Holds its own copy of the item, but merely borrows the shell.
struct ItemBinding {
    Shell* shell;
    MenuItem item;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    auto* b = static_cast<ItemBinding*>(data);
    if (b->item.kind == MenuItem::Kind::program) b->shell->menu_activated(b->item.id);
    else b->shell->standard_action(static_cast<int>(b->item.action));
}

bool keys_stay_with_page(StandardAction a) {
    // The page's editors keep their own undo history and clipboard handling,
    // so these keys are shown in the menu but reach the focused field.
    switch (a) {
        case StandardAction::undo:
        case StandardAction::redo:
        case StandardAction::cut:
        case StandardAction::copy:
        case StandardAction::paste:
        case StandardAction::select_all: return true;
        default: return false;
    }
}

GtkWidget* item_widget(Shell& shell, GtkAccelGroup* accel, const MenuItem& item) {
    if (item.kind == MenuItem::Kind::separator) return gtk_separator_menu_item_new();
    GtkWidget* w = gtk_menu_item_new_with_label(item.label.c_str());
    if (item.kind == MenuItem::Kind::program) gtk_widget_set_name(w, item.id.c_str());
    // The signal connection owns the binding: GLib runs the lambda below when the closure is
    // released, which happens at the latest when the widget goes. Deleting it anywhere else would
    // free it twice.
    auto* binding = new ItemBinding{&shell, item};
    g_signal_connect_data(w, "activate", G_CALLBACK(on_item_activate), binding,
                          [](gpointer p, GClosure*) { delete static_cast<ItemBinding*>(p); }, GConnectFlags{});

    std::string keys;
    if (item.kind == MenuItem::Kind::program) {
        // A text that cannot be read leaves `keys` empty, and the item is still built, without a
        // shortcut.
        if (auto k = accelerator_to_gtk(item.accelerator)) keys = *k;
    } else {
        keys = std::string(standard_action_keys(item.action));
    }
    guint key = 0;
    GdkModifierType mods{};
    if (!keys.empty()) gtk_accelerator_parse(keys.c_str(), &key, &mods);
    // A key of 0 covers both cases, no text at all and a text GTK could not parse.
    if (key != 0) {
        if (item.kind == MenuItem::Kind::standard && keys_stay_with_page(item.action)) {
            // Sets the label's text alone. Adding the key to the accelerator group would make it
            // activate the menu item instead of being just shown. The cast relies on
            // gtk_menu_item_new_with_label creating an accelerator label as its child.
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(w))), key, mods);
        } else {
            gtk_widget_add_accelerator(w, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
        }
    }
    return w;
}

// The periodic backup runs on its own detached thread for the life of the
// process; it only ever try-locks the project, so it never holds up a command.
void backup_thread_start(AppState& st) {
    // The detached thread keeps this bare pointer and is not joined, so the state must stay valid
    // until the process ends.
    AppState* state = &st;
    std::thread([state] { backup_loop([state] { return state; }); }).detach();
}

}  // namespace

Result<GtkWidget*> app_menu_build(Shell& shell) {
    // Checked before any widget is made, so a refusal leaves nothing to clean up.
    GtkAccelGroup* accel = shell.accel_group();
    if (!accel) return fail("Menu tidak dapat dibuat: jendela belum ada");
    GtkWidget* bar = gtk_menu_bar_new();
    for (const Submenu& sub : app_menu_table()) {
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), accel);
        for (const MenuItem& item : sub.items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), item_widget(shell, accel, item));
        GtkWidget* top = gtk_menu_item_new_with_label(sub.title.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    return bar;
}

void menu_event_forward(Shell& shell, const std::string& id) { shell.emit("menu", menu_event_payload(id)); }

Status app_setup(Shell& shell) {
    TK_ASSIGN(GtkWidget * bar, app_menu_build(shell));
    TK_TRY(shell.set_menu_bar(bar));
    shell.add_menu_handler(menu_event_forward);
    // Comes last because a detached thread cannot be called back from here if an earlier step
    // fails.
    backup_thread_start(shell.state());
    return {};
}

}  // namespace tk
