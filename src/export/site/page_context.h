// The variables of each kind of site page: a taxon sheet, the index (whole
// or one letter of a paged site) and the glossary. What the templates may
// read is fixed here, in one place for the site, the single page and the
// preview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/site/page_model.h"
#include "lib/json.h"

namespace tk {

// Sites of more entries than this get one index page per letter.
inline constexpr size_t kIndexPagedAbove = 2000;

struct SheetContext {
    OrderedJson page;           // "s"
    std::string name_html;
    OrderedJson media;          // exported-media maps
    OrderedJson sections;       // section maps with exported media
    OrderedJson children;       // child maps
    OrderedJson prev = nullptr;
    OrderedJson next = nullptr;
};

OrderedJson sheet_context_to_json(const OrderedJson& site, const std::string& root, SheetContext&& sheet);

// The index, or with `current` set the page of that letter only. Besides
// the listed variables, "letter_files" maps every letter to its page file,
// so templates need not build file names of their own.
OrderedJson index_context_to_json(const OrderedJson& site, const std::vector<IndexEntry>& entries,
                                  const OrderedJson& entries_json, const IndexGroups& groups, bool paged,
                                  const std::string& current);

// One term of the glossary page.
struct GlossaryTermPage {
    std::string term;
    std::string anchor;
    std::string definition;
    std::optional<std::string> alias;
    std::optional<std::string> alias_anchor;
    OrderedJson media = OrderedJson::array();
};
struct GlossarySetPage {
    int64_t id = 0;
    std::string name;
    std::vector<GlossaryTermPage> terms;  // in term order
};

// "sets": per set its terms grouped by letter; sets without terms left out.
OrderedJson glossary_context_to_json(const OrderedJson& site, const std::vector<GlossarySetPage>& sets);

}  // namespace tk
