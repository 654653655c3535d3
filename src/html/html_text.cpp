#include "html/html_text.h"

#include <array>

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

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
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
        bool has_body = iequals_ascii(opener, "style") || iequals_ascii(opener, "script");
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

}  // namespace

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

std::string html_to_text(std::string_view html) {
    if (html.empty()) return {};
    std::string text = replace_or_keep(re_block_end(), html, "\n");
    text = replace_or_keep(re_tag(), text, " ");
    // "&amp;" last, so "&amp;lt;" becomes "&lt;" and not "<".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kEntities{{
        {"&nbsp;", " "},
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&quot;", "\""},
        {"&#39;", "'"},
        {"&apos;", "'"},
        {"&amp;", "&"},
    }};
    for (auto [from, to] : kEntities) replace_every(text, from, to);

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

std::string name_text_clean(std::string_view text) {
    if (html_markup_detect(text) || text.find('&') != std::string_view::npos) {
        std::string bare = replace_or_keep(re_inline_tag(), text, "");
        return collapse_blanks(html_to_text(bare));
    }
    return collapse_blanks(text);
}

std::pair<std::string, std::string> name_authorship_split(std::string_view text) {
    std::string cleaned = name_text_clean(text);
    std::string spaced = cleaned;
    replace_every(spaced, ",", " ,");
    ParsedName parsed = scientific_name_parse(spaced);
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

}  // namespace tk
