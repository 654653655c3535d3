/*
 * Builds the shell's start-up configuration from compiled-in constants, and reads and orders
 * version numbers. app_context_build fills a single AppConfig, taking its semver from the version
 * text and its grants from the shell's command list. Later questions are answered from that
 * object: start_url and is_interface_page rely on the same origin and development address, so the
 * page the window opens also passes the page test.
 */
#include "shell/app_config.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "shell/shell_commands.h"
#include "shell/shell_settings.h"

#ifndef TK_VERSION
#define TK_VERSION "0.2.0"
#endif

namespace tk {

namespace {

// A leading zero is refused, so "0" passes and "01" does not. from_chars would accept a minus
// sign, but semver_parse cuts the text at its first dash, so no sign arrives here. Overflow and
// trailing characters both give none.
std::optional<int> parse_number(std::string_view s) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and parse_number then refuses the middle
// one. The pieces are views into `s`, whose text must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

}  // namespace

Result<SemVer> semver_parse(std::string_view text) {
    std::string_view s = text;
    if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
    // Build metadata goes before the dash is looked for, because it may hold a dash itself:
    // "1.2.3+a-b" would otherwise get the pre-release "b".
    if (size_t plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
    SemVer v;
    if (size_t dash = s.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(s.substr(dash + 1));
        s = s.substr(0, dash);
        if (v.pre.empty()) return fail(fmt::format("Versi tidak sah: {}", text));
    }
    auto parts = split(s, '.');
    if (parts.size() != 3) return fail(fmt::format("Versi tidak sah: {}", text));
    auto a = parse_number(parts[0]), b = parse_number(parts[1]), c = parse_number(parts[2]);
    if (!a || !b || !c) return fail(fmt::format("Versi tidak sah: {}", text));
    v.major = *a;
    v.minor = *b;
    v.patch = *c;
    return v;
}

int semver_compare(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    if (a.pre == b.pre) return 0;
    if (a.pre.empty()) return 1;
    if (b.pre.empty()) return -1;
    auto x = split(a.pre, '.'), y = split(b.pre, '.');
    for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        bool xn = all_digits(x[i]), yn = all_digits(y[i]);
        if (xn && yn) {
            // Comparing lengths first orders numbers without converting them, so nothing can
            // overflow: "9" sorts before "10", although plain text order would reverse them.
            if (x[i].size() != y[i].size()) return x[i].size() < y[i].size() ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1;  // numeric identifiers sort first
        }
        if (int c = x[i].compare(y[i]); c != 0) return c < 0 ? -1 : 1;
    }
    // Every shared identifier was equal, so the shorter list sorts first: "beta" before "beta.1".
    if (x.size() == y.size()) return 0;
    return x.size() < y.size() ? -1 : 1;
}

bool InterfaceGrant::allows(std::string_view command, std::string_view action) const {
    // The match is exact: a grant for "shell_window" alone does not cover "shell_window.close",
    // nor the reverse.
    std::string key = action.empty() ? std::string(command) : fmt::format("{}.{}", command, action);
    return std::find(allowed.begin(), allowed.end(), key) != allowed.end();
}

std::string AppConfig::start_url() const {
    if (dev_url) return *dev_url;
    return app_origin + window.start_page;
}

bool AppConfig::is_interface_page(std::string_view uri) const {
    if (uri.starts_with(app_origin)) return true;
    return dev_url && uri.starts_with(*dev_url);
}

Result<AppConfig> app_context_build() {
    AppConfig c;
    c.product_name = "Tanakora";
    c.identifier = "id.tanakora.app";
    c.short_name = "tanakora";
    c.description = "Tanakora - Basis data keanekaragaman hayati";

    c.window.label = "main";
    c.window.start_page = "index.html";
    c.window.title = c.product_name;
    c.window.width = 1360;
    c.window.height = 860;
    c.window.min_width = 720;
    c.window.min_height = 480;
    c.window.centered = true;
    c.window.resizable = true;

    // The closing slash is needed: start_url appends the start page without a separator, and the
    // prefix test in is_interface_page would otherwise accept a longer host name beginning the
    // same way.
    c.app_origin = "tk-app://localhost/";
    if (std::string_view(TK_SHELL_DEV_SERVER_URL).size() > 0) c.dev_url = TK_SHELL_DEV_SERVER_URL;

    c.updater.endpoints = {TK_UPDATE_ENDPOINT};
    c.updater.pubkey = TK_UPDATE_PUBKEY;

    c.version = TK_VERSION;
    TK_ASSIGN(c.semver, semver_parse(c.version));

    c.grant.allowed = shell_command_grants();
    c.interface_files = interface_files_embedded();

    c.about_comments = "Aplikasi basis data keanekaragaman hayati sekaligus halaman informasi spesies.";
    c.about_copyright = "© 2026 Tanakora";
    return c;
}

}  // namespace tk
