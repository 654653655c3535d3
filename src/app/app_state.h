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

    // The background check of the project opened last. Declared last so it
    // is stopped and joined before the rest of the state goes.
    std::jthread check_thread;
};

// Makes `project` the open one, replacing (and so closing) any previous one.
// The folder is published first and the connection after, one lock at a
// time, so job starts never see a connection without its folder.
Status app_state_install_project(AppState& st, OpenProject project);
// Empties the slot (closing the connection) and then forgets the folder.
Status app_state_close_project(AppState& st);

}  // namespace tk
