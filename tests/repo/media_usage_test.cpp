/*
 * Tests the report on where media files are used and what is wrong with them, from the query down
 * to its JSON form. The fixture adds media rows, with or without a file on disk, and links them to
 * taxa or glossary terms; a test then runs the report and looks up its items by id. Items start
 * out free of problems apart from being unused, so a test changes just the fields it is about. The
 * licence rule is also tested alone, without a project.
 */
#include "repo/media_usage.h"

#include <gtest/gtest.h>

#include "support/query_fixture.h"
#include "support/temp_dir.h"

using namespace tk;
using namespace tk::testing;

namespace {

// The defaults describe a licensed, credited file that is on disk and has no hash. Tests fill the
// fields by position, so their order must not change.
struct Item {
    std::string file;
    std::string original;
    std::string license = "CC BY 4.0";
    std::string creator = "Ani";
    std::string rights = "";
    std::string sha = "";
    // The size stored in the row. The file written to disk holds a single byte, so the expected
    // totals show that sizes come from the table.
    int64_t size = 10;
    bool on_disk = true;
};

class MediaUsage : public ::testing::Test {
protected:
    // Inserts the row and, unless told otherwise, writes a matching file below the media folder,
    // so that a missing file is always a choice of the test. The id returned is that of the row
    // just inserted.
    int64_t add(const Item& it) {
        auto st = p.connection
                      .prepare("INSERT INTO media(file_path, original_name, license, creator, rights_holder, sha256, "
                               "size_bytes, caption) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, 'keterangan')")
                      .value();
        st.bind(1, it.file).bind(2, it.original).bind(3, it.license).bind(4, it.creator).bind(5, it.rights);
        st.bind(6, it.sha).bind(7, it.size);
        EXPECT_TRUE(st.run());
        if (it.on_disk) write_file(dir / ("media/" + it.file), "x");
        return p.connection.last_insert_id();
    }
    // Makes a link with a term and no taxon, the kind of use that cannot end up in the trash with
    // a taxon.
    int64_t link_term(int64_t media, int64_t term) {
        sql(p.connection, fmt::format("INSERT INTO media_link(media_id, term_id) VALUES({}, {})", media, term));
        return p.connection.last_insert_id();
    }
    // No list means the whole library, while an empty list means no items at all; the two must not
    // be confused.
    MediaUsageReport report(const std::optional<std::vector<int64_t>>& ids = std::nullopt) {
        auto r = media_usage_query(p, ids);
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : MediaUsageReport{};
    }
    // The pointer leads into the report passed in, so the caller has to keep that report in a
    // variable. An unknown id is recorded as a failure and gives null.
    const MediaUsageItem* find(const MediaUsageReport& r, int64_t id) {
        for (const auto& it : r.items)
            if (it.id == id) return &it;
        ADD_FAILURE() << "item " << id << " not reported";
        return nullptr;
    }

    // The folder is declared before the project because the project is created in it; members are
    // destroyed in reverse order, so the project goes first.
    TempDir dir;
    OpenProject p = make_project(dir);
};

TEST_F(MediaUsage, UsesAndUsageProblems) {
    auto& c = p.connection;
    int64_t live = add_taxon(c, {"Ficus benjamina"});
    int64_t gone = add_taxon(c, {"Abrus precatorius"});
    trash_taxon(c, gone);
    int64_t topic = add_topic(c, "Habitat");
    sql(c, "INSERT INTO glossary_set(id, name) VALUES(1, 'Umum')");
    sql(c, "INSERT INTO glossary_term(id, set_id, term) VALUES(7, 1, 'daun')");

    int64_t only_trash = add({"a.jpg", "a.jpg"});
    int64_t trash_and_term = add({"b.jpg", "b.jpg"});
    int64_t unused = add({"c.jpg", "c.jpg"});
    int64_t used = add({"d.jpg", "d.jpg"});
    link_media(c, only_trash, gone);
    link_media(c, trash_and_term, gone);
    link_term(trash_and_term, 7);
    // The same taxon is linked twice, once as its primary picture and once under a topic, and the
    // report must keep these as two uses.
    link_media(c, used, live, true);
    sql(c, fmt::format("INSERT INTO media_link(media_id, taxon_id, topic_id) VALUES({}, {}, {})", used, live, topic));

    auto r = report();
    ASSERT_EQ(r.items.size(), 4u);
    auto* a = find(r, only_trash);
    // A file whose links all lead to trashed taxa gets its own problem and is not called unused as
    // well.
    EXPECT_EQ(a->problems, std::vector<std::string>{"trash"});
    ASSERT_EQ(a->uses.size(), 1u);
    EXPECT_TRUE(a->uses[0].trashed);
    EXPECT_EQ(a->uses[0].taxon_name, "Abrus precatorius");

    auto* b = find(r, trash_and_term);
    // One use outside the trash is enough to clear the problem, though the trashed use is still
    // listed.
    EXPECT_TRUE(b->problems.empty());
    ASSERT_EQ(b->uses.size(), 2u);
    EXPECT_FALSE(b->uses[0].taxon_id);  // links without a taxon come first
    EXPECT_EQ(b->uses[0].term, "daun");
    EXPECT_FALSE(b->uses[0].trashed);

    auto* u = find(r, unused);
    EXPECT_EQ(u->problems, std::vector<std::string>{"unused"});
    EXPECT_TRUE(u->uses.empty());

    auto* d = find(r, used);
    ASSERT_EQ(d->uses.size(), 2u);
    EXPECT_TRUE(d->uses[0].primary);
    EXPECT_FALSE(d->uses[0].topic);
    EXPECT_EQ(d->uses[1].topic, "Habitat");
    EXPECT_EQ(d->uses[1].rank, "species");

    auto j = to_json(r);
    // Only problems that occur get a count, so the two files in order add no entries.
    EXPECT_EQ(json_dump(j["counts"]), R"({"trash":1,"unused":1})");
    // Four files of 10 bytes each, whether they have a problem or not.
    EXPECT_EQ(j["totalBytes"], 40);
    auto use = j["items"][1]["uses"][0];  // b.jpg's glossary link
    EXPECT_EQ(json_dump(use),
              R"({"taxonId":null,"taxonName":null,"rank":null,"trashed":false,"topic":null,"term":"daun","primary":false})");
}

TEST(MediaLicense, RestrictedAndMissingLicences) {
    // The reserved-rights phrases follow different rules: the English one may stand inside a
    // longer text, while the Indonesian one must be the whole text once case and outer spaces are
    // set aside. That is why the form ending in undang-undang is not restricted. A blank licence
    // counts as none.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"CC BY 4.0", std::nullopt},
        {"CC BY-ND 4.0", "restricted"},
        {"CC BY-NC-ND", "restricted"},
        {"cc by-nd", std::nullopt},  // the ND test minds case
        {"Foto: All Rights Reserved", "restricted"},
        {"hak cipta DILINDUNGI", "restricted"},
        {"  Hak cipta dilindungi  ", "restricted"},
        {"Hak cipta dilindungi undang-undang", std::nullopt},
        {"", "nolicense"},
        {" \t ", "nolicense"},
    };
    for (const auto& [license, want] : cases) EXPECT_EQ(media_license_problem(license), want) << license;
}

TEST_F(MediaUsage, FilesCreatorsAndNames) {
    int64_t gone = add({"hilang.jpg", "hilang.jpg", "CC BY 4.0", "Ani", "", "", 10, false});
    // The creator is blank, but a rights holder is enough to credit the file; the next item has
    // only spaces in both fields.
    int64_t holder = add({"pemilik.jpg", "pemilik.jpg", "CC BY 4.0", "  ", "Kebun Raya"});
    int64_t nobody = add({"anonim.jpg", "anonim.jpg", "CC BY 4.0", " ", " "});
    // Without an original name the report falls back to the stored path.
    int64_t unnamed = add({"2024/xyz.jpg", ""});
    // The path climbs out of the media folder to the project database. The last argument keeps add
    // from writing its placeholder over that database.
    int64_t outside = add({"../data.sqlite", "luar.jpg", "CC BY 4.0", "Ani", "", "", 10, false});
    auto r = report();
    // Nothing in this test is linked, so every item is also unused; that problem is taken out of a
    // copy to leave the ones of interest.
    auto problems = [&](int64_t id) {
        auto v = find(r, id)->problems;
        v.erase(std::remove(v.begin(), v.end(), "unused"), v.end());
        return v;
    };
    EXPECT_EQ(problems(gone), std::vector<std::string>{"missing"});
    EXPECT_TRUE(problems(holder).empty());
    EXPECT_EQ(problems(nobody), std::vector<std::string>{"nocreator"});
    EXPECT_EQ(find(r, unnamed)->name, "2024/xyz.jpg");
    EXPECT_TRUE(problems(unnamed).empty());
    // the project database exists, but it is not a file of the media folder
    EXPECT_EQ(problems(outside), std::vector<std::string>{"missing"});
    // ordered by original name, without regard to case
    EXPECT_EQ(r.items.front().id, unnamed);
}

TEST_F(MediaUsage, CopiesAndTheIdList) {
    // Three rows share a hash and two have an empty one. Their sizes all differ, so copies are
    // recognised by the hash alone, and the sum of a partial report shows which rows went into it.
    int64_t a = add({"a.jpg", "a.jpg", "", "Ani", "", "abc", 5});
    int64_t b = add({"b.jpg", "b.jpg", "CC BY 4.0", "Ani", "", "abc", 7});
    int64_t c = add({"c.jpg", "c.jpg", "CC BY 4.0", "Ani", "", "abc", 9});
    int64_t d = add({"d.jpg", "d.jpg", "CC BY 4.0", "Ani", "", "", 11});
    int64_t e = add({"e.jpg", "e.jpg", "CC BY 4.0", "Ani", "", "", 13});
    auto r = report();
    EXPECT_EQ(find(r, a)->duplicate_of, (std::vector<int64_t>{b, c}));
    EXPECT_EQ(find(r, b)->duplicate_of, (std::vector<int64_t>{a, c}));
    EXPECT_EQ(find(r, c)->duplicate_of, (std::vector<int64_t>{a, b}));
    // The list has a fixed order, and one file can have several problems at once.
    EXPECT_EQ(find(r, a)->problems, (std::vector<std::string>{"unused", "nolicense", "duplicate"}));
    EXPECT_TRUE(find(r, d)->duplicate_of.empty());  // an empty hash is never a copy
    EXPECT_EQ(find(r, e)->problems, std::vector<std::string>{"unused"});

    auto one = report(std::vector<int64_t>{b});
    ASSERT_EQ(one.items.size(), 1u);
    EXPECT_EQ(one.items[0].duplicate_of, (std::vector<int64_t>{a, c}));  // copies outside the list are named
    // The counts and the byte total cover the listed items only: b alone gives one duplicate and 7
    // bytes, even though its two copies are named.
    EXPECT_EQ(json_dump(to_json(one)["counts"]), R"({"duplicate":1,"unused":1})");
    EXPECT_EQ(one.total_bytes, 7);

    auto none = report(std::vector<int64_t>{});
    EXPECT_TRUE(none.items.empty());
    // Even with nothing to report, all three keys are present, with an empty list, an empty object
    // and zero.
    EXPECT_EQ(json_dump(to_json(none)), R"({"items":[],"counts":{},"totalBytes":0})");
}

TEST_F(MediaUsage, ALibraryWithoutProblems) {
    int64_t t = add_taxon(p.connection, {"Ficus benjamina"});
    link_media(p.connection, add({"a.jpg", "a.jpg"}), t);
    auto j = to_json(report());
    // Without problems the counts are an empty object and the item still has its empty problems
    // list, so readers need not test for missing keys.
    EXPECT_EQ(json_dump(j["counts"]), "{}");
    EXPECT_EQ(json_dump(j["items"][0]["problems"]), "[]");
    std::vector<std::string> keys;
    for (auto it = j["items"][0].begin(); it != j["items"][0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "mediaType", "sizeBytes", "license", "creator", "caption",
                                              "uses", "problems", "duplicateOf"}));
    // Compares the complete text, which fixes the order of keys and the nulls of a use without
    // topic or term. The doubled braces are literal braces to fmt; only the taxon id is filled in,
    // while the media id is 1 as the first row of a new project.
    EXPECT_EQ(json_dump(j),
              fmt::format(R"({{"items":[{{"id":1,"name":"a.jpg","mediaType":"image","sizeBytes":10,)"
                          R"("license":"CC BY 4.0","creator":"Ani","caption":"keterangan","uses":[{{"taxonId":{},)"
                          R"("taxonName":"Ficus benjamina","rank":"species","trashed":false,"topic":null,"term":null,)"
                          R"("primary":false}}],"problems":[],"duplicateOf":[]}}],"counts":{{}},"totalBytes":10}})",
                          t));
}

}  // namespace
