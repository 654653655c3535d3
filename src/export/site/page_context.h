// The variables of each kind of site page: a taxon sheet, the index (whole
// or one letter of a paged site) and the glossary. What the templates may
// read is fixed here, in one place for the site, the single page and the
// preview.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "export/site/page_model.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

// Sites of more entries than this get one index page per letter.
inline constexpr size_t kIndexPagedAbove = 2000;

struct SheetContext {
    OrderedJson site;
    std::string root;           // the way up from the page to the site's top
    OrderedJson page;           // "s"
    std::string name_html;
    OrderedJson media;          // exported-media maps
    OrderedJson sections;       // section maps with exported media
    OrderedJson children;       // child maps
    OrderedJson prev = nullptr;
    OrderedJson next = nullptr;
};

// A sheet of a site has neighbours; a page that stands alone (the single
// page, the preview) has none, and its variables leave them out.
constexpr auto lone_sheet_fields() {
    using S = SheetContext;
    return std::make_tuple(field("site", &S::site), field("root", &S::root), field("s", &S::page),
                           field("name_html", &S::name_html), field("media", &S::media),
                           field("sections", &S::sections), field("children", &S::children));
}

constexpr auto record_fields(std::type_identity<SheetContext>) {
    return std::tuple_cat(lone_sheet_fields(),
                          std::make_tuple(field("prev", &SheetContext::prev), field("next", &SheetContext::next)));
}

OrderedJson sheet_context_to_json(const OrderedJson& site, const std::string& root, SheetContext&& sheet);
OrderedJson lone_sheet_context_to_json(SheetContext&& sheet);
// The variables of a page that stands alone, made from its entity, with no
// children below it.
OrderedJson lone_sheet_context_build(OrderedJson site, std::string root, const ExportEntity& entity,
                                     OrderedJson media, OrderedJson sections);

// The "site" of a page that stands alone: no glossary to link to, the
// stylesheet carried inline.
struct LoneSite {
    std::string title;
    std::string author;
    std::string year;
    std::string accent;
    std::string accent_text;       // the accent as text shows it on light
    std::string accent_text_dark;  // and on dark backgrounds
    std::string template_id;       // the preset the template rests on
    bool has_glossary = false;
    bool single = true;
    std::string inline_css;
    std::string icon_data;  // the pack's icon as a "data:" address
};

// The single page's: every field.
constexpr auto record_fields(std::type_identity<LoneSite>) {
    using S = LoneSite;
    return std::make_tuple(field("title", &S::title), field("author", &S::author), field("year", &S::year),
                           field("accent", &S::accent), field("accent_text", &S::accent_text),
                           field("accent_text_dark", &S::accent_text_dark), field("template", &S::template_id),
                           field("has_glossary", &S::has_glossary), field("single", &S::single),
                           field("inline_css", &S::inline_css), field("icon_data", &S::icon_data));
}

// The preview's: no author, in an order of its own.
constexpr auto preview_site_fields() {
    using S = LoneSite;
    return std::make_tuple(field("title", &S::title), field("accent", &S::accent),
                           field("accent_text", &S::accent_text), field("accent_text_dark", &S::accent_text_dark),
                           field("template", &S::template_id), field("year", &S::year),
                           field("has_glossary", &S::has_glossary), field("single", &S::single),
                           field("inline_css", &S::inline_css), field("icon_data", &S::icon_data));
}

// The index, or with `current` set the page of that letter only. Besides
// the listed variables, "letter_files" maps every letter to its page file,
// so templates need not build file names of their own. Only the entries the
// page lists are made into objects: a page of one letter of a large site
// holds that letter's.
OrderedJson index_context_to_json(const OrderedJson& site, const IndexEntries& entries, const IndexGroups& groups,
                                  bool paged, const std::string& current);

// One term of the glossary page.
struct GlossaryTermPage {
    std::string term;
    std::string anchor;
    std::string definition;
    std::optional<std::string> alias;
    std::optional<std::string> alias_anchor;
    OrderedJson media = OrderedJson::array();
};
constexpr auto record_fields(std::type_identity<GlossaryTermPage>) {
    using T = GlossaryTermPage;
    return std::make_tuple(field("term", &T::term), field("anchor", &T::anchor), field("definition", &T::definition),
                           field("alias", &T::alias), field("alias_anchor", &T::alias_anchor),
                           field("media", &T::media));
}
struct GlossarySetPage {
    int64_t id = 0;
    std::string name;
    std::vector<GlossaryTermPage> terms;  // in term order
};

// "sets": per set its terms grouped by letter; sets without terms left out.
OrderedJson glossary_context_to_json(const OrderedJson& site, const std::vector<GlossarySetPage>& sets);

}  // namespace tk
