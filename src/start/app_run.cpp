/*
 * Starts the desktop program: it makes a key for the IPC bridge, ties a Shell to the core's state,
 * then builds the configuration and hands it to the shell's run. Resource requests under the
 * tanakora scheme and IPC calls from the page both end in the same AppState. Failing to get a key
 * or a thread aborts the process, while a failed configuration or run gives exit code 101.
 */
#include "start/app_run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "commands/ipc.h"
#include "app/app_state.h"
#include "lib/unicode.h"
#include "media/uri_scheme.h"
#include "shell/app_config.h"
#include "shell/app_setup.h"
#include "shell/bridge.h"
#include "shell/invoke_key.h"
#include "shell/process.h"
#include "shell/shell.h"

namespace tk {

namespace {

// Project media, thumbnails and spectrograms under tanakora://localhost/.
SchemeResponse tanakora_scheme(AppState& st, const SchemeRequest& r) {
    constexpr std::string_view kPrefix = "tanakora://localhost/";
    std::string_view path = r.uri;
    if (path.starts_with(kPrefix)) path.remove_prefix(kPrefix.size());
    else if (auto slash = path.find('/', std::string_view("tanakora://").size()); slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    path = path.substr(0, path.find_first_of("?#"));
    std::optional<std::string_view> range;
    for (const auto& [name, value] : r.headers)
        if (ascii_iequals(name, "range")) range = value;
    UriSchemeOptions options;
    options.stream_large_files = true;
    UriResponse u = uri_scheme_handle(st, path, range, options);
    SchemeResponse out;
    out.status = u.status;
    for (auto& [name, value] : u.headers) {
        // "text/html; charset=utf-8" gives the type "text/html"; the header itself is still passed
        // on with its parameters.
        if (ascii_iequals(name, "content-type")) out.content_type = value.substr(0, value.find(';'));
        out.headers.emplace_back(name, value);
    }
    out.body = std::move(u.body);
    if (u.file) {
        out.file = u.file->path.string();
        out.file_size = static_cast<int64_t>(u.file->length);
    }
    return out;
}

// The configuration is built on a thread with a large stack; start-up waits
// for it at once.
Result<AppConfig> app_context_build_on_big_stack() {
    struct Job {
        std::optional<Result<AppConfig>> result;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        +[](void* p) -> void* {
            static_cast<Job*>(p)->result = app_context_build();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    pthread_join(thread, nullptr);
    // The join has made the thread's write to `job` complete and visible, so the optional is
    // filled here. `job` lives on this stack, which is why the thread may not outlast the call.
    return std::move(*job.result);
}

int desktop_run(int argc, char** argv) {
    process_remember(argc, argv);

    auto key = invoke_key_make();
    if (!key) {
        std::fprintf(stderr, "gagal membuat kunci IPC: %s\n", key.error().text().c_str());
        std::abort();
    }
    Shell shell(*key);
    shell.set_bridge_script(bridge_script(*key));
    shell.register_services();

    // Static, so the handlers below can use it without a capture and it outlives `shell`, which is
    // destroyed when this function returns.
    static AppState state;
    shell.manage(state);
    shell.register_uri_scheme("tanakora", [](const SchemeRequest& r) { return tanakora_scheme(state, r); });
    shell.set_invoke_handler([](AppState& st, IpcInvocation inv) { return ipc_dispatch(st, std::move(inv)); });
    shell.set_setup(app_setup);

    auto config = app_context_build_on_big_stack();
    if (!config) {
        std::fprintf(stderr, "gagal membangun konfigurasi aplikasi: %s\n", config.error().text().c_str());
        return 101;
    }
    if (auto run = shell.run(std::move(*config)); !run) {
        std::fprintf(stderr, "gagal menjalankan Tanakora: %s\n", run.error().text().c_str());
        return 101;
    }
    return 0;
}

}  // namespace

int app_run(int argc, char** argv) { return desktop_run(argc, argv); }

}  // namespace tk
