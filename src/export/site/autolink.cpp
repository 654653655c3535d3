/*
 * Turns names and glossary terms found in HTML text into links. An index is filled with patterns
 * and the targets they lead to, then sealed, which builds the matcher that the linking pass needs.
 * That pass walks the HTML once, copies tags and raw elements through, and hands the text between
 * tags to the matcher unless an anchor is open. A set of targets already linked is shared by all
 * text runs of one call, so a target is linked at its first usable mention and later ones stay
 * plain.
 */
#include "export/site/autolink.h"

#include <set>
#include <variant>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "html/html_text.h"
#include "lib/unicode.h"
#include "names/scientific_name.h"
#include "repo/link_targets.h"
#include "names/rank_sets.h"

namespace tk {
namespace {

// Splits at Unicode white space.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0, word = std::string_view::npos;
    while (i < text.size()) {
        // U8_NEXT moves `i` past the character, so its start is kept here: a word ends where the
        // space begins. Malformed bytes give a negative `c` and count as part of a word.
        const size_t at = i;
        UChar32 c;
        U8_NEXT(text.data(), i, text.size(), c);
        const bool space = c >= 0 && u_isUWhiteSpace(c);
        if (space && word != std::string_view::npos) words.push_back(text.substr(word, at - word)), word = std::string_view::npos;
        if (!space && word == std::string_view::npos) word = at;
    }
    if (word != std::string_view::npos) words.push_back(text.substr(word));
    return words;
}

// "R. arnoldii" of "Rafflesia arnoldii", none when the second word is no epithet.
std::optional<std::string> abbreviation(std::string_view name) {
    const auto words = words_of(name);
    if (words.size() < 2 || !epithet_like(words[1])) return std::nullopt;
    size_t len = 0;
    UChar32 c;
    // Takes the first code point, not the first byte, so an initial of several bytes is not cut in
    // half.
    U8_NEXT(words[0].data(), len, words[0].size(), c);
    (void)c;
    return fmt::format("{}. {}", words[0].substr(0, len), words[1]);
}

bool word_char(UChar32 c) {
    if (c < 0) return false;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool word_before(std::string_view text, size_t at) {
    // The start of a run counts as a word boundary, and a run starts after a tag, so letters on
    // the far side of a tag are not looked at.
    if (at == 0) return false;
    int32_t i = static_cast<int32_t>(at);
    UChar32 c;
    U8_PREV(text.data(), 0, i, c);
    return word_char(c);
}

bool word_after(std::string_view text, size_t at) {
    if (at >= text.size()) return false;
    size_t i = at;
    UChar32 c;
    U8_NEXT(text.data(), i, text.size(), c);
    return word_char(c);
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The end of a character reference starting at `at` ("&amp;", "&#233;",
// "&#xE9;"), or npos when the "&" starts none. A link inside one would
// break the character it stands for.
size_t char_ref_end(std::string_view text, size_t at) {
    size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        // In "&#xE9;" the digits start at offset 3 and end at 5, where the ";" gives the result 6.
        // No digits, or no ";" after them, means no reference.
        const size_t digits = i;
        while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0
                                       : (text[i] >= '0' && text[i] <= '9')))
            ++i;
        if (i == digits) return std::string_view::npos;
    } else {
        const size_t name = i;
        while (i < text.size() && ascii_alnum(text[i])) ++i;
        if (i == name) return std::string_view::npos;
    }
    return i < text.size() && text[i] == ';' ? i + 1 : std::string_view::npos;
}

// Spans of the character references of a text run, in order.
std::vector<std::pair<size_t, size_t>> char_refs(std::string_view run) {
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t at = run.find('&'); at != std::string_view::npos; at = run.find('&', at + 1)) {
        const size_t end = char_ref_end(run, at);
        // The loop adds 1 to `at`, so the next search starts right at `end` and finds the second
        // reference of "&amp;&lt;".
        if (end != std::string_view::npos) spans.emplace_back(at, end), at = end - 1;
    }
    return spans;
}

// The element a start tag opens when its text is never markup to link in:
// script and style hold code, title is shown outside the page.
std::string_view raw_element(std::string_view lowered_tag) {
    for (std::string_view name : {"script", "style", "title"}) {
        // A closing tag has "/" at offset 1 and so never matches a name. The character after the
        // name is checked too, so that "<titlebar>" is not taken for "<title>".
        if (lowered_tag.size() < name.size() + 1 || lowered_tag.substr(1, name.size()) != name) continue;
        const char after = lowered_tag.size() > name.size() + 1 ? lowered_tag[name.size() + 1] : '>';
        if (after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' || after == '\r' ||
            after == '\f')
            return name;
    }
    return {};
}

// Where the closing tag of a raw element starts, or the end of the text.
size_t raw_end(std::string_view html, size_t from, std::string_view name) {
    const std::string closing = fmt::format("</{}", name);
    for (size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
        // `closing` is lower case while `html` keeps its own case, hence the comparison that
        // ignores case. The check after it passes over longer names such as "</scripts>".
        if (!ascii_istarts_with(html.substr(at), closing)) continue;
        const size_t after = at + closing.size();
        if (after >= html.size() || html[after] == '>' || html[after] == '/' || std::isspace(static_cast<unsigned char>(html[after])))
            return at;
    }
    return html.size();
}

struct KeySet {
    std::set<int64_t> taxa;
    std::set<std::string_view> hrefs;
    // True the first time a target is seen. Taxa are told apart by id and the rest by href, so
    // terms that lead to the same glossary anchor count as one target.
    bool insert(const LinkIndex::Target& t) {
        return t.kind == AutoLinkTarget::Kind::taxon ? taxa.insert(t.taxon_id).second : hrefs.insert(t.href).second;
    }
};

void link_run(const LinkIndex& index, std::string_view run, int64_t self_id, KeySet& seen, std::string& out) {
    // The matcher must exist here; auto_link returns early when the index has none.
    const PatternMatcher& matcher = *index.matcher();
    const auto refs = run.find('&') == std::string_view::npos ? std::vector<std::pair<size_t, size_t>>{} : char_refs(run);
    size_t written = 0;
    PatternMatcher::Match m;
    size_t from = 0;
    while (matcher.find(run, from, m)) {
        // Moves on before the checks below, so a rejected match is stepped over as a whole and the
        // loop cannot find it again.
        from = m.end;
        if (word_before(run, m.start) || word_after(run, m.end)) continue;
        bool in_ref = false;
        // Both spans are half-open. In "&amp;" the reference is 0 to 5 and a match on "amp" is 1
        // to 4, so they overlap. The word checks above let that match through, since "&" and ";"
        // are no word characters.
        for (const auto& [b, e] : refs)
            if (m.start < e && b < m.end) in_ref = true;
        if (in_ref) continue;
        const LinkIndex::Target& target = index.target(m.pattern);
        if (target.kind == AutoLinkTarget::Kind::taxon && target.taxon_id == self_id) continue;
        // Comes after the other checks because it records the target: a rejected mention must not
        // use up its one link.
        if (!seen.insert(target)) continue;
        // `written` trails `from`: it moves just when a link is written, so this also copies the
        // text of matches that were skipped since the last link.
        out.append(run.substr(written, m.start - written));
        const std::string_view text = run.substr(m.start, m.end - m.start);
        if (target.kind == AutoLinkTarget::Kind::term) {
            // The title is escaped because it goes into an attribute as plain text. The matched
            // text is a piece of the HTML already and would be escaped twice.
            fmt::format_to(std::back_inserter(out), "<a class=\"gl\" href=\"{}\"><abbr class=\"gl\" title=\"{}\">{}</abbr></a>",
                           target.href, html_text_escape(target.title), text);
        } else {
            fmt::format_to(std::back_inserter(out), "<a class=\"tx\" href=\"{}\">{}</a>", target.href, text);
        }
        written = m.end;
    }
    out.append(run.substr(written));
}

}  // namespace

uint32_t LinkIndex::target_add(const AutoLinkTarget& t) {
    targets_.push_back({t.kind, t.taxon_id, text_.keep(t.href), text_.keep(t.title)});
    return static_cast<uint32_t>(targets_.size() - 1);
}

void LinkIndex::reserve(size_t targets, size_t patterns) {
    targets_.reserve(targets);
    patterns_.reserve(patterns);
    target_of_.reserve(patterns);
}

void LinkIndex::pattern_add(std::string_view pattern, uint32_t target) {
    // Both lists grow together: a pattern's position here is the position of its target's number
    // in `target_of_`. Several patterns may share one target.
    patterns_.push_back(text_.keep(pattern));
    target_of_.push_back(target);
}

void LinkIndex::seal() {
    // Takes in the patterns added so far, so sealing comes after the last pattern_add. With
    // nothing to match the matcher stays null, which tells auto_link to return its input
    // unchanged.
    auto matcher = std::make_unique<PatternMatcher>(patterns_);
    matcher_.reset();
    if (!matcher->empty()) matcher_ = std::move(matcher);
}

std::vector<std::string> LinkIndex::patterns() const { return {patterns_.begin(), patterns_.end()}; }

Result<LinkIndex> link_index_build(db::Connection& conn, const PageSlugs& pages,
                                   const std::optional<std::string>& glossary_page) {
    LinkIndex index;
    TK_ASSIGN(auto taxa, link_taxa_load(conn));
    // Two patterns a taxon at most, so the lists never grow by doubling
    // past what they need.
    index.reserve(taxa.size(), 2 * taxa.size());
    std::string href;
    for (const auto& row : taxa) {
        const PageSlugs::Page* page = pages.find(row.id);
        // A taxon without a page has nothing to link to.
        if (!page || !rank_is_species_level(row.rank)) continue;
        href.assign(page->slug).append(".html");
        const uint32_t target = index.target_add({AutoLinkTarget::Kind::taxon, href, row.id, {}});
        // The abbreviation and the full name share one target, so a text that uses both links just
        // the first of them.
        if (auto abbr = abbreviation(row.scientific_name)) index.pattern_add(*abbr, target);
        index.pattern_add(row.scientific_name, target);
    }
    if (glossary_page) {
        TK_ASSIGN(auto terms, link_terms_load(conn));
        for (const auto& row : terms) {
            if (utf8_length(row.term) < 3) continue;
            AutoLinkTarget t;
            t.kind = AutoLinkTarget::Kind::term;
            t.title = utf8_prefix(html_to_text(row.definition), 240);
            // The anchor is made from the main term, not from `row.term`, so the terms of one set
            // that share a main term lead to the same place.
            t.href = fmt::format("{}#g{}-{}", *glossary_page, row.set_id, slugify(row.main_term));
            index.pattern_add(row.term, index.target_add(t));
        }
    }
    index.seal();
    return index;
}

LinkIndex link_index_from(std::vector<std::pair<std::string, AutoLinkTarget>> entries) {
    LinkIndex index;
    index.reserve(entries.size(), entries.size());
    // Entries are taken as they come, without the page, rank and length conditions of
    // link_index_build.
    for (const auto& [pattern, target] : entries) index.pattern_add(pattern, index.target_add(target));
    index.seal();
    return index;
}

std::string auto_link(const LinkIndex& index, std::string_view html, int64_t self_id) {
    if (!index.matcher()) return std::string(html);
    std::string out;
    out.reserve(html.size() + 64);
    int anchors = 0;
    // Lives outside the loop so that "once per target" holds for the whole HTML and not for each
    // run.
    KeySet seen;
    size_t at = 0;
    while (at < html.size()) {
        if (html[at] == '<') {
            const size_t close = html.find('>', at);
            if (close == std::string_view::npos) {
                // A "<" that no ">" follows is no tag; the text after it is.
                out.push_back('<');
                ++at;
                continue;
            }
            const std::string_view tag = html.substr(at, close + 1 - at);
            const std::string lowered = ascii_lower(tag);
            // The space or ">" after the "a" keeps tags such as "<abbr>" and "<article>" from
            // counting as anchors.
            if (lowered.starts_with("<a ") || lowered == "<a>") {
                ++anchors;
            } else if (lowered.starts_with("</a ") || lowered == "</a>") {
                --anchors;
            }
            out.append(tag);
            at = close + 1;
            if (const std::string_view raw = raw_element(lowered); !raw.empty() && !lowered.ends_with("/>")) {
                // Stops before the closing tag, which the next round copies as an ordinary tag.
                // When there is none, the rest of the HTML is copied unlinked.
                const size_t end = raw_end(html, at, raw);
                out.append(html.substr(at, end - at));
                at = end;
            }
            continue;
        }
        size_t end = html.find('<', at);
        if (end == std::string_view::npos) end = html.size();
        const std::string_view run = html.substr(at, end - at);
        if (anchors > 0) {
            out.append(run);
        } else {
            link_run(index, run, self_id, seen, out);
        }
        at = end;
    }
    return out;
}

}  // namespace tk
