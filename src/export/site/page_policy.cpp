/*
 * Collects the inline scripts and event handlers found in template texts, then turns them into a
 * Content-Security-Policy for one page and puts that policy into the page's HTML. Collection keeps
 * source text rather than hashes, because a script can hold the page's root and so hash
 * differently from page to page. The policy text is therefore built per page: the root is filled
 * in, the result hashed, and the hashes joined with the sources the page kind allows. A hash
 * matches only the exact bytes of a script, so the text hashed here must equal what the rendered
 * page holds.
 */
#include "export/site/page_policy.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "lib/regex.h"
#include "lib/unicode.h"

namespace tk {
namespace {

// Stands for the page's root inside a kept script.
constexpr std::string_view kRootMark = "\x1f";

// The end of a tag that starts at `at` ("<"), quotes respected; npos when
// the text ends first.
size_t tag_end(std::string_view text, size_t at) {
    // Holds the quote character that is open, or 0 outside quotes. Only the same character closes
    // it, so in <a title="it's > that"> the apostrophe and the inner ">" are passed over and the
    // last ">" is returned.
    char quote = 0;
    for (size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// The script with every `{{ root }}` marked, or none when it holds any
// other template code.
std::optional<std::string> script_with_root(std::string_view body) {
    // Statements and template comments could change what the engine writes, so the text seen here
    // would no longer be the text the browser hashes.
    if (body.find("{%") != std::string_view::npos || body.find("{#") != std::string_view::npos) return std::nullopt;
    std::string out;
    size_t at = 0;
    for (size_t open; (open = body.find("{{", at)) != std::string_view::npos;) {
        const size_t close = body.find("}}", open);
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view inner = body.substr(open + 2, close - open - 2);
        while (!inner.empty() && std::isspace(static_cast<unsigned char>(inner.front()))) inner.remove_prefix(1);
        while (!inner.empty() && std::isspace(static_cast<unsigned char>(inner.back()))) inner.remove_suffix(1);
        // Spaces around the name don't matter, but a filter or a whitespace-control dash does: "{{
        // root | upper }}" and "{{- root }}" both reject the whole script.
        if (inner != "root") return std::nullopt;
        out.append(body.substr(at, open - at));
        out += kRootMark;
        at = close + 2;
    }
    out.append(body.substr(at));
    return out;
}

// Appends the body of each inline script that script_with_root accepts. Tags are searched in a
// lower-cased copy while bodies are cut from the original, so the offsets of both must agree and
// the hash sees the original letter case. An unfinished tag or a script without a closing tag ends
// the scan, keeping what was found before it.
void scripts_of(std::string_view text, std::vector<std::string>& out) {
    static const Regex src_attribute = Regex::fixed(R"(\ssrc\s*=)", {.caseless = true});
    const std::string lower = ascii_lower(text);
    for (size_t at = 0; (at = lower.find("<script", at)) != std::string::npos;) {
        const size_t end = tag_end(text, at);
        if (end == std::string_view::npos) return;
        const size_t close = lower.find("</script", end);
        if (close == std::string::npos) return;
        // When the pattern search itself fails, the script counts as external and gets no hash, so
        // an error never widens the policy.
        const bool external = src_attribute.search(text.substr(at, end - at)).value_or(true);
        if (!external) {
            if (auto kept = script_with_root(text.substr(end + 1, close - end - 1))) out.push_back(std::move(*kept));
        }
        at = close;
    }
}

// Appends the handler values written in quotes; the two groups of the pattern are the
// double-quoted and the single-quoted form. An unquoted handler doesn't match and so gets no hash,
// and a failed search adds nothing.
void handlers_of(std::string_view text, std::vector<std::string>& out) {
    static const Regex handler = Regex::fixed(R"re(\son[a-z]+\s*=\s*(?:"([^"]*)"|'([^']*)'))re", {.caseless = true});
    auto matches = handler.find_all(text);
    if (!matches) return;
    for (const auto& m : *matches) {
        std::string_view value = m.groups[1] ? m.group(text, 1) : m.group(text, 2);
        // An entity or an expression makes the browser's text another than
        // the one written here.
        if (value.find_first_of("&{") != std::string_view::npos) continue;
        out.emplace_back(value);
    }
}

// The hash as a policy source, with the single quotes the policy syntax requires. The static makes
// sodium_init run once, even when several threads arrive here first together.
std::string sha256_source(std::string_view text) {
    [[maybe_unused]] static const int ready = sodium_init();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // The length macro counts the closing zero byte: a 32-byte digest gives 44 characters, so the
    // buffer has 45.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return fmt::format("'sha256-{}'", b64);
}

// The counterpart of script_with_root: a script kept from var r = "{{ root }}" becomes var r =
// "../" for the root "../". A script without a mark comes back unchanged.
std::string root_put(std::string_view script, std::string_view root) {
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = script.find(kRootMark, at)) != std::string_view::npos; at = hit + kRootMark.size()) {
        out.append(script.substr(at, hit - at));
        out += root;
    }
    out.append(script.substr(at));
    return out;
}

}  // namespace

PagePolicy page_policy_from_texts(const std::vector<std::pair<std::string, std::string>>& files) {
    PagePolicy policy;
    for (const auto& [name, text] : files) {
        scripts_of(text, policy.scripts);
        handlers_of(text, policy.handlers);
    }
    return policy;
}

std::string page_policy_text(const PagePolicy& policy, PageKind kind, std::string_view root) {
    // The root reaches the page through the engine's escaping; the prefixes
    // we give hold nothing it would change.
    std::set<std::string> scripts;
    // The sets drop repeats, as when several templates hold the same script, and give the hashes a
    // fixed order, so equal input yields equal policy text.
    for (const auto& s : policy.scripts) scripts.insert(sha256_source(root_put(s, root)));
    std::set<std::string> handlers;
    for (const auto& h : policy.handlers) handlers.insert(sha256_source(h));

    // On a file page "'self'" is every file of the disk: only the site's
    // own pages load files at all, and the cleaner keeps their addresses
    // inside the site's folder.
    std::string own;
    switch (kind) {
        case PageKind::site: own = "'self'"; break;
        case PageKind::single: own = ""; break;
        case PageKind::preview: own = "'self' tanakora:"; break;
    }
    // Only a site page loads script files; the other kinds run nothing but hashed inline code.
    std::string script_src = kind == PageKind::site ? "'self'" : "";
    for (const auto& h : scripts) script_src += (script_src.empty() ? "" : " ") + h;
    if (!handlers.empty()) {
        // Browsers apply hashes to event handler attributes only when this keyword is present;
        // without it the handler hashes below would have no effect.
        script_src += (script_src.empty() ? "" : " ") + std::string("'unsafe-hashes'");
        for (const auto& h : handlers) script_src += " " + h;
    }
    // 'none' is valid only as the sole source, so it is set after everything else had its chance
    // to add one.
    if (script_src.empty()) script_src = "'none'";
    // A single page has no source of its own, which leaves "data:" alone for pictures, media and
    // fonts.
    const std::string fetch = own.empty() ? "data:" : own + " data:";
    const std::string styles = kind == PageKind::site ? "'self' 'unsafe-inline'" : "'unsafe-inline'";
    return fmt::format(
        "default-src 'none'; script-src {}; style-src {}; img-src {}; media-src {}; font-src {}; base-uri 'none'; "
        "form-action 'none'",
        script_src, styles, fetch, fetch, fetch);
}

// The policy is escaped for a double-quoted attribute; its single quotes can stay as they are. A
// policy in a meta element governs only what follows it, hence the search for the earliest fitting
// place.
std::string page_policy_insert(std::string html, std::string_view policy_text) {
    std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    for (char c : policy_text) {
        if (c == '"') meta += "&quot;";
        else if (c == '&') meta += "&amp;";
        else meta += c;
    }
    meta += "\">";
    const std::string lower = ascii_lower(html);
    auto after_tag = [&](std::string_view name) -> size_t {
        // The character after the name must end it, so "<head" doesn't stop at "<header>". The
        // position returned is just behind the tag's ">".
        for (size_t at = 0; (at = lower.find(name, at)) != std::string::npos; at += name.size()) {
            const size_t next = at + name.size();
            if (next < lower.size() && (lower[next] == '>' || std::isspace(static_cast<unsigned char>(lower[next])))) {
                const size_t end = tag_end(html, at);
                return end == std::string::npos ? std::string::npos : end + 1;
            }
        }
        return std::string::npos;
    };
    size_t at = after_tag("<head");
    if (at == std::string::npos) at = after_tag("<html");
    if (at == std::string::npos) at = after_tag("<!doctype");
    if (at == std::string::npos) at = 0;
    html.insert(at, meta);
    return html;
}

}  // namespace tk
