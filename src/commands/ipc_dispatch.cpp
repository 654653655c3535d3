#include "commands/ipc.h"

#include "lib/app_state.h"

namespace tk {

bool ipc_dispatch(AppState&, IpcInvocation) { return false; }

}  // namespace tk
