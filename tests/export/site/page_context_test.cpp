// The variables the templates read and the answers of the page formats, byte
// for byte: a template or a caller that reads one of these keys finds it
// where it always was.
#include "export/site/page_context.h"

#include <gtest/gtest.h>

#include "export/site/site_export.h"

namespace tk {
namespace {

// The value `next` is left unset while `prev` is given, so one sheet shows both ways a neighbour
// can come out. `sections` holds a plain number, which is enough to see that the list is passed
// through as it is.
SheetContext sheet() {
    SheetContext s;
    s.site = OrderedJson::object({{"title", "Flora"}});
    s.root = "../";
    s.page = OrderedJson::object({{"slug", "ficus"}});
    s.name_html = "<i>Ficus</i>";
    s.media = OrderedJson::array();
    s.sections = OrderedJson::array({1});
    s.children = OrderedJson::array();
    s.prev = OrderedJson::object({{"slug", "abrus"}});
    return s;
}

TEST(PageContext, ASiteSheetHasNeighboursALonePageHasNone) {
    // The site handed in as an argument is titled Situs and the one inside the sheet Flora, so the
    // expected text shows which one is used. A missing neighbour is written as null, and its key
    // stays.
    EXPECT_EQ(json_dump(sheet_context_to_json(OrderedJson::object({{"title", "Situs"}}), "../", sheet())),
              R"({"site":{"title":"Situs"},"root":"../","s":{"slug":"ficus"},"name_html":"<i>Ficus</i>",)"
              R"("media":[],"sections":[1],"children":[],"prev":{"slug":"abrus"},"next":null})");
    // Here the sheet's own site is used, and `prev` and `next` are left out as keys even though
    // the sheet has a `prev`.
    EXPECT_EQ(json_dump(lone_sheet_context_to_json(sheet())),
              R"({"site":{"title":"Flora"},"root":"../","s":{"slug":"ficus"},"name_html":"<i>Ficus</i>",)"
              R"("media":[],"sections":[1],"children":[]})");
}

TEST(PageContext, TheLoneSiteOfTheSinglePageAndOfThePreview) {
    LoneSite site{"Flora", "Ani", "2026", "#123456", "#123457", "#abcdef", "modern", false, true, "body{}", "data:x"};
    EXPECT_EQ(json_dump(record_to_json(site)),
              R"({"title":"Flora","author":"Ani","year":"2026","accent":"#123456","accent_text":"#123457",)"
              R"("accent_text_dark":"#abcdef","template":"modern",)"
              R"("has_glossary":false,"single":true,"inline_css":"body{}","icon_data":"data:x"})");
    // The preview's field list drops `author` and moves `year` behind `template`. The comparison
    // is on the dumped text, so a change of order fails just as a missing key does.
    EXPECT_EQ(json_dump(record_to_json(site, preview_site_fields())),
              R"({"title":"Flora","accent":"#123456","accent_text":"#123457","accent_text_dark":"#abcdef",)"
              R"("template":"modern","year":"2026","has_glossary":false,)"
              R"("single":true,"inline_css":"body{}","icon_data":"data:x"})");
}

TEST(PageContext, AnswersOfTheSiteAndOfTheSinglePage) {
    PagesAnswer answer{3, 2, "/keluar/index.html", {"Gambar hilang"}};
    EXPECT_EQ(json_dump(record_to_json(answer)),
              R"({"count":3,"media":2,"path":"/keluar/index.html","warnings":["Gambar hilang"]})");
    // The single page's list leaves `media` out, while an empty list of warnings is still written
    // as [].
    EXPECT_EQ(json_dump(record_to_json(PagesAnswer{1, 0, "/keluar/a.html", {}}, single_answer_fields())),
              R"({"count":1,"path":"/keluar/a.html","warnings":[]})");
}

}  // namespace
}  // namespace tk
