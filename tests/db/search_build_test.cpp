// The search index built on a thread of its own while a fill goes on must be
// the index a rebuild in place writes: the same tables byte for byte when no
// taxon changed after it was handed over, the same rows and hits when some
// did, an index the connection that installed it can go on writing, and
// nothing left of it when the fill stops before the end.
#include "db/search_build.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "db/change_log.h"
#include "support/test_project.h"

namespace tk {
namespace {

using testing::TestProject;

std::string rows_of(db::Connection& c, const std::string& query) {
    auto st = c.prepare(query).value();
    std::string out;
    EXPECT_TRUE(st.each_row([&](const db::Stmt& row) -> Status {
        for (int i = 0; i < row.column_count(); ++i)
            out += (i ? "|" : "") + const_cast<db::Stmt&>(row).raw().getColumn(i).getString();
        out += '\n';
        return {};
    }));
    return out;
}

// Every table of the full-text index, blobs in hex.
std::string index_tables(db::Connection& c) {
    return rows_of(c, "SELECT id, hex(block) FROM search_index_data ORDER BY id") +
           rows_of(c, "SELECT segid, hex(term), pgno FROM search_index_idx ORDER BY 1, 2") +
           rows_of(c, "SELECT id, c0, c1 FROM search_index_content ORDER BY id") +
           rows_of(c, "SELECT id, hex(sz) FROM search_index_docsize ORDER BY id") +
           rows_of(c, "SELECT k, v FROM search_index_config ORDER BY k");
}

// What a search sees: the rows, and the hits of a few substrings.
std::string index_answers(db::Connection& c) {
    std::string out = rows_of(c, "SELECT rowid, names, content FROM search_index ORDER BY rowid");
    for (const char* term : {"ficus", "daun lebar", "kantong", "baru", "pohon 3"})
        out += fmt::format("{}: ", term) +
               rows_of(c, fmt::format("SELECT group_concat(rowid, ' ') FROM (SELECT rowid FROM search_index WHERE "
                                      "search_index MATCH '\"{}\"' ORDER BY rowid)",
                                      term));
    return out;
}

bool index_sound(db::Connection& c) {
    return static_cast<bool>(c.exec("INSERT INTO search_index(search_index) VALUES('integrity-check')"));
}

// Taxa `from` to `to` with a vernacular name and a content each; a few
// names repeat across the taxa so their trigrams have long lists.
void taxa_add(TestProject& p, int from, int to) {
    for (int i = from; i <= to; ++i) {
        p.exec(fmt::format("INSERT INTO taxon(id, scientific_name, family, genus) VALUES ({0}, 'Ficus sp{0}', "
                           "'Moraceae', 'Ficus')",
                           i));
        p.exec(fmt::format("INSERT INTO alt_name(taxon_id, name, name_type) VALUES ({0}, 'Pohon {0}', 'vernacular')",
                           i));
        p.exec(fmt::format("INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES ({0}, 1, '', "
                           "'Daun lebar nomor {0}')",
                           i));
    }
}

std::vector<std::filesystem::path> scratch_files() {
    std::vector<std::filesystem::path> out;
    const std::string prefix = fmt::format("tk-search-build-{}-", ::getpid());
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    return out;
}

struct Fill {
    TestProject p;
    Fill() {
        p.exec("INSERT INTO topic(id, title) VALUES (1, 'Deskripsi')");
        taxa_add(p, 1, 40);
    }
};

TEST(SearchIndexBuild, WithNothingChangedItWritesTheTablesARebuildWrites) {
    Fill built, rebuilt;
    db::Connection& c = built.p.conn();
    ASSERT_TRUE(c.exec("BEGIN IMMEDIATE"));
    auto build = db::SearchIndexBuild::start(c);
    ASSERT_TRUE(build) << "a scratch index can be made";
    // The taxa that were there, then those the fill adds, handed over in
    // pieces as a fill does.
    ASSERT_TRUE(build->hand_over(c, 40));
    taxa_add(built.p, 41, 300);
    ASSERT_TRUE(build->hand_over(c, 120));
    ASSERT_TRUE(build->hand_over(c, 120));
    ASSERT_TRUE(build->hand_over(c, 299));
    ASSERT_TRUE(build->close(c));
    auto installed = build->install(c);
    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_TRUE(*installed);
    ASSERT_TRUE(c.exec("COMMIT"));

    taxa_add(rebuilt.p, 41, 300);
    ASSERT_TRUE(search_index_rebuild(rebuilt.p.conn()));
    EXPECT_EQ(index_tables(c), index_tables(rebuilt.p.conn()));
    EXPECT_TRUE(index_sound(c));

    // The connection that installed the index writes on in it: a taxon
    // added and one renamed are found, and everything else still is.
    taxa_add(built.p, 301, 301);
    built.p.exec("UPDATE taxon SET scientific_name = 'Ficus baru' WHERE id = 7");
    ASSERT_TRUE(search_index_refresh(c, 301));
    ASSERT_TRUE(search_index_refresh(c, 7));
    EXPECT_TRUE(index_sound(c));
    const std::string answers = index_answers(c);
    EXPECT_NE(answers.find("baru: 7\n"), std::string::npos) << answers;
    ASSERT_TRUE(search_index_rebuild(c));
    EXPECT_EQ(index_answers(c), answers);
}

TEST(SearchIndexBuild, TaxaChangedAfterTheyWereHandedOverAreIndexedAsTheyEnd) {
    Fill f;
    db::Connection& c = f.p.conn();
    ASSERT_TRUE(c.exec("BEGIN IMMEDIATE"));
    auto build = db::SearchIndexBuild::start(c);
    ASSERT_TRUE(build);
    ASSERT_TRUE(build->hand_over(c, 40));
    taxa_add(f.p, 41, 250);
    ASSERT_TRUE(build->hand_over(c, 250));
    EXPECT_EQ(build->handed_through(), 250);
    // A name, a new vernacular name and a content of taxa handed over
    // already, and one trashed; a taxon not handed over yet needs no word.
    f.p.exec("UPDATE taxon SET scientific_name = 'Ficus baru' WHERE id = 3");
    f.p.exec("INSERT INTO alt_name(taxon_id, name, name_type) VALUES (200, 'Kantong', 'vernacular')");
    f.p.exec("UPDATE taxon_topic SET plain = 'Kantong semar' WHERE taxon_id = 41");
    f.p.exec("UPDATE taxon SET deleted_at = datetime('now') WHERE id = 9");
    for (int64_t id : {3, 200, 41, 9, 3}) build->changed(id);
    taxa_add(f.p, 251, 260);
    build->changed(255);
    ASSERT_TRUE(build->close(c));
    auto installed = build->install(c);
    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_TRUE(*installed);
    EXPECT_TRUE(index_sound(c));
    const std::string answers = index_answers(c);
    EXPECT_NE(answers.find("kantong: 41 200\n"), std::string::npos) << answers;
    ASSERT_TRUE(search_index_rebuild(c));
    EXPECT_EQ(index_answers(c), answers);
    ASSERT_TRUE(c.exec("COMMIT"));
}

TEST(SearchIndexBuild, DroppedBeforeTheEndItLeavesTheIndexAndNoScratch) {
    Fill f;
    db::Connection& c = f.p.conn();
    ASSERT_TRUE(search_index_rebuild(c));
    const std::string before = index_tables(c);
    const size_t scratch_before = scratch_files().size();
    for (bool closed : {false, true}) {
        ASSERT_TRUE(c.exec("BEGIN IMMEDIATE"));
        {
            auto build = db::SearchIndexBuild::start(c);
            ASSERT_TRUE(build);
            EXPECT_EQ(scratch_files().size(), scratch_before + 1);
            ASSERT_TRUE(build->hand_over(c, 20));
            if (closed) ASSERT_TRUE(build->close(c));
            // Installing before the end is refused, not waited for forever.
            if (!closed) EXPECT_FALSE(build->install(c));
        }
        EXPECT_EQ(scratch_files().size(), scratch_before) << closed;
        EXPECT_EQ(index_tables(c), before) << closed;
        ASSERT_TRUE(c.exec("ROLLBACK"));
    }
}

}  // namespace
}  // namespace tk
