// The periodic backup of the open project: a thread that wakes every few
// minutes and, when the preferences ask for it, backs the project up.
#pragma once

#include <functional>

namespace tk {

struct AppState;

// One turn of the periodic backup: only tries the project lock, so a busy or
// broken project skips its turn. Answers true when a backup was made.
bool backup_periodic_tick(AppState& st);

// The body of the periodic backup thread; never returns. `find_state` answers
// the application state once it exists (null before).
[[noreturn]] void backup_loop(const std::function<AppState*()>& find_state);

}  // namespace tk
