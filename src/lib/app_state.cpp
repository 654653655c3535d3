/*
 * Copies the emitter under emit_mutex and calls it after releasing the lock.
 */
#include "lib/app_state.h"

namespace tk {

void AppState::emit(const std::string& name, const std::string& payload_json) {
    EventEmitter e;
    {
        std::lock_guard lock(emit_mutex);
        e = emitter;
    }
    if (e) e(name, payload_json);
}

}  // namespace tk
