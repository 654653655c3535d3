// The shell's own commands, which the interface reaches through the same
// invoke as the core's: dialogs, opener, window, version, updater, restart.
// Each is checked against the interface's grant before it runs.
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "shell/opener.h"
#include "shell/process.h"
#include "shell/shell_impl.h"
#include "shell/updater.h"

namespace tk {

namespace {

struct ShellArgs {
    const std::string& command;
    Json json;

    Result<std::optional<std::string>> text(const char* key) const {
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) return std::optional<std::string>();
        if (!it->is_string()) return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, command,
                                                      "diharapkan teks"));
        return std::optional<std::string>(it->get<std::string>());
    }
    Result<std::string> required_text(const char* key) const {
        TK_ASSIGN(auto v, text(key));
        if (!v) return fail(fmt::format("command {} missing required key {}", command, key));
        return *v;
    }
    Result<bool> flag(const char* key) const {
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) return false;
        if (!it->is_boolean()) return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, command,
                                                       "diharapkan boolean"));
        return it->get<bool>();
    }
};

IpcAnswer ok_json(const Json& v) { return {true, json_dump(v)}; }
IpcAnswer ok_null() { return {true, "null"}; }
IpcAnswer failure(const Error& e) { return {false, e.text()}; }

// The updater's state between a check and an install.
struct UpdaterState {
    std::mutex mutex;
    std::optional<UpdateInfo> last;
    bool busy = false;
};
UpdaterState& updater_state() {
    static UpdaterState s;
    return s;
}

std::string case_insensitive_pattern(const std::string& ext) {
    std::string p = "*.";
    for (char c : ext) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            char lo = static_cast<char>(c | 0x20), up = static_cast<char>(lo - 'a' + 'A');
            p += fmt::format("[{}{}]", lo, up);
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            p += fmt::format("[{}]", c);
        } else {
            p += c;
        }
    }
    return p;
}

Status add_filters(GtkFileChooser* chooser, const Json& args, const std::string& command) {
    auto it = args.find("filters");
    if (it == args.end() || it->is_null()) return {};
    if (!it->is_array())
        return fail(fmt::format("invalid args `filters` for command `{}`: diharapkan daftar", command));
    for (const Json& f : *it) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        std::string name = f.contains("name") && f["name"].is_string() ? f["name"].get<std::string>() : "";
        std::vector<std::string> exts;
        if (f.contains("extensions") && f["extensions"].is_array())
            for (const Json& e : f["extensions"])
                if (e.is_string()) exts.push_back(e.get<std::string>());
        for (const std::string& e : exts) gtk_file_filter_add_pattern(filter, e == "*" ? "*" : case_insensitive_pattern(e).c_str());
        gtk_file_filter_set_name(filter, name.empty() ? "Berkas" : name.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    return {};
}

struct DialogCall {
    Responder respond;
    bool multiple = false;
};

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<DialogCall*>(data);
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (call->multiple) {
            answer = Json::array();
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
    g_object_unref(dialog);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<DialogCall*>(data);
    // `multiple` marks a confirmation, which answers a boolean.
    call->respond(call->multiple ? ok_json(Json(response == GTK_RESPONSE_OK)) : ok_null());
    delete call;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void Shell::Impl::shell_command(const BridgeRequest& request, Responder respond) {
    const std::string& command = request.command;
    auto parsed = json_parse(request.args_json);
    if (!parsed || !parsed->is_object()) {
        respond({false, fmt::format("invalid args `{}` for command `{}`: {}", "args", command,
                                    parsed ? "diharapkan objek" : parsed.error().text())});
        return;
    }
    ShellArgs args{command, std::move(*parsed)};
    std::string action;
    if (command == "shell_window") {
        auto a = args.required_text("action");
        if (!a) return respond(failure(a.error()));
        action = *a;
    }
    if (!services_registered || !config.grant.allows(command, action)) {
        respond({false, action.empty() ? fmt::format("Perintah {} tidak diizinkan", command)
                                       : fmt::format("Perintah {} ({}) tidak diizinkan", command, action)});
        return;
    }
    GtkWindow* win = window ? GTK_WINDOW(window) : nullptr;

    if (command == "shell_version") return respond(ok_json(config.version));
    if (command == "shell_app_info")
        return respond(ok_json(Json{{"name", config.product_name},
                                    {"version", config.version},
                                    {"identifier", config.identifier},
                                    {"platform", "linux"}}));

    if (command == "shell_window") {
        if (!win) return respond(ok_null());
        if (action == "minimize") gtk_window_iconify(win);
        else if (action == "toggleMaximize") {
            if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
            else gtk_window_maximize(win);
        } else if (action == "close") gtk_window_close(win);
        else if (action == "isMaximized") return respond(ok_json(Json(gtk_window_is_maximized(win) != 0)));
        else if (action == "setTitle") {
            auto t = args.required_text("title");
            if (!t) return respond(failure(t.error()));
            gtk_window_set_title(win, t->c_str());
        } else if (action == "startDrag") {
            // The drag starts from the press the page reacted to, while the
            // button is still held.
            GdkEventButton* press = last_press ? reinterpret_cast<GdkEventButton*>(last_press) : nullptr;
            if (press && press->type == GDK_BUTTON_PRESS)
                gtk_window_begin_move_drag(win, static_cast<gint>(press->button), static_cast<gint>(press->x_root),
                                           static_cast<gint>(press->y_root), press->time);
        }
        return respond(ok_null());
    }

    if (command == "shell_open") {
        auto target = args.required_text("target");
        if (!target) return respond(failure(target.error()));
        auto checked = opener_check(*target);
        if (!checked) return respond(failure(checked.error()));
        auto launched = opener_launch(*checked, window);
        return respond(launched ? ok_null() : failure(launched.error()));
    }
    if (command == "shell_reveal") {
        auto path = args.required_text("path");
        if (!path) return respond(failure(path.error()));
        std::thread([respond, p = *path] {
            auto r = opener_reveal(p);
            respond(r ? ok_null() : failure(r.error()));
        }).detach();
        return;
    }

    if (command == "shell_dialog_open" || command == "shell_dialog_save") {
        bool save = command == "shell_dialog_save";
        auto title = args.text("title");
        auto directory = args.flag("directory");
        auto multiple = args.flag("multiple");
        auto default_path = args.text("defaultPath");
        if (!title) return respond(failure(title.error()));
        if (!directory) return respond(failure(directory.error()));
        if (!multiple) return respond(failure(multiple.error()));
        if (!default_path) return respond(failure(default_path.error()));
        GtkFileChooserAction mode = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                         : (*directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                       : GTK_FILE_CHOOSER_ACTION_OPEN);
        std::string heading = title->value_or(save ? "Simpan" : (*directory ? "Pilih Folder" : "Buka"));
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(heading.c_str(), win, mode, save ? "_Simpan" : "_Pilih", "_Batal");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (!save) gtk_file_chooser_set_select_multiple(chooser, *multiple);
        if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (auto f = add_filters(chooser, args.json, command); !f) {
            g_object_unref(dialog);
            return respond(failure(f.error()));
        }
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
        auto* call = new DialogCall{std::move(respond), !save && *multiple};
        g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), call);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        return;
    }

    if (command == "shell_message" || command == "shell_confirm") {
        bool confirm = command == "shell_confirm";
        auto message = args.required_text("message");
        auto title = args.text("title");
        auto kind = args.text("kind");
        if (!message) return respond(failure(message.error()));
        if (!title) return respond(failure(title.error()));
        if (!kind) return respond(failure(kind.error()));
        GtkMessageType type = confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO;
        if (*kind == "warning") type = GTK_MESSAGE_WARNING;
        else if (*kind == "error") type = GTK_MESSAGE_ERROR;
        GtkWidget* dialog = gtk_message_dialog_new(win, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                                   GTK_BUTTONS_NONE, "%s",
                                                   title->value_or(config.product_name).c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message->c_str());
        if (confirm) gtk_dialog_add_button(GTK_DIALOG(dialog), "_Batal", GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        auto* call = new DialogCall{std::move(respond), confirm};
        g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), call);
        gtk_widget_show(dialog);
        return;
    }

    if (command == "shell_update_check") {
        UpdaterSettings settings = config.updater;
        SemVer current = config.semver;
        std::string current_text = config.version;
        std::thread([respond, settings, current, current_text] {
            auto r = update_check(settings, current, current_text, 20000);
            if (!r) return respond(failure(r.error()));
            {
                std::lock_guard lock(updater_state().mutex);
                updater_state().last = *r;
            }
            if (!*r) return respond(ok_null());
            const UpdateInfo& u = **r;
            respond(ok_json(Json{{"currentVersion", u.current_version},
                                 {"version", u.version},
                                 {"date", u.date.empty() ? Json(nullptr) : Json(u.date)},
                                 {"body", u.body.empty() ? Json(nullptr) : Json(u.body)}}));
        }).detach();
        return;
    }

    if (command == "shell_update_install") {
        std::optional<UpdateInfo> update;
        {
            std::lock_guard lock(updater_state().mutex);
            if (updater_state().busy) return respond({false, "Pembaruan sedang dipasang"});
            update = updater_state().last;
            if (update) updater_state().busy = true;
        }
        if (!update) return respond({false, "Belum ada pembaruan yang ditemukan; periksa pembaruan dulu"});
        UpdaterSettings settings = config.updater;
        Shell* shell = self;
        std::thread([respond, settings, shell, u = *update] {
            DownloadProgress progress;
            progress.started = [shell](std::optional<uint64_t> length) {
                shell->emit("update", json_dump(Json{{"event", "Started"},
                                                     {"contentLength", length ? Json(*length) : Json(nullptr)}}));
            };
            progress.progress = [shell](uint64_t chunk) {
                shell->emit("update", json_dump(Json{{"event", "Progress"}, {"chunkLength", chunk}}));
            };
            Status result = [&]() -> Status {
                TK_ASSIGN(std::string package, update_download(u, progress));
                shell->emit("update", json_dump(Json{{"event", "Finished"}}));
                return update_install(settings, u, package, process_program_path());
            }();
            {
                std::lock_guard lock(updater_state().mutex);
                updater_state().busy = false;
            }
            respond(result ? ok_null() : failure(result.error()));
        }).detach();
        return;
    }

    if (command == "shell_restart") {
        respond(ok_null());
        // Give the answer a moment to reach the page before the process is replaced.
        g_timeout_add(
            150,
            +[](gpointer) -> gboolean {
                auto r = process_restart();
                if (!r) std::fprintf(stderr, "%s\n", r.error().text().c_str());
                return G_SOURCE_REMOVE;
            },
            nullptr);
        return;
    }

    respond({false, fmt::format("Command {} not found", command)});
}

}  // namespace tk
