/*
 * Hands events to the installed emitter and swaps or empties the open project's slot. Install and
 * close both stop the current background work first, then move the old project out and renew the
 * stop source under one hold of the project lock.
 */
#include "app/app_state.h"

namespace tk {

void AppState::emit(const std::string& name, const std::string& payload_json) {
    EventEmitter e;
    {
        // Copied under the lock but called after it, so a handler may itself emit without
        // deadlocking.
        std::lock_guard lock(emit_mutex);
        e = emitter;
    }
    if (e) e(name, payload_json);
}

AppState::~AppState() { app_state_background_stop(*this); }

void app_state_background_stop(AppState& st) {
    std::lock_guard lock(st.background_mutex);
    st.background_stop.request_stop();
    // Erasing an entry joins its thread, so only those whose flag says they ended go.
    std::erase_if(st.checks_stopped, [](const AppState::CheckThread& c) { return c.ended && *c.ended; });
    if (st.check_thread.joinable())
        st.checks_stopped.push_back({std::move(st.check_ended), std::move(st.check_thread)});
}

std::stop_token app_state_background_token(AppState& st) {
    std::lock_guard lock(st.background_mutex);
    return st.background_stop.get_token();
}

namespace {

// Under the project lock, so the periodic backup, which reads the token
// under it too, never pairs one project with the other's stop.
void background_renew(AppState& st) {
    std::lock_guard lock(st.background_mutex);
    // A requested stop cannot be withdrawn; tokens from the old source stay stopped.
    st.background_stop = std::stop_source();
}

}  // namespace

Status app_state_install_project(AppState& st, OpenProject project) {
    app_state_background_stop(st);
    {
        std::unique_lock lock(st.project_root_mutex);
        st.project_root = project.path;
    }
    std::optional<OpenProject> previous;
    {
        std::lock_guard lock(st.project_mutex);
        previous = std::move(st.project);
        st.project = std::move(project);
        background_renew(st);
    }
    // The previous connection closes here, outside the lock.
    return {};
}

Status app_state_close_project(AppState& st) {
    app_state_background_stop(st);
    std::optional<OpenProject> previous;
    {
        std::lock_guard lock(st.project_mutex);
        previous = std::move(st.project);
        // A moved-from optional still holds a value, so without this the slot would still look
        // open.
        st.project.reset();
        background_renew(st);
    }
    std::unique_lock lock(st.project_root_mutex);
    st.project_root.reset();
    return {};
}

}  // namespace tk
