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
#include <utility>
#include <vector>

#include "export/common/export_bundle.h"
#include "lib/json.h"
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
// further, so no two pages share a file.
class PageSlugs {
public:
    // The slug of the id (assigned once; a repeat of the id keeps it).
    const std::string& assign(int64_t id, std::string_view scientific_name, std::string_view rank);
    const std::string* find(int64_t id) const;
    const std::pair<std::string, std::string>* name(int64_t id) const;  // name, rank
    const std::map<int64_t, std::string>& slugs() const { return slugs_; }

private:
    std::map<int64_t, std::string> slugs_;
    std::map<int64_t, std::pair<std::string, std::string>> names_;
    std::map<std::string, int64_t, std::less<>> counter_;
    std::set<std::string, std::less<>> used_;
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
    std::string accent;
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

// The entries grouped by initial letter and by family, groups in byte order
// of their keys, entries in selection order.
struct IndexGroups {
    std::vector<std::string> letters;
    std::vector<std::pair<std::string, std::vector<size_t>>> by_letter;  // letter, entry positions
    std::vector<std::pair<std::string, std::vector<size_t>>> by_family;
};
IndexGroups index_groups_build(const std::vector<IndexEntry>& entries);

}  // namespace tk
