/*
 * Supplies the building blocks of page objects: names as HTML, index letters, cleaned markup, page
 * slugs and compact index entries. Field lists map struct members to template keys, and the
 * conversion functions write records through them. Slugs are assigned first, since child and
 * neighbour links look pages up by taxon id and drop those without one. Entities become index
 * entries, whose texts are kept in an arena, and these are then grouped by letter and by family as
 * positions rather than copies.
 */
#include "export/site/page_model.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "export/site/accent_colour.h"
#include "html/html_sanitize.h"
#include "html/html_text.h"
#include "lib/record_fields.h"
#include "lib/unicode.h"
#include "names/rank_labels.h"
#include "names/scientific_name.h"
#include "repo/record_lists.h"

namespace tk {

// Splits the name at spaces and sets each piece in italics unless it is a rank marker or the
// hybrid sign. In "Ficus aurea var. alba" the words "Ficus", "aurea" and "alba" become italic and
// "var." stays upright. A rank that is not italic returns the whole name escaped, with no tags.
std::string name_to_html(std::string_view name, std::string_view rank) {
    if (!rank_is_italic(rank)) return html_text_escape(name);
    std::string out;
    // An italic pair of tags takes seven bytes, so 32 spare bytes cover four italic words when
    // nothing needs escaping.
    out.reserve(name.size() + 32);
    size_t start = 0;
    while (true) {
        const size_t space = name.find(' ', start);
        const std::string_view piece =
            name.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
        // Compared before escaping and by exact spelling: a marker written in another way is set
        // in italics like any other word.
        if (piece == "f." || piece == "×" || piece == "var." || piece == "subsp." || piece == "subvar.") {
            out += html_text_escape(piece);
        } else {
            out += "<i>";
            out += html_text_escape(piece);
            out += "</i>";
        }
        if (space == std::string_view::npos) break;
        out += ' ';
        start = space + 1;
    }
    return out;
}

// Gives the heading a text is filed under: its first character in upper case, or "#" when that is
// not alphabetic or there is no text. "ficus" gives "F" and "2-lobed" gives "#".
std::string index_letter(std::string_view text) {
    if (text.empty()) return "#";
    const icu::UnicodeString whole = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    if (whole.isEmpty()) return "#";
    // Reads a whole code point, so a letter outside the basic plane is not cut into half a
    // surrogate pair.
    icu::UnicodeString first(whole.char32At(0));
    // The root locale keeps the result the same on every machine; under Turkish rules "i" would
    // become a dotted capital.
    first.toUpper(icu::Locale::getRoot());
    // Upper-casing can lengthen the text, as "ß" becomes "SS", so each resulting code point is
    // checked. The step is one or two units, depending on the code point.
    for (int32_t i = 0; i < first.length();) {
        const UChar32 c = first.char32At(i);
        if (!u_isUAlphabetic(c)) return "#";
        i += U16_LENGTH(c);
    }
    std::string out;
    first.toUTF8String(out);
    return out;
}

// "A" gives "indeks-a.html". The "#" group needs a fixed name because "#" in a link starts the
// fragment.
std::string index_letter_file(std::string_view letter) {
    if (letter == "#") return "indeks-lain.html";
    return fmt::format("indeks-{}.html", utf8_lower(letter));
}

// Each entry becomes a plain array of id, name and rank, so templates must read it by position and
// the order must not change.
OrderedJson lineage_to_value(const std::vector<LineageEntry>& entries) {
    OrderedJson out = OrderedJson::array();
    for (const auto& e : entries) out.push_back(OrderedJson::array({e.id, e.name, e.rank}));
    return out;
}

OrderedJson alt_name_to_json(const std::vector<AltName>& names) {
    OrderedJson out = OrderedJson::array();
    for (const auto& n : names) out.push_back(alt_name_to_json(n));
    return out;
}

OrderedJson media_list_to_json(const std::vector<ExportMedia>& items) {
    OrderedJson out = OrderedJson::array();
    for (const auto& m : items) {
        // A text that is no UTF-8 cannot reach a page; the item is left out
        // rather than failing the page.
        if (auto j = media_export_to_json(m)) out.push_back(std::move(*j));
    }
    return out;
}

// The accent and a topic's colour as text shows them (`accent_colour.h`).
namespace {
// These wrappers serve as converters in the field lists below, which lets one stored colour appear
// under several keys.
OrderedJson accent_text_value(const std::string& accent) { return accent_on_light(accent); }
OrderedJson accent_text_dark_value(const std::string& accent) { return accent_on_dark(accent); }
}  // namespace

// The page objects' field lists. Their keys are the templates' contract,
// so they keep the snake_case the templates were written against.
constexpr auto kSectionOwnFields =
    std::make_tuple(field("topic_id", &ExportSection::topic_id), field("title", &ExportSection::title),
                    field("group", &ExportSection::group), field("dwc_term", &ExportSection::dwc_term),
                    field("hide_heading", &ExportSection::hide_heading), field("color", &ExportSection::color),
                    field("color_text", &ExportSection::color, accent_text_value), field("html", &ExportSection::html),
                    field("plain", &ExportSection::plain));

// Media is kept out of the section's own fields so that a caller can supply its own media value
// instead of having this list convert the stored items.
constexpr auto record_fields(std::type_identity<ExportSection>) {
    return std::tuple_cat(kSectionOwnFields, std::make_tuple(field("media", &ExportSection::media, media_list_to_json)));
}

constexpr auto record_fields(std::type_identity<ExportEntity>) {
    return std::make_tuple(
        field("taxon", &ExportEntity::taxon),
        field("slug", &ExportEntity::slug),
        field("lineage", &ExportEntity::lineage, lineage_to_value),
        field("vernacular", &ExportEntity::vernacular),
        field("synonyms", &ExportEntity::synonyms),
        field("alt_names", &ExportEntity::alt_names),
        field("sections", &ExportEntity::sections),
        field("media", &ExportEntity::media, media_list_to_json),
        field("references", &ExportEntity::references),
        field("occurrences", &ExportEntity::occurrences),
        field("children", &ExportEntity::children, lineage_to_value),
        field("status", &ExportEntity::status));
}

// The accent is written three times from one member: as given, and as adjusted for text on light
// and on dark backgrounds.
constexpr auto record_fields(std::type_identity<SiteInfo>) {
    return std::make_tuple(field("title", &SiteInfo::title), field("subtitle", &SiteInfo::subtitle),
                           field("author", &SiteInfo::author), field("year", &SiteInfo::year),
                           field("accent", &SiteInfo::accent),
                           field("accent_text", &SiteInfo::accent, accent_text_value),
                           field("accent_text_dark", &SiteInfo::accent, accent_text_dark_value),
                           field("template", &SiteInfo::template_id), field("has_glossary", &SiteInfo::has_glossary));
}

constexpr auto record_fields(std::type_identity<IndexEntry>) {
    return std::make_tuple(
        field("id", &IndexEntry::id),
        field("slug", &IndexEntry::slug),
        field("name", &IndexEntry::name),
        field("name_html", &IndexEntry::name_html),
        field("common", &IndexEntry::common),
        field("family", &IndexEntry::family),
        field("thumb", &IndexEntry::thumb),
        field("alts", &IndexEntry::alts));
}

OrderedJson topic_section_to_json(const ExportSection& s) { return record_to_json(s); }

// Writes the section without its stored media and then adds the given value. The key comes last
// here as it does in the full field list, so both forms have the same layout.
OrderedJson topic_section_to_json(const ExportSection& s, OrderedJson media) {
    OrderedJson j = record_to_json(s, kSectionOwnFields);
    j["media"] = std::move(media);
    return j;
}

OrderedJson taxon_page_to_json(const ExportEntity& e) { return record_to_json(e); }

std::string page_html_clean(std::string_view html, int depth) {
    HtmlCleanRules rules;
    rules.site_depth = depth;
    return html_sanitize(html, rules);
}

// Returns the colour unchanged if it is "#" with three to eight hex digits or a word of up to 32
// letters, and an empty string otherwise. "#1a2b3c" and "teal" pass; "rgb(1,2,3)" does not,
// because of its digits and punctuation.
std::string page_color_clean(std::string_view color) {
    // The size test comes before the first character is read, so an empty value never reaches it.
    // The unsigned char parameter matters because the ctype functions are undefined for negative
    // values.
    const bool hex = color.size() >= 4 && color.size() <= 9 && color[0] == '#' &&
                     std::all_of(color.begin() + 1, color.end(), [](unsigned char c) { return std::isxdigit(c); });
    const bool name = !color.empty() && color.size() <= 32 &&
                      std::all_of(color.begin(), color.end(), [](unsigned char c) { return std::isalpha(c); });
    return hex || name ? std::string(color) : std::string();
}

// Changes the entity in place: captions of its own and its sections' media, section HTML and
// section colours. Run it before the section is converted, since topic_section_to_json writes HTML
// and colour as it finds them.
void page_entity_clean(ExportEntity& entity, int depth) {
    for (auto& m : entity.media) m.caption = page_html_clean(m.caption, depth);
    for (auto& sec : entity.sections) {
        sec.html = page_html_clean(sec.html, depth);
        sec.color = page_color_clean(sec.color);
        for (auto& m : sec.media) m.caption = page_html_clean(m.caption, depth);
    }
}

// The set id keeps equal terms of different sets apart: in sets 3 and 4 the anchors begin with
// "g3-" and "g4-".
std::string glossary_anchor(int64_t set_id, std::string_view term) {
    return fmt::format("g{}-{}", set_id, slugify(term));
}

// Gives a taxon its file name, unique within this object. The first taxon with a given base gets
// it bare and later ones get "_2", "_3" and so on, so the order of calls decides who gets which
// slug. Calling again with a known id returns the earlier slug and ignores the name and rank.
std::string_view PageSlugs::assign(int64_t id, std::string_view scientific_name, std::string_view rank) {
    if (const Page* page = find(id)) return page->slug;
    const std::string base = slugify(scientific_name);
    auto count = counter_.find(base);
    // The base is a local string, so its text is copied into the arena before it becomes a key
    // that outlives this call.
    if (count == counter_.end()) count = counter_.emplace(text_.keep(base), 0).first;
    int64_t n = ++count->second;
    std::string slug = n == 1 ? base : fmt::format("{}_{}", base, n);
    // A taxon whose own name slugs to "abc_2" may already hold that file.
    while (used_.contains(slug)) slug = fmt::format("{}_{}", base, ++n);
    // Stores the number actually reached, so the next taxon with this base starts after it instead
    // of trying the used ones again.
    count->second = n;
    // A slug without a suffix equals the counter's key and shares its text; only a suffixed slug
    // needs a copy of its own.
    const std::string_view kept = slug == count->first ? count->first : text_.keep(slug);
    used_.insert(kept);
    // Rank texts are stored once and shared by the pages, which a short linear search is enough to
    // find.
    auto known = std::find(ranks_.begin(), ranks_.end(), rank);
    const std::string_view kept_rank = known != ranks_.end() ? *known : ranks_.emplace_back(text_.keep(rank));
    // Must come before the page is appended, because the current size is the index the new page
    // will get.
    position_.emplace(id, static_cast<uint32_t>(pages_.size()));
    pages_.push_back({id, kept, text_.keep(scientific_name), kept_rank});
    return kept;
}

// Null means the taxon has no page. Use the pointer before the next assign, which can grow the
// page list and move its elements.
const PageSlugs::Page* PageSlugs::find(int64_t id) const {
    auto it = position_.find(id);
    return it == position_.end() ? nullptr : &pages_[it->second];
}

void PageSlugs::reserve(size_t pages) {
    pages_.reserve(pages);
    position_.reserve(pages);
    counter_.reserve(pages);
    used_.reserve(pages);
}

// Children without a page of their own are left out, since there is nothing to link to; the others
// keep their order.
OrderedJson page_children(const std::vector<LineageEntry>& children, const PageSlugs& slugs) {
    OrderedJson out = OrderedJson::array();
    for (const auto& c : children) {
        const PageSlugs::Page* page = slugs.find(c.id);
        if (!page) continue;
        OrderedJson j = OrderedJson::object();
        j["slug"] = page->slug;
        j["name_html"] = name_to_html(c.name, c.rank);
        j["rank"] = c.rank;
        out.push_back(std::move(j));
    }
    return out;
}

OrderedJson page_neighbour(const std::vector<int64_t>& selection, int64_t position, const PageSlugs& slugs) {
    // Callers may pass the position before the first or after the last page and get null, meaning
    // no neighbour. The sign is tested first because the cast below would turn -1 into a huge
    // index.
    if (position < 0 || position >= static_cast<int64_t>(selection.size())) return nullptr;
    const PageSlugs::Page* page = slugs.find(selection[static_cast<size_t>(position)]);
    if (!page) return nullptr;
    OrderedJson j = OrderedJson::object();
    j["slug"] = page->slug;
    j["name"] = page->name;
    return j;
}

OrderedJson site_info_to_json(const SiteInfo& s) { return record_to_json(s); }

OrderedJson index_entry_to_json(const IndexEntry& e) { return record_to_json(e); }

// Condenses an entity into one index row. The common name is the first vernacular name, and the
// alternative names are joined with spaces into a single string. The thumbnail is the first image
// in the media list that has an output path, and stays unset if there is none.
IndexEntry index_entry_build(const ExportEntity& entity, const std::string& slug, const OrderedJson& media) {
    IndexEntry e;
    e.id = entity.taxon.id;
    e.slug = slug;
    e.name = entity.taxon.scientific_name;
    e.name_html = name_to_html(entity.taxon.scientific_name, entity.taxon.rank);
    if (!entity.vernacular.empty()) e.common = entity.vernacular.front().name;
    e.family = entity.taxon.family;
    for (const auto& m : media) {
        // The key is tested before it is read, because reading a missing key through a const JSON
        // object is not allowed.
        if (m.value("media_type", "") == "image" && m.contains("out") && m["out"].is_string()) {
            e.thumb = m["out"].get<std::string>();
            break;
        }
    }
    for (const auto& a : entity.alt_names) {
        if (!e.alts.empty()) e.alts += ' ';
        e.alts += a.name;
    }
    return e;
}

IndexEntries::IndexEntries(std::initializer_list<IndexEntry> entries) {
    kept_.reserve(entries.size());
    for (const auto& e : entries) push_back(e);
}

// Copies the texts into the arena, so the entry passed in can be discarded afterwards.
void IndexEntries::push_back(const IndexEntry& e) {
    Kept k;
    k.id = e.id;
    k.slug = text_.keep(e.slug);
    k.name = text_.keep(e.name);
    // When the name needs neither italics nor escaping, both forms are equal and share one text.
    k.name_html = e.name_html == e.name ? k.name : text_.keep(e.name_html);
    k.common = text_.keep(e.common);
    k.family = text_.keep(e.family);
    // An absent thumbnail stays absent rather than becoming an empty text, and at() restores the
    // same distinction.
    if (e.thumb) k.thumb = text_.keep(*e.thumb);
    k.alts = text_.keep(e.alts);
    kept_.push_back(k);
}

// Builds a full entry with strings of its own from the compact form. The index is not checked and
// must be below the number of entries.
IndexEntry IndexEntries::at(size_t i) const {
    const Kept& k = kept_[i];
    IndexEntry e;
    e.id = k.id;
    e.slug = k.slug;
    e.name = k.name;
    e.name_html = k.name_html;
    e.common = k.common;
    e.family = k.family;
    if (k.thumb) e.thumb = std::string(*k.thumb);
    e.alts = k.alts;
    return e;
}

namespace {

using Groups = std::vector<std::pair<std::string, std::vector<size_t>>>;

void group_put(std::map<std::string, std::vector<size_t>>& groups, const std::string& key, size_t i) {
    groups[key].push_back(i);
}

// Moves the position lists out of the map, which is spent afterwards. In byte order "#" precedes
// "A", and a letter such as "É" follows "Z".
Groups groups_sorted(std::map<std::string, std::vector<size_t>>&& groups) {
    // std::map over std::string orders by bytes, which is the order we want.
    Groups out;
    out.reserve(groups.size());
    for (auto& [k, v] : groups) out.emplace_back(k, std::move(v));
    return out;
}

}  // namespace

// Files each entry's position under one letter and one family. Positions are added in rising
// order, so a group keeps the order of the entries; the groups no longer fit if the entries are
// reordered afterwards.
IndexGroups index_groups_build(const IndexEntries& entries) {
    std::map<std::string, std::vector<size_t>> letters;
    std::map<std::string, std::vector<size_t>> families;
    for (size_t i = 0; i < entries.size(); ++i) {
        group_put(letters, index_letter(entries[i].name), i);
        // Entries without a family share one named group, whose opening parenthesis sorts it ahead
        // of names that start with a letter.
        group_put(families, entries[i].family.empty() ? std::string("(Tanpa famili)") : std::string(entries[i].family),
                  i);
    }
    IndexGroups g;
    g.by_letter = groups_sorted(std::move(letters));
    g.by_family = groups_sorted(std::move(families));
    // Taken from the sorted groups, so the letter list and the groups run in the same order.
    for (const auto& [letter, items] : g.by_letter) g.letters.push_back(letter);
    return g;
}

}  // namespace tk
