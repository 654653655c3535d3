/*
 * Checks the pure functions that turn taxa, index entries and glossary terms into the values a
 * page is rendered from. Text is escaped and names set in italics first, then each exported taxon
 * gets a unique slug, and children, neighbours, index entries and glossary anchors are built on
 * those results. The index is made in two steps: `index_groups_build` sorts positions into letters
 * and families, and `index_context_to_json` reads the entries through these positions, so both
 * calls must get the same list. No database or file is set up; the inputs are built by hand in
 * each test.
 */
#include <gtest/gtest.h>

#include "export/site/page_context.h"
#include "export/site/page_model.h"
#include "html/html_text.h"

namespace tk {
namespace {

TEST(PageModelText, HtmlEscapeLeavesTheApostropheAndEscapesTheAmpersandOnce) {
    // The function takes plain text, not HTML: an entity already in the input has its ampersand
    // escaped again, so calling it twice on one value changes what the reader sees. Since the
    // apostrophe stays, the result fits a double-quoted attribute but not a single-quoted one.
    EXPECT_EQ(html_text_escape(R"(a & b <i>"x"</i> it's &amp;)"),
              "a &amp; b &lt;i&gt;&quot;x&quot;&lt;/i&gt; it's &amp;amp;");
    EXPECT_EQ(html_text_escape(""), "");
}

TEST(PageModelText, NamesAreItalicPerWordExceptRankMarkersAndHigherRanks) {
    struct Case {
        const char* name;
        const char* rank;
        const char* html;
    };
    // The name is cut at single spaces, so two spaces in a row leave an empty word that still gets
    // its italic tags. The markers `subsp.`, `var.`, `f.` and `×` stay upright, while `cf.` is
    // treated like any other word. For family and order the name is escaped but gets no italics.
    const Case cases[] = {
        {"Rafflesia arnoldii", "species", "<i>Rafflesia</i> <i>arnoldii</i>"},
        {"Panthera tigris subsp. sumatrae", "subspecies",
         "<i>Panthera</i> <i>tigris</i> subsp. <i>sumatrae</i>"},
        {"Ficus  benjamina", "species", "<i>Ficus</i> <i></i> <i>benjamina</i>"},
        {"Nepenthes × hookeriana", "species", "<i>Nepenthes</i> × <i>hookeriana</i>"},
        {"Ficus cf. elastica", "species", "<i>Ficus</i> <i>cf.</i> <i>elastica</i>"},
        {"Rafflesia patma f. alba", "form", "<i>Rafflesia</i> <i>patma</i> f. <i>alba</i>"},
        {"Rosa var. x", "variety", "<i>Rosa</i> var. <i>x</i>"},
        {"Rafflesiaceae & Co", "family", "Rafflesiaceae &amp; Co"},
        {"Malvales", "order", "Malvales"},
        {"Ficus <b>", "genus", "<i>Ficus</i> <i>&lt;b&gt;</i>"},
    };
    for (const auto& c : cases) EXPECT_EQ(name_to_html(c.name, c.rank), c.html) << c.name;
}

TEST(PageModelText, IndexLetterUpperCasesTheFirstCharacterOrGivesHash) {
    // Upper-casing follows Unicode and may give more than one letter, as ß becomes SS. The Greek
    // alpha stays Greek and does not join the Latin A. Nothing is trimmed, so a leading space,
    // quote or bracket counts as the first character and gives the hash, as an empty name does.
    const std::pair<const char*, const char*> cases[] = {
        {"rafflesia", "R"}, {"Zingiber", "Z"}, {"éclair", "É"}, {"ßeta", "SS"}, {"1abc", "#"},
        {"(Ficus)", "#"},   {"\"x\"", "#"},    {"", "#"},       {"αβ", "Α"},   {" x", "#"},
    };
    for (const auto& [text, letter] : cases) EXPECT_EQ(index_letter(text), letter) << text;
}

TEST(PageModelText, LetterPageFilesAreLowerCaseAndTheNonLetterPageHasNoHash) {
    EXPECT_EQ(index_letter_file("A"), "indeks-a.html");
    EXPECT_EQ(index_letter_file("É"), "indeks-é.html");
    EXPECT_EQ(index_letter_file("#"), "indeks-lain.html");
    // In a link a hash starts the fragment, so a file name holding one could not be reached by its
    // plain name.
    EXPECT_EQ(index_letter_file("#").find('#'), std::string::npos);
}

TEST(PageModelText, GlossaryAnchorsJoinSetAndSlug) {
    // The anchor is g, the set's id, a dash and the slug of the term. With the id in front, the
    // same term in two sets gets two different anchors on one page.
    EXPECT_EQ(glossary_anchor(10, "Daun Tenda"), "g10-daun_tenda");
    EXPECT_EQ(glossary_anchor(3, "perigon"), "g3-perigon");
}

TEST(PageSlugsTest, RepeatedNamesCountUpAndTakenSuffixesAreBumped) {
    PageSlugs slugs;
    EXPECT_EQ(slugs.assign(1, "Abc", "species"), "abc");
    EXPECT_EQ(slugs.assign(2, "Abc", "species"), "abc_2");
    // A taxon whose own name slugs to what the next repeat would take.
    EXPECT_EQ(slugs.assign(3, "abc 3", "species"), "abc_3");
    // The next free number for this name would be 3, but `abc_3` already went to id 3, so the
    // count moves on to 4. Without that check two taxa would write to the same file.
    EXPECT_EQ(slugs.assign(4, "Abc", "species"), "abc_4");
    // And a name that slugs to an earlier suffix gets its own counter.
    EXPECT_EQ(slugs.assign(5, "abc 2", "species"), "abc_2_2");
    EXPECT_EQ(slugs.assign(2, "Abc", "species"), "abc_2") << "a repeated id keeps its slug";
    std::set<std::string_view> files;
    for (const auto& page : slugs.pages()) files.insert(page.slug);
    // A set drops duplicates, so equal sizes mean that no two pages share a slug.
    EXPECT_EQ(files.size(), slugs.pages().size());
    ASSERT_NE(slugs.find(4), nullptr);
    EXPECT_EQ(slugs.find(4)->name, "Abc");
    EXPECT_EQ(slugs.find(4)->rank, "species");
    EXPECT_EQ(slugs.find(6), nullptr);
}

TEST(PageSlugsTest, ChildrenAndNeighboursOnlyNameExportedPages) {
    PageSlugs slugs;
    // Ids 11 and 13 have the same name and 12 is never assigned. The children below must therefore
    // be looked up by id: a lookup by name could not tell the first two apart.
    slugs.assign(10, "Rafflesia", "genus");
    slugs.assign(11, "Rafflesia arnoldii", "species");
    slugs.assign(13, "Rafflesia arnoldii", "species");
    const std::vector<LineageEntry> children = {
        {11, "Rafflesia arnoldii", "species"}, {12, "Rafflesia keithii", "species"}, {13, "Rafflesia arnoldii", "species"}};
    const OrderedJson kids = page_children(children, slugs);
    // Id 12 has no page and is left out, so no link leads to a file that was not exported. The
    // remaining children keep the order they were given in.
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0]["slug"], "rafflesia_arnoldii");
    EXPECT_EQ(kids[1]["slug"], "rafflesia_arnoldii_2");
    EXPECT_EQ(kids[0]["name_html"], "<i>Rafflesia</i> <i>arnoldii</i>");
    EXPECT_EQ(kids[0]["rank"], "species");

    // Position 1 holds id 10, the genus. Positions -1 and 3 lie just outside the list and give
    // null, so a caller can ask for i - 1 and i + 1 without testing for the ends.
    const std::vector<int64_t> selection = {13, 10, 11};
    EXPECT_TRUE(page_neighbour(selection, -1, slugs).is_null());
    EXPECT_TRUE(page_neighbour(selection, 3, slugs).is_null());
    const OrderedJson mid = page_neighbour(selection, 1, slugs);
    EXPECT_EQ(mid["slug"], "rafflesia");
    EXPECT_EQ(mid["name"], "Rafflesia");
}

IndexEntry entry(int64_t id, std::string name, std::string family) {
    IndexEntry e;
    e.id = id;
    e.name = std::move(name);
    e.family = std::move(family);
    e.slug = "s" + std::to_string(id);
    return e;
}

TEST(PageIndex, GroupsAreInByteOrderAndEntriesKeepSelectionOrder) {
    // By position the letters are Z, É, A, # and A. In byte order # (0x23) comes before A (0x41)
    // and Z (0x5A), and É starts with 0xC3, so it lands after Z and not beside E.
    const IndexEntries entries = {entry(1, "Zingiber", "Zingiberaceae"), entry(2, "éclair", ""),
                                  entry(3, "Alpinia", "Zingiberaceae"), entry(4, "1-x", "Aaceae"),
                                  entry(5, "Aglaia", "")};
    const IndexGroups g = index_groups_build(entries);
    EXPECT_EQ(g.letters, (std::vector<std::string>{"#", "A", "Z", "É"}));
    ASSERT_EQ(g.by_letter.size(), 4u);
    // The groups hold positions in `entries`, not ids: 2 is Alpinia and 4 is Aglaia. They stay in
    // this order although Aglaia would come first by alphabet.
    EXPECT_EQ(g.by_letter[1].second, (std::vector<size_t>{2, 4}));
    ASSERT_EQ(g.by_family.size(), 3u);
    // Entries without a family are gathered under this label. Its bracket (0x28) sorts before the
    // capital letters, which puts the group first here.
    EXPECT_EQ(g.by_family[0].first, "(Tanpa famili)");
    EXPECT_EQ(g.by_family[0].second, (std::vector<size_t>{1, 4}));
    EXPECT_EQ(g.by_family[2].second, (std::vector<size_t>{0, 2}));
}

TEST(PageIndex, PagedContextsHoldOneLetterAndFamiliesWithoutItems) {
    // The last entry has no family, so its group takes place 0 and the family Z is found at place
    // 1 in the checks below.
    const IndexEntries entries = {entry(1, "Zingiber", "Z"), entry(2, "Alpinia", "Z"), entry(3, "(x)", "")};
    const IndexGroups g = index_groups_build(entries);
    const OrderedJson site = site_info_to_json(SiteInfo{});

    const OrderedJson whole = index_context_to_json(site, entries, g, false, "");
    EXPECT_EQ(whole["count"], 3);
    EXPECT_EQ(whole["az"].size(), 3u);
    EXPECT_EQ(whole["families"][1]["items"].size(), 2u);
    EXPECT_EQ(whole["letter_files"]["#"], "indeks-lain.html");

    // Paged and with no letter chosen, this is the front page: families carry only their count,
    // and the entries are left to the letter pages.
    const OrderedJson front = index_context_to_json(site, entries, g, true, "");
    EXPECT_TRUE(front["az"].empty());
    EXPECT_EQ(front["families"][1]["count"], 2);
    EXPECT_TRUE(front["families"][1]["items"].empty());

    const OrderedJson z = index_context_to_json(site, entries, g, true, "Z");
    ASSERT_EQ(z["az"].size(), 1u);
    EXPECT_EQ(z["az"][0]["letter"], "Z");
    EXPECT_EQ(z["az"][0]["items"][0]["name"], "Zingiber");
    EXPECT_EQ(z["current"], "Z");
    // The count remains that of the whole index, not of the one letter shown.
    EXPECT_EQ(z["count"], 3);
}

TEST(PageIndex, EntryTakesTheFirstExportedImageAndJoinsAllNames) {
    ExportEntity e;
    e.taxon.id = 7;
    e.taxon.scientific_name = "Ficus elastica";
    e.taxon.rank = "species";
    e.taxon.family = "Moraceae";
    e.alt_names = {AltName{.name = "Karet kebo"}, AltName{.name = "Ficus decora"}};
    e.vernacular = {AltName{.name = "Karet kebo"}};
    // The audio item stands first to show that the thumbnail goes to the first image and not to
    // the first medium.
    OrderedJson media = OrderedJson::array({OrderedJson{{"media_type", "audio"}, {"out", "a.m4a"}},
                                            OrderedJson{{"media_type", "image"}, {"out", "f.jpg"}},
                                            OrderedJson{{"media_type", "image"}, {"out", "g.jpg"}}});
    const IndexEntry with = index_entry_build(e, "ficus_elastica", media);
    EXPECT_EQ(with.thumb, "f.jpg");
    EXPECT_EQ(with.common, "Karet kebo");
    // Karet kebo is both an alternative and a vernacular name, yet it appears once in the joined
    // text.
    EXPECT_EQ(with.alts, "Karet kebo Ficus decora");
    EXPECT_EQ(with.name_html, "<i>Ficus</i> <i>elastica</i>");

    e.vernacular.clear();
    const IndexEntry without = index_entry_build(e, "x", OrderedJson::array());
    EXPECT_EQ(without.thumb, std::nullopt);
    EXPECT_EQ(without.common, "");
    EXPECT_TRUE(index_entry_to_json(without)["thumb"].is_null());

    // Kept to the end of the site, each entry gives back what it was given,
    // an empty thumb apart from none.
    IndexEntry empty_thumb = without;
    empty_thumb.thumb = "";
    const IndexEntries kept = {with, without, empty_thumb};
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(index_entry_to_json(kept.at(0)), index_entry_to_json(with));
    EXPECT_EQ(index_entry_to_json(kept.at(1)), index_entry_to_json(without));
    EXPECT_EQ(index_entry_to_json(kept.at(2))["thumb"], "");
}

TEST(PageGlossary, TermsGroupByLetterAndEmptySetsAreLeftOut) {
    // The term akar is added last but its letter group comes first, while perigon and pistil keep
    // their order within P. The second set has no terms and must not show up at all.
    std::vector<GlossarySetPage> sets(2);
    sets[0].id = 1;
    sets[0].name = "Botani";
    sets[0].terms.push_back({"perigon", "g1-perigon", "<p>d</p>", std::nullopt, std::nullopt});
    sets[0].terms.push_back({"pistil", "g1-pistil", "", std::string("putik"), std::string("g2-putik")});
    sets[0].terms.push_back({"akar", "g1-akar", "", std::nullopt, std::nullopt});
    sets[1].id = 2;
    const OrderedJson j = glossary_context_to_json(site_info_to_json(SiteInfo{}), sets);
    ASSERT_EQ(j["sets"].size(), 1u);
    const auto& groups = j["sets"][0]["groups"];
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]["letter"], "A");
    EXPECT_EQ(groups[1]["items"].size(), 2u);
    EXPECT_TRUE(groups[1]["items"][0]["alias"].is_null());
    EXPECT_EQ(groups[1]["items"][1]["alias_anchor"], "g2-putik");
    EXPECT_EQ(json_dump(groups[1]["items"][1]),
              R"({"term":"pistil","anchor":"g1-pistil","definition":"","alias":"putik","alias_anchor":"g2-putik",)"
              R"("media":[]})");
    // With an empty root the page's references start from its own folder.
    EXPECT_EQ(j["root"], "");
}

}  // namespace
}  // namespace tk
