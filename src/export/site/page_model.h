// The objects a species-page template reads: the taxon page, its sections,
// names and media, the index entries, and the text operations they are
// built with. Every key written here is part of the contract with the
// built-in and the users' templates, so the names never change.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "export/common/export_bundle.h"
#include "lib/json.h"
#include "lib/text_arena.h"
#include "repo/records.h"

namespace tk {

// The scientific name as HTML: for ranks set in italics every word but the
// rank markers ("f.", "×", "var.", "subsp.", "subvar.") in <i>.
std::string name_to_html(std::string_view name, std::string_view rank);

// The index letter of a text: its first character upper-cased, or "#" when
// that is no letter (or the text is empty).
std::string index_letter(std::string_view text);

// The file of one letter's index page. "#" would cut a link short at the
// fragment, so the page of names that begin with no letter has a word.
std::string index_letter_file(std::string_view letter);

OrderedJson lineage_to_value(const std::vector<LineageEntry>& entries);
OrderedJson alt_name_to_json(const std::vector<AltName>& names);
OrderedJson media_list_to_json(const std::vector<ExportMedia>& items);
OrderedJson topic_section_to_json(const ExportSection& section);
// The same with the media list a page has already prepared for it.
OrderedJson topic_section_to_json(const ExportSection& section, OrderedJson media);
// The page object "s" of one taxon.
OrderedJson taxon_page_to_json(const ExportEntity& entity);

// Stored HTML (topic contents, captions, definitions) comes from imports,
// online services and the assistant; a published page must not run or
// fetch what it holds. Every fragment that reaches a page goes through the
// core's allow-list cleaner with the site's address rules, for a page
// `depth` folders below the site's root.
std::string page_html_clean(std::string_view html, int depth);
// The entity's contents, captions and topic colours made fit for a page.
void page_entity_clean(ExportEntity& entity, int depth);
// A topic colour as a style may hold it: "#" and hex digits, or a colour
// name; anything else is dropped.
std::string page_color_clean(std::string_view color);

// "g{set}-{slug of the term}".
std::string glossary_anchor(int64_t set_id, std::string_view term);

// The page slugs of one site, assigned in selection order. A repeated name
// gets "_2", "_3", ... and a suffix another page already holds is bumped
// further, so no two pages share a file. Held for the whole export, every
// page's slug, name and rank a few views into one arena.
class PageSlugs {
public:
    struct Page {
        int64_t id = 0;
        std::string_view slug;
        std::string_view name;
        std::string_view rank;
    };

    // The slug of the id (assigned once; a repeat of the id keeps it).
    std::string_view assign(int64_t id, std::string_view scientific_name, std::string_view rank);
    // The page of the id, or null when it has none.
    const Page* find(int64_t id) const;
    // Every page, in the order of assignment.
    const std::vector<Page>& pages() const { return pages_; }
    void reserve(size_t pages);

private:
    TextArena text_;
    std::vector<Page> pages_;
    std::unordered_map<int64_t, uint32_t> position_;
    std::unordered_map<std::string_view, int64_t> counter_;
    std::unordered_set<std::string_view> used_;
    std::vector<std::string_view> ranks_;  // a handful, each kept once
};

// The exported children of the page: slug, name_html and rank, in order.
OrderedJson page_children(const std::vector<LineageEntry>& children, const PageSlugs& slugs);
// {"slug", "name"} of the page at `position` of the selection, or null.
OrderedJson page_neighbour(const std::vector<int64_t>& selection, int64_t position, const PageSlugs& slugs);

// The site-wide variable "site".
struct SiteInfo {
    std::string title;
    std::string subtitle;
    std::string author;
    std::string year;
    std::string accent;       // also given as `accent_text` and `accent_text_dark`
    std::string template_id;  // the preset the template rests on
    bool has_glossary = false;
};
OrderedJson site_info_to_json(const SiteInfo& site);

// One written sheet, as the index and the search data list it.
struct IndexEntry {
    int64_t id = 0;
    std::string slug;
    std::string name;
    std::string name_html;
    std::string common;
    std::string family;
    std::optional<std::string> thumb;
    std::string alts;
};
OrderedJson index_entry_to_json(const IndexEntry& e);
// The entry of a sheet; the thumb is the first exported image of `media`.
IndexEntry index_entry_build(const ExportEntity& entity, const std::string& slug, const OrderedJson& media);

// The entries of every sheet of a site, held from its first sheet to its
// index at the end: the texts of all of them in one arena, each entry a
// record of views into it.
class IndexEntries {
public:
    struct Kept {
        int64_t id = 0;
        std::string_view slug;
        std::string_view name;
        std::string_view name_html;
        std::string_view common;
        std::string_view family;
        std::optional<std::string_view> thumb;
        std::string_view alts;
    };

    IndexEntries() = default;
    IndexEntries(std::initializer_list<IndexEntry> entries);

    void push_back(const IndexEntry& e);
    void reserve(size_t n) { kept_.reserve(n); }
    size_t size() const { return kept_.size(); }
    const Kept& operator[](size_t i) const { return kept_[i]; }
    // The entry as its own record.
    IndexEntry at(size_t i) const;
    std::vector<Kept>::const_iterator begin() const { return kept_.begin(); }
    std::vector<Kept>::const_iterator end() const { return kept_.end(); }

private:
    TextArena text_;
    std::vector<Kept> kept_;
};

// The entries grouped by initial letter and by family, groups in byte order
// of their keys, entries in selection order.
struct IndexGroups {
    std::vector<std::string> letters;
    std::vector<std::pair<std::string, std::vector<size_t>>> by_letter;  // letter, entry positions
    std::vector<std::pair<std::string, std::vector<size_t>>> by_family;
};
IndexGroups index_groups_build(const IndexEntries& entries);

}  // namespace tk
