#include "app/app_state.h"

namespace tk {

void AppState::emit(const std::string& name, const std::string& payload_json) {
    EventEmitter e;
    {
        std::lock_guard lock(emit_mutex);
        e = emitter;
    }
    if (e) e(name, payload_json);
}

Status app_state_install_project(AppState& st, OpenProject project) {
    {
        std::unique_lock lock(st.project_root_mutex);
        st.project_root = project.path;
    }
    std::optional<OpenProject> previous;
    {
        std::lock_guard lock(st.project_mutex);
        previous = std::move(st.project);
        st.project = std::move(project);
    }
    // The previous connection closes here, outside the lock.
    return {};
}

Status app_state_close_project(AppState& st) {
    std::optional<OpenProject> previous;
    {
        std::lock_guard lock(st.project_mutex);
        previous = std::move(st.project);
        st.project.reset();
    }
    std::unique_lock lock(st.project_root_mutex);
    st.project_root.reset();
    return {};
}

}  // namespace tk
