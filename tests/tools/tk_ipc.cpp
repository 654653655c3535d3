// tk-ipc: drives the core's IPC dispatcher from standard input, for tests.
//
// Each input line is `COMMAND JSON` (the JSON is the raw argument object and
// may be left out for {}). Each answer is written as one line, `ok JSON` or
// `err MESSAGE`, in the order the answers arrive (asynchronous commands may
// answer after later ones); every event the core emits is written as
// `event NAME JSON`. At end of input it waits for outstanding answers and
// running jobs, then exits 0. One AppState serves the whole run.
//
// Four lines are this tool's own, for tests that need what no command offers
// yet: `tk_test_open {"path": FOLDER}` makes FOLDER the open project,
// `tk_test_job {...}` starts the demo job of tests/support/demo_job.h,
// `tk_test_wait` waits for every outstanding answer and running job before
// it answers `ok null`, so the answers of the lines before it come first, and
// `tk_test_arg_keys` answers the argument keys every handler of the command
// table reads: {"name": [{"key", "required", "shape"}, ...], ...}.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "commands/args.h"
#include "commands/ipc.h"
#include "commands/ipc_table.h"
#include "jobs/job.h"
#include "lib/json.h"
#include "support/demo_job.h"

namespace {

std::mutex out_mutex;

void write_line(const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Keeps answers on one line whatever the message holds.
std::string one_line(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    size_t count = 0;
};

tk::IpcAnswer test_hook(tk::AppState& st, const std::string& command, const std::string& args_text) {
    auto args = tk::json_parse(args_text.empty() ? "{}" : args_text);
    if (!args) return {false, args.error().text()};
    if (command == "tk_test_open") {
        auto path = args->value("path", std::string());
        auto project = tk::project_folder_open(path);
        if (!project) return {false, project.error().text()};
        if (auto s = tk::app_state_install_project(st, std::move(*project)); !s) return {false, s.error().text()};
        return {true, "null"};
    }
    auto r = tk::job_start(st, "Uji", tk::testing::demo_job_body(tk::testing::demo_job_from_json(*args)));
    if (!r) return {false, r.error().text()};
    return {true, tk::json_dump(*r)};
}

// Each handler runs once on a probing argument object. With no project open
// each one stops where it would first use it (a job, the project lock, the
// project's folder), after its arguments are read; those that need no
// project act on empty values in the test's own home, which a test run
// points at a temporary folder. Should any of them open a project, the
// handlers after it would act on it, so the probe stops there.
tk::IpcAnswer arg_keys(tk::AppState& st) {
    auto project_open = [&st] {
        std::shared_lock lock(st.project_root_mutex);
        return st.project_root.has_value();
    };
    if (project_open()) return {false, "tk_test_arg_keys needs a run without an open project"};
    tk::Json out = tk::Json::object();
    for (const tk::CommandSpec& spec : tk::ipc_commands()) {
        std::vector<tk::ArgRead> reads;
        try {
            (void)spec.handler(st, tk::Args::probe(std::string(spec.name), reads));
        } catch (...) {
            // What it read before it threw is what it reads.
        }
        tk::Json& keys = out[std::string(spec.name)] = tk::Json::array();
        for (const tk::ArgRead& r : reads)
            keys.push_back({{"key", r.key}, {"required", r.required}, {"shape", std::string(r.shape)}});
        if (project_open()) return {false, std::string(spec.name) + " opened a project while probed"};
    }
    return {true, tk::json_dump(out)};
}

void answer_line(const tk::IpcAnswer& a) { write_line(a.ok ? "ok " + a.body : "err " + one_line(a.body)); }

}  // namespace

int main() {
    tk::AppState st;
    st.emitter = [](const std::string& name, const std::string& payload) {
        write_line("event " + name + " " + payload);
    };
    Pending pending;

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        auto space = line.find(' ');
        std::string command = line.substr(0, space);
        std::string args = space == std::string::npos ? "" : line.substr(space + 1);
        if (command == "tk_test_wait") {
            {
                std::unique_lock lock(pending.mutex);
                pending.done.wait(lock, [&] { return pending.count == 0; });
            }
            tk::jobs_wait_all();
            answer_line({true, "null"});
            continue;
        }
        if (command == "tk_test_arg_keys") {
            answer_line(arg_keys(st));
            continue;
        }
        if (command == "tk_test_open" || command == "tk_test_job") {
            answer_line(test_hook(st, command, args));
            continue;
        }
        {
            std::lock_guard lock(pending.mutex);
            ++pending.count;
        }
        tk::ipc_invoke(st, tk::IpcInvocation{command, args, [&pending](tk::IpcAnswer a) {
                                                 answer_line(a);
                                                 std::lock_guard lock(pending.mutex);
                                                 if (--pending.count == 0) pending.done.notify_all();
                                             }});
    }
    {
        std::unique_lock lock(pending.mutex);
        pending.done.wait(lock, [&] { return pending.count == 0; });
    }
    tk::jobs_wait_all();
    std::lock_guard lock(st.emit_mutex);
    st.emitter = nullptr;
    return 0;
}
