// The desktop shell: one GTK window holding a WebKit view that shows the
// embedded interface, the bridge that carries the interface's calls to the
// core, and the native services (dialogs, opener, updater, window, process)
// the interface may use. Start-up hands it its pieces in order and then
// gives it the main thread until the application quits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/ipc.h"
#include "lib/error.h"
#include "shell/app_config.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace tk {

struct AppState;

struct SchemeRequest {
    std::string uri;
    std::string path;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct SchemeResponse {
    int status = 404;
    std::string content_type = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A whole file streamed from disk in place of `body` (large media).
    std::optional<std::string> file;
    int64_t file_size = 0;
};

// Answers a request of a custom URL scheme; called on a worker thread, so
// slow media work does not stall the window.
using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;
// The core's command door; declines (false) names it does not know.
using InvokeHandler = std::function<bool(AppState&, IpcInvocation)>;

class Shell;
// Runs once on the main thread when the application starts.
using SetupHook = std::function<Status(Shell&)>;
// Called on the main thread for every activation of a program menu item.
using MenuHandler = std::function<void(Shell&, const std::string& id)>;

class Shell {
public:
    explicit Shell(std::string invoke_key);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // The page script carrying the key; the web view runs it before any page script.
    void set_bridge_script(std::string script);
    // Opener, dialog, updater and process, in that order.
    void register_services();
    // The one application state; a second registration stops the process.
    void manage(AppState& state);
    void register_uri_scheme(std::string scheme, SchemeHandler handler);
    void set_invoke_handler(InvokeHandler handler);
    void set_setup(SetupHook hook);

    // Creates the window from the configuration, runs the set-up hook and
    // then the event loop; answers when the application quits.
    Status run(AppConfig config);

    // For the set-up hook.
    AppState& state();
    const AppConfig& config() const;
    // Makes `menubar` the window's menu bar, replacing any earlier one.
    Status set_menu_bar(GtkWidget* menubar);
    void add_menu_handler(MenuHandler handler);
    // Called by the menu items themselves.
    void menu_activated(const std::string& id);
    // Runs a standard menu action natively.
    void standard_action(int action);
    GtkWidget* window_widget() const;
    GtkAccelGroup* accel_group() const;

    // Sends one event to the page's listeners; safe from any thread.
    void emit(const std::string& name, const std::string& payload_json);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tk
