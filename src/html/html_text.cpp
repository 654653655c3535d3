#include "html/html_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <gumbo.h>

#include <cctype>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "html/text_rules.h"
#include "lib/text_form.h"
#include "lib/unicode.h"
#include "names/scientific_name.h"

namespace tk {

namespace {

// The fixed patterns are linear or close to it; should one ever hit the
// match limit on a monstrous fragment, the step is skipped and the text kept
// as it was, which loses nothing.
std::string replace_or_keep(const Regex& re, std::string_view text, std::string_view with) {
    auto r = re.replace_all(text, with);
    return r ? std::move(*r) : std::string(text);
}

void replace_every(std::string& text, std::string_view from, std::string_view to) {
    if (text.find(from) == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    size_t last = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, last)) {
        out.append(text, last, at - last);
        out += to;
        last = at + from.size();
    }
    out.append(text, last);
    text = std::move(out);
}

// Head elements go with their opener; only a style or script opener takes
// its body along. A meta or link tag followed much later by a style end tag
// would otherwise swallow every paragraph in between.
std::string remove_head_tags(std::string_view html) {
    const Regex& re = re_head_tag();
    std::string out;
    size_t pos = 0;
    size_t copied = 0;
    while (pos <= html.size()) {
        auto found = re.find(html, pos);
        if (!found) return std::string(html);
        if (!*found) break;
        const RegexMatch& m = **found;
        std::string_view opener = m.group(html, 1);
        bool has_body = ascii_iequals(opener, "style") || ascii_iequals(opener, "script");
        size_t end = m.end;
        if (!has_body && m.groups.size() > 2 && m.groups[2]) end = m.groups[2]->first;
        out.append(html.substr(copied, m.begin - copied));
        copied = end;
        pos = end > m.begin ? end : m.begin + 1;
    }
    out.append(html.substr(copied));
    return out;
}

// Layout attributes are taken out of tags only; prose that happens to read
// " size=3" is left alone.
std::string remove_layout_attrs(std::string_view html) {
    auto r = re_tag().replace_all(html, [&](const RegexMatch& m) {
        std::string_view tag = html.substr(m.begin, m.end - m.begin);
        return replace_or_keep(re_layout_attr(), tag, "");
    });
    return r ? std::move(*r) : std::string(html);
}

std::string collapse_blanks(std::string_view text) {
    std::string out = replace_or_keep(re_whitespace(), text, " ");
    size_t b = out.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    size_t e = out.find_last_not_of(' ');
    return out.substr(b, e - b + 1);
}

// The character a named reference stands for, asked of the HTML parser
// (which knows every name HTML defines) once per name and process.
std::optional<std::string> named_entity(std::string_view name) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::optional<std::string>> known;
    std::string key(name);
    {
        std::lock_guard lock(mutex);
        if (auto it = known.find(key); it != known.end()) return it->second;
    }
    const std::string source = "&" + key + ";";
    std::optional<std::string> decoded;
    if (GumboOutput* doc = gumbo_parse_with_options(&kGumboDefaultOptions, source.data(), source.size())) {
        // document > html > body > the one text node
        const GumboNode* node = doc->root;
        if (node->type == GUMBO_NODE_ELEMENT && node->v.element.children.length == 2) {
            const auto* body = static_cast<const GumboNode*>(node->v.element.children.data[1]);
            if (body->type == GUMBO_NODE_ELEMENT && body->v.element.children.length == 1) {
                const auto* t = static_cast<const GumboNode*>(body->v.element.children.data[0]);
                // A name the parser reads only in part ("&notit;" as "&not"
                // and "it;") is no reference of its own.
                const std::string_view text = t->type == GUMBO_NODE_TEXT ? t->v.text.text : "";
                if (!text.empty() && text != source && (text.find(';') == std::string_view::npos || key == "semi"))
                    decoded = std::string(text);
            }
        }
        gumbo_destroy_output(&kGumboDefaultOptions, doc);
    }
    std::lock_guard lock(mutex);
    known.emplace(std::move(key), decoded);
    return decoded;
}

// A numeric reference's character; what HTML reads as no character (NUL, a
// surrogate, past U+10FFFF) becomes U+FFFD, as a browser shows it.
std::string numeric_entity(std::string_view digits, bool hex) {
    uint32_t cp = 0;
    for (char c : digits) {
        const uint32_t d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        cp = cp * (hex ? 16 : 10) + d;
        if (cp > 0x10FFFF) break;
    }
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    // Documents from word processors write Windows-1252 codes as numbers
    // ("&#150;" for an en dash); HTML reads them as those characters.
    static constexpr uint16_t kWindows1252[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    if (cp >= 0x80 && cp <= 0x9F) cp = kWindows1252[cp - 0x80];
    // A no-break space is a blank in plain text, as "&nbsp;" is.
    if (cp == 0xA0) return " ";
    std::string out;
    utf8_append(out, static_cast<char32_t>(cp));
    return out;
}

bool is_alnum(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

}  // namespace

std::string html_entities_decode(std::string_view text) {
    std::string out;
    size_t amp = text.find('&');
    if (amp == std::string_view::npos) return std::string(text);
    out.reserve(text.size());
    size_t done = 0;
    for (; amp != std::string_view::npos; amp = text.find('&', amp + 1)) {
        // "&name;", "&#123;" or "&#x1F;": at most 32 characters up to the ";".
        size_t i = amp + 1;
        const bool numeric = i < text.size() && text[i] == '#';
        const bool hex = numeric && i + 1 < text.size() && (text[i + 1] | 0x20) == 'x';
        size_t begin = numeric ? i + (hex ? 2 : 1) : i;
        size_t end = begin;
        while (end < text.size() && end - begin < 32 &&
               (hex ? std::isxdigit(static_cast<unsigned char>(text[end])) != 0
                    : numeric ? (text[end] >= '0' && text[end] <= '9') : is_alnum(text[end])))
            ++end;
        if (end == begin || end >= text.size() || text[end] != ';') continue;
        const std::string_view name = text.substr(begin, end - begin);
        std::optional<std::string> decoded;
        if (numeric) decoded = numeric_entity(name, hex);
        else if (name == "nbsp") decoded = " ";
        else decoded = named_entity(name);
        if (!decoded) continue;
        out.append(text.substr(done, amp - done));
        out += *decoded;
        done = end + 1;
        amp = end;
    }
    out.append(text.substr(done));
    return out;
}

Status name_text_check(std::string_view name, std::string_view label) {
    const auto* s = reinterpret_cast<const uint8_t*>(name.data());
    const auto n = static_cast<int32_t>(name.size());
    size_t chars = 0;
    for (int32_t i = 0; i < n;) {
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        ++chars;
        if (c >= 0 && u_charType(c) == U_CONTROL_CHAR)
            return fail(fmt::format("{} memuat karakter kendali (U+{:04X}); hapus karakter itu lalu simpan lagi", label,
                                    static_cast<uint32_t>(c)));
    }
    if (chars > kNameMaxChars)
        return fail(fmt::format("{} terlalu panjang: {} karakter (paling banyak {})", label, chars, kNameMaxChars));
    return {};
}

#define TK_FIXED_REGEX(fn, text)                 \
    const Regex& fn() {                          \
        static const Regex re = Regex::fixed(text); \
        return re;                               \
    }

TK_FIXED_REGEX(re_comment, "(?s)<!--.*?-->")
TK_FIXED_REGEX(re_office_tag, "(?is)</?(o|w|m|v|st1):[^>]*>")
TK_FIXED_REGEX(re_layout_attr,
               R"((?i)\s(class|style|lang|align|face|size|color|width|height|valign|bgcolor|border|cellpadding|cellspacing)=("[^"]*"|'[^']*'|[^\s>]+))")
TK_FIXED_REGEX(re_font_span, R"((?i)</?(font|span)(\s[^>]*)?>)")
TK_FIXED_REGEX(re_empty_paragraph, R"((?i)<p>(\s|&nbsp;|<br\s*/?>)*</p>)")
TK_FIXED_REGEX(re_head_tag, R"((?is)<(\?xml|meta|link|style|script)[^>]*>(.*?</(style|script)>)?)")
TK_FIXED_REGEX(re_inline_tag, R"((?i)</?(em|i|b|strong|u|span|font|sup|sub|a)(\s[^>]*)?>)")
TK_FIXED_REGEX(re_whitespace, R"(\s+)")
TK_FIXED_REGEX(re_tag, "(?s)<[^>]*>")
TK_FIXED_REGEX(re_block_end, R"((?i)</(p|li|h[1-6]|div|tr)\s*>|<br\s*/?>)")

#undef TK_FIXED_REGEX

namespace {

// The length of the paragraph tag or line break at the start of `html`
// ("<p>", "</p>", "<br>", "<br/>", "<br />", in either case), each of which
// ends a line; nothing for any other tag.
std::optional<size_t> simple_tag(std::string_view html) {
    for (std::string_view tag : {"<p>", "</p>", "<br>", "<br/>", "<br />"})
        if (ascii_istarts_with(html, tag)) return tag.size();
    return std::nullopt;
}

// Most contents are ASCII prose in plain paragraphs: for them one pass does
// what the patterns below do, in the same bytes, without their matches and
// copies (an export of a large project converts every content). Anything
// else (another tag, an entity, a stray "<", a byte past ASCII, whose
// blanks the patterns read by Unicode) answers nothing and takes the
// general way.
std::optional<std::string> plain_paragraphs_text(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    bool line_open = false;  // the current line has a character
    bool blank = false;      // a blank waits before the next character
    for (size_t i = 0; i < html.size();) {
        const auto c = static_cast<unsigned char>(html[i]);
        if (c >= 0x80 || c == '&') return std::nullopt;
        if (c == '<') {
            const auto tag = simple_tag(html.substr(i));
            if (!tag) return std::nullopt;
            line_open = false;
            blank = true;
            i += *tag;
            continue;
        }
        ++i;
        if (c == '\n') {
            line_open = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            blank = true;
            continue;
        }
        if (!line_open) {
            if (!out.empty()) out += '\n';
            line_open = true;
        } else if (blank) {
            out += ' ';
        }
        blank = false;
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

std::string html_to_text(std::string_view html) {
    if (auto quick = plain_paragraphs_text(html)) return std::move(*quick);
    return html_to_text_full(html);
}

namespace {

// Where a block starts or ends, or a line is broken: a new line of text.
const Regex& re_text_line_end() {
    static const Regex re = Regex::fixed(
        R"((?i)</?(p|li|h[1-6]|div|tr|ul|ol|table|blockquote|dl|dt|dd|pre|hr)(\s[^>]*)?/?>|<br(\s[^>]*)?/?>)");
    return re;
}

// Tags that mark up text within a line: gone without a trace, so that
// "<i>Tetrastigma</i>." reads "Tetrastigma." and "m<sup>2</sup>" reads "m2".
const Regex& re_text_inline() {
    static const Regex re = Regex::fixed(
        R"((?i)</?(a|abbr|b|bdi|bdo|big|cite|code|del|dfn|em|font|i|ins|kbd|mark|q|s|samp|small|span|strike|strong|sub|sup|time|tt|u|var|wbr)(\s[^>]*)?/?>)");
    return re;
}

}  // namespace

std::string html_to_text_full(std::string_view html) {
    if (html.empty()) return {};
    std::string text = replace_or_keep(re_text_line_end(), html, "\n");
    text = replace_or_keep(re_text_inline(), text, "");
    // Any other tag (a table cell, a picture) stands between words.
    text = replace_or_keep(re_tag(), text, " ");
    text = html_entities_decode(text);

    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = collapse_blanks(std::string_view(text).substr(start, nl - start));
        if (!line.empty()) {
            if (!out.empty()) out += '\n';
            out += line;
        }
        start = nl + 1;
    }
    return out;
}

std::string content_html_clean(std::string_view html) {
    std::string text = replace_or_keep(re_comment(), html, "");
    text = remove_head_tags(text);
    text = replace_or_keep(re_office_tag(), text, "");
    text = remove_layout_attrs(text);
    text = replace_or_keep(re_font_span(), text, "");
    text = replace_or_keep(re_empty_paragraph(), text, "");
    return utf8_trim(text);
}

bool html_markup_detect(std::string_view text) {
    size_t lt = text.find('<');
    if (lt == std::string_view::npos || text.find('>', lt) == std::string_view::npos) return false;
    auto r = re_tag().search(text);
    return r && *r;
}

bool html_markup_parses(std::string_view text) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto name_char = [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == ':' || c == '-'; };
    bool tag = false;
    for (size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
        std::string_view rest = text.substr(lt + 1);
        if (rest.starts_with("!--")) {
            const size_t end = rest.find("-->");
            if (end == std::string_view::npos) return false;
            lt += end + 3;
            continue;
        }
        size_t at = 0;
        if (!rest.empty() && (rest[0] == '!' || rest[0] == '?')) {
            at = 1;  // a declaration or a processing instruction, from Word
        } else {
            if (!rest.empty() && rest[0] == '/') at = 1;
            if (at >= rest.size() || !letter(rest[at])) return false;
            size_t end = at;
            while (end < rest.size() && name_char(rest[end])) ++end;
            const std::string_view name = rest.substr(at, end - at);
            const bool namespaced = name.find(':') != std::string_view::npos;
            if (!namespaced && gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size())) == GUMBO_TAG_UNKNOWN)
                return false;
            if (end < rest.size() && !(rest[end] == '>' || rest[end] == '/' || rest[end] == ' ' || rest[end] == '\t' ||
                                       rest[end] == '\n' || rest[end] == '\r'))
                return false;
            at = end;
        }
        const size_t close = rest.find('>', at);
        if (close == std::string_view::npos) return false;
        tag = true;
        lt += close + 1;
    }
    return tag;
}

std::string name_text_clean(std::string_view text) {
    if (html_markup_detect(text) || text.find('&') != std::string_view::npos) {
        std::string bare = replace_or_keep(re_inline_tag(), text, "");
        return text_nfc(collapse_blanks(html_to_text(bare)));
    }
    return text_nfc(collapse_blanks(text));
}

std::pair<std::string, std::string> name_authorship_split(std::string_view text, NameRules rules) {
    std::string cleaned = name_text_clean(text);
    std::string spaced = cleaned;
    replace_every(spaced, ",", " ,");
    ParsedName parsed = scientific_name_parse(spaced, rules);
    // A text that is no capitalised name comes back as it was cleaned, not
    // with the blanks put in front of its commas.
    if (parsed.canonical.empty() || parsed.rank.empty()) return {cleaned, ""};
    std::string_view author = parsed.authorship;
    while (!author.empty() && (author.front() == ',' || author.front() == ' ')) author.remove_prefix(1);
    std::string authorship(author);
    replace_every(authorship, " ,", ",");
    return {parsed.canonical, authorship};
}

std::string html_text_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string text_paragraphs_html(std::string_view text) {
    std::string out;
    size_t from = 0;
    while (from <= text.size()) {
        size_t nl = text.find('\n', from);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string line = utf8_trim(text.substr(from, nl - from));
        if (!line.empty()) out += "<p>" + html_text_escape(line) + "</p>";
        from = nl + 1;
    }
    return out;
}

}  // namespace tk
