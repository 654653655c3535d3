// The shell's own commands, which the interface reaches through the same
// invoke as the core's: dialogs, opener, window, version, updater, restart.
// One table names them; each call is checked against the interface's grant
// (read from the same table) and its arguments are read with the core's
// `Args`, so they fail with the same words as a core command's.
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "commands/args.h"
#include "shell/opener.h"
#include "shell/process.h"
#include "shell/shell_commands.h"
#include "shell/shell_impl.h"
#include "shell/updater.h"

namespace tk {

namespace {

// The three helpers fix the answer shape: a success flag, then JSON text on success or the error's
// plain text on failure. A command with nothing to say still answers the JSON literal null, not an
// empty string.
IpcAnswer ok_json(const Json& v) { return {true, json_dump(v)}; }
IpcAnswer ok_null() { return {true, "null"}; }
IpcAnswer failure(const Error& e) { return {false, e.text()}; }

// The updater's state between a check and an install.
struct UpdaterState {
    // Guards both fields below. Checks and installs work on their own detached threads, so neither
    // field may be touched without it.
    std::mutex mutex;
    // The result of the latest check that succeeded, empty when that check found nothing newer. An
    // install takes its package address and signature from here, not from the page.
    std::optional<UpdateInfo> last;
    // True from the moment an install is accepted until its thread has finished, whether it
    // succeeded or not.
    bool busy = false;
};
// A function-local static is built once, on first use, even when threads race to it, so every
// caller locks the same mutex.
UpdaterState& updater_state() {
    static UpdaterState s;
    return s;
}

// Turns an extension into a glob that ignores letter case: "PnG" becomes "*.[pP][nN][gG]". Only
// ASCII letters are paired; digits, dots and other bytes pass through, so "tar.gz" keeps its inner
// dot.
std::string case_insensitive_pattern(const std::string& ext) {
    std::string p = "*.";
    for (char c : ext) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            // Setting bit 0x20 lowers an ASCII letter and leaves a lowercase one alone: 'P' is
            // 0x50 and becomes 0x70, 'p'. The upper form is then computed from the lower, so both
            // cases give the same pair.
            char lo = static_cast<char>(c | 0x20), up = static_cast<char>(lo - 'a' + 'A');
            p += fmt::format("[{}{}]", lo, up);
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // Inside brackets a glob character stands for itself, so an extension containing one
            // cannot widen the pattern.
            p += fmt::format("[{}]", c);
        } else {
            p += c;
        }
    }
    return p;
}

// Adds the page's file filters to the chooser. A missing list is fine and a non-list is an error,
// but a malformed entry inside the list is skipped, so one bad filter does not stop the dialog.
Status add_filters(GtkFileChooser* chooser, const Args& args) {
    TK_ASSIGN(std::optional<Json> filters, args.opt<Json>("filters"));
    if (!filters) return {};
    if (!filters->is_array()) return fail(args.invalid("filters", Error("diharapkan daftar")));
    for (const Json& f : *filters) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        std::string name = f.contains("name") && f["name"].is_string() ? f["name"].get<std::string>() : "";
        std::vector<std::string> exts;
        if (f.contains("extensions") && f["extensions"].is_array())
            for (const Json& e : f["extensions"])
                if (e.is_string()) exts.push_back(e.get<std::string>());
        // A lone "*" must skip the pattern builder, which would make "*.[*]" and match only names
        // ending in a literal ".*". The temporary string behind c_str() lives until the end of the
        // full statement, long enough for the call.
        for (const std::string& e : exts) gtk_file_filter_add_pattern(filter, e == "*" ? "*" : case_insensitive_pattern(e).c_str());
        gtk_file_filter_set_name(filter, name.empty() ? "Berkas" : name.c_str());
        // The chooser takes over the new filter's floating reference, so there is nothing to
        // release here.
        gtk_file_chooser_add_filter(chooser, filter);
    }
    return {};
}

// What a dialog needs once its command has returned. It is allocated just before the dialog is
// shown and belongs to the response handler, which deletes it after answering.
struct DialogCall {
    Responder respond;
    bool multiple = false;
};

// Answers an open or save dialog. Accepting gives a path string, or an array when several were
// allowed, even if only one was picked; every other response, such as cancel or closing the
// dialog, gives null.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<DialogCall*>(data);
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (call->multiple) {
            answer = Json::array();
            // The caller owns both the list and each string in it, so the strings are freed in the
            // loop and the list nodes afterwards.
            GSList* files = gtk_file_chooser_get_filenames(chooser);
            for (GSList* l = files; l; l = l->next) {
                answer.push_back(static_cast<char*>(l->data));
                g_free(l->data);
            }
            g_slist_free(files);
        } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
            answer = name;
            g_free(name);
        }
    }
    call->respond(ok_json(answer));
    delete call;
    // Drops the reference from gtk_file_chooser_native_new. A native dialog is not a widget, so it
    // is released this way and not with gtk_widget_destroy.
    g_object_unref(dialog);
}

// Ends a message or a confirmation. Only the OK button counts as true, so closing a confirmation
// with the window manager's button answers false.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<DialogCall*>(data);
    // `multiple` marks a confirmation, which answers a boolean.
    call->respond(call->multiple ? ok_json(Json(response == GTK_RESPONSE_OK)) : ok_null());
    delete call;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

// Everything a handler gets for one call. It lives on the dispatcher's stack and holds references,
// so work that outlasts the handler, on a thread or in a dialog, must copy or move out what it
// needs.
struct ShellCall {
    Shell::Impl& shell;
    const Args& args;
    // The granted action of a command that takes one, empty otherwise.
    std::string action;
    // The dialog commands move this out when they hand the answer to a signal handler, so it must
    // not be used after that point.
    Responder respond;

    // Null when the shell has no window; dialogs then open without a parent.
    GtkWindow* window() const { return shell.window ? GTK_WINDOW(shell.window) : nullptr; }
    // Answers the failure of an argument read or a step; true when it did.
    template <class T>
    bool failed(const Result<T>& r) {
        // The answer has been sent once this returns true, so the handler must return without
        // responding again.
        if (r) return false;
        respond(failure(r.error()));
        return true;
    }
};

namespace {

void run_version(ShellCall& call) { call.respond(ok_json(call.shell.config.version)); }

void run_app_info(ShellCall& call) {
    const AppConfig& config = call.shell.config;
    call.respond(ok_json(Json{{"name", config.product_name},
                              {"version", config.version},
                              {"identifier", config.identifier},
                              {"platform", "linux"}}));
}

// Runs one window action, already checked against the grant. Without a window, all actions answer
// null, isMaximized included. That query otherwise answers a JSON boolean, its gboolean compared
// with 0 first because a plain int would be written as a number.
void run_window(ShellCall& call) {
    GtkWindow* win = call.window();
    if (!win) return call.respond(ok_null());
    const std::string& action = call.action;
    if (action == "minimize") gtk_window_iconify(win);
    else if (action == "toggleMaximize") {
        if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
        else gtk_window_maximize(win);
    } else if (action == "close") gtk_window_close(win);
    else if (action == "isMaximized") return call.respond(ok_json(Json(gtk_window_is_maximized(win) != 0)));
    else if (action == "setTitle") {
        auto t = call.args.req_string("title");
        if (call.failed(t)) return;
        gtk_window_set_title(win, t->c_str());
    } else if (action == "startDrag") {
        // The drag starts from the press the page reacted to, while the
        // button is still held.
        GdkEvent* last = call.shell.last_press;
        GdkEventButton* press = last ? reinterpret_cast<GdkEventButton*>(last) : nullptr;
        // The event type is tested before the button fields are used, since a GdkEvent is a union.
        // With no stored press, or another kind of event, no drag starts and the answer is still
        // null.
        if (press && press->type == GDK_BUTTON_PRESS)
            gtk_window_begin_move_drag(win, static_cast<gint>(press->button), static_cast<gint>(press->x_root),
                                       static_cast<gint>(press->y_root), press->time);
    }
    call.respond(ok_null());
}

void run_open(ShellCall& call) {
    auto target = call.args.req_string("target");
    if (call.failed(target)) return;
    // The launcher is given the value returned by the check, not the raw argument, so what was
    // checked is what is opened.
    auto checked = opener_check(*target);
    if (call.failed(checked)) return;
    auto launched = opener_launch(*checked, call.shell.window);
    call.respond(launched ? ok_null() : failure(launched.error()));
}

void run_reveal(ShellCall& call) {
    auto path = call.args.req_string("path");
    if (call.failed(path)) return;
    // Runs on its own thread so the caller does not wait for it. The responder and path are
    // captured by value because the ShellCall is gone once the handler returns.
    std::thread([respond = call.respond, p = *path] {
        auto r = opener_reveal(p);
        respond(r ? ok_null() : failure(r.error()));
    }).detach();
}

// Shared by the open and save commands. It reads the arguments, prepares the dialog, shows it and
// returns; the answer comes later from on_file_response.
void file_dialog(ShellCall& call, bool save) {
    const Args& args = call.args;
    auto title = args.opt_string("title");
    auto directory = args.opt_bool("directory");
    auto multiple = args.opt_bool("multiple");
    auto default_path = args.opt_string("defaultPath");
    // The short-circuit matters: the first bad argument is answered and the rest are not looked
    // at, so the page gets one answer even if several are wrong.
    if (call.failed(title) || call.failed(directory) || call.failed(multiple) || call.failed(default_path)) return;
    const bool folder = directory->value_or(false), many = multiple->value_or(false);
    // Save wins over the directory option, which only has an effect when opening.
    GtkFileChooserAction mode = save     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string heading = title->value_or(save ? "Simpan" : (folder ? "Pilih Folder" : "Buka"));
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(heading.c_str(), call.window(), mode, save ? "_Simpan" : "_Pilih", "_Batal");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (!save) gtk_file_chooser_set_select_multiple(chooser, many);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // Filters are added before the handler is connected, so on failure the dialog must be released
    // here and the responder is still in the call.
    if (auto f = add_filters(chooser, args); !f) {
        g_object_unref(dialog);
        return call.respond(failure(f.error()));
    }
    // For a save, "/srv/data/laporan.txt" opens in /srv/data with laporan.txt filled in, while a
    // bare "laporan.txt" only fills in the name. For an open, the path is used only if it is an
    // existing folder. The error_code overloads make an unreadable path count as no folder instead
    // of throwing.
    if (*default_path && !(*default_path)->empty()) {
        std::filesystem::path p(**default_path);
        std::error_code ec;
        if (save) {
            if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
                gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
        } else if (std::filesystem::is_directory(p, ec)) {
            gtk_file_chooser_set_current_folder(chooser, p.c_str());
        }
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // A save answers a single path even if the page asked for multiple, because the flag is forced
    // off here. From this line on the handler owns both the responder and the DialogCall.
    auto* pending = new DialogCall{std::move(call.respond), !save && many};
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void run_dialog_open(ShellCall& call) { file_dialog(call, false); }
void run_dialog_save(ShellCall& call) { file_dialog(call, true); }

// Shared by the message and the confirmation: the same dialog, but a confirmation gets a cancel
// button, a question icon by default, and a boolean answer.
void message_dialog(ShellCall& call, bool confirm) {
    auto message = call.args.req_string("message");
    auto title = call.args.opt_string("title");
    auto kind = call.args.opt_string("kind");
    if (call.failed(message) || call.failed(title) || call.failed(kind)) return;
    GtkMessageType type = confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO;
    // A kind that was not given compares unequal to both words, so the default type stays. Any
    // other word is ignored in the same way.
    if (*kind == "warning") type = GTK_MESSAGE_WARNING;
    else if (*kind == "error") type = GTK_MESSAGE_ERROR;
    // Page text goes through "%s" because these GTK calls take a printf format; a percent sign in
    // the title would otherwise be read as a directive. The title is the main text, and falls back
    // to the product name.
    GtkWidget* dialog =
        gtk_message_dialog_new(call.window(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                               GTK_BUTTONS_NONE, "%s", title->value_or(call.shell.config.product_name).c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message->c_str());
    if (confirm) gtk_dialog_add_button(GTK_DIALOG(dialog), "_Batal", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    auto* pending = new DialogCall{std::move(call.respond), confirm};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
    gtk_widget_show(dialog);
}

void run_message(ShellCall& call) { message_dialog(call, false); }
void run_confirm(ShellCall& call) { message_dialog(call, true); }

// Asks the update servers on a separate thread and remembers the result for a later install. The
// settings and version are copied first because the ShellCall does not outlive this function.
void run_update_check(ShellCall& call) {
    UpdaterSettings settings = call.shell.config.updater;
    SemVer current = call.shell.config.semver;
    std::string current_text = call.shell.config.version;
    std::thread([respond = call.respond, settings, current, current_text] {
        auto r = update_check(settings, current, current_text, 20000);
        // A failed check returns before the store, so an update found earlier can still be
        // installed.
        if (!r) return respond(failure(r.error()));
        {
            // An empty result is stored too, which clears an older find. The lock ends with this
            // block, before the page is answered.
            std::lock_guard lock(updater_state().mutex);
            updater_state().last = *r;
        }
        if (!*r) return respond(ok_null());
        const UpdateInfo& u = **r;
        // The page is told the version and notes but not the package address or signature; those
        // stay in the stored state. Empty texts become null.
        respond(ok_json(Json{{"currentVersion", u.current_version},
                             {"version", u.version},
                             {"date", u.date.empty() ? Json(nullptr) : Json(u.date)},
                             {"body", u.body.empty() ? Json(nullptr) : Json(u.body)}}));
    }).detach();
}

// Installs the update found by the last check, so a check must have succeeded first. Success does
// not restart the program; that is a separate command.
void run_update_install(ShellCall& call) {
    std::optional<UpdateInfo> update;
    {
        // Testing and setting busy under one lock lets only one of two simultaneous calls through.
        // The update is copied, so a check that finishes during the install cannot change what is
        // being installed.
        std::lock_guard lock(updater_state().mutex);
        if (updater_state().busy) return call.respond({false, "Pembaruan sedang dipasang"});
        update = updater_state().last;
        // Set only when there is an update, since the return just below would otherwise leave it
        // true with no thread to clear it.
        if (update) updater_state().busy = true;
    }
    if (!update) return call.respond({false, "Belum ada pembaruan yang ditemukan; periksa pembaruan dulu"});
    UpdaterSettings settings = call.shell.config.updater;
    Shell* shell = call.shell.self;
    std::thread([respond = call.respond, settings, shell, u = *update] {
        DownloadProgress progress;
        progress.started = [shell](std::optional<uint64_t> length) {
            shell->emit("update", json_dump(Json{{"event", "Started"},
                                                 {"contentLength", length ? Json(*length) : Json(nullptr)}}));
        };
        // Reports the size of each chunk, not a running total; the page has to add them up.
        progress.progress = [shell](uint64_t chunk) {
            shell->emit("update", json_dump(Json{{"event", "Progress"}, {"chunkLength", chunk}}));
        };
        // The lambda keeps the early return of TK_ASSIGN inside it, so a failed download still
        // reaches the lines below that clear busy. "Finished" means the download is complete;
        // verification and writing come after it.
        Status result = [&]() -> Status {
            TK_ASSIGN(std::string package, update_download(u, progress));
            shell->emit("update", json_dump(Json{{"event", "Finished"}}));
            return update_install(settings, u, package, process_program_path());
        }();
        {
            // Cleared before the answer is sent, so a page that retries at once is not told an
            // install is still running.
            std::lock_guard lock(updater_state().mutex);
            updater_state().busy = false;
        }
        respond(result ? ok_null() : failure(result.error()));
    }).detach();
}

void run_restart(ShellCall& call) {
    call.respond(ok_null());
    // Give the answer a moment to reach the page before the process is replaced.
    g_timeout_add(
        150,
        +[](gpointer) -> gboolean {
            // The command was answered before this timer fired, so a failed restart can only be
            // reported on stderr. Removing the source makes it a single attempt.
            auto r = process_restart();
            if (!r) std::fprintf(stderr, "%s\n", r.error().text().c_str());
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

// These words are compared literally in run_window. One added here without a branch there would be
// granted and then just answer null.
constexpr std::string_view kWindowActions[] = {"minimize", "toggleMaximize", "close", "startDrag", "setTitle",
                                               "isMaximized"};

// Each row is a name, its actions and its handler. An empty action list means the command is
// granted by name alone, and a new row reaches both the dispatcher and the grant list without
// further changes.
constexpr ShellCommand kShellCommands[] = {
    {"shell_version", {}, run_version},
    {"shell_app_info", {}, run_app_info},
    {"shell_dialog_open", {}, run_dialog_open},
    {"shell_dialog_save", {}, run_dialog_save},
    {"shell_message", {}, run_message},
    {"shell_confirm", {}, run_confirm},
    {"shell_open", {}, run_open},
    {"shell_reveal", {}, run_reveal},
    {"shell_update_check", {}, run_update_check},
    {"shell_update_install", {}, run_update_install},
    {"shell_restart", {}, run_restart},
    {"shell_window", kWindowActions, run_window},
};

const ShellCommand* shell_command_find(std::string_view name) {
    for (const ShellCommand& c : kShellCommands)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace

std::span<const ShellCommand> shell_commands() { return kShellCommands; }

// Lists the names a grant can hold: "shell_version" for a plain command, "shell_window.minimize"
// for one with actions. The table gives 11 plain names and 6 window ones, 17 in all;
// "shell_window" alone is not among them.
std::vector<std::string> shell_command_grants() {
    std::vector<std::string> out;
    for (const ShellCommand& c : kShellCommands) {
        if (c.actions.empty()) out.emplace_back(c.name);
        for (std::string_view a : c.actions) out.push_back(fmt::format("{}.{}", c.name, a));
    }
    return out;
}

// Takes one request through argument parsing, table lookup, the action, the grant and then the
// handler. A request that fails at any step is answered there and no handler runs.
void Shell::Impl::shell_command(const BridgeRequest& request, Responder respond) {
    const std::string& command = request.command;
    auto args = Args::parse(command, request.args_json);
    if (!args) return respond(failure(args.error()));
    const ShellCommand* spec = shell_command_find(command);
    std::string action;
    // The action is read before the grant is checked because the grant depends on it. Commands
    // without actions are checked with an empty one.
    if (spec && !spec->actions.empty()) {
        auto a = args->req_string("action");
        if (!a) return respond(failure(a.error()));
        action = *a;
    }
    // A name outside the table is refused like one outside the grant: the
    // page learns nothing about what exists.
    if (!spec || !services_registered || !config.grant.allows(command, action)) {
        respond({false, action.empty() ? fmt::format("Perintah {} tidak diizinkan", command)
                                       : fmt::format("Perintah {} ({}) tidak diizinkan", command, action)});
        return;
    }
    // The handler works on the same action string that was just checked. Both references point at
    // objects that end with this function.
    ShellCall call{*this, *args, std::move(action), std::move(respond)};
    spec->run(call);
}

}  // namespace tk
