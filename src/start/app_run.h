// The desktop start: the shell with the interface, the IPC bridge to the
// core and the set-up of menus and backups. `tanakora` has already decided
// that the call names no verb.
#pragma once

namespace tk {

int app_run(int argc, char** argv);

}  // namespace tk
