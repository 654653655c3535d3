// The table import on a real project: rows become taxa by their parsed
// names, each mode treats existing taxa its own way, mapped columns fill
// fields, names, subsets, references and topics, and a failure leaves the
// project as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "app/sample_project.h"
#include "db/change_log.h"
#include "db/kept_counts.h"
#include "db/project_create.h"
#include "import/import_preview.h"
#include "import/table_import.h"
#include "jobs/job.h"
#include "lib/unicode.h"
#include "names/rank_sets.h"
#include "names/scientific_name.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_trash.h"
#include "repo/taxon_writes.h"
#include "support/checklist_names.h"
#include "support/table_files.h"
#include "support/temp_dir.h"
#include "support/test_project.h"

namespace tk {
namespace {

using testing::TestProject;

struct ImportDesk {
    TestProject p;
    JobCtx ctx = job_ctx_new("Impor tabel", 1, std::make_shared<SilentJobSink>());

    std::string file(const std::string& name, const std::string& csv) {
        auto path = p.dir() / name;
        testing::write_file(path, csv);
        return path.string();
    }
    ImportSpec spec(const std::string& path, std::vector<std::string> mapping, std::string mode = "merge") {
        ImportSpec s;
        s.path = path;
        s.mapping = std::move(mapping);
        s.mode = std::move(mode);
        return s;
    }
    Json run_ok(const ImportSpec& s) {
        auto r = table_import_run(p.conn(), s, ctx);
        EXPECT_TRUE(r) << r.error().text();
        return r ? Json::parse(r->dump()) : Json();
    }
    std::string run_err(const ImportSpec& s) {
        auto r = table_import_run(p.conn(), s, ctx);
        EXPECT_FALSE(r);
        return r ? "" : r.error().text();
    }
    std::string text(const std::string& sql) {
        auto st = p.conn().prepare(sql);
        EXPECT_TRUE(st);
        auto row = st->step();
        EXPECT_TRUE(row && *row) << sql;
        if (!row || !*row) return "";
        auto t = st->text(0);
        return t ? *t : "";
    }
    int64_t taxon(const std::string& name) {
        auto id = taxon_find_by_name(p.conn(), name);
        EXPECT_TRUE(id && *id) << name;
        return id && *id ? **id : 0;
    }
};

// What an import stored, row by row, with the search rows and what a few
// terms find in them.
std::string stored_dump(ImportDesk& d, const std::vector<std::string>& terms) {
    std::string out;
    for (const char* sql :
         {"SELECT id, scientific_name, authorship, rank, COALESCE(parent_id, 0), family, genus, kingdom FROM taxon "
          "ORDER BY id",
          "SELECT taxon_id, name, name_type, language, authorship FROM alt_name ORDER BY id",
          "SELECT taxon_id, topic_id, html, plain FROM taxon_topic ORDER BY taxon_id, topic_id",
          "SELECT id, title, field_type FROM topic ORDER BY id",
          "SELECT s.name, m.taxon_id FROM subset_member m JOIN subset s ON s.id = m.subset_id ORDER BY 1, 2",
          "SELECT rowid, names, content FROM search_index ORDER BY rowid"}) {
        auto st = d.p.conn().prepare(sql).value();
        while (st.step().value()) {
            for (int i = 0; i < st.column_count(); ++i) out += st.raw().getColumn(i).getString() + "|";
            out += "\n";
        }
    }
    for (const auto& term : terms) {
        auto st = d.p.conn()
                      .prepare(fmt::format("SELECT rowid FROM search_index WHERE search_index MATCH '\"{}\"' "
                                           "ORDER BY rowid",
                                           term))
                      .value();
        out += term + ":";
        while (st.step().value()) out += fmt::format(" {}", st.int64(0).value());
        out += "\n";
    }
    return out;
}

TEST(TableImport, EachModeTreatsAnExistingTaxonItsOwnWay) {
    // The second row names the taxon of the first again: it "exists" by then.
    const std::string csv =
        "Nama ilmiah,Famili,Catatan,Deskripsi\n"
        "Nepenthes gracilis Korth.,Nepenthaceae,,<p>Pertama</p>\n"
        "nepenthes gracilis,Lain,catatan kedua,<p>Kedua</p>\n";
    struct Case {
        const char* mode;
        Json report;
        const char* family;
        const char* notes;
        const char* html;
    };
    // Whatever the mode, the result says which rows fell onto one record.
    const Json merged = Json::array({{{"count", 2}, {"name", "Nepenthes gracilis"}, {"rows", {2, 3}}}});
    const std::vector<Case> cases = {
        {"add",
         {{"created", 1},
          {"merged", merged},
          {"mergedRows", 1},
          {"removedColumns", 0},
          {"skipped", 1},
          {"bareEpithets", 0},
          {"updated", 0}},
         "Nepenthaceae",
         "",
         "<p>Pertama</p>"},
        {"merge",
         {{"created", 1},
          {"merged", merged},
          {"mergedRows", 1},
          {"removedColumns", 0},
          {"skipped", 0},
          {"bareEpithets", 0},
          {"updated", 1}},
         "Nepenthaceae",
         "catatan kedua",
         "<p>Pertama</p>"},
        {"overwrite",
         {{"created", 1},
          {"merged", merged},
          {"mergedRows", 1},
          {"removedColumns", 0},
          {"skipped", 0},
          {"bareEpithets", 0},
          {"updated", 1}},
         "Lain",
         "catatan kedua",
         "<p>Kedua</p>"},
    };
    for (const auto& c : cases) {
        ImportDesk d;
        auto path = d.file("t.csv", csv);
        auto report = d.run_ok(d.spec(path, {"field:scientific_name", "field:family", "field:notes", "newtopic:Deskripsi"}, c.mode));
        EXPECT_EQ(report, c.report) << c.mode;
        int64_t id = d.taxon("Nepenthes gracilis");
        auto t = taxon_load(d.p.conn(), id);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->scientific_name, "Nepenthes gracilis") << c.mode;
        EXPECT_EQ(t->authorship, "Korth.") << c.mode;
        EXPECT_EQ(t->family, c.family) << c.mode;
        EXPECT_EQ(t->notes, c.notes) << c.mode;
        EXPECT_EQ(d.text(fmt::format("SELECT html FROM taxon_topic WHERE taxon_id = {}", id)), c.html) << c.mode;
        // One change-log row sums the import up; the search index knows the taxon.
        EXPECT_EQ(d.text("SELECT summary FROM change_log WHERE action = 'impor' AND entity = 'entitas'"),
                  fmt::format("Impor t.csv: 1 baru, {} diperbarui, {} dilewati", c.report["updated"].get<int>(),
                              c.report["skipped"].get<int>()));
        EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM search_index WHERE names LIKE '%Nepenthes gracilis%'"), 1) << c.mode;
    }
}

TEST(TableImport, NamesRanksAndHierarchy) {
    ImportDesk d;
    d.p.exec("INSERT INTO taxon(id, scientific_name, rank, deleted_at) VALUES (50, 'Rafflesia arnoldii', 'species', datetime('now'))");
    auto path = d.file("h.csv",
                       "Nama,Famili,Peringkat,Penulis nama\n"
                       "Nepenthes gracilis Korth.,Nepenthaceae,,\n"
                       "Nepenthes,,,\n"
                       "Droseraceae,,famili,\n"
                       "Nepenthes ampullaria,Nepenthaceae,  Subsp. ,Jack\n"
                       "Rafflesia arnoldii,,Tribe,\n"
                       ",Tanpa nama,,\n");
    ImportSpec s = d.spec(path, {"field:scientific_name", "field:family", "field:rank", "field:authorship"});
    s.create_hierarchy = true;
    auto report = d.run_ok(s);
    // Nepenthaceae and the genus Nepenthes come from the hierarchy (not
    // counted), then the row "Nepenthes" finds the genus already there.
    EXPECT_EQ(report["created"], 4);
    EXPECT_EQ(report["updated"], 1);
    EXPECT_EQ(report["skipped"], 1);

    auto gracilis = taxon_load(d.p.conn(), d.taxon("Nepenthes gracilis"));
    ASSERT_TRUE(gracilis && gracilis->parent_id);
    auto genus = taxon_load(d.p.conn(), *gracilis->parent_id);
    ASSERT_TRUE(genus);
    EXPECT_EQ(genus->scientific_name, "Nepenthes");
    ASSERT_TRUE(genus->parent_id);
    EXPECT_EQ(taxon_load(d.p.conn(), *genus->parent_id)->scientific_name, "Nepenthaceae");

    auto family = taxon_load(d.p.conn(), d.taxon("Droseraceae"));
    EXPECT_EQ(family->rank, "family");
    EXPECT_FALSE(family->parent_id);

    auto ampullaria = taxon_load(d.p.conn(), d.taxon("Nepenthes ampullaria"));
    EXPECT_EQ(ampullaria->rank, "subspecies");
    EXPECT_EQ(ampullaria->authorship, "Jack");

    // A trashed namesake stays in the trash; the row makes a new taxon.
    int64_t rafflesia = d.taxon("Rafflesia arnoldii");
    EXPECT_NE(rafflesia, 50);
    EXPECT_EQ(taxon_load(d.p.conn(), rafflesia)->rank, "tribe");
    EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM taxon WHERE id = 50 AND deleted_at IS NOT NULL"), 1);

    // The dashboard counts, made once at the end, agree with the tables and
    // keep following later edits.
    EXPECT_TRUE(db::kept_counts_valid(d.p.conn()).value_or(false));
    d.p.exec("INSERT INTO taxon(scientific_name) VALUES ('Sesudah impor')");
    EXPECT_TRUE(db::kept_counts_valid(d.p.conn()).value_or(false));
}

// Field inventories name what they cannot yet identify "Ficus sp. 1": each
// such row is a taxon of its own under its genus, never folded onto it.
TEST(TableImport, MorphospeciesStayApartAndMergedRowsAreReported) {
    ImportDesk d;
    auto path = d.file("inventaris.csv",
                       "Nama ilmiah,Catatan\n"
                       "Ficus sp. 1,pohon A\n"
                       "Ficus sp. 2,pohon B\n"
                       "Ficus sp1,pohon C\n"
                       "Ficus sp.,pohon D\n"
                       "Ficus  cf.  benjamina,pohon E\n"
                       "Ficus benjamina L.,pohon F\n"
                       "Ficus benjamina,pohon G\n"
                       "Ficus L.,marga\n");
    auto s = d.spec(path, {"field:scientific_name", "field:notes"});
    s.create_hierarchy = true;
    Json r = d.run_ok(s);
    // The genus Ficus is made for the first row; the last row fills it.
    EXPECT_EQ(r, Json({{"created", 6},
                       {"merged", Json::array({{{"count", 2}, {"name", "Ficus benjamina"}, {"rows", {7, 8}}}})},
                       {"mergedRows", 1},
                       {"removedColumns", 0},
                       {"skipped", 0},
                       {"bareEpithets", 0},
                       {"updated", 2}}));
    const int64_t genus = d.taxon("Ficus");
    for (const char* name : {"Ficus sp. 1", "Ficus sp. 2", "Ficus sp1", "Ficus sp.", "Ficus cf. benjamina"}) {
        auto t = taxon_load(d.p.conn(), d.taxon(name));
        ASSERT_TRUE(t) << name;
        EXPECT_EQ(t->rank, "species") << name;
        EXPECT_EQ(t->authorship, "") << name;
        EXPECT_EQ(t->genus, "Ficus") << name;
        EXPECT_EQ(t->parent_id, genus) << name;
    }
    EXPECT_EQ(d.text(fmt::format("SELECT notes FROM taxon WHERE id = {}", d.taxon("Ficus sp1"))), "pohon C");
    // The genus made for the first row takes the authorship of its own row.
    EXPECT_EQ(d.text(fmt::format("SELECT authorship FROM taxon WHERE id = {}", genus)), "L.");
    EXPECT_EQ(d.text(fmt::format("SELECT notes FROM taxon WHERE id = {}", genus)), "marga");

    // A thousand numbered names are a thousand taxa.
    ImportDesk many;
    std::string csv = "Nama ilmiah\n";
    for (int i = 0; i < 1000; ++i) csv += fmt::format("Novus species{}\n", i);
    Json big = many.run_ok(many.spec(many.file("banyak.csv", csv), {"field:scientific_name"}));
    EXPECT_EQ(big["created"], 1000);
    EXPECT_EQ(big["updated"], 0);
    EXPECT_EQ(big["mergedRows"], 0);
}

// Many checklists keep the epithet in a column of its own: the suggested
// mapping sends it to the name, and each row is still its own species.
TEST(TableImport, ABareEpithetTakesTheGenusOfItsRow) {
    ImportDesk d;
    auto path = d.file("daftar.csv",
                       "famili,genus,spesies,author,nama daerah,deskripsi\n"
                       "Moraceae,Ficus,aurea,Nutt.,ara emas,pohon\n"
                       "Orchidaceae,Dendrobium,aurea,,,anggrek\n"
                       "Moraceae,Ficus,benjamina,L.,beringin,\n"
                       "Moraceae,,Ficus lyrata,,,\n"
                       "Moraceae,Ficus,Ficus benjamina L.,,,ditulis penuh\n"
                       "Moraceae,Ficus,ficus,,,marga\n");
    auto preview = import_mapping_suggest(d.p.conn(), path, "");
    ASSERT_TRUE(preview) << preview.error().text();
    auto s = d.spec(path, preview->suggestions);
    Json r = d.run_ok(s);
    EXPECT_EQ(r["created"], 4) << r.dump();
    // The full name's row, and the genus row on the genus made for the first.
    EXPECT_EQ(r["updated"], 2) << r.dump();
    EXPECT_EQ(r["mergedRows"], 1) << r.dump();
    EXPECT_EQ(r["merged"][0]["name"], "Ficus benjamina");
    EXPECT_EQ(r["skipped"], 0);
    for (const char* name : {"Ficus aurea", "Dendrobium aurea", "Ficus benjamina", "Ficus lyrata"}) {
        auto t = taxon_load(d.p.conn(), d.taxon(name));
        ASSERT_TRUE(t) << name;
        EXPECT_EQ(t->rank, "species") << name;
    }
    EXPECT_EQ(d.text(fmt::format("SELECT authorship FROM taxon WHERE id = {}", d.taxon("Ficus aurea"))), "Nutt.");
    EXPECT_EQ(d.text(fmt::format("SELECT genus FROM taxon WHERE id = {}", d.taxon("Dendrobium aurea"))),
              "Dendrobium");
    EXPECT_EQ(d.text("SELECT CAST(COUNT(*) AS TEXT) FROM taxon WHERE scientific_name = 'aurea'"), "0");
    // A name cell that repeats its genus is that genus, not "Ficus ficus".
    EXPECT_EQ(d.text("SELECT CAST(COUNT(*) AS TEXT) FROM taxon WHERE scientific_name LIKE 'Ficus ficus'"), "0");
}

// An epithet on a row without its genus names nothing: the preview counts
// such rows, and the run skips them apart from the rows it skips for other
// reasons, under either mapping the screen may send.
TEST(TableImport, ABareEpithetWithoutAGenusMakesNoTaxonAndIsCounted) {
    const std::string csv =
        "genus,spesies\n"
        "Ficus,aurea\n"
        ",aurea\n"
        ",benjamina\n"
        "Ficus,Ficus lyrata\n"
        ",nepenthes\n"
        ",Nepenthes\n"
        ",\n";
    struct Case {
        std::vector<std::string> mapping;
        int64_t bare, created;
        std::vector<std::string> names;  // every taxon after the run
    } cases[] = {
        {{"field:genus", "field:scientific_name"}, 3, 3, {"Ficus", "Ficus aurea", "Ficus lyrata", "Nepenthes"}},
        {{"ignore", "field:scientific_name"}, 4, 2, {"Ficus", "Ficus lyrata", "Nepenthes"}},
    };
    for (const auto& c : cases) {
        ImportDesk d;
        auto path = d.file("daftar.csv", csv);
        auto preview = import_mapping_suggest(d.p.conn(), path, "", c.mapping);
        ASSERT_TRUE(preview) << preview.error().text();
        EXPECT_EQ(preview->bare_epithets, c.bare) << c.mapping[0];
        EXPECT_EQ(preview->name_repeats, 0) << c.mapping[0];

        Json r = d.run_ok(d.spec(path, c.mapping));
        EXPECT_EQ(r["bareEpithets"], c.bare) << r.dump();
        EXPECT_EQ(r["created"], c.created) << r.dump();
        EXPECT_EQ(r["skipped"], 1) << "only the empty row: " << r.dump();
        std::vector<std::string> names;
        auto st = d.p.conn().prepare("SELECT scientific_name FROM taxon ORDER BY scientific_name").value();
        EXPECT_TRUE(st.each_row([&](const db::Stmt& row) -> Status {
            names.push_back(row.text(0).value());
            return {};
        }));
        EXPECT_EQ(names, c.names) << c.mapping[0];
        EXPECT_EQ(d.text("SELECT summary FROM change_log WHERE action = 'impor' AND entity = 'entitas'"),
                  fmt::format("Impor daftar.csv: {} baru, 0 diperbarui, 1 dilewati, {} epitet tanpa genus", c.created,
                              c.bare));
    }
}

TEST(TableImportPieces, ARowNameJoinsItsGenusOnlyForABareEpithet) {
    struct Case {
        const char* name;
        const char* genus;
        const char* want;
    } cases[] = {
        {"aurea", "Ficus", "Ficus aurea"},
        {"x-rubra", "Ficus", "Ficus x-rubra"},
        {"aurea", "", "aurea"},
        {"Ficus aurea", "Ficus", "Ficus aurea"},
        {"Ficus", "Ficus", "Ficus"},
        {"ficus", "Ficus", "ficus"},
        {"aurea Nutt.", "Ficus", "aurea Nutt."},
        {"Aurea", "Ficus", "Aurea"},
        // Capitals only: an epithet as some checklists write every cell.
        {"MAJOR", "Parus", "Parus major"},
        {"FICUS", "Ficus", "FICUS"},
    };
    for (const auto& c : cases) EXPECT_EQ(row_name_join(c.name, c.genus), c.want) << c.name << " / " << c.genus;
}

TEST(TableImport, NamesSubsetsReferencesAndTopicsAcrossTwoRuns) {
    ImportDesk d;
    d.p.exec("INSERT INTO subset(name) VALUES ('Endemik')");
    auto path = d.file("n.csv",
                       "Nama ilmiah\tNama umum\tKelompok\tReferensi\tMorfologi\tMorfologi 2\n"
                       "Nepenthes gracilis\t\"- Kantong semar; • Periuk monyet | Entupak\"\t\"endemik, Dataran rendah; Rawa\"\t"
                       "\"Buku A\n\nBuku B\nBuku C\"\t\"Tinggi 3 m\nDaun lebar\"\ta < b\n");
    ImportSpec s = d.spec(path, {"field:scientific_name", "alt:vernacular", "subset", "ref", "newtopic:Morfologi",
                                 "newtopic:morfologi"},
                          "overwrite");
    s.subset_name = "  Impor 2024 ";
    for (int run = 1; run <= 2; ++run) {
        d.run_ok(s);
        int64_t id = d.taxon("Nepenthes gracilis");
        EXPECT_EQ(d.p.count(fmt::format("SELECT COUNT(*) FROM alt_name WHERE taxon_id = {} AND language = 'id' AND "
                                        "name IN ('Kantong semar', 'Periuk monyet', 'Entupak')", id)),
                  3) << run;
        EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM alt_name"), 3) << run;
        EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM subset"), 4) << run;  // Endemik joined, not doubled
        EXPECT_EQ(d.p.count(fmt::format("SELECT COUNT(*) FROM subset_member WHERE taxon_id = {}", id)), 4) << run;
        EXPECT_EQ(d.p.count(fmt::format("SELECT COUNT(*) FROM taxon_reference WHERE taxon_id = {}", id)), 3 * run) << run;
        // Two columns on one topic (titles equal but for case): the first
        // replaces, the second appends, so a second run gives the same.
        EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM topic"), 1);
        EXPECT_EQ(d.text("SELECT html FROM taxon_topic"), "<p>Tinggi 3 m</p><p>Daun lebar</p><p>a &lt; b</p>") << run;
    }
}

// Rich text from a sheet is cleaned to what the editor makes: no event
// attribute, script link or script survives; with cleaning off the cell is
// stored as written.
TEST(TableImport, CleaningKeepsNothingThatRuns) {
    const std::string cell =
        "<p onclick='a()' class='MsoNormal'>Daun<img src='x.jpg' onerror='b()'><a href='javascript:c()'>l</a>"
        "<a href='https://contoh.id/'>m</a></p><script>d()</script><iframe src='javascript:e()'></iframe>";
    struct Case {
        bool clean;
        std::string want;
    } cases[] = {
        {true, "<p>Daun<img src=\"x.jpg\"><a>l</a><a href=\"https://contoh.id/\">m</a></p>"},
        {false, cell},
    };
    for (const auto& c : cases) {
        ImportDesk d;
        auto path = d.file("h.csv", "Nama ilmiah\tMorfologi\nNepenthes gracilis\t" + cell + "\n");
        ImportSpec s = d.spec(path, {"field:scientific_name", "newtopic:Morfologi"}, "overwrite");
        s.clean_html = c.clean;
        d.run_ok(s);
        EXPECT_EQ(d.text("SELECT html FROM taxon_topic"), c.want) << c.clean;
    }
}

// A few rows into a project many times larger rewrite only the search rows
// of the taxa they touch; the index then holds exactly what a whole rebuild
// gives, for new, updated, trashed and untouched taxa alike.
TEST(TableImport, ASmallImportLeavesTheSearchIndexAsARebuildWould) {
    testing::TempDir dir;
    auto made = project_folder_create(dir.path() / "Contoh", "Contoh");
    ASSERT_TRUE(made) << made.error().text();
    db::Connection& conn = made->connection;
    auto filled = project_sample_fill(conn);
    ASSERT_TRUE(filled) << filled.error().text();
    auto id_of = [&](const char* name) { return taxon_find_by_name(conn, name).value().value(); };
    auto scalar = [&](const std::string& sql) { return conn.query_int(sql).value().value_or(-1); };
    const int64_t rafflesia = id_of("Rafflesia arnoldii");
    ASSERT_TRUE(taxa_trash(conn, {id_of("Nepenthes ampullaria")}));
    const int64_t before = scalar("SELECT COUNT(*) FROM search_index");
    const auto path = dir.path() / "t.csv";
    testing::write_file(path,
                        "Nama ilmiah,Nama umum,Catatan\n"
                        "Rafflesia arnoldii,Padma raksasa kedua,\n"
                        "Hoya lacunosa Blume,Hoya kantong,\n"
                        "Zingiber kelabitianum,,jahe hutan\n"
                        "rafflesia arnoldii,,bunga bangkai\n");
    ImportSpec s;
    s.path = path.string();
    s.mapping = {"field:scientific_name", "alt:vernacular", "field:notes"};
    s.mode = "merge";
    s.create_hierarchy = true;
    JobCtx ctx = job_ctx_new("Impor tabel", 1, std::make_shared<SilentJobSink>());
    auto r = table_import_run(conn, s, ctx);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(Json::parse(r->dump()),
              Json({{"created", 2},
                    {"merged", Json::array({{{"count", 2}, {"name", "Rafflesia arnoldii"}, {"rows", {2, 5}}}})},
                    {"mergedRows", 1},
                    {"removedColumns", 0},
                    {"skipped", 0},
                    {"bareEpithets", 0},
                    {"updated", 2}}));

    auto index_rows = [&] {
        std::string out;
        auto st = conn.prepare("SELECT rowid, names, content FROM search_index ORDER BY rowid").value();
        EXPECT_TRUE(st.each_row([&](const db::Stmt& row) -> Status {
            out += fmt::format("{}:{}|{}\n", row.int64(0).value(), row.text(1).value(), row.text(2).value());
            return {};
        }));
        return out;
    };
    const std::string after = index_rows();
    EXPECT_NE(after.find("Padma raksasa kedua"), std::string::npos);
    EXPECT_NE(after.find("Hoya kantong"), std::string::npos);
    EXPECT_GE(scalar("SELECT COUNT(*) FROM search_index"), before + 2);
    EXPECT_EQ(scalar(fmt::format("SELECT COUNT(*) FROM search_index WHERE rowid = {}", rafflesia)), 1);
    ASSERT_TRUE(search_index_rebuild(conn));
    EXPECT_EQ(index_rows(), after);

    // The dashboard counts were kept by their triggers through the import,
    // not counted again, and are what counting the tables gives.
    EXPECT_TRUE(db::kept_counts_valid(conn).value_or(false));
    auto kept = [&] {
        std::string out;
        for (const char* table : {"kept_stats", "kept_family", "kept_family_fold", "kept_topic"}) {
            auto st = conn.prepare(fmt::format("SELECT * FROM {} ORDER BY 1, 2", table)).value();
            while (st.step().value()) {
                for (int i = 0; i < st.column_count(); ++i) out += st.raw().getColumn(i).getString() + "|";
                out += "\n";
            }
        }
        return out;
    };
    const std::string by_triggers = kept();
    ASSERT_TRUE(db::kept_counts_recount(conn));
    EXPECT_EQ(kept(), by_triggers);
}

// One import of a whole table keeps what it has found and read between rows
// (taxa by name, parents to inherit from); the project must come out as
// importing the rows one at a time does, where nothing is kept. The rows
// change what was kept: a genus becomes a species (so the next species of
// that genus needs a new genus), a genus gets its kingdom after a species
// inherited from it, names come again in another case, two columns fill
// one topic of a new taxon, and a cell of empty markup.
TEST(TableImport, AWholeTableStoresWhatItsRowsOneByOneStore) {
    const std::string header = "Nama,Famili,Peringkat,Kingdom,Nama umum,Deskripsi,Deskripsi 2\n";
    const std::vector<std::string> rows = {
        "Nepenthes gracilis Korth.,Nepenthaceae,,,Kantong semar; kantong semar,<p>Liana</p>,<p>Rawa</p>\n",
        "Ficus benjamina,Moraceae,,,Beringin,<p>Pohon</p>,\n",
        "Nepenthes,,species,,,,\n",
        "Nepenthes rafflesiana,Nepenthaceae,,,,<p></p>,Hutan kerangas\n",
        "Ficus,,,Plantae,,,\n",
        "FICUS elastica,Moraceae,,,Karet kebo|Karet,<p>Getah</p>,<p>Getah</p>\n",
        "ficus benjamina,,,,beringin; Waringin,,<p>Lagi</p>\n",
    };
    const std::vector<std::string> mapping = {"field:scientific_name", "field:family", "field:rank",  "field:kingdom",
                                              "alt:vernacular",        "newtopic:Deskripsi", "newtopic:Deskripsi"};
    auto dump = [](ImportDesk& d) { return stored_dump(d, {"kantong", "Plantae", "getah", "waringin", "Nepenthes"}); };
    for (const char* mode : {"merge", "overwrite"}) {
        ImportDesk whole;
        std::string csv = header;
        for (const auto& r : rows) csv += r;
        whole.run_ok(whole.spec(whole.file("semua.csv", csv), mapping, mode));

        ImportDesk one_by_one;
        for (size_t i = 0; i < rows.size(); ++i)
            one_by_one.run_ok(
                one_by_one.spec(one_by_one.file(fmt::format("baris{}.csv", i), header + rows[i]), mapping, mode));

        const std::string expected = dump(one_by_one);
        EXPECT_EQ(dump(whole), expected) << mode;
        // The rows did what they say: overwritten, the genus Nepenthes is a
        // species and the next species gets a genus of its own; the kingdom
        // the genus Ficus got reaches the species made after it.
        const bool overwrite = std::string_view(mode) == "overwrite";
        EXPECT_EQ(whole.p.count("SELECT COUNT(*) FROM taxon WHERE scientific_name = 'Nepenthes' AND rank = 'genus'"),
                  1)
            << mode;
        EXPECT_EQ(whole.p.count("SELECT COUNT(*) FROM taxon WHERE scientific_name = 'Nepenthes'"), overwrite ? 2 : 1)
            << mode;
        EXPECT_EQ(whole.text("SELECT kingdom FROM taxon WHERE scientific_name = 'FICUS elastica'"), "Plantae") << mode;
    }
}

// A long table has its rows made ahead of the fill on a thread of its own; a
// short one makes each row as it is stored. Both must store the same: the
// same table taken whole and in parts short enough to be made in turn, with
// every kind of column, blank names, short rows, a name met again, and a new
// topic whose type every row's cell decides, skipped rows too.
TEST(TableImport, RowsMadeAheadStoreWhatRowsMadeInTurnStore) {
    const std::string header = "Nama,Peringkat,Sinonim,Nama umum,Uraian,Uraian 2,Pustaka,Himpunan,Catatan\n";
    const std::vector<std::string> mapping = {"field:scientific_name", "field:rank", "alt:synonym",
                                              "alt:vernacular",        "newtopic:Uraian", "newtopic:Uraian",
                                              "ref",                   "subset",          "newtopic:Catatan"};
    auto row = [](size_t i) {
        const std::string epithet = fmt::format("x{}{}", static_cast<char>('a' + i / 26 % 26),
                                                static_cast<char>('a' + i % 26));
        switch (i % 7) {
            case 0:
                return fmt::format("Nepenthes {} Korth.,Species,Nepenthes y{} Jack,\"* Kantong; • semar\","
                                   "<p>Liana</p>,<p>Rawa</p>,Jebb 1997,Borneo,12\n",
                                   epithet, epithet);
            case 1: return fmt::format("  Ficus {}  ,,,Beringin|Waringin,Pohon &amp; semak,,,,\n", epithet);
            case 2: return std::string(",,,,,,,,tinggi sekali\n");
            case 3: return fmt::format("<i>Ficus {}</i>,varietas\n", epithet);
            case 4: return std::string("Nepenthes xaa Korth.,,,Kantong lagi,,<p>Tambahan</p>,,Jawa,3\n");
            case 5: return fmt::format("Rafflesia {},,,,<ul><li>bunga</li></ul>,,,,\n", epithet);
            default: return fmt::format("Amorphophallus sp. {},,,,\"baris satu\nbaris dua\",,,,\n", epithet);
        }
    };
    const size_t rows = 700;
    ImportDesk whole;
    {
        std::string csv = header;
        for (size_t i = 0; i < rows; ++i) csv += row(i);
        whole.run_ok(whole.spec(whole.file("semua.csv", csv), mapping));
    }
    ImportDesk parts;
    for (size_t from = 0; from < rows; from += 250) {
        std::string csv = header;
        for (size_t i = from; i < std::min(rows, from + 250); ++i) csv += row(i);
        parts.run_ok(parts.spec(parts.file(fmt::format("bagian{}.csv", from), csv), mapping));
    }
    const std::vector<std::string> terms = {"kantong", "waringin", "bunga", "baris dua", "Jack"};
    EXPECT_EQ(stored_dump(whole, terms), stored_dump(parts, terms));
    EXPECT_EQ(whole.text("SELECT field_type FROM topic WHERE title = 'Catatan'"), "text");
    EXPECT_EQ(whole.p.count("SELECT COUNT(*) FROM alt_name WHERE name = 'semar'"), 100);
}

// A table that is a good part of the project learns which names are not
// there from the project's names read once; a small one asks for each name.
// Both must land every row on the same record: a namesake in another ASCII
// case, not a trashed one, and the family and genus the hierarchy made a few
// rows before.
TEST(TableImport, ALargeTableFindsTheNamesASmallOneFinds) {
    const std::string csv =
        "Nama ilmiah,Famili\n"
        "ficus lama,Moraceae\n"
        "Ficus hilang,Moraceae\n"
        "Moraceae,\n"
        "FICUS,\n"
        "Ficus  baru,Moraceae\n"
        "ficus baru,\n"
        "Ficus hilang,\n";
    auto run = [&](bool large) {
        ImportDesk d;
        d.p.exec("INSERT INTO taxon(id, scientific_name, family) VALUES (1, 'Ficus Lama', 'Moraceae')");
        d.p.exec("INSERT INTO taxon(id, scientific_name, deleted_at) VALUES (2, 'Ficus hilang', datetime('now'))");
        // A trashed taxon with a high id makes the same seven rows a small
        // part of the project.
        if (!large)
            d.p.exec("INSERT INTO taxon(id, scientific_name, deleted_at) VALUES (1000, 'Pengisi', datetime('now'))");
        ImportSpec s = d.spec(d.file("nama.csv", csv), {"field:scientific_name", "field:family"});
        s.create_hierarchy = true;
        std::string out = d.run_ok(s).dump() + "\n";
        auto st = d.p.conn()
                      .prepare("SELECT t.scientific_name, t.rank, COALESCE(p.scientific_name, ''), t.deleted_at IS NULL "
                               "FROM taxon t LEFT JOIN taxon p ON p.id = t.parent_id WHERE t.id <> 1000 "
                               "ORDER BY t.scientific_name, t.deleted_at IS NULL")
                      .value();
        while (st.step().value())
            out += fmt::format("{}|{}|{}|{}\n", st.text(0).value(), st.text(1).value(), st.text(2).value(),
                               st.int64(3).value());
        return out;
    };
    const std::string small = run(false);
    EXPECT_EQ(run(true), small);
    // What both found: the first row the live namesake, the third and fourth
    // the family and genus the second row's hierarchy made, the sixth the
    // fifth's taxon, the last the taxon the second made.
    EXPECT_NE(small.find("\"created\":2,"), std::string::npos) << small;
    EXPECT_NE(small.find("\"updated\":5}"), std::string::npos) << small;
}

// A large table builds its search index beside the fill as it goes; rows
// that land on a record made hundreds of rows before (or on one that was
// there) change what was handed over already, and the index must still be
// the one a rebuild writes.
TEST(TableImport, ALargeTableIndexesItsTaxaAsARebuildWould) {
    ImportDesk d;
    d.p.exec("INSERT INTO taxon(id, scientific_name, family) VALUES (1, 'Ficus lama', 'Moraceae'), "
             "(2, 'Ficus tua', 'Moraceae')");
    std::string csv = "Nama ilmiah,Famili,Nama umum,Deskripsi\n";
    for (int i = 1; i <= 500; ++i)
        csv += fmt::format("Genus{} epithet{},Famili{},Pohon {},Tinggi {} m\n", i % 7, i, i % 3, i, i);
    csv += "Genus3 epithet3,,Kantong semar,\nFicus lama,,Beringin putih,Pohon tua\n";
    auto report = d.run_ok(d.spec(d.file("besar.csv", csv), {"field:scientific_name", "field:family",
                                                             "alt:vernacular", "newtopic:Deskripsi"}));
    EXPECT_EQ(report["created"], 500);
    EXPECT_EQ(report["updated"], 2);
    auto answers = [&] {
        std::string out;
        auto st = d.p.conn().prepare("SELECT rowid, names, content FROM search_index ORDER BY rowid").value();
        while (st.step().value()) out += fmt::format("{}|{}|{}\n", st.int64(0).value(), st.text(1).value(),
                                                     st.text(2).value());
        for (const char* term : {"kantong semar", "beringin", "pohon tua", "epithet499"}) {
            auto hits = d.p.conn().query_int(fmt::format(
                "SELECT COUNT(*) FROM search_index WHERE search_index MATCH '\"{}\"'", term));
            out += fmt::format("{}: {}\n", term, hits.value().value_or(-1));
        }
        return out;
    };
    const std::string imported = answers();
    EXPECT_NE(imported.find("kantong semar: 1\n"), std::string::npos) << imported;
    EXPECT_NE(imported.find("beringin: 1\n"), std::string::npos) << imported;
    EXPECT_TRUE(d.p.conn().exec("INSERT INTO search_index(search_index) VALUES('integrity-check')"));
    ASSERT_TRUE(search_index_rebuild(d.p.conn()));
    EXPECT_EQ(answers(), imported);
}

// The fill writes the search rows of the taxa it makes from what it stored;
// the engine composes the rest (the families and genera made on the way, a
// taxon a later row finds before or after it was handed over). Every text
// that ends up in a row must be the one a rebuild writes: the cleaned
// synonym without its author, a vernacular name given twice, contents in
// topic order whatever the column order, a content that cleans to nothing
// and one that is an image alone.
TEST(TableImport, ALargeTableWritesTheSearchRowsARebuildWrites) {
    ImportDesk d;
    d.p.exec("INSERT INTO topic(id, title) VALUES (7, 'Deskripsi')");
    const char* genera[] = {"Ficus", "Shorea", "Hopea", "Durio", "Pinanga"};
    // Never an author's particle ("de", "la"), which with the authorship
    // after it would begin the authorship.
    auto word = [](int i) {
        std::string w = "q";
        for (; i > 0; i /= 26) w += static_cast<char>('a' + i % 26);
        return w;
    };
    std::string csv = "Nama ilmiah,Famili,Nama umum,Sinonim,Habitat,Deskripsi\n";
    for (int i = 1; i <= 450; ++i) {
        const std::string habitat = i % 5 == 0   ? "<p></p>"
                                    : i % 7 == 0 ? "<p><img src=\"a.png\"></p>"
                                                 : fmt::format("Rawa {}", i);
        csv += fmt::format("{} {} Auct.,Famili{},Pohon {}; pohon {},{}  {}ia L.,{},Tinggi {} m\n", genera[i % 5],
                           word(i), i % 4, i, i, genera[i % 5], word(i), habitat, i);
        // Found again while its first row waits for the next hand-over.
        if (i == 120) csv += fmt::format("ficus {},,Kayu,,,\n", word(i));
    }
    csv += fmt::format("Shorea {},,Kantong semar,,,\nHopea,,,,Lembah,\n", word(1));
    ImportSpec s = d.spec(d.file("besar.csv", csv), {"field:scientific_name", "field:family", "alt:vernacular",
                                                     "alt:synonym", "newtopic:Habitat", "newtopic:Deskripsi"});
    s.create_hierarchy = true;
    auto report = d.run_ok(s);
    EXPECT_EQ(report["created"], 450);
    EXPECT_EQ(report["updated"], 3);
    auto answers = [&] {
        std::string out;
        auto st = d.p.conn().prepare("SELECT rowid, names, content FROM search_index ORDER BY rowid").value();
        while (st.step().value())
            out += fmt::format("{}|{}|{}\n", st.int64(0).value(), st.text(1).value(), st.text(2).value());
        return out;
    };
    const std::string imported = answers();
    const std::string found_again =
        fmt::format("|Ficus {0} Auct. Famili0 Ficus Pohon 120 Ficus {0}ia Kayu|Tinggi 120 m\n", word(120));
    EXPECT_NE(imported.find(found_again), std::string::npos) << imported.substr(0, 3000);
    EXPECT_NE(imported.find("|Tinggi 14 m \n"), std::string::npos) << "an image alone has an empty text";
    ASSERT_TRUE(search_index_rebuild(d.p.conn()));
    EXPECT_EQ(answers(), imported);
}

// The type of a new topic comes from every data row of its column, a row
// without a name too (the last row spoils "Tinggi" as a number), while a
// topic that is already there keeps its own.
TEST(TableImport, NewTopicsTakeTheTypeOfTheirWholeColumn) {
    ImportDesk d;
    d.p.exec("INSERT INTO topic(id, title, field_type) VALUES (5, 'Lama', 'number')");
    auto path = d.file("types.csv",
                       "Nama ilmiah,Jumlah,Tinggi,Warna,Uraian,Lama\n"
                       "Nepenthes gracilis,12,3,merah,<ul><li>daun</li></ul>,teks\n"
                       "Nepenthes rafflesiana,\"4,5\",7,hijau,,\n"
                       ",,tinggi sekali,,,\n");
    ImportSpec s = d.spec(path, {"field:scientific_name", "newtopic:Jumlah", "newtopic:Tinggi", "newtopic:Warna",
                                 "newtopic:Uraian", "newtopic:Lama"});
    auto report = d.run_ok(s);
    EXPECT_EQ(report["created"], 2);
    EXPECT_EQ(report["skipped"], 1);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Jumlah", "number"}, {"Tinggi", "text"}, {"Warna", "text"}, {"Uraian", "richtext"}, {"Lama", "number"}};
    for (const auto& [title, type] : want)
        EXPECT_EQ(d.text("SELECT field_type FROM topic WHERE title = '" + title + "'"), type) << title;
    EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM change_log WHERE entity = 'topik' AND action <> 'tambah'"), 0);
}

TEST(TableImport, RemoveUnusedKeepsMappedAndFilledTopics) {
    ImportDesk d;
    d.p.exec("INSERT INTO topic(id, title) VALUES (7, 'Kosong lama'), (8, 'Terisi'), (9, 'Dipetakan')");
    d.p.exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Ada isi')");
    d.p.exec("INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES (1, 8, '<p>x</p>', 'x')");
    auto path = d.file("r.csv", "Nama ilmiah,Baru,Lama\nNepenthes gracilis,,\n");
    ImportSpec s = d.spec(path, {"field:scientific_name", "newtopic:Baru", "topic:+9"});
    s.remove_unused = true;
    EXPECT_EQ(d.run_ok(s)["removedColumns"], 1);
    EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM topic WHERE id = 7"), 0);
    EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM topic WHERE title IN ('Terisi', 'Dipetakan', 'Baru')"), 3);
    EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM deleted_topic"), 1);
}

// The program's own CSV guards a cell a spreadsheet would run with one
// leading apostrophe; reading a CSV drops that one guard and no other
// apostrophe. A workbook cell keeps its apostrophe: it is the cell's text.
TEST(TableImport, TheCsvFormulaGuardIsDroppedAndNothingElse) {
    struct Case {
        const char* cell;
        const char* stored;
    };
    const Case cases[] = {
        {"'=HYPERLINK(\"x\")", "=HYPERLINK(\"x\")"},
        {"'+Mast.", "+Mast."},
        {"'-kecil", "-kecil"},
        {"'@akun", "@akun"},
        {"'-5", "'-5"},  // a number is never guarded, so this one was typed
        {"'biasa", "'biasa"},
        {"''=x", "''=x"},
        {"'", "'"},
    };
    ImportDesk d;
    std::string csv = "nama,author\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string cell = cases[i].cell;
        std::string quoted = "\"";
        for (char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        csv += fmt::format("Ficus sp. {},{}\"\n", i + 1, quoted);
    }
    d.run_ok(d.spec(d.file("jaga.csv", csv), {"field:scientific_name", "field:notes"}));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(d.text(fmt::format("SELECT notes FROM taxon WHERE scientific_name = 'Ficus sp. {}'", i + 1)),
                  cases[i].stored)
            << cases[i].cell;
}

TEST(TableImport, FailuresLeaveTheProjectAsItWas) {
    struct Case {
        const char* name;
        std::string csv;
        std::vector<std::string> mapping;
        std::string mode;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"header only", "Nama ilmiah\n", {"field:scientific_name"}, "merge", "Tidak ada baris data untuk diimpor"},
        {"no name column", "A,B\nx,y\n", {"field:family", "ignore"}, "merge", "Pilih satu kolom sebagai Nama Ilmiah"},
        {"unknown mode",
         "A\nx\n",
         {"field:scientific_name"},
         "gabung",
         "Mode impor tidak dikenal: \"gabung\" (pilih add, merge atau overwrite)"},
        {"empty new topic title",
         "A,B\nNepenthes,x\n",
         {"field:scientific_name", "newtopic:"},
         "merge",
         "Nama kolom wajib diisi"},
        // No header said where the names are and the first column took
        // them: numbers are no names, and a new topic made is undone too.
        {"name column of numbers",
         "No,Famili,Lokasi\n1,Nepenthaceae,Bogor\n2,Moraceae,Bogor\n",
         {"field:scientific_name", "field:family", "newtopic:Lokasi"},
         "merge",
         "Pilih satu kolom sebagai Nama Ilmiah: kolom yang dipakai sebagai nama ilmiah tidak memuat satu nama pun: "
         "tidak ada selnya yang berisi huruf"},
        // A topic column whose topic is gone is named before any row is written.
        {"topic that does not exist",
         "A,B\nNepenthes a,x\nNepenthes b,y\n",
         {"field:scientific_name", "topic:42"},
         "merge",
         "Topik 42 untuk kolom 2 tidak ditemukan (mungkin sudah dihapus); muat ulang daftar topik lalu pilih lagi "
         "topik kolom itu"},
        {"topic that is no number",
         "A,B,C\nNepenthes a,x,y\n",
         {"field:scientific_name", "newtopic:Baru", "topic:abc"},
         "merge",
         "Topik abc untuk kolom 3 tidak ditemukan"},
    };
    for (const auto& c : cases) {
        ImportDesk d;
        auto path = d.file("f.csv", c.csv);
        ImportSpec s = d.spec(path, c.mapping, c.mode);
        s.subset_name = "Tidak tersimpan";
        std::string err = d.run_err(s);
        EXPECT_NE(err.find(c.error), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(d.p.count("SELECT (SELECT COUNT(*) FROM taxon) + (SELECT COUNT(*) FROM topic) + "
                            "(SELECT COUNT(*) FROM subset) + (SELECT COUNT(*) FROM change_log)"),
                  0)
            << c.name;
        EXPECT_FALSE(d.p.conn().in_transaction()) << c.name;
        d.p.exec("INSERT INTO taxon(scientific_name) VALUES ('Sesudah gagal')");
        EXPECT_TRUE(db::kept_counts_valid(d.p.conn()).value_or(false)) << c.name;
    }
    ImportDesk d;
    EXPECT_TRUE(d.run_err(d.spec((d.p.dir() / "hilang.csv").string(), {"field:scientific_name"}))
                    .starts_with("Gagal membaca"));
}

// One row of a hundred thousand columns, each of which the preview would
// make a new topic: refused in one sentence before the file is read, where
// it used to create topic after topic for minutes. The widest table that
// may be imported still is.
TEST(TableImport, ATableWiderThanAnyTaxonTableIsRefused) {
    for (const size_t columns : {size_t{100002}, kImportColumnsMax + 1, kImportColumnsMax}) {
        ImportDesk d;
        std::string header = "Nama ilmiah", row = "Nepenthes gracilis";
        std::vector<std::string> mapping{"field:scientific_name"};
        for (size_t c = 1; c < columns; ++c) {
            header += fmt::format(",K{}", c);
            row += ",x";
            mapping.push_back(c <= 3 ? fmt::format("newtopic:K{}", c) : "ignore");
        }
        const ImportSpec s = d.spec(d.file("lebar.csv", header + "\n" + row + "\n"), mapping);
        if (columns <= kImportColumnsMax) {
            EXPECT_EQ(d.run_ok(s)["created"], 1);
            continue;
        }
        EXPECT_EQ(d.run_err(s), fmt::format("Tabel ini memiliki {} kolom, sedangkan paling banyak 2000 kolom yang bisa "
                                            "diimpor sekaligus; periksa berkasnya, atau simpan hanya kolom yang "
                                            "diperlukan",
                                            columns));
        EXPECT_EQ(d.p.count("SELECT (SELECT COUNT(*) FROM taxon) + (SELECT COUNT(*) FROM topic)"), 0);
    }
}

// A name holds a letter: a row of numbers in the name column is skipped,
// while the rows that have names are imported.
TEST(TableImport, RowsWhoseNameHoldsNoLetterAreSkipped) {
    ImportDesk d;
    auto path = d.file("f.csv", "Nama ilmiah\nNepenthes gracilis\n12\n\u0395\u03bb\u03bb\u03ac\u03c2 nigra\n- 3.5\n");
    ImportSpec s = d.spec(path, {"field:scientific_name"});
    s.create_hierarchy = false;
    Json r = d.run_ok(s);
    EXPECT_EQ(r["created"], 2);
    EXPECT_EQ(r["skipped"], 2);
    EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM taxon WHERE scientific_name GLOB '*[0-9]*'"), 0);
}

TEST(TableImport, CancelIsSeenEveryTwoHundredRowsAndRollsBack) {
    for (int rows : {150, 450}) {
        ImportDesk d;
        std::string csv = "Nama ilmiah\n";
        // Distinct epithets of letters only: aa, ab, ... (digits would read as authorship).
        for (int i = 0; i < rows; ++i)
            csv += fmt::format("Nepenthes x{}{}\n", static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26));
        auto path = d.file("c.csv", csv);
        d.ctx.cancel->store(true);
        auto r = table_import_run(d.p.conn(), d.spec(path, {"field:scientific_name"}), d.ctx);
        if (rows < 200) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ((*r)["created"], rows);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna");
            EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM taxon"), 0);
        }
    }
}

TEST(TableImport, ACancelInTheMiddleOfAWorkbookLeavesTheProjectAsItWas) {
    // The rows come from the workbook as they are stored: a cancel after
    // the first two hundred undoes those, the topic the table made and the
    // counts, and keeps what was there before.
    for (const char* name : {"batal.xlsx", "batal.xlsb"}) {
        ImportDesk d;
        d.p.exec("INSERT INTO taxon(scientific_name) VALUES ('Sudah ada')");
        const int64_t before = d.p.count("SELECT COUNT(*) FROM taxon");
        const int64_t log_before = d.p.count("SELECT COUNT(*) FROM change_log");
        std::vector<testing::FixtureCell> cells = {testing::cell_text(0, 0, "Nama ilmiah"),
                                                   testing::cell_text(0, 1, "Habitat")};
        for (uint32_t i = 0; i < 450; ++i) {
            cells.push_back(testing::cell_text(i + 1, 0,
                                               fmt::format("Nepenthes x{}{}", static_cast<char>('a' + i / 26),
                                                           static_cast<char>('a' + i % 26))));
            cells.push_back(testing::cell_text(i + 1, 1, "Hutan rawa"));
        }
        const auto path = d.p.dir() / name;
        if (std::string_view(name).ends_with(".xlsx")) testing::xlsx_write(path, {{"Jenis", cells}});
        else testing::xlsb_write(path, {{"Jenis", cells}});
        d.ctx.cancel->store(true);
        auto r = table_import_run(d.p.conn(), d.spec(path.string(), {"field:scientific_name", "newtopic:Habitat"}), d.ctx);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna") << name;
        EXPECT_FALSE(d.p.conn().in_transaction()) << name;
        EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM taxon"), before) << name;
        EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM topic WHERE title = 'Habitat'"), 0) << name;
        EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM change_log"), log_before) << name;
        EXPECT_TRUE(db::kept_counts_valid(d.p.conn()).value_or(false)) << name;
    }
}

TEST(TableImport, JoinsATransactionTheCallerOpened) {
    ImportDesk d;
    auto path = d.file("j.csv", "Nama ilmiah\nNepenthes gracilis\n");
    ASSERT_TRUE(d.p.conn().exec("BEGIN"));
    d.run_ok(d.spec(path, {"field:scientific_name"}));
    EXPECT_TRUE(d.p.conn().in_transaction());
    ASSERT_TRUE(d.p.conn().exec("ROLLBACK"));
    EXPECT_EQ(d.p.count("SELECT COUNT(*) FROM taxon"), 0);
}

TEST(TableImportPieces, CellTextsFieldsAndTopicIds) {
    EXPECT_EQ(cell_text_clean("  <b>Nepenthes</b> gracilis "), "Nepenthes gracilis");
    EXPECT_EQ(cell_text_clean("A &amp; B"), "A & B");
    EXPECT_EQ(cell_text_clean(" a < b "), "a < b");

    Taxon t;
    t.family = "Lama";
    taxon_field_set(t, "family", "Baru", false);
    EXPECT_EQ(t.family, "Lama");
    taxon_field_set(t, "family", "Baru", true);
    EXPECT_EQ(t.family, "Baru");
    taxon_field_set(t, "class", "Magnoliopsida", false);
    EXPECT_EQ(t.class_, "Magnoliopsida");
    taxon_field_set(t, "scientific_name", "X", true);
    EXPECT_EQ(t.scientific_name, "");

    EXPECT_EQ(topic_column_ids({"topic:1", "topic:-2", "topic:+3", "topic:", "topic:-", "topic:4a",
                                "topic:99999999999999999999", "newtopic:5", "ignore"}),
              (std::vector<int64_t>{1, -2, 3}));
}

TEST(ImportSpecJson, RequiredKeysAndKnownModes) {
    auto ok = json_value_as<ImportSpec>(Json::parse(
        R"({"path":"a.csv","sheet":"","mapping":["field:scientific_name"],"mode":"add","subsetName":"",
            "createHierarchy":false,"cleanHtml":true,"lain":1})"));
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(ok->mode, "add");
    EXPECT_FALSE(ok->remove_unused);
    EXPECT_FALSE(ok->create_hierarchy);

    auto missing = json_value_as<ImportSpec>(Json::parse(R"({"path":"a.csv","sheet":"","mapping":[],"mode":"add"})"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text().find("subsetName"), std::string::npos) << missing.error().text();

    auto mode = json_value_as<ImportSpec>(Json::parse(
        R"({"path":"a.csv","sheet":"","mapping":[],"mode":"Merge","subsetName":"","createHierarchy":true,"cleanHtml":true})"));
    ASSERT_FALSE(mode);
    EXPECT_NE(mode.error().text().find("Mode impor tidak dikenal"), std::string::npos);
}

// A name above the genus that begins with a family's name gets no genus
// made of that word.
TEST(TableImport, ANameAboveTheGenusGetsNoGenusOfItsFirstWord) {
    ImportDesk d;
    auto s = d.spec(d.file("suku.csv", "Nama ilmiah\nFabaceae subfam. Faboideae\nFicus benjamina L.\n"),
                    {"field:scientific_name"});
    s.create_hierarchy = true;
    Json r = d.run_ok(s);
    EXPECT_EQ(r["created"], 2) << r.dump();
    EXPECT_EQ(d.text("SELECT rank || ' ' || COALESCE(parent_id, 0) FROM taxon WHERE scientific_name = "
                     "'Fabaceae subfam. Faboideae'"),
              "subfamily 0");
    EXPECT_EQ(d.text("SELECT CAST(COUNT(*) AS TEXT) FROM taxon WHERE scientific_name = 'Fabaceae'"), "0");
}

// The names of published checklists in one column, into a fresh project:
// every distinct canonical name is a taxon of its own, only rows of one
// canonical name fold together (and each fold is reported), and every taxon
// holds the parts the parser gives its name.
TEST(TableImport, ChecklistNamesKeepTheirOwnTaxa) {
    ImportDesk d;
    std::string csv = "scientificName\n";
    std::map<std::string, std::vector<size_t>> rows_of;  // canonical, lower case -> rows
    size_t row = 1;
    for (const auto& c : test::kChecklistNames) {
        csv += fmt::format("\"{}\"\n", c.input);
        rows_of[utf8_lower(c.canonical)].push_back(++row);
    }
    auto preview = import_mapping_suggest(d.p.conn(), d.file("cek.csv", csv), "");
    ASSERT_TRUE(preview);
    auto s = d.spec((d.p.dir() / "cek.csv").string(), preview->suggestions);
    s.create_hierarchy = true;
    Json r = d.run_ok(s);

    size_t folds = 0;
    for (const auto& [name, rows] : rows_of)
        if (rows.size() > 1) folds += rows.size() - 1;
    EXPECT_EQ(r["mergedRows"], folds) << r.dump();
    for (const auto& m : r["merged"]) {
        const auto& rows = rows_of[utf8_lower(m["name"].get<std::string>())];
        EXPECT_EQ(m["rows"], Json(rows)) << m.dump();
    }
    for (const auto& c : test::kChecklistNames) {
        SCOPED_TRACE(c.input);
        const ParsedName want = scientific_name_parse(c.input);
        auto st = d.p.conn().prepare("SELECT id FROM taxon WHERE scientific_name = ?1 AND deleted_at IS NULL");
        ASSERT_TRUE(st);
        st->bind(1, want.canonical);
        std::vector<int64_t> ids;
        while (st->step().value_or(false)) ids.push_back(st->int64(0).value());
        ASSERT_EQ(ids.size(), 1u);
        auto t = taxon_load(d.p.conn(), ids[0]);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->rank, want.rank);
        // A name above the genus keeps no genus of its own.
        EXPECT_EQ(t->genus, rank_is_above_genus(want.rank) ? "" : want.genus);
        EXPECT_EQ(t->specific_epithet, want.specific_epithet);
        EXPECT_EQ(t->infraspecific_epithet, want.infraspecific_epithet);
        // The first row of a name brings the authorship.
        if (rows_of[utf8_lower(want.canonical)].size() == 1 && !want.authorship.empty())
            EXPECT_EQ(t->authorship, want.authorship);
    }
    // No genus was made of a hybrid sign, a "Candidatus" or a rank word.
    EXPECT_EQ(d.text("SELECT CAST(COUNT(*) AS TEXT) FROM taxon WHERE scientific_name IN ('X', 'x', 'Candidatus', "
                     "'Fabaceae', 'Asteraceae', 'Poaceae')"),
              "0");
}

// A checklist that keeps the parts of its names in columns of their own:
// no column of the classification is taken for the names, each row is
// named by its genus and epithets, and an epithet not in lower case is
// lowered and counted, never made a genus.
TEST(TableImport, NamesPutTogetherFromGenusAndEpithetColumns) {
    ImportDesk d;
    auto path = d.file("kolom.csv",
                       "family,genus,specificEpithet,infraspecificEpithet,taxonRank,scientificNameAuthorship\n"
                       "Dipterocarpaceae,Shorea,leprosula,,,Miq.\n"
                       "Dipterocarpaceae,Shorea,JOHORENSIS,,,Foxw.\n"
                       "Dipterocarpaceae,Hopea,odorata,,,Roxb.\n"
                       "Moraceae,Ficus,benjamina,nuda,var.,(Miq.) Barrett\n"
                       "Felidae,Panthera,tigris,sondaica,subspecies,Temminck\n"
                       "Moraceae,,aurea,,,Nutt.\n");
    auto preview = import_mapping_suggest(d.p.conn(), path, "");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->suggestions,
              (std::vector<std::string>{"field:family", "field:genus", "field:specific_epithet",
                                        "field:infraspecific_epithet", "field:rank", "field:authorship"}));
    EXPECT_EQ(preview->names_joined, 5);
    EXPECT_EQ(preview->epithets_lowered, 1);
    EXPECT_EQ(preview->bare_epithets, 1);
    auto s = d.spec(path, preview->suggestions);
    s.create_hierarchy = true;
    Json r = d.run_ok(s);
    EXPECT_EQ(r["epithetsLowered"], 1) << r.dump();
    EXPECT_EQ(r["bareEpithets"], 1) << r.dump();
    EXPECT_EQ(r["mergedRows"], 0) << r.dump();
    struct Want {
        const char* name;
        const char* rank;
        const char* authorship;
        const char* parent;
    } wants[] = {
        {"Shorea leprosula", "species", "Miq.", "Shorea"},
        {"Shorea johorensis", "species", "Foxw.", "Shorea"},
        {"Hopea odorata", "species", "Roxb.", "Hopea"},
        {"Ficus benjamina var. nuda", "variety", "(Miq.) Barrett", "Ficus"},
        {"Panthera tigris sondaica", "subspecies", "Temminck", "Panthera"},
    };
    for (const auto& w : wants) {
        SCOPED_TRACE(w.name);
        auto t = taxon_load(d.p.conn(), d.taxon(w.name));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->rank, w.rank);
        EXPECT_EQ(t->authorship, w.authorship);
        ASSERT_TRUE(t->parent_id);
        EXPECT_EQ(taxon_load(d.p.conn(), *t->parent_id)->scientific_name, w.parent);
    }
    EXPECT_EQ(taxon_load(d.p.conn(), d.taxon("Shorea johorensis"))->specific_epithet, "johorensis");
    // The families are families, under no genus.
    EXPECT_EQ(d.text("SELECT rank || ' ' || COALESCE(parent_id, 0) FROM taxon WHERE scientific_name = "
                     "'Dipterocarpaceae'"),
              "family 0");
    EXPECT_EQ(d.text("SELECT CAST(COUNT(*) AS TEXT) FROM taxon WHERE scientific_name IN ('JOHORENSIS', 'aurea', "
                     "'Shorea JOHORENSIS')"),
              "0");

    // Without an epithet column no classification column becomes the
    // names: the first column that holds something else does, and with
    // none the import asks for one.
    auto other = import_mapping_suggest(d.p.conn(), d.file("lain.csv", "Famili,Genus,Kode\nMoraceae,Ficus,A1\n"), "");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->suggestions, (std::vector<std::string>{"field:family", "field:genus", "field:scientific_name"}));
    auto none = import_mapping_suggest(d.p.conn(), d.file("marga.csv", "Famili,Genus\nMoraceae,Ficus\n"), "");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->suggestions, (std::vector<std::string>{"field:family", "field:genus"}));
    EXPECT_EQ(d.run_err(d.spec((d.p.dir() / "marga.csv").string(), none->suggestions)),
              "Pilih satu kolom sebagai Nama Ilmiah");
}

}  // namespace
}  // namespace tk
