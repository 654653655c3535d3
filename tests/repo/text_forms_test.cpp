// Names written with a decomposed accent (a letter followed by a combining
// mark, as some tools and file systems write them) are found when typed in
// the composed form people type, and the other way round, by every search
// and by the duplicate checks: text is composed at the writes and at the
// queries alike.
#include <gtest/gtest.h>

#include <algorithm>

#include "lib/text_form.h"
#include "repo/contents.h"
#include "repo/global_search.h"
#include "repo/glossary.h"
#include "repo/taxon_extras.h"
#include "repo/taxon_query.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_writes.h"
#include "support/query_fixture.h"
#include "support/temp_dir.h"
#include "taxa/taxa_edit.h"

using namespace tk;
using namespace tk::testing;

namespace {

// "Pandanus léonii": é as e + U+0301, and as the one character U+00E9.
const std::string kDecomposed = "Pandanus le\u0301onii";
const std::string kComposed = "Pandanus l\u00e9onii";

class TextForms : public ::testing::Test {
protected:
    void SetUp() override {
        auto& c = p.connection;
        Taxon t;
        t.scientific_name = kDecomposed;
        t.family = "Pandanacea\u0301";  // as a careless import might carry it
        auto id = taxon_record_insert(c, t, false);
        ASSERT_TRUE(id) << id.error().text();
        taxon = *id;
        AltName a;
        a.taxon_id = taxon;
        a.name = "Pandan le\u0301on";
        ASSERT_TRUE(alt_name_upsert(c, a, true));
        topic = add_topic(c, "Habitat");
        ASSERT_TRUE(content_write(c, taxon, topic, "<p>Tumbuh di tepi sungai dekat Ce\u0301le\u0300bes</p>", true));
    }

    std::vector<int64_t> listed(const std::string& text) {
        TaxonQuery q;
        q.text = text;
        auto rows = taxa_list_query(p.connection, q);
        EXPECT_TRUE(rows) << rows.error().text();
        std::vector<int64_t> ids;
        for (const auto& r : rows.value_or(std::vector<TaxonListRow>{})) ids.push_back(r.id);
        auto count = taxa_count_query(p.connection, q);
        EXPECT_TRUE(count && *count == static_cast<int64_t>(ids.size())) << text;
        return ids;
    }

    TempDir dir;
    OpenProject p = make_project(dir);
    int64_t taxon = 0, topic = 0;
};

TEST_F(TextForms, StoredComposedWhateverFormCameIn) {
    auto t = taxon_load(p.connection, taxon);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->scientific_name, kComposed);
    EXPECT_EQ(t->family, "Pandanace\u00e1");
    auto html = content_html_current(p.connection, taxon, topic);
    ASSERT_TRUE(html && *html);
    EXPECT_EQ(**html, "<p>Tumbuh di tepi sungai dekat C\u00e9l\u00e8bes</p>");
}

TEST_F(TextForms, TheTaxaListAndTheCommandLineSearchFindEitherForm) {
    // Long texts go to the full-text index, short ones to the name patterns;
    // the vernacular name is searched with the scientific names.
    for (const std::string& text : {kComposed, kDecomposed, std::string("l\u00e9onii"), std::string("Pandan l\u00e9on"),
                                    std::string("le\u0301on")})
        EXPECT_EQ(listed(text), std::vector<int64_t>{taxon}) << text;
    // Short texts match the beginnings of names.
    sql(p.connection, "INSERT INTO taxon(id, scientific_name, rank) VALUES (500, '\u00c9rica', 'genus')");
    EXPECT_EQ(listed("E\u0301r"), std::vector<int64_t>{500});
}

TEST_F(TextForms, TheGlobalSearchFindsNamesAndContentsInEitherForm) {
    for (const std::string& text : {std::string("l\u00e9onii"), std::string("le\u0301onii")}) {
        auto r = global_search_query(p.connection, text, 10);
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_EQ(r->entities.size(), 1u) << text;
        EXPECT_EQ(r->entities[0].id, taxon);
    }
    auto contents = global_search_query(p.connection, "C\u00e9l\u00e8bes", 10);
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->contents.size(), 1u);
    EXPECT_EQ(contents->contents[0].taxon_id, taxon);
}

TEST_F(TextForms, DuplicateChecksSeeOneName) {
    for (const std::string& text : {kComposed, kDecomposed}) {
        auto found = taxon_find_by_name(p.connection, text);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->value_or(0), taxon) << text;
    }
    auto bulk = taxa_create_bulk(p.connection, {kComposed, kDecomposed, "Pandanus tectorius"}, "", false, std::nullopt);
    ASSERT_TRUE(bulk) << bulk.error().text();
    EXPECT_EQ(bulk->created, 1);
    EXPECT_EQ(bulk->skipped, 2);

    AltName again;
    again.taxon_id = taxon;
    again.name = "Pandan l\u00e9on";
    auto id = alt_name_upsert(p.connection, again, true);
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, 0) << "the same vernacular name in the other form is not added twice";

    auto set = glossary_set_write(p.connection, 0, "Uji");
    ASSERT_TRUE(set) << set.error().text();
    GlossaryTerm g;
    g.set_id = *set;
    g.term = "bract\u00e9a";
    ASSERT_TRUE(glossary_term_upsert(p.connection, g));
    g.term = "bracte\u0301a";
    auto twice = glossary_term_upsert(p.connection, g);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().text(), "Istilah \"bract\u00e9a\" sudah ada di set ini");
}

TEST_F(TextForms, ASearchTextPastTheLimitIsRefusedInWords) {
    const std::string huge(kSearchTextMaxChars + 1, 'a');
    const std::string want = "Teks pencarian terlalu panjang: 1001 karakter (paling banyak 1000)";
    auto global = global_search_query(p.connection, huge, 10);
    ASSERT_FALSE(global);
    EXPECT_EQ(global.error().text(), want);
    auto q = taxon_query_from_json(Json{{"text", huge}});
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error().text(), want);
    auto terms = glossary_terms_load(p.connection, std::nullopt, huge);
    ASSERT_FALSE(terms);
    EXPECT_EQ(terms.error().text(), want);
    // At the limit the search runs (and finds nothing).
    auto at_limit = global_search_query(p.connection, std::string(kSearchTextMaxChars, 'a'), 10);
    ASSERT_TRUE(at_limit) << at_limit.error().text();
    EXPECT_TRUE(at_limit->entities.empty());
}

}  // namespace
