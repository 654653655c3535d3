// The window's close. Text typed a moment before is still in the page: the
// editor hands it to the core only after a pause, and a window destroyed at
// once takes the page with it before that save is sent. So every way of
// closing (the window's ×, Ctrl+Q and Ctrl+W, the menu) asks the page to
// store what it holds and waits for its answer, for a bounded time. A save
// that fails, or a page or core that does not answer, is told in a dialog;
// the window stays open until the user decides.
#include <string>

#include "lib/json.h"
#include "shell/shell_impl.h"

namespace tk {

namespace {

// `keys`: how many keys the window handed to the page.
constexpr const char* kFlushScript = R"JS(
const flush = window.__tkFlushEdits;
if (typeof flush !== 'function') return JSON.stringify({ ok: true });
return JSON.stringify(await flush(keys));
)JS";

constexpr const char* kUnsavedTitle = "Suntingan belum tersimpan";
constexpr const char* kPageSilent =
    "Halaman Tanakora tidak menjawab saat jendela hendak ditutup. Suntingan yang belum tersimpan bisa hilang bila "
    "jendela ditutup sekarang.";

std::string page_failure(const std::string& why) {
    return why.empty() ? kPageSilent : std::string(kPageSilent) + " (" + why + ")";
}

struct CloseCall {
    Shell::Impl* shell;
    unsigned round;
};

void on_flushed(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<CloseCall*>(data);
    Shell::Impl* shell = call->shell;
    const unsigned round = call->round;
    delete call;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        std::string why = error && error->message ? error->message : "";
        if (error) g_error_free(error);
        shell->close_answered(round, false, page_failure(why));
        return;
    }
    char* text = jsc_value_to_string(value);
    g_object_unref(value);
    auto answer = json_parse(text ? text : "");
    g_free(text);
    if (!answer || !answer->is_object()) {
        shell->close_answered(round, false, kPageSilent);
        return;
    }
    const bool stored = answer->value("ok", false);
    shell->close_answered(round, stored, stored ? "" : answer->value("message", std::string(kPageSilent)));
}

}  // namespace

void Shell::Impl::close_request() {
    if (close_asking || !window) return;
    // Nothing of the interface to wait for: a page that never loaded holds no edit.
    if (!view || !page_loaded) {
        close_allowed = true;
        gtk_widget_destroy(window);
        return;
    }
    close_asking = true;
    const unsigned round = ++close_round;
    close_timer = g_timeout_add(
        close_bound_ms,
        +[](gpointer data) -> gboolean {
            auto* d = static_cast<Shell::Impl*>(data);
            d->close_timer = 0;
            d->close_answered(d->close_round, false, kPageSilent);
            return G_SOURCE_REMOVE;
        },
        this);
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "keys", "u", keys_sent);
    webkit_web_view_call_async_javascript_function(view, kFlushScript, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                   nullptr, on_flushed, new CloseCall{this, round});
}

void Shell::Impl::close_answered(unsigned round, bool stored, const std::string& why) {
    if (round != close_round || !close_asking || !window) return;
    ++close_round;  // a late answer of this round finds nothing to do
    if (close_timer) {
        g_source_remove(close_timer);
        close_timer = 0;
    }
    if (stored) {
        close_allowed = true;
        gtk_widget_destroy(window);
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_NONE, "%s", kUnsavedTitle);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", why.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Tutup Tanpa Menyimpan", GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Tetap Buka", GTK_RESPONSE_CANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_window_set_title(GTK_WINDOW(dialog), kUnsavedTitle);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
                         auto* d = static_cast<Shell::Impl*>(data);
                         gtk_widget_destroy(GTK_WIDGET(dlg));
                         if (response == GTK_RESPONSE_REJECT && d->window) {
                             d->close_allowed = true;
                             gtk_widget_destroy(d->window);
                         }
                     }),
                     this);
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* d = static_cast<Shell::Impl*>(data);
                         d->unsaved_dialog = nullptr;
                         d->close_asking = false;
                     }),
                     this);
    unsaved_dialog = dialog;
    gtk_widget_show_all(dialog);
}

}  // namespace tk
