/*
 * Builds the GTK window around a WebKit view and connects the page with the core. Shell::run()
 * builds the window, calls the setup hook, loads the start page and then stays in the main loop
 * until the window is destroyed. Page messages go through on_message() to the command relay, and
 * their answers return through a responder. Events go the other way, through deliver_event() as a
 * script run in the page. Other threads reach GTK and WebKit through post_main(), and the state
 * they share with the callbacks lives in Shell::Impl.
 */
#include "shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "lib/app_icon.h"
#include "lib/unicode.h"
#include "app/app_state.h"
#include "lib/worker_pool.h"
#include "shell/app_menu.h"
#include "services/http_client.h"
#include "shell/opener.h"
#include "shell/shell_impl.h"

namespace tk {

// Looks for the monitor the window is on, then the primary one, then the first in the list. A
// window that is not realized yet has no GdkWindow, so build_window() gets one of the later
// choices. With no monitor the area stays 0 by 0, which callers must take as unknown.
GdkRectangle window_work_area(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* gw = gtk_widget_get_window(window)) monitor = gdk_display_get_monitor_at_window(display, gw);
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 0, 0};
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return area;
}

namespace {

// Returning G_SOURCE_REMOVE makes the task run once. The function object is not freed here: GLib
// calls delete_posted when it drops the source, so the task is also freed if it never ran.
gboolean run_posted(gpointer data) {
    auto* fn = static_cast<std::function<void()>*>(data);
    (*fn)();
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// An XDG variable that is set but empty counts as unset, as the base directory convention asks.
// Without HOME the result is relative to the current folder: "./.local/share".
std::string data_home() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return x;
    const char* home = std::getenv("HOME");
    return fmt::format("{}/.local/share", home ? home : ".");
}

std::string cache_home() {
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return x;
    const char* home = std::getenv("HOME");
    return fmt::format("{}/.cache", home ? home : ".");
}

// Hands the text to WebKit without a second copy. The bytes object points into the heap string and
// deletes it when its last reference goes. The stream holds its own reference, so the one made
// here can be dropped at once.
GInputStream* stream_of(std::string body) {
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* s = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return s;
}

// Runs on the main thread, and turns a plain SchemeResponse into WebKit's objects. A response with
// a file is streamed from disk with file_size as its length; otherwise the body itself becomes the
// stream.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse r) {
    gint64 size = static_cast<gint64>(r.body.size());
    GInputStream* stream = nullptr;
    if (r.file) {
        // Read by WebKit as it goes, so a long video never sits in memory.
        GFile* file = g_file_new_for_path(r.file->c_str());
        stream = G_INPUT_STREAM(g_file_read(file, nullptr, nullptr));
        g_object_unref(file);
        if (stream) {
            size = r.file_size;
        } else {
            // The file could not be opened, although the handler named it. Its headers described
            // the file's content and must not go out with the 404.
            r.status = 404;
            r.content_type = "text/plain";
            r.headers.clear();
            size = 0;
        }
    }
    if (!stream) stream = stream_of(std::move(r.body));
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Headers given here replace the response's own, content type included.
    bool typed = false;
    for (const auto& [k, v] : r.headers) {
        soup_message_headers_append(headers, k.c_str(), v.c_str());
        typed = typed || ascii_iequals(k, "Content-Type");
    }
    // Since the header list takes the place of the response's own, the type must be in it. It is
    // added only if the handler gave none, in whatever letter case, so that it does not appear
    // twice.
    if (!typed) soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // WebKit has its own references by now; these release the ones made here.
    g_object_unref(response);
    g_object_unref(stream);
}

// Copies all that a handler needs into plain strings while still on the main thread, so that the
// worker never reads from the WebKit request. Parts that WebKit does not supply keep their
// defaults.
SchemeRequest scheme_request_of(WebKitURISchemeRequest* request) {
    SchemeRequest r;
    if (const char* u = webkit_uri_scheme_request_get_uri(request)) r.uri = u;
    if (const char* p = webkit_uri_scheme_request_get_path(request)) r.path = p;
    if (const char* m = webkit_uri_scheme_request_get_http_method(request)) r.method = m;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, h);
        const char* name;
        const char* value;
        while (soup_message_headers_iter_next(&it, &name, &value)) r.headers.emplace_back(name, value);
    }
    return r;
}

// Gives a handler a heap address that fits into GTK's single data pointer. It is made in
// build_window() and deleted by the destroy function registered there.
struct SchemeEntry {
    SchemeHandler handler;
};

// Answers a request in three steps: copy it here, run the handler on a worker, and finish it back
// on the main thread. The window therefore stays responsive while a handler reads from disk or
// computes.
void on_custom_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* entry = static_cast<SchemeEntry*>(data);
    SchemeRequest r = scheme_request_of(request);
    // The request must outlive this callback, because the answer comes later. The matching release
    // follows finish_scheme_request() in the posted task.
    g_object_ref(request);
    SchemeHandler handler = entry->handler;
    // A media grid asks for many thumbnails at once: a few workers take
    // them in turn instead of one thread each.
    static WorkerPool* pool = new WorkerPool(6);
    pool->submit([request, handler, r = std::move(r)] {
        SchemeResponse answer;
        // A standard exception becomes a 500 answer with its text as the body, so the page's
        // request still ends.
        try {
            answer = handler(r);
        } catch (const std::exception& e) {
            answer.status = 500;
            answer.body = e.what();
        }
        post_main([request, answer = std::move(answer)]() mutable {
            finish_scheme_request(request, std::move(answer));
            g_object_unref(request);
        });
    });
}

// Read once, as the HTTP client reads the routing variable once.
const std::string& window_content_security_policy() {
    static const std::string policy = [] {
        const char* base = std::getenv(kServicesBaseEnv);
        return interface_content_security_policy(base ? base : "");
    }();
    return policy;
}

// Serves the interface's own pages and scripts. Unlike the other schemes this runs wholly on the
// main thread, unpacking included, since the data is already in memory. The raw Impl pointer was
// given at registration and must stay valid as long as requests can come in.
void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* d = static_cast<Shell::Impl*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    SchemeResponse r;
    auto served = interface_file_serve(d->config.interface_files, path ? path : "/");
    if (!served) {
        r.status = 404;
        r.body = served.error().text();
    } else {
        r.status = 200;
        r.content_type = served->content_type;
        r.body = std::move(served->body);
        r.headers.emplace_back("Content-Security-Policy", window_content_security_policy());
        // The first header makes the engine keep to the declared type, so the table in
        // content_type_for() decides whether a script or stylesheet is accepted. The second makes
        // it ask again before it uses a stored copy.
        r.headers.emplace_back("X-Content-Type-Options", "nosniff");
        r.headers.emplace_back("Cache-Control", "no-cache");
    }
    finish_scheme_request(request, std::move(r));
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    static_cast<Shell::Impl*>(data)->on_message(value, reply);
    // TRUE tells WebKit that the reply is taken care of, even if it is given later from the
    // responder.
    return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* d = static_cast<Shell::Impl*>(data);
    // GTK owns the event and drops it after the signal, so a copy is kept. Only the latest press
    // is held: each new one frees the one before, and the destructor frees the last.
    if (d->last_press) gdk_event_free(d->last_press);
    d->last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    return FALSE;
}

// Once the window is on screen its whole frame (the header bar and any
// decoration the desktop adds) is known; a frame larger than the work area
// loses the overshoot from the inner size, never below the minimum, and is
// centred again.
gboolean on_first_map(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* d = static_cast<Shell::Impl*>(data);
    // A window can be mapped more than once, for example when it returns from being minimized. The
    // flag keeps later maps from undoing a size that the user has chosen.
    if (d->size_fitted) return FALSE;
    d->size_fitted = true;
    GdkWindow* gw = gtk_widget_get_window(widget);
    const GdkRectangle area = window_work_area(widget);
    if (!gw || area.width <= 0 || area.height <= 0) return FALSE;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    const int over_w = frame.width - area.width, over_h = frame.height - area.height;
    if (over_w <= 0 && over_h <= 0) return FALSE;
    const WindowSpec& spec = d->config.window;
    // With a work area 700 high, a frame of 760 and an inner height of 720, the overshoot is 60
    // and the new height 660. If the minimum were 680, it would be 680. A side that already fits
    // has a negative overshoot, which is cut to 0 so that the window does not grow.
    const int nw = std::max(spec.min_width, w - std::max(over_w, 0));
    const int nh = std::max(spec.min_height, h - std::max(over_h, 0));
    gtk_window_resize(GTK_WINDOW(widget), nw, nh);
    // The frame shrinks by as much as the inner size did: 760 - (720 - 660) gives 700, which fits
    // the area exactly and leaves no offset. If the minimum size keeps the frame too large, the
    // offset is held at 0, so that the top left corner with the header stays visible.
    const int fw = frame.width - (w - nw), fh = frame.height - (h - nh);
    gtk_window_move(GTK_WINDOW(widget), area.x + std::max(0, (area.width - fw) / 2),
                    area.y + std::max(0, (area.height - fh) / 2));
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    // Taken from the window's real state and not from the menu action, since the desktop can also
    // switch full screen on or off.
    static_cast<Shell::Impl*>(data)->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

// Dragged files reach the page as paths through event "file-drop"; the web
// view still gets every drag signal after these observers.
void on_drag_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint, guint,
                  gpointer user) {
    auto* d = static_cast<Shell::Impl*>(user);
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        for (gchar** u = uris; *u; ++u) {
            // Addresses that are no local file give no name and are left out. When web links are
            // dragged the list stays empty, and drag_data_arrived() then ignores it.
            if (gchar* name = g_filename_from_uri(*u, nullptr, nullptr)) {
                paths.emplace_back(name);
                g_free(name);
            }
        }
        g_strfreev(uris);
    }
    d->drag_data_arrived(std::move(paths), x, y);
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer user) {
    auto* d = static_cast<Shell::Impl*>(user);
    // GTK sends motion before the dragged data has arrived. Nothing is reported until "enter" was,
    // so the page sees "enter" before the first "over".
    if (d->drag_inside) d->drag_report("over", x, y);
    return FALSE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer user) {
    static_cast<Shell::Impl*>(user)->drag_drop_begin();
    return FALSE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer user) {
    auto* d = static_cast<Shell::Impl*>(user);
    // A leave directly before a drop is not the user leaving: decide later.
    post_main([d] {
        // By now the drop signal that may follow the leave has set drag_dropping, and then the
        // state is kept for the drop report. In a real leave the paths are cleared only after the
        // report, which still lists them.
        if (!d->drag_dropping && d->drag_inside) {
            d->drag_inside = false;
            d->drag_report("leave", 0, 0);
            d->drag_paths.clear();
        }
    });
}

// Lists the addresses the view may load itself: the interface, the project scheme and content made
// within the page. It is asked only for navigation in the window; a request for a new window is
// refused whatever its address.
bool navigation_stays(const Shell::Impl& d, const std::string& uri) {
    return d.config.is_interface_page(uri) || uri.starts_with("about:") || uri.starts_with("tanakora:") ||
           uri.starts_with("data:") || uri.starts_with("blob:");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* d = static_cast<Shell::Impl*>(data);
    // Decisions about responses are left to WebKit's default handling. They are also no navigation
    // decisions, so the cast below would not fit them.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && navigation_stays(*d, uri)) return FALSE;
    // The window only ever shows the interface; a link elsewhere goes to the
    // user's default application, when it is one that may be opened at all.
    webkit_policy_decision_ignore(decision);
    // A navigation that a script starts without a click or key press is dropped and does not open
    // another application.
    if (webkit_navigation_action_is_user_gesture(action) ||
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        d->open_external_if_allowed(uri);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* d = static_cast<Shell::Impl*>(data);
    // A new document has replaced the old one, so the count of key presses starts again from zero.
    if (event == WEBKIT_LOAD_COMMITTED) d->keys_sent = 0;
    // Passes only once, at the end of the first load; reloads and later pages return here.
    if (event != WEBKIT_LOAD_FINISHED || d->page_loaded) return;
    d->page_loaded = true;
#ifdef TK_TEST_HOOKS
    if (std::getenv("TK_SHELL_SELFTEST")) shell_selftest_start(*d);
#endif
}

// Draws the icon at exactly this size instead of scaling one picture. The pixbuf holds its own
// copy of the pixels, so the surface can go; the caller owns the result.
GdkPixbuf* icon_draw(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    app_icon_draw(cr, size);
    cairo_destroy(cr);
    GdkPixbuf* pix = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return pix;
}

// Sets the icons as the default for the program's windows, which is why run() calls it before
// building one. GTK keeps its own references, so the list and its pictures are released here.
void icons_install() {
    GList* icons = nullptr;
    for (int size : {32, 64, 128}) icons = g_list_append(icons, icon_draw(size));
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

}  // namespace

// May be called from any thread, because GLib guards the adding of sources. Tasks have default
// priority, the same as most events, and run in the order they were posted. A task does not keep
// what it captures by raw pointer alive, so the Impl must still exist when the task runs.
void post_main(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), delete_posted);
}

// Makes a function that may answer later and from any thread. It takes one reference each on the
// reply and on the script context, since WebKit's own may end with the signal. Both are given back
// in the posted task, after the answer has gone to the page.
Responder Shell::Impl::responder_for(WebKitScriptMessageReply* reply, JSCContext* context) {
    struct Pending {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
        std::atomic<bool> answered{false};
    };
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    auto pending = std::make_shared<Pending>(reply, context);
    return [pending](IpcAnswer answer) {
        // The exchange is atomic, so of two threads answering at once only the first goes on. A
        // second pass would release the reply and the context twice.
        if (pending->answered.exchange(true)) return;
        std::string text = answer.ok ? bridge_answer_ok(answer.body) : bridge_answer_error(answer.body);
        // WebKit objects are touched, and released, on the main thread only.
        WebKitScriptMessageReply* reply = pending->reply;
        JSCContext* context = pending->context;
        post_main([reply, context, text = std::move(text)] {
            JSCValue* value = jsc_value_new_string(context, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    };
}

void Shell::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    Responder respond = responder_for(reply, jsc_value_get_context(value));
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    // The page's address is checked before the message is read, so another page that reaches the
    // channel gets only a refusal. A view that is already gone counts as a foreign page.
    if (!uri || !config.is_interface_page(uri)) {
        respond({false, "Permintaan IPC ditolak: halaman ini bukan antarmuka Tanakora"});
        return;
    }
    if (!jsc_value_is_string(value)) {
        respond({false, "Permintaan IPC tidak sah"});
        return;
    }
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    // The relay, with its thread, is made at the first valid message, when the key is already set.
    // The handler and the state are looked up at each call; if either is missing the lambda
    // returns false, and the relay answers that the command was not found.
    if (!relay) {
        relay = std::make_unique<CommandRelay>(
            invoke_key, [this](IpcInvocation inv) { return invoke && state && invoke(*state, std::move(inv)); },
            [this](const BridgeRequest& request, Responder answer) { shell_command(request, std::move(answer)); },
            post_main);
    }
    relay->submit(std::move(message), std::move(respond));
}

// Must run on the main thread. Events can still be queued when the window closes; the view is null
// by then, and they are dropped. The script's result is not asked for, so a failure in the page
// goes unnoticed here.
void Shell::Impl::deliver_event(const std::string& name, const std::string& payload_json) {
    if (!view) return;
    std::string script = bridge_event_script(name, payload_json);
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void Shell::Impl::drag_drop_begin() {
    // The drop is reported once its data arrives; GTK signals a leave first.
    drag_dropping = true;
    // Paths that are already known mean that "enter" was reported before. Keeping the flag set
    // stops drag_data_arrived() from reporting it a second time before the drop.
    drag_inside = !drag_paths.empty() || drag_inside;
}

// GTK can deliver the data during the drag and again for the drop. The first delivery reports
// "enter"; one that comes after drag_drop_begin() reports "drop" and ends the drag. If the data
// comes for the first time with the drop, the page gets both, in that order.
void Shell::Impl::drag_data_arrived(std::vector<std::string> paths, int x, int y) {
    if (paths.empty()) return;
    drag_paths = std::move(paths);
    if (!drag_inside) {
        drag_inside = true;
        drag_report("enter", x, y);
    }
    if (drag_dropping) {
        drag_dropping = false;
        drag_inside = false;
        drag_report("drop", x, y);
        // Cleared only after the report, because drag_report() reads the paths from this member.
        drag_paths.clear();
    }
}

// Sends, for example, type "over", the list of paths and a position of x 10 and y 20. The
// coordinates are those of the web view widget.
void Shell::Impl::drag_report(const char* type, int x, int y) {
    Json payload{{"type", type}, {"paths", drag_paths}, {"position", {{"x", x}, {"y", y}}}};
    deliver_event("file-drop", json_dump(payload));
}

// A target that opener_check() refuses is dropped without a message, and so is a failed launch,
// since no command of the page is waiting for an answer.
void Shell::Impl::open_external_if_allowed(const std::string& uri) {
    auto target = opener_check(uri);
    if (!target) return;
    (void)opener_launch(*target, window);
}

// Creates the widgets and the web view, but loads and shows nothing. The config, the bridge script
// and the custom schemes are read here and must be set before; a scheme added later is not
// registered. The web context and the content manager are prepared first, because a view takes
// both only when it is constructed.
void Shell::Impl::build_window() {
    const WindowSpec& spec = config.window;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    // The design's size, but not past the monitor's work area: a window
    // taller than a small screen hides the bottom of the sidebar. The frame
    // is measured again once it is mapped (on_first_map).
    const GdkRectangle area = window_work_area(window);
    // For a wanted width of 1280 on an area 1024 wide, the window gets 1024, or 1100 if that is
    // the minimum. The minimum wins even when it does not fit. An unknown area leaves the wanted
    // size unchanged.
    const int width = area.width > 0 ? std::max(spec.min_width, std::min(spec.width, area.width)) : spec.width;
    const int height = area.height > 0 ? std::max(spec.min_height, std::min(spec.height, area.height)) : spec.height;
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    if (spec.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_role(GTK_WINDOW(window), spec.label.c_str());
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* d = static_cast<Shell::Impl*>(data);
                         // A timer left running would fire with a window that no longer exists.
                         // The pointers are cleared for the same reason: tasks still in the queue
                         // test them. Quitting the main loop then lets run() return.
                         if (d->close_timer) g_source_remove(d->close_timer);
                         d->close_timer = 0;
                         d->view = nullptr;
                         d->window = nullptr;
                         gtk_main_quit();
                     }),
                     this);
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* d = static_cast<Shell::Impl*>(data);
                         // TRUE stops GTK from destroying the window, and close_request() takes
                         // over. The window goes away through this path only once close_allowed is
                         // set.
                         if (d->close_allowed) return FALSE;
                         d->close_request();
                         return TRUE;
                     }),
                     this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window, "map-event", G_CALLBACK(on_first_map), this);

    accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window), accel);

    // The window draws its own frame: a slim header holding the menu bar and
    // the window buttons, which the desktop lets the user drag and
    // double-click like any title bar.
    header = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
    // An empty box takes the place of the title that the header bar would otherwise show in its
    // middle.
    gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    gtk_window_set_titlebar(GTK_WINDOW(window), header);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "headerbar.tk-header { min-height: 0; padding: 0 4px; }"
                                    "headerbar.tk-header menubar { background: transparent; border: none;"
                                    " box-shadow: none; }"
                                    "headerbar.tk-header button.titlebutton { min-height: 22px; min-width: 22px;"
                                    " padding: 2px; margin: 2px 0; }",
                                    -1, nullptr);
    // The rules apply to the whole screen, so they are tied to the class tk-header, which is added
    // below; other header bars, such as those of dialogs, keep their look.
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_style_context_add_class(gtk_widget_get_style_context(header), "tk-header");

    box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    std::string data_dir = fmt::format("{}/{}/webview", data_home(), config.identifier);
    std::string cache_dir = fmt::format("{}/{}/webview", cache_home(), config.identifier);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    std::string app_scheme = config.app_origin.substr(0, config.app_origin.find(':'));
    webkit_web_context_register_uri_scheme(context, app_scheme.c_str(), on_app_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme.c_str());
    // The bundler marks its scripts and stylesheets crossorigin; without this
    // the engine treats the app's own origin as opaque and drops the styles.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme.c_str());
    for (auto& [scheme, handler] : schemes) {
        // Each registration owns its own copy of the handler and deletes it through the function
        // passed last.
        webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_custom_scheme,
                                               new SchemeEntry{handler},
                                               [](gpointer p) { delete static_cast<SchemeEntry*>(p); });
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injected before the page's own scripts run, so they find the bridge ready. Frames inside the
    // page do not get it.
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    std::string channel(kBridgeChannel);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);
    // The signal's detail must equal the registered channel name, or no message would arrive. No
    // view exists yet, so no message can come in between the two steps.
    std::string signal = "script-message-with-reply-received::" + channel;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), this);

    GtkWidget* web = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             content, nullptr));
    g_object_unref(content);
    g_object_unref(context);
    view = WEBKIT_WEB_VIEW(web);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // The web inspector is available only when the interface comes from a development address.
    webkit_settings_set_enable_developer_extras(settings, config.dev_url.has_value());
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    g_signal_connect(web, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(web, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(web, "button-press-event", G_CALLBACK(on_button_press), this);
    // Counts the key presses that reach the view and returns FALSE, so that the page still gets
    // them.
    g_signal_connect(web, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         ++static_cast<Shell::Impl*>(data)->keys_sent;
                         return FALSE;
                     }),
                     this);
    g_signal_connect(web, "drag-data-received", G_CALLBACK(on_drag_data), this);
    g_signal_connect(web, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(web, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(web, "drag-leave", G_CALLBACK(on_drag_leave), this);
    gtk_widget_set_vexpand(web, TRUE);
    gtk_box_pack_end(GTK_BOX(box), web, TRUE, TRUE, 0);
}

Shell::Shell(std::string invoke_key) : impl_(std::make_unique<Impl>()) {
    impl_->self = this;
    impl_->invoke_key = std::move(invoke_key);
}

Shell::~Shell() {
    // Threads that outlive the window (jobs, the backup loop) may still emit.
    if (impl_->state) {
        // Takes the same mutex under which manage() sets the emitter, so that the two changes
        // cannot overlap.
        std::lock_guard lock(impl_->state->emit_mutex);
        impl_->state->emitter = nullptr;
    }
    if (impl_->last_press) gdk_event_free(impl_->last_press);
}

void Shell::set_bridge_script(std::string script) { impl_->bridge_script = std::move(script); }

void Shell::register_services() {
    // The opener, dialogs, updater and restart are answered by the shell's
    // own commands; registering them makes those commands reachable.
    impl_->services_registered = true;
}

// Connects the core's events with the page. Only one state is accepted, and a second call ends the
// program, because answers and events would otherwise belong to different states. The state must
// outlive the shell, whose destructor still writes to it. The emitter only posts, so the thread
// that emits does not wait for the page.
void Shell::manage(AppState& state) {
    if (impl_->state) {
        std::fputs("AppState sudah terdaftar pada shell\n", stderr);
        std::abort();
    }
    impl_->state = &state;
    Impl* d = impl_.get();
    std::lock_guard lock(state.emit_mutex);
    state.emitter = [d](const std::string& name, const std::string& payload) {
        post_main([d, name, payload] { d->deliver_event(name, payload); });
    };
}

// Only stores the pair; build_window() registers it, so this must be called before run().
void Shell::register_uri_scheme(std::string scheme, SchemeHandler handler) {
    impl_->schemes.emplace_back(std::move(scheme), std::move(handler));
}

void Shell::set_invoke_handler(InvokeHandler handler) { impl_->invoke = std::move(handler); }
void Shell::set_setup(SetupHook hook) { impl_->setup = std::move(hook); }

// Needs an earlier manage(), since the pointer is followed without a test.
AppState& Shell::state() { return *impl_->state; }
const AppConfig& Shell::config() const { return impl_->config; }
GtkWidget* Shell::window_widget() const { return impl_->window; }
GtkAccelGroup* Shell::accel_group() const { return impl_->accel; }

// The header exists only once run() has built the window, so the setup hook is the earliest place
// for this call. The shell takes over the widget and destroys the bar it replaces.
Status Shell::set_menu_bar(GtkWidget* menubar) {
    if (!impl_->header) return fail("Jendela belum dibuat");
    if (impl_->menubar) gtk_widget_destroy(impl_->menubar);
    impl_->menubar = menubar;
    gtk_header_bar_pack_start(GTK_HEADER_BAR(impl_->header), menubar);
    gtk_widget_show_all(menubar);
    return {};
}

void Shell::add_menu_handler(MenuHandler handler) { impl_->menu_handlers.push_back(std::move(handler)); }

// Every handler gets every id, in the order of registration, and must ignore those that are not
// its own.
void Shell::menu_activated(const std::string& id) {
    for (auto& h : impl_->menu_handlers) h(*this, id);
}

void Shell::emit(const std::string& name, const std::string& payload_json) {
    Impl* d = impl_.get();
    post_main([d, name, payload_json] { d->deliver_event(name, payload_json); });
}

// Editing commands go to the web view, which applies them to the focused field or the selection,
// and do nothing once the view is gone. Closing goes through the delete-event handler, so
// close_request() is not passed over.
void Shell::standard_action(int raw) {
    auto action = static_cast<StandardAction>(raw);
    GtkWindow* win = GTK_WINDOW(impl_->window);
    WebKitWebView* view = impl_->view;
    auto edit = [view](const char* command) {
        if (view) webkit_web_view_execute_editing_command(view, command);
    };
    switch (action) {
        case StandardAction::about:
            gtk_show_about_dialog(win, "program-name", impl_->config.product_name.c_str(), "version",
                                  impl_->config.version.c_str(), "comments", impl_->config.about_comments.c_str(),
                                  "copyright", impl_->config.about_copyright.c_str(), nullptr);
            break;
        // One window: quitting is closing it, with its edits stored first.
        case StandardAction::quit: gtk_window_close(win); break;
        case StandardAction::undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
        case StandardAction::redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
        case StandardAction::cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
        case StandardAction::copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
        case StandardAction::paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
        case StandardAction::select_all: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
        case StandardAction::full_screen:
            if (impl_->fullscreen) gtk_window_unfullscreen(win);
            else gtk_window_fullscreen(win);
            break;
        case StandardAction::close_window: gtk_window_close(win); break;
    }
}

Status Shell::run(AppConfig config) {
    impl_->config = std::move(config);
    // Set before GTK starts, because GDK takes the window class from the program name when it is
    // initialized, and desktops match windows to their launcher by it.
    g_set_prgname(impl_->config.identifier.c_str());
    g_set_application_name(impl_->config.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fail("tampilan grafis tidak dapat dibuka");
    icons_install();
    impl_->build_window();
    // The hook runs when the window and header exist but no page is loaded, so what it sets up is
    // ready before the first message. If it fails, run() returns the error and the window is never
    // shown.
    if (impl_->setup) TK_TRY(impl_->setup(*this));
    webkit_web_view_load_uri(impl_->view, impl_->config.start_url().c_str());
    gtk_widget_show_all(impl_->window);
    // Blocks until the window's destroy handler quits the loop.
    gtk_main();
    impl_->view = nullptr;
    return {};
}

}  // namespace tk
