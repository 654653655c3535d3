// Inside of the desktop shell, shared by its GTK-facing files only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/ipc.h"
#include "lib/json.h"
#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/command_relay.h"
#include "shell/shell.h"
#include "shell/shell_settings.h"

namespace tk {

// Delivers one answer back to the page; callable from any thread, once.
using Responder = std::function<void(IpcAnswer)>;

// The work area (the screen less the desktop's panels) of the monitor the
// window is on, or of the primary one before it is shown; empty when the
// display names no monitor.
GdkRectangle window_work_area(GtkWidget* window);

// Runs `fn` on the main thread, after what is already queued.
void post_main(std::function<void()> fn);

struct Shell::Impl {
    Shell* self = nullptr;
    std::string invoke_key;
    std::string bridge_script;
    bool services_registered = false;
    AppState* state = nullptr;
    std::vector<std::pair<std::string, SchemeHandler>> schemes;
    InvokeHandler invoke;
    SetupHook setup;
    std::vector<MenuHandler> menu_handlers;
    AppConfig config;

    GtkWidget* window = nullptr;
    GtkWidget* box = nullptr;
    GtkWidget* header = nullptr;
    GtkWidget* menubar = nullptr;
    WebKitWebView* view = nullptr;
    GtkAccelGroup* accel = nullptr;
    GdkEvent* last_press = nullptr;
    bool fullscreen = false;
    bool size_fitted = false;  // the first size has been held to the work area
    // Files being dragged over the window, as the desktop offered them.
    std::vector<std::string> drag_paths;
    bool drag_inside = false;
    bool drag_dropping = false;
    bool page_loaded = false;
    // Closing first asks the page to store every edit it holds (see
    // `close_request`); a close it answered, or the user allowed, goes ahead.
    bool close_allowed = false;
    bool close_asking = false;
    unsigned close_round = 0;
    guint close_timer = 0;
    // How long a page that does not answer the close is waited for; the
    // page's own bound for the core is shorter, so only a page that cannot
    // answer at all meets it. Tests set it short.
    guint close_bound_ms = 12000;
    GtkWidget* unsaved_dialog = nullptr;  // while the user decides
    // Keys handed to the web view since its page was committed. The view
    // sends them to the page one at a time, so a close pressed right after
    // typing comes before the last keys reach the page; the page waits for
    // this many before it flushes.
    unsigned keys_sent = 0;
    // Declared last: it is stopped, and its running command waited for,
    // before anything its callbacks use goes.
    std::unique_ptr<CommandRelay> relay;

    void build_window();
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
    Responder responder_for(WebKitScriptMessageReply* reply, JSCContext* context);
    // The shell's own commands ("shell_*"), checked against the grant.
    void shell_command(const BridgeRequest& request, Responder respond);
    void deliver_event(const std::string& name, const std::string& payload_json);
    void open_external_if_allowed(const std::string& uri);
    // The window's close (its ×, Ctrl+Q, Ctrl+W, the menu): the page's
    // pending edits are flushed to the core first and the window goes once
    // the page reports them stored. A save that fails, or a page or core
    // that does not answer in time, is told in a dialog that keeps the
    // window open until the user decides.
    void close_request();
    void close_answered(unsigned round, bool stored, const std::string& why);
    // Reports a drag of files as event "file-drop" {type, paths, position}.
    void drag_report(const char* type, int x, int y);
    // The steps of a drag as GTK signals them: the user lets go, then the
    // dragged paths arrive (also while hovering, before any drop).
    void drag_drop_begin();
    void drag_data_arrived(std::vector<std::string> paths, int x, int y);
};

#ifdef TK_TEST_HOOKS
// Test builds only: when TK_SHELL_SELFTEST names a folder, exercises the
// bridge from inside the loaded page, writes a screenshot and a report there
// and quits.
void shell_selftest_start(Shell::Impl& shell);
#endif

}  // namespace tk
