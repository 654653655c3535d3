// The one application-wide state: the job table, the open project, its
// folder, the job id counter and the cancel flags of AI requests. Every IPC
// handler receives it as `st`; fields change only under their own locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "db/project_folder.h"
#include "lib/error.h"

namespace tk {

// What any request that needs the project answers while the slot is empty.
inline constexpr const char* kNoProjectOpen = "Belum ada proyek yang dibuka";

// Sends one event to the interface: a single lower-case name ("job", "menu")
// and its payload as compact JSON text. Front ends (desktop window, tk-ipc,
// tk-devserver) install theirs; with none installed events are dropped.
using EventEmitter = std::function<void(const std::string& name, const std::string& payload_json)>;

struct QcFindings;

struct AppState {
    std::mutex jobs_mutex;
    std::map<uint64_t, std::shared_ptr<std::atomic<bool>>> jobs;

    std::mutex project_mutex;
    std::optional<OpenProject> project;

    std::shared_mutex project_root_mutex;
    std::optional<std::filesystem::path> project_root;

    std::atomic<uint64_t> next_job_id{0};

    std::mutex ai_cancels_mutex;
    std::vector<std::shared_ptr<std::atomic<bool>>> ai_cancels;

    // The page preview rendering now: a newer preview or preview_cancel
    // sets its flag, which ends its render.
    std::mutex preview_mutex;
    std::shared_ptr<std::atomic<bool>> preview_cancel;
    // For tests: called on the preview's thread just before its page renders.
    std::function<void()> preview_hold;

    std::mutex emit_mutex;
    EventEmitter emitter;

    // What the check after opening found wrong with a project's database:
    // the folder it checked and the warning for the interface (app/project_check.h).
    std::mutex warning_mutex;
    std::optional<std::filesystem::path> warning_folder;
    std::string warning;

    void emit(const std::string& name, const std::string& payload_json);

    // The one-time start of the picture decoders, begun by the interface
    // once it is idle (media_warm). Joined with the state, so a process
    // never exits while it is still loading libraries.
    std::mutex warm_mutex;
    std::jthread warm_thread;

    // The findings of the last occurrence check, which the report screen
    // reads a page at a time (occurrences/occurrence_qc.h).
    std::mutex qc_mutex;
    std::shared_ptr<const QcFindings> qc_findings;

    // Stops the background work of the project open now (its check, its
    // backups) when it is closed or another takes its place, so neither
    // waits for it; a stopped piece leaves nothing half-made and is done
    // again the next time. The source is replaced, under the project lock,
    // with the project it belongs to.
    std::mutex background_mutex;
    std::stop_source background_stop;
    // For tests: called on the check's thread just before the check begins.
    std::function<void()> check_hold;

    AppState() = default;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    ~AppState();

    // The background check of the project opened last, and those a close or
    // a switch stopped, joined once they have ended and all with the state.
    // Declared last so they are stopped and joined before the rest of the
    // state goes.
    struct CheckThread {
        std::shared_ptr<std::atomic<bool>> ended;
        std::jthread thread;
    };
    std::vector<CheckThread> checks_stopped;
    std::shared_ptr<std::atomic<bool>> check_ended;
    std::jthread check_thread;
};

// Stops the open project's background work without waiting for it.
void app_state_background_stop(AppState& st);
// The stop of the open project's background work.
std::stop_token app_state_background_token(AppState& st);

// Makes `project` the open one, replacing (and so closing) any previous one.
// The folder is published first and the connection after, one lock at a
// time, so job starts never see a connection without its folder.
Status app_state_install_project(AppState& st, OpenProject project);
// Empties the slot (closing the connection) and then forgets the folder.
Status app_state_close_project(AppState& st);

}  // namespace tk
