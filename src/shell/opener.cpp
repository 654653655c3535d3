/*
 * Decides whether an address or path may be opened and then hands it to the desktop.
 * opener_check() sorts the target by its scheme: plain paths and file addresses go through
 * check_path(), which refuses missing and runnable files, while web, mail and telephone addresses
 * are checked as text. The resulting OpenTarget carries the URI that opener_launch() uses.
 * opener_reveal() takes a path directly and does its own check for existence.
 */
#include "shell/opener.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>


#include <fmt/format.h>
#include "lib/user_file.h"
#include "lib/unicode.h"

namespace tk {

namespace fs = std::filesystem;

namespace {

// The scheme of an address ("https"), or empty for a plain path.
std::string scheme_of(std::string_view target) {
    size_t colon = target.find(':');
    // A scheme needs at least two characters, so "a:b" is taken as a path. "/tmp/x:y" is one too,
    // because its first character is no letter.
    if (colon == std::string_view::npos || colon < 2) return {};
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(target[0])) return {};
    for (size_t i = 1; i < colon; ++i) {
        char c = target[i];
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    }
    return ascii_lower(target.substr(0, colon));
}

Result<OpenTarget> check_path(const fs::path& p) {
    if (!p.is_absolute()) return fail(fmt::format("Jalur harus lengkap dari akar: {}", p.string()));
    std::error_code ec;
    auto st = fs::status(p, ec);
    if (ec || !fs::exists(st)) return fail(fmt::format("Berkas tidak ditemukan: {}", p.string()));
    // Folders normally carry execute permission as well, so only regular files are tested. The
    // status follows symbolic links, so a link to a program is judged by the program.
    if (fs::is_regular_file(st) && opener_is_executable(p))
        return fail(fmt::format("Berkas program tidak dibuka: {}", p.string()));
    OpenTarget t;
    t.kind = OpenTarget::Kind::path;
    t.path = p;
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    if (!uri) return fail(fmt::format("Jalur tidak sah: {}", p.string()));
    t.uri = uri;
    g_free(uri);
    return t;
}

}  // namespace

// Goes from the cheapest sign to the dearest: the extension, then the permission bits, then the
// first four bytes. One sign is enough, so a script without execute permission is still caught by
// its name or its "#!".
bool opener_is_executable(const fs::path& file) {
    static const char* kRunnable[] = {"desktop", "sh", "bash", "zsh", "csh", "ksh", "fish", "run", "bin",
                                      "appimage", "exe", "com", "bat", "cmd", "msi", "jar", "py", "pl",
                                      "rb", "php", "elf", "so", "out", "deb", "rpm", "flatpakref", "snap",
                                      "command", "ps1", "vbs", "scr", "apk"};
    std::string ext = ascii_lower(file.extension().string());
    if (!ext.empty()) ext.erase(0, 1);
    for (const char* e : kRunnable)
        if (ext == e) return true;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) return true;
    // Any size: only the first bytes are looked at.
    const auto head = user_file_head(file, 4, UINT64_MAX).value_or("");
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    return head.starts_with("#!") || head == "\x7f" "ELF";
}

Result<OpenTarget> opener_check(std::string_view target) {
    if (target.empty()) return fail("Alamat yang akan dibuka kosong");
    std::string scheme = scheme_of(target);
    if (scheme.empty()) return check_path(fs::path(std::string(target)));
    if (scheme == "file") {
        gchar* name = g_filename_from_uri(std::string(target).c_str(), nullptr, nullptr);
        if (!name) return fail(fmt::format("Alamat berkas tidak sah: {}", target));
        fs::path p(name);
        g_free(name);
        return check_path(p);
    }
    if (scheme == "http" || scheme == "https") {
        std::string_view rest = target.substr(scheme.size() + 1);
        if (!rest.starts_with("//") || rest.size() <= 2)
            return fail(fmt::format("Alamat web tidak sah: {}", target));
    } else if (scheme != "mailto" && scheme != "tel") {
        return fail(fmt::format("Alamat dengan skema \"{}\" tidak boleh dibuka", scheme));
    }
    // Read as unsigned, so that the bytes of UTF-8 letters, 0x80 and above, do not turn negative
    // and count as control characters.
    for (unsigned char c : target)
        if (c < 0x20 || c == 0x7f) return fail("Alamat mengandung karakter kendali");
    OpenTarget t;
    t.kind = OpenTarget::Kind::url;
    t.uri = std::string(target);
    return t;
}

Status opener_launch(const OpenTarget& target, GtkWidget* parent) {
    GError* error = nullptr;
    GtkWindow* window = parent ? GTK_WINDOW(parent) : nullptr;
    if (!gtk_show_uri_on_window(window, target.uri.c_str(), GDK_CURRENT_TIME, &error)) {
        std::string msg = error ? error->message : "tidak diketahui";
        if (error) g_error_free(error);
        return fail(fmt::format("Tidak bisa membuka {}: {}", target.uri, msg));
    }
    return {};
}

Status opener_reveal(const fs::path& item) {
    std::error_code ec;
    if (!item.is_absolute() || !fs::exists(item, ec))
        return fail(fmt::format("Berkas tidak ditemukan: {}", item.string()));
    gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
    if (!uri) return fail(fmt::format("Jalur tidak sah: {}", item.string()));
    std::string item_uri = uri;
    g_free(uri);

    GError* error = nullptr;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&items, "s", item_uri.c_str());
        // Waits at most 3000 milliseconds for an answer. The call takes over the floating argument
        // tuple, so only the reply needs releasing.
        GVariant* r = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
        g_object_unref(bus);
        if (r) {
            g_variant_unref(r);
            return {};
        }
    }
    // A failed bus call must not leave its error behind: GLib expects an empty error where the
    // launch below writes its own.
    if (error) g_clear_error(&error);

    // No file manager offers to select the item: open its folder instead.
    fs::path folder = fs::is_directory(item, ec) ? item : item.parent_path();
    gchar* folder_uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    bool ok = folder_uri && g_app_info_launch_default_for_uri(folder_uri, nullptr, &error);
    g_free(folder_uri);
    if (!ok) {
        std::string msg = error ? error->message : "tidak diketahui";
        if (error) g_error_free(error);
        return fail(fmt::format("Tidak bisa menampilkan {}: {}", item.string(), msg));
    }
    return {};
}

}  // namespace tk
