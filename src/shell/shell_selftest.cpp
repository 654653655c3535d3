// A self-test of the running window, compiled into test builds only: it
// drives the real bridge from inside the loaded page (a shell command, a
// list of core commands, refusals, the policy against inline script, events from the
// core and from a menu accelerator), saves screenshots and a report into the
// folder named by TK_SHELL_SELFTEST, and quits.
#include "shell/shell_impl.h"

#ifdef TK_TEST_HOOKS

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "app/app_state.h"
#include "shell/shell_impl.h"
#include "lib/atomic_write.h"

namespace tk {

namespace {

constexpr const char* kProbe = R"JS(
const out = { url: location.href, title: document.title,
              placeholder: !!document.getElementById('tk-placeholder'),
              bridge: typeof window.__tanakora };
const attempt = async (f) => { try { return { ok: await f() }; } catch (e) { return { err: String(e) }; } };
out.version = await attempt(() => window.__tanakora.invoke('shell_version', {}));
out.calls = [];
for (const [command, args] of JSON.parse(calls)) out.calls.push(await attempt(() => window.__tanakora.invoke(command, args)));
out.unknown = await attempt(() => window.__tanakora.invoke('no_such_command', {}));
out.refused = await attempt(() => window.__tanakora.invoke('shell_exit', {}));
out.resize = await attempt(() => window.__tanakora.invoke('shell_window', { action: 'setSize' }));
out.wrongKey = await attempt(async () => JSON.parse(await window.webkit.messageHandlers.tanakora.postMessage(
    JSON.stringify({ key: 'x'.repeat(20), command: 'shell_version', args: '{}' }))));
out.styleRules = [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0);
try { eval('1'); out.eval = 'allowed'; } catch (e) { out.eval = 'blocked'; }
const probe = document.createElement('div');
probe.innerHTML = '<img src="data:,x" onerror="window.__tkInline = 1">';
document.body.appendChild(probe);
await new Promise((r) => setTimeout(r, 300));
out.inlineHandler = window.__tkInline === 1 ? 'ran' : 'blocked';
probe.remove();
try { localStorage.setItem('tk.selftest', 'ok'); out.storage = localStorage.getItem('tk.selftest'); }
catch (e) { out.storage = String(e); }
const once = (name) => new Promise((r) => { const off = window.__tanakora.listen(name, (p) => { off(); r(p); }); });
window.__tkEvents = Promise.all([once('menu'), once('job')]);
return JSON.stringify(out);
)JS";

constexpr const char* kAwaitEvents = R"JS(
const timeout = new Promise((r) => setTimeout(() => r(['timeout', 'timeout']), 5000));
const [menu, job] = await Promise.race([window.__tkEvents, timeout]);
return JSON.stringify({ menu, job });
)JS";

// With TK_SHELL_SELFTEST_DROP ({"project", "file"}): the project opened and
// the media page shown, ready for a file dropped on the window.
constexpr const char* kDropPrepare = R"JS(
const { project } = JSON.parse(drop);
for (let i = 0; i < 600 && !window.__tkFrame?.state?.ready; i++) await new Promise((r) => setTimeout(r, 50));
const f = window.__tkFrame;
f.state.project = await f.invoke('project_open', { path: project });
f.state.view = 'media';
const until = async (test) => { for (let i = 0; i < 200 && !(await test()); i++) await new Promise((r) => setTimeout(r, 100)); };
await until(() => document.querySelector('[data-testid="media-view"]'));
return JSON.stringify(!!document.querySelector('[data-testid="media-view"]'));
)JS";

// What the media library holds once the dropped file had time to import.
constexpr const char* kDropAwait = R"JS(
const ask = () => window.__tanakora.invoke('media_list', { text: '', filter: '', offset: 0, limit: 10 });
let page = await ask();
for (let i = 0; i < 200 && page.total === 0; i++) { await new Promise((r) => setTimeout(r, 100)); page = await ask(); }
return JSON.stringify({ total: page.total, names: page.items.map((m) => m.originalName ?? m.fileName) });
)JS";

// The page has loaded before the frame has mounted and asked for its
// startup project, and a busy machine leaves time between the two: each
// script that drives the frame first waits until it is ready.
// With TK_SHELL_SELFTEST_TYPE ({"project"}): the project opened, its first
// taxon and topic chosen and the topic's editor focused, ready for keys.
constexpr const char* kTypePrepare = R"JS(
const { project } = JSON.parse(typing);
for (let i = 0; i < 600 && !window.__tkFrame?.state?.ready; i++) await new Promise((r) => setTimeout(r, 50));
const f = window.__tkFrame;
const until = async (test) => {
  for (let i = 0; i < 300; i++) { const v = await test(); if (v) return v; await new Promise((r) => setTimeout(r, 100)); }
  return null;
};
if (!(await f.openProject(project))) return JSON.stringify({ ready: false, step: 'open' });
f.menu('go-taxa');
const row = await until(() => document.querySelector('[data-testid="ws-row"]'));
if (!row) return JSON.stringify({ ready: false, step: 'row' });
row.click();
const topic = await until(() => document.querySelector('[data-testid="ws-topic"]'));
if (!topic) return JSON.stringify({ ready: false, step: 'topic' });
topic.click();
const box = await until(() => document.querySelector('[data-testid^="editor-"] [role="textbox"]'));
if (!box) return JSON.stringify({ ready: false, step: 'editor' });
box.focus();
const focused = await until(() => document.activeElement?.isContentEditable && document.activeElement);
return JSON.stringify({ ready: !!focused });
)JS";

// With TK_SHELL_SELFTEST_UNSAVED: the page's flush answers the first close
// that a save failed, as a page whose core refused an edit would, and never
// answers the second, as a page whose core stopped answering.
constexpr const char* kUnsavedPrepare = R"JS(
let asked = 0;
window.__tkFlushEdits = () => asked++ === 0
  ? Promise.resolve({ ok: false, message: 'Suntingan "Deskripsi" tidak tersimpan: disk penuh' })
  : new Promise(() => {});
return JSON.stringify({ ready: true });
)JS";

struct Run {
    Shell::Impl* shell;
    std::string dir;
    Json report = Json::object();
    unsigned unsaved_round = 0;
};

// The window's whole frame beside the work area it has to fit.
Json window_size(Shell::Impl* shell) {
    GdkWindow* gw = shell->window ? gtk_widget_get_window(shell->window) : nullptr;
    if (!gw) return nullptr;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    const GdkRectangle area = window_work_area(shell->window);
    return Json{{"frame", {{"width", frame.width}, {"height", frame.height}, {"x", frame.x}, {"y", frame.y}}},
                {"workArea", {{"width", area.width}, {"height", area.height}, {"x", area.x}, {"y", area.y}}}};
}

void finish(Run* run) {
    run->report["window"] = window_size(run->shell);
    // The printed line below is the result; the file is a copy to look at.
    (void)file_write(run->dir + "/report.json", run->report.dump(2) + "\n");
    std::printf("selftest %s\n", json_dump(run->report).c_str());
    std::fflush(stdout);
    GtkWidget* w = run->shell->window;
    delete run;
    if (w) gtk_widget_destroy(w);
}

// The whole window as drawn, with the page laid over the area of the web
// view (its accelerated drawing is not in the window's own pixels).
void save_window_shot(Run* run, cairo_surface_t* page) {
    GdkWindow* gw = run->shell->window ? gtk_widget_get_window(run->shell->window) : nullptr;
    if (!gw) return;
    GdkPixbuf* pix = gdk_pixbuf_get_from_window(gw, 0, 0, gdk_window_get_width(gw), gdk_window_get_height(gw));
    if (!pix) return;
    GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pix, FALSE, 0, 0, 0);
    g_object_unref(pix);
    pix = with_alpha;
    int x = 0, y = 0;
    if (page && gtk_widget_translate_coordinates(GTK_WIDGET(run->shell->view), run->shell->window, 0, 0, &x, &y)) {
        int w = cairo_image_surface_get_width(page), h = cairo_image_surface_get_height(page);
        if (GdkPixbuf* p = gdk_pixbuf_get_from_surface(page, 0, 0, w, h)) {
            w = std::min(w, gdk_pixbuf_get_width(pix) - x);
            h = std::min(h, gdk_pixbuf_get_height(pix) - y);
            if (w > 0 && h > 0) gdk_pixbuf_copy_area(p, 0, 0, w, h, pix, x, y);
            g_object_unref(p);
        }
    }
    gdk_pixbuf_save(pix, (run->dir + "/window.png").c_str(), "png", nullptr, nullptr);
    g_object_unref(pix);
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    if (surface) {
        run->report["pageShot"] =
            cairo_surface_write_to_png(surface, (run->dir + "/page.png").c_str()) == CAIRO_STATUS_SUCCESS;
    }
    save_window_shot(run, surface);
    if (surface) cairo_surface_destroy(surface);
    finish(run);
}

Json result_json(GObject* source, GAsyncResult* result) {
    GError* error = nullptr;
    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!v) {
        std::string msg = error ? error->message : "?";
        if (error) g_error_free(error);
        return Json{{"scriptError", msg}};
    }
    char* text = jsc_value_to_string(v);
    g_object_unref(v);
    auto parsed = json_parse(text ? text : "null");
    g_free(text);
    return parsed ? *parsed : Json{{"scriptError", "bukan JSON"}};
}

void take_snapshot(Run* run);

void on_drop_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    run->report["drop"] = result_json(source, result);
    take_snapshot(run);
}

// Drops the file the way the window's drag signals deliver it: its path
// arrives while hovering, the user lets go, the path arrives again.
void on_drop_ready(GObject* source, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    run->report["dropReady"] = result_json(source, result);
    auto spec = json_parse(std::getenv("TK_SHELL_SELFTEST_DROP"));
    const std::string file = spec && spec->is_object() ? spec->value("file", "") : "";
    run->shell->drag_data_arrived({file}, 40, 40);
    run->shell->drag_drop_begin();
    run->shell->drag_data_arrived({file}, 40, 40);
    webkit_web_view_call_async_javascript_function(run->shell->view, kDropAwait, -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_drop_done, run);
}

void on_events(GObject* source, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    run->report["events"] = result_json(source, result);
    if (const char* drop = std::getenv("TK_SHELL_SELFTEST_DROP")) {
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert(&args, "drop", "s", drop);
        webkit_web_view_call_async_javascript_function(run->shell->view, kDropPrepare, -1, g_variant_dict_end(&args),
                                                       nullptr, nullptr, nullptr, on_drop_ready, run);
        return;
    }
    take_snapshot(run);
}

void take_snapshot(Run* run) {
    webkit_web_view_get_snapshot(run->shell->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 nullptr, on_snapshot, run);
}

// Presses and lets go of one key as the keyboard would, so accelerators and
// typing take their real paths through the window.
void press_key(Run* run, guint keyval, GdkModifierType state) {
    GdkWindow* gw = gtk_widget_get_window(run->shell->window);
    GdkDisplay* display = gdk_window_get_display(gw);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* ev = gdk_event_new(type);
        ev->key.window = GDK_WINDOW(g_object_ref(gw));
        ev->key.send_event = TRUE;
        ev->key.time = GDK_CURRENT_TIME;
        ev->key.state = state;
        ev->key.keyval = keyval;
        GdkKeymapKey* keys = nullptr;
        gint n = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) && n > 0)
            ev->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        g_free(keys);
        if (GdkSeat* seat = gdk_display_get_default_seat(display))
            gdk_event_set_device(ev, gdk_seat_get_keyboard(seat));
        gtk_main_do_event(ev);
        gdk_event_free(ev);
    }
}

void press_palette_key(Run* run) { press_key(run, GDK_KEY_k, GDK_CONTROL_MASK); }

// Types the text into the focused editor and presses Ctrl+Q at once, well
// inside the editor's pause before it saves; the window then closes the
// way a user's Ctrl+Q closes it, and the test reads the project's file.
void on_type_ready(GObject* source, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    run->report["typeReady"] = result_json(source, result);
    run->report["window"] = window_size(run->shell);
    std::printf("selftest %s\n", json_dump(run->report).c_str());
    std::fflush(stdout);
    auto spec = json_parse(std::getenv("TK_SHELL_SELFTEST_TYPE"));
    const std::string text = spec && spec->is_object() ? spec->value("text", "") : "";
    gtk_window_set_focus(GTK_WINDOW(run->shell->window), GTK_WIDGET(run->shell->view));
    for (unsigned char c : text) press_key(run, gdk_unicode_to_keyval(c), GdkModifierType(0));  // ASCII
    press_key(run, GDK_KEY_q, GDK_CONTROL_MASK);
    delete run;
}

// What the open dialog says and offers.
Json unsaved_dialog_seen(GtkWidget* dialog) {
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
    auto label = [&](gint response) {
        GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
        const char* l = b && GTK_IS_BUTTON(b) ? gtk_button_get_label(GTK_BUTTON(b)) : nullptr;
        return std::string(l ? l : "");
    };
    Json seen{{"title", gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : ""},
              {"text", text ? text : ""},
              {"secondary", secondary ? secondary : ""},
              {"keep", label(GTK_RESPONSE_CANCEL)},
              {"close", label(GTK_RESPONSE_REJECT)},
              {"modal", static_cast<bool>(gtk_window_get_modal(GTK_WINDOW(dialog)))}};
    g_free(text);
    g_free(secondary);
    return seen;
}

// The user's answer, given as a click on the button labelled so.
void unsaved_dialog_click(GtkWidget* dialog, const char* label) {
    for (gint response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_REJECT}) {
        GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
        if (b && GTK_IS_BUTTON(b) && std::string(gtk_button_get_label(GTK_BUTTON(b))) == label) {
            gtk_button_clicked(GTK_BUTTON(b));
            return;
        }
    }
}

// Two closes: the first by Ctrl+Q, answered "Tetap Buka"; the second by the
// window's × (its delete event), which the page leaves unanswered until the
// bound, answered "Tutup Tanpa Menyimpan". The report is printed before the
// window goes; its going prints "selftest closed".
void unsaved_close(Run* run) {
    if (run->unsaved_round == 0) press_key(run, GDK_KEY_q, GDK_CONTROL_MASK);
    else gtk_window_close(GTK_WINDOW(run->shell->window));
    g_timeout_add(
        20,
        +[](gpointer data) -> gboolean {
            auto* run = static_cast<Run*>(data);
            GtkWidget* dialog = run->shell->unsaved_dialog;
            if (!dialog || !gtk_widget_get_mapped(dialog)) return G_SOURCE_CONTINUE;
            run->report["dialogs"].push_back(unsaved_dialog_seen(dialog));
            if (run->unsaved_round++ == 0) {
                unsaved_dialog_click(dialog, "Tetap Buka");
                GtkWidget* w = run->shell->window;
                run->report["kept"] = w && gtk_widget_get_visible(w) && !run->shell->unsaved_dialog;
                // The page will not answer; the bound need not be long then.
                run->shell->close_bound_ms = 50;
                unsaved_close(run);
                return G_SOURCE_REMOVE;
            }
            std::printf("selftest %s\n", json_dump(run->report).c_str());
            std::fflush(stdout);
            g_signal_connect(run->shell->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                                 std::printf("selftest closed\n");
                                 std::fflush(stdout);
                             }),
                             nullptr);
            delete run;
            unsaved_dialog_click(dialog, "Tutup Tanpa Menyimpan");
            return G_SOURCE_REMOVE;
        },
        run);
}

void on_unsaved_ready(GObject* source, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    run->report["unsavedReady"] = result_json(source, result);
    run->report["dialogs"] = Json::array();
    gtk_window_set_focus(GTK_WINDOW(run->shell->window), GTK_WIDGET(run->shell->view));
    unsaved_close(run);
}

void on_probe(GObject* source, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    run->report["probe"] = result_json(source, result);
    if (run->shell->state) run->shell->state->emit("job", R"({"id":7,"label":"uji"})");
    press_palette_key(run);
    webkit_web_view_call_async_javascript_function(run->shell->view, kAwaitEvents, -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_events, run);
}

}  // namespace

void shell_selftest_start(Shell::Impl& shell) {
    auto* run = new Run{&shell, std::getenv("TK_SHELL_SELFTEST")};
    g_timeout_add_seconds(
        60,
        +[](gpointer) -> gboolean {
            std::fputs("selftest timeout\n", stderr);
            std::_Exit(3);
        },
        nullptr);
    if (std::getenv("TK_SHELL_SELFTEST_UNSAVED")) {
        webkit_web_view_call_async_javascript_function(shell.view, kUnsavedPrepare, -1, nullptr, nullptr, nullptr,
                                                       nullptr, on_unsaved_ready, run);
        return;
    }
    if (const char* typing = std::getenv("TK_SHELL_SELFTEST_TYPE")) {
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert(&args, "typing", "s", typing);
        webkit_web_view_call_async_javascript_function(shell.view, kTypePrepare, -1, g_variant_dict_end(&args), nullptr,
                                                       nullptr, nullptr, on_type_ready, run);
        return;
    }
    // Core commands to call, as a JSON list of [command, args] pairs.
    const char* calls = std::getenv("TK_SHELL_SELFTEST_CALLS");
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "calls", "s", calls ? calls : "[]");
    webkit_web_view_call_async_javascript_function(shell.view, kProbe, -1, g_variant_dict_end(&args), nullptr,
                                                   nullptr, nullptr, on_probe, run);
}

}  // namespace tk

#endif
