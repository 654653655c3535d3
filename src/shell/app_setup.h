// What the desktop does once when it starts: the menu bar, the forwarding of
// menu choices to the interface, and the periodic backup thread.
#pragma once

#include <string>

#include "lib/error.h"

typedef struct _GtkWidget GtkWidget;

namespace tk {

class Shell;

Status app_setup(Shell& shell);

// The menu bar with its seven submenus, every item wired to the shell.
Result<GtkWidget*> app_menu_build(Shell& shell);

// Sends a program item's id to the interface as event "menu".
void menu_event_forward(Shell& shell, const std::string& id);

}  // namespace tk
