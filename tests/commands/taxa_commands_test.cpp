// The taxon-tree commands as the interface calls them: through the real
// dispatcher in a tk-ipc process, on a real project in a temporary home.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/project_folder.h"
#include "lib/json.h"
#include "support/ipc_project.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

// The project starts without taxa, so the ids expected in these tests count up from 1 in the order
// of creation, including the family and genus records made along the way.
class TaxaCommands : public testing::IpcProjectTest {
protected:
    void SetUp() override { create_project(false); }

    // Reads the first column of the first row through a fresh connection, and so sees what the
    // child process committed. The markers keep no row, NULL and a non-text value apart from an
    // empty string. Joining with || gives NULL as soon as one part is NULL, hence the IFNULL round
    // parent_id in queries where the taxon may be at the top.
    std::string text(const std::string& sql) {
        auto c = db();
        auto st = c.prepare(sql);
        EXPECT_TRUE(st) << sql;
        // The expectation above does not stop the function, so a statement that failed to prepare
        // has to be caught again before it is used.
        if (!st || !st->step().value_or(false)) return "<none>";
        return st->is_null(0) ? "<null>" : st->text(0).value_or("<not text>");
    }
    // The summaries of the change-log rows about many taxa at once, oldest first.
    std::vector<std::string> bulk_log() {
        // A change that concerns one taxon stores its id in the log; the summaries of a whole
        // batch leave entity_id NULL, and that is how they are picked out.
        std::vector<std::string> out;
        auto c = db();
        auto st = c.prepare("SELECT action || ': ' || summary FROM change_log WHERE entity_id IS NULL ORDER BY id");
        while (st->step().value_or(false)) out.push_back(st->text(0).value());
        return out;
    }
};

TEST_F(TaxaCommands, CreateFindsOrMakesFamilyAndGenusAndAppliesTheDefaultAuthor) {
    // The default author is set first, in the same script, because the creations below are meant
    // to pick it up. The script then goes from the full case to the refusals, and the ids noted
    // below depend on that order.
    auto out = call(R"(prefs_set {"p": {"defaultAuthor": "Tim Herbarium"}}
taxon_create {"t": {"scientificName": "Ficus benjamina", "authorship": "L.", "family": "Moraceae", "powoId": "x1", "iucnCategory": "EN", "sortOrder": 99}, "hierarchy": true}
taxon_create {"t": {"scientificName": "Ficus elastica", "family": "moraceae", "author": "Ani"}, "hierarchy": true}
taxon_create {"t": {"scientificName": "Artocarpus", "family": "Moraceae"}, "hierarchy": true}
taxon_create {"t": {"scientificName": "Nepenthes gracilis"}, "hierarchy": true}
taxon_create {"t": {"scientificName": "Ficus pumila", "parentId": 1}, "hierarchy": true}
taxon_create {"t": {"scientificName": "Ficus lyrata"}}
taxon_create {"t": {"scientificName": "  <i></i> "}}
taxon_create {"t": {"scientificName": 7}}
taxon_create {"t": {"scientificName": "Ficus", "parentId": 999}}
)");
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[0], "ok null");
    // Moraceae (1), Ficus (2), then the species (3).
    EXPECT_EQ(out[1], "ok 3");
    EXPECT_EQ(text("SELECT rank || '/' || IFNULL(parent_id, '-') || '/' || family FROM taxon WHERE id = 1"),
              "family/-/Moraceae");
    EXPECT_EQ(text("SELECT rank || '/' || parent_id || '/' || family FROM taxon WHERE id = 2"), "genus/1/Moraceae");
    // The expected text packs several rules: the parent is the genus, 2; the default author was
    // filled in; powoId and iucnCategory were sent but are not stored on creation, which leaves
    // nothing between the two slashes; and the sortOrder of 99 gave way to 2.
    EXPECT_EQ(text("SELECT parent_id || '/' || authorship || '/' || author || '/' || powo_id || iucn_category || "
                   "'/' || sort_order FROM taxon WHERE id = 3"),
              "2/L./Tim Herbarium//2");
    // The same family in other letters and the same genus are found, not made again.
    EXPECT_EQ(out[2], "ok 4");
    // An author given with the taxon goes before the default one.
    EXPECT_EQ(text("SELECT parent_id || '/' || author FROM taxon WHERE id = 4"), "2/Ani");
    // A one-word name stays at the top; a binomial without family gets its genus alone.
    EXPECT_EQ(out[3], "ok 5");
    EXPECT_EQ(text("SELECT IFNULL(parent_id, '-') || '/' || rank FROM taxon WHERE id = 5"), "-/genus");
    // The answer skips from 5 to 7 because id 6 went to the genus Nepenthes, made just before its
    // species.
    EXPECT_EQ(out[4], "ok 7");
    EXPECT_EQ(text("SELECT IFNULL(parent_id, '-') || '/' || rank FROM taxon WHERE id = 6"), "-/genus");
    EXPECT_EQ(num("SELECT parent_id FROM taxon WHERE id = 7"), 6);
    // A parent given keeps precedence over the hierarchy step.
    EXPECT_EQ(out[5], "ok 8");
    // Ficus exists as taxon 2 and would have been chosen, but the command named taxon 1.
    EXPECT_EQ(num("SELECT parent_id FROM taxon WHERE id = 8"), 1);
    EXPECT_EQ(out[6], "ok 9");
    // Without the hierarchy key the taxon stays at the top, although its genus is there to be
    // found.
    EXPECT_EQ(text("SELECT IFNULL(parent_id, '-') FROM taxon WHERE id = 9"), "-");
    // Markup is taken out and blanks are trimmed before the test for an empty name, so tags with
    // nothing between them count as no name.
    EXPECT_EQ(out[7], "err Nama ilmiah wajib diisi");
    EXPECT_EQ(out[8],
              "err invalid args `t` for command `taxon_create`: struct Taxon: kolom `scientificName`: diharapkan "
              "teks, bukan bilangan bulat");
    EXPECT_EQ(out[9], "err Entitas induk 999 tidak ditemukan (mungkin sudah dihapus); entitas tidak disimpan");
    // Nine taxa and nine log entries: the refused calls left nothing, and the family and genera
    // made by the hierarchy step are logged like the others.
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon"), 9);
    EXPECT_EQ(num("SELECT COUNT(*) FROM change_log WHERE action = 'tambah' AND entity = 'entitas'"), 9);
    EXPECT_EQ(num("SELECT COUNT(*) FROM search_index WHERE search_index MATCH '\"benjamina\"'"), 1);
}

TEST_F(TaxaCommands, BulkCreateCountsSkipsAndIsAllOrNothing) {
    // The later commands build on the earlier ones: the second run meets a name the first one
    // stored, and both depend on the subset having received id 1.
    auto out = call(R"(subset_save {"id": 0, "name": "Pulau Jawa", "color": "#0a0"}
taxa_create_bulk {"names": ["  Ficus benjamina ", "", "ficus benjamina", "Ficus elastica Roxb."], "family": "", "hierarchy": false, "subsetId": null}
taxa_create_bulk {"names": ["Ficus elastica", "Hoya kerrii", "Hoya carnosa"], "family": "Apocynaceae", "hierarchy": true, "subsetId": 1}
taxa_create_bulk {"names": ["Rafflesia arnoldii", "<b> </b>"], "family": "", "hierarchy": false}
taxa_create_bulk {"names": ["Rafflesia arnoldii"], "family": "", "hierarchy": false, "subsetId": 42}
taxa_create_bulk {"names": ["Rafflesia arnoldii"], "family": ""}
)");
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], "ok 1");
    // Of the four entries, the blank one is counted nowhere, the second "ficus benjamina" differs
    // from the first just in letter case and is skipped, and two are created.
    EXPECT_EQ(ok(out[1]), Json::parse(R"({"created": 2, "skipped": 1})"));
    EXPECT_EQ(text("SELECT scientific_name || '|' || authorship FROM taxon WHERE id = 2"), "Ficus elastica|Roxb.");
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon WHERE author <> ''"), 0) << "no default author in bulk";

    // "Ficus elastica" is skipped because the previous command stored it. The family and genus
    // made on the way are not in the count of 2, though they do add to the number of taxa.
    EXPECT_EQ(ok(out[2]), Json::parse(R"({"created": 2, "skipped": 1})"));
    // Apocynaceae and Hoya were made by the hierarchy step, outside the subset.
    EXPECT_EQ(text("SELECT group_concat(scientific_name, ',') FROM (SELECT t.scientific_name FROM subset_member m "
                   "JOIN taxon t ON t.id = m.taxon_id ORDER BY t.id)"),
              "Hoya kerrii,Hoya carnosa");
    // Climbs from the species to its parent and its parent's parent, so a missing or misplaced
    // level gives no row and therefore no match.
    EXPECT_EQ(text("SELECT g.scientific_name || '<' || f.scientific_name FROM taxon s JOIN taxon g ON g.id = "
                   "s.parent_id JOIN taxon f ON f.id = g.parent_id WHERE s.scientific_name = 'Hoya carnosa'"),
              "Hoya<Apocynaceae");

    const int64_t before = num("SELECT COUNT(*) FROM taxon");
    // A name that is nothing but markup stops the run, unlike the blank entry above that was
    // passed over. "Rafflesia arnoldii" stood before it in the list and must be rolled back with
    // it.
    EXPECT_EQ(out[3], "err Nama ilmiah wajib diisi");
    EXPECT_EQ(out[4], "err Subset 42 tidak ditemukan");
    EXPECT_EQ(out[5], "err command taxa_create_bulk missing required key hierarchy");
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon WHERE scientific_name LIKE 'Rafflesia%'"), 0);
    // Two taxa from the first run, two from the second, and Apocynaceae and Hoya from its
    // hierarchy step.
    EXPECT_EQ(before, 6);
    EXPECT_EQ(num("SELECT COUNT(*) FROM change_log WHERE action = 'tambah'"), 6) << "rolled back runs log nothing";
}

TEST_F(TaxaCommands, NamesWithControlCharactersOrPastTheLengthLimitAreRefusedOnEveryWritePath) {
    // Six characters of "Ficus " and 600 more make the 606 that the messages report.
    const std::string too_long = "Ficus " + std::string(600, 'a');
    auto out = call(fmt::format(R"(taxon_create {{"t": {{"scientificName": "Hoya kerrii"}}}}
taxa_create_bulk {{"names": ["Ficus benjamina", "Ficus\u0000elastica"], "family": "", "hierarchy": false}}
taxa_create_bulk {{"names": ["{0}"], "family": "", "hierarchy": false}}
taxon_create {{"t": {{"scientificName": "Hoya\u0007 carnosa"}}}}
taxon_create {{"t": {{"scientificName": "Hoya carnosa", "authorship": "{1}"}}}}
taxon_update {{"t": {{"id": 1, "scientificName": "{0}"}}}}
alt_name_save {{"a": {{"taxonId": 1, "name": "Bunga\u009flilin", "nameType": "vernacular"}}}}
taxa_create_bulk {{"names": ["Ficus\tbenjamina", "{2}"], "family": "", "hierarchy": false}}
)",
                                too_long, std::string(501, 'L'), "Ficus " + std::string(494, 'b')));
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], "ok 1");
    // The position counts from zero, so names[1] is the second name. The first one was good, yet
    // it is not stored either: the last command creates "Ficus benjamina" without skipping it.
    EXPECT_EQ(out[1], "err Teks `names[1]` pada perintah `taxa_create_bulk` memuat karakter NUL; teks yang disimpan "
                      "tidak boleh berisi karakter NUL");
    EXPECT_EQ(out[2], "err Nama ilmiah terlalu panjang: 606 karakter (paling banyak 500)");
    EXPECT_EQ(out[3], "err Nama ilmiah memuat karakter kendali (U+0007); hapus karakter itu lalu simpan lagi");
    EXPECT_EQ(out[4], "err Author terlalu panjang: 501 karakter (paling banyak 500)");
    EXPECT_EQ(out[5], "err Nama ilmiah terlalu panjang: 606 karakter (paling banyak 500)");
    EXPECT_EQ(out[6], "err Nama memuat karakter kendali (U+009F); hapus karakter itu lalu simpan lagi");
    // A tab is a blank between words, and a name at the limit is kept.
    EXPECT_EQ(ok(out[7]), Json::parse(R"({"created": 2, "skipped": 0})"));
    // The name was sent with a tab and is found with an ordinary space.
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon WHERE scientific_name = 'Ficus benjamina'"), 1);
    EXPECT_EQ(num("SELECT MAX(length(scientific_name)) FROM taxon"), 500);
    // The update with the long name was refused before it touched the stored one.
    EXPECT_EQ(text("SELECT scientific_name FROM taxon WHERE id = 1"), "Hoya kerrii");
    EXPECT_EQ(num("SELECT COUNT(*) FROM alt_name"), 0);
}

TEST_F(TaxaCommands, UpdateRefusesParentsBelowTheTaxonAndKeepsWhatItDoesNotStore) {
    // 1 > 2 > 3 > 4 > 5, and 6 aside.
    auto out = call(R"(taxon_create {"t": {"scientificName": "Moraceae", "rank": "family"}}
taxon_create {"t": {"scientificName": "Ficus", "parentId": 1}}
taxon_create {"t": {"scientificName": "Ficus benjamina", "parentId": 2}}
taxon_create {"t": {"scientificName": "Ficus benjamina nuda", "parentId": 3}}
taxon_create {"t": {"scientificName": "Ficus benjamina nuda alba", "parentId": 4}}
taxon_create {"t": {"scientificName": "Urticaceae", "rank": "family"}}
)");
    ASSERT_EQ(out.size(), 6u);
    // Written straight into the database because taxon_update does not store this column; the
    // update below sends "changed" and must leave "valid" in place.
    exec("UPDATE taxon SET name_check_status = 'valid' WHERE id = 3");

    // The first two commands try a parent far below taxon 2 and one directly below it, the third
    // the taxon itself. The fourth is the accepted one, and mixes fields that an update stores
    // with fields it must keep.
    out = call(R"(taxon_update {"t": {"id": 2, "scientificName": "Ficus", "parentId": 5}}
taxon_update {"t": {"id": 2, "scientificName": "Ficus", "parentId": 3}}
taxon_update {"t": {"id": 2, "scientificName": "Ficus", "parentId": 2}}
taxon_update {"t": {"id": 3, "scientificName": "Ficus  benjamina", "parentId": 2, "powoId": "p-1", "nameCheckStatus": "changed", "sortOrder": 77, "notes": "catatan"}}
taxon_update {"t": {"id": 99, "scientificName": "Tidak ada"}}
taxon_update {"t": {"id": 3, "scientificName": ""}}
taxon_update {"t": []}
)");
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[0], "err Induk yang dipilih adalah turunan entitas ini");
    EXPECT_EQ(out[1], "err Induk yang dipilih adalah turunan entitas ini");
    EXPECT_EQ(out[2], "err Entitas tidak bisa menjadi induk dirinya sendiri");
    // After three refusals the taxon still hangs under its first parent.
    EXPECT_EQ(num("SELECT parent_id FROM taxon WHERE id = 2"), 1);
    Json t = ok(out[3]);
    // The two spaces sent between the words are reduced to one.
    EXPECT_EQ(t["scientificName"], "Ficus benjamina");
    // An update does store powoId, whereas a creation leaves it out.
    EXPECT_EQ(t["powoId"], "p-1");
    EXPECT_EQ(t["notes"], "catatan");
    EXPECT_EQ(t["nameCheckStatus"], "valid");
    // The 77 that was sent is ignored and the stored position stays.
    EXPECT_EQ(t["sortOrder"], 2);
    // Neither the creation nor the update of this taxon named a family, so this one comes from the
    // tree above it.
    EXPECT_EQ(t["family"], "Moraceae");
    EXPECT_TRUE(t["nameCheckedAt"].is_null());
    // Compared as text because the order of the keys is part of what is checked.
    EXPECT_TRUE(out[3].starts_with(R"(ok {"id":3,"parentId":2,"rank":)")) << out[3];
    EXPECT_EQ(t.size(), 31u);
    EXPECT_EQ(out[4], "err Entitas tidak ditemukan");
    EXPECT_EQ(out[5], "err Nama ilmiah wajib diisi");
    EXPECT_EQ(out[6], "err invalid args `t` for command `taxon_update`: diharapkan objek struct Taxon, bukan larik");
    // Taxon 3 was the target of two updates; the one with the empty name was refused and is not
    // logged.
    EXPECT_EQ(num("SELECT COUNT(*) FROM change_log WHERE action = 'ubah' AND entity_id = 3"), 1);
}

TEST_F(TaxaCommands, ARenameCarriesTheNamePartsItGaveAndKeepsThoseSetApart) {
    // One rename: how the taxon is created, what the edit sends, and the three name parts expected
    // afterwards.
    struct Case {
        const char* label;
        const char* created;      // extra keys of the new taxon
        const char* sent;         // the edited record's name parts as the form sends them
        const char* renamed;
        const char* genus;
        const char* specific;
        const char* infraspecific;
    };
    // The rule traced by these cases: a part that still equals what the old name gave follows the
    // new name, and any other part is kept as sent. In the second, "papuana" came from the old
    // name and becomes "lobbii". In the third, Dendrobium was stored apart from the name
    // Bulb0phyllum and stays. In the fourth, the edit itself changes the genus to Cirrhopetalum,
    // while the untouched "papuana" follows to "papuanum".
    const Case cases[] = {
        {"a typo in the genus", "", R"("genus": "Bulb0phyllum", "specificEpithet": "papuana")",
         "Bulbophyllum papuana", "Bulbophyllum", "papuana", ""},
        {"a new epithet and a variety", "", R"("genus": "Bulb0phyllum", "specificEpithet": "papuana")",
         "Bulb0phyllum lobbii var. nuda", "Bulb0phyllum", "lobbii", "nuda"},
        {"a genus set apart stays", R"(, "genus": "Dendrobium")",
         R"("genus": "Dendrobium", "specificEpithet": "papuana")", "Bulbophyllum papuana", "Dendrobium", "papuana",
         ""},
        {"a part changed in the same edit wins", "", R"("genus": "Cirrhopetalum", "specificEpithet": "papuana")",
         "Bulbophyllum papuanum", "Cirrhopetalum", "papuanum", ""},
    };
    // Runs along with the cases, since one case creates one taxon and no genus; the check on the
    // first answer stops the test if the two drift apart.
    int64_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ++id;
        // The extra keys bring their own leading comma, so an empty string still leaves valid
        // JSON.
        auto out = call(fmt::format(R"(taxon_create {{"t": {{"scientificName": "Bulb0phyllum papuana"{}}}}}
taxon_update {{"t": {{"id": {}, "scientificName": "{}", {}, "notes": "catatan"}}}}
)",
                                    c.created, id, c.renamed, c.sent));
        ASSERT_EQ(out.size(), 2u);
        ASSERT_EQ(ok(out[0]), id);
        Json t = ok(out[1]);
        EXPECT_EQ(t["genus"], c.genus);
        EXPECT_EQ(t["specificEpithet"], c.specific);
        EXPECT_EQ(t["infraspecificEpithet"], c.infraspecific);
        EXPECT_EQ(t["notes"], "catatan");
        // The answer might be right while the row is not, so the stored genus is read as well.
        EXPECT_EQ(text(fmt::format("SELECT genus FROM taxon WHERE id = {}", id)), c.genus);
    }

    // A family renamed keeps its empty genus.
    const int64_t family = call1(R"(taxon_create {"t": {"scientificName": "Orchidacea", "rank": "family"}})");
    // The new name is a single word that could be read as a genus; with the rank of family it must
    // not fill that field.
    Json renamed = call1(fmt::format(
        R"(taxon_update {{"t": {{"id": {}, "scientificName": "Orchidaceae", "rank": "family", "genus": ""}}}})", family));
    EXPECT_EQ(renamed["genus"], "");
    EXPECT_EQ(renamed["scientificName"], "Orchidaceae");

    // A part an older version's parser gave follows too: it read "var" as
    // the epithet.
    ASSERT_TRUE(
        db().exec("INSERT INTO taxon(id, scientific_name, rank, genus, specific_epithet, "
                  "infraspecific_epithet) VALUES (90, 'Ficus benjamina var nuda', 'subspecies', 'Ficus', "
                  "'benjamina', 'var')"));
    Json old =
        call1(R"(taxon_update {"t": {"id": 90, "scientificName": "Ficus benjamina var. nuda", "rank": "variety",)"
              R"( "genus": "Ficus", "specificEpithet": "benjamina", "infraspecificEpithet": "var"}})");
    // The edit sent "var" back unchanged, so it counts as given by the old name and is replaced by
    // the epithet of the new one.
    EXPECT_EQ(old["infraspecificEpithet"], "nuda");
}

// Quick add stores each name as parse_name answers it: the canonical name,
// its authorship, and the genus, epithets and rank the writes fill from it.
TEST_F(TaxaCommands, QuickAddStoresWhatParseNameAnswers) {
    // The names are chosen for forms that a plain split into genus, epithet and author would
    // misread: a subgenus in brackets, an author beginning in small letters, rank markers with and
    // without a dot, and a leading hybrid sign.
    const std::vector<std::string> names = {"Aedes (Stegomyia) aegypti (Linnaeus, 1762)",
                                            "Neopetrosia de Laubenfels, 1949",
                                            "Brassica oleracea convar. capitata (L.) Alef.",
                                            "Begonia sect. Platycentrum (Klotzsch) A.DC.",
                                            "X Cupressocyparis leylandii (A.B.Jacks. & Dallim.) Dallim.",
                                            "Candidatus Liberibacter asiaticus",
                                            "Fabaceae subfam. Faboideae",
                                            "Ficus benjamina var nuda (Miq.) Barrett"};
    // One bulk command stores the names and one parse_name per name follows in the same order, so
    // answer i + 1 belongs to name i. Building the arguments with dump() takes care of the
    // escaping.
    std::string script =
        "taxa_create_bulk " + Json{{"names", names}, {"family", ""}, {"hierarchy", true}}.dump() + "\n";
    for (const auto& n : names) script += "parse_name " + Json{{"text", n}}.dump() + "\n";
    auto out = call(script);
    ASSERT_EQ(out.size(), names.size() + 1);
    // The genera added by the hierarchy step do not count as created, so the figure equals the
    // length of the list.
    EXPECT_EQ(ok(out[0])["created"], names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        Json parsed = ok(out[i + 1]);
        auto c = db();
        // The row is looked up by the canonical name from parse_name, so a taxon stored in any
        // other spelling would not be found at all. The inner query gives the parent's name, or
        // NULL for a taxon at the top.
        auto st = c.prepare(
            "SELECT authorship, genus, specific_epithet, infraspecific_epithet, rank, "
            "(SELECT scientific_name FROM taxon p WHERE p.id = t.parent_id) FROM taxon t "
            "WHERE scientific_name = ?1 AND deleted_at IS NULL");
        ASSERT_TRUE(st);
        st->bind(1, parsed["canonical"].get<std::string>());
        ASSERT_TRUE(st->step().value_or(false));
        EXPECT_EQ(st->text(0).value(), parsed["authorship"]);
        // A name above the genus has no genus or epithets of its own.
        const bool above = parsed["rank"] == "subfamily";
        EXPECT_EQ(st->text(1).value(), above ? "" : parsed["genus"]);
        EXPECT_EQ(st->text(2).value(), parsed["specificEpithet"]);
        EXPECT_EQ(st->text(3).value(), parsed["infraspecificEpithet"]);
        EXPECT_EQ(st->text(4).value(), parsed["rank"]);
        // Only names with an epithet hang under their genus.
        const std::string parent = st->is_null(5) ? "" : st->text(5).value();
        EXPECT_EQ(parent, parsed["specificEpithet"] == "" ? "" : parsed["genus"].get<std::string>());
    }
}

// A corrected genus part takes the taxon from under the genus of its old
// name to the genus of the new one, and the exported page's breadcrumb
// shows that genus; a parent the user set apart stays.
TEST_F(TaxaCommands, ARenameOfTheGenusPartMovesTheTaxonUnderTheNewGenus) {
    // Orchidaceae (1) > Bulb0phyllum (2), Bulbophyllum (3); Dendrobium (4) at the top.
    auto out = call(R"(taxon_create {"t": {"scientificName": "Orchidaceae", "rank": "family"}}
taxon_create {"t": {"scientificName": "Bulb0phyllum", "rank": "genus", "parentId": 1, "family": "Orchidaceae"}}
taxon_create {"t": {"scientificName": "Bulbophyllum", "rank": "genus", "parentId": 1, "family": "Orchidaceae"}}
taxon_create {"t": {"scientificName": "Dendrobium", "rank": "genus"}}
)");
    ASSERT_EQ(out.size(), 4u);
    // One rename in the small tree above: where the taxon hangs before, what the edit sends, and
    // the name of the parent it should have afterwards.
    struct Case {
        const char* label;
        const char* old_name;
        int64_t old_parent;
        const char* new_name;
        // Text, because it is pasted into the JSON as it stands.
        const char* sent_parent;   // the parent the edit sends
        const char* parent_after;  // the stored parent's name
    };
    // A taxon moves when its parent was the genus in its old name and the edit sends that parent
    // unchanged: the first two hang under 2, send 2 and go to another genus. The third hung under
    // Dendrobium, which its name does not mention. The fourth changes the parent from 2 to 4
    // itself, and that choice is kept.
    const Case cases[] = {
        {"to a genus the project has", "Bulb0phyllum papuanum", 2, "Bulbophyllum papuanum", "2", "Bulbophyllum"},
        {"to a genus made beside the old one", "Bulb0phyllum lobbii", 2, "Cirrhopetalum lobbii", "2", "Cirrhopetalum"},
        {"a parent set apart stays", "Bulb0phyllum nudum", 4, "Bulbophyllum nudum", "4", "Dendrobium"},
        {"a parent changed in the same edit stays", "Bulb0phyllum nutans", 2, "Bulbophyllum nutans", "4", "Dendrobium"},
        {"an epithet alone keeps the genus", "Bulb0phyllum ovale", 2, "Bulb0phyllum ovalifolium", "2", "Bulb0phyllum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int64_t id = call1(fmt::format(R"(taxon_create {{"t": {{"scientificName": "{}", "parentId": {}}}}})",
                                             c.old_name, c.old_parent));
        Json t = call1(fmt::format(R"(taxon_update {{"t": {{"id": {}, "scientificName": "{}", "parentId": {}}}}})", id,
                                   c.new_name, c.sent_parent));
        // Fatal because the number is read out on the next line, which a null parent would not
        // allow.
        ASSERT_TRUE(t["parentId"].is_number()) << t;
        // The parent is compared by name, as the id of a genus made during the update is not known
        // in advance.
        EXPECT_EQ(text(fmt::format("SELECT scientific_name FROM taxon WHERE id = {}", t["parentId"].get<int64_t>())),
                  c.parent_after);
    }
    // The genus made for the new name stands where the old genus stands.
    EXPECT_EQ(
        text("SELECT rank || '/' || parent_id || '/' || family FROM taxon WHERE scientific_name = 'Cirrhopetalum'"),
        "genus/1/Orchidaceae");
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon WHERE rank = 'genus'"), 4) << "one genus made, none twice";

    // The page's breadcrumb follows the tree.
    const int64_t moved = num("SELECT id FROM taxon WHERE scientific_name = 'Bulbophyllum papuanum'");
    Json page = call1(fmt::format(R"(preview_sheet {{"taxonId": {}, "template": "modern"}})", moved));
    const std::string html = page.get<std::string>();
    // The genus may appear elsewhere on the page, so the breadcrumb is cut out first and the names
    // are looked for just there. Without the fatal check, a page that has no breadcrumb would make
    // substr throw.
    const auto crumbs = html.find("<ol class=\"crumbs\">");
    ASSERT_NE(crumbs, std::string::npos) << html.substr(0, 2000);
    const std::string trail = html.substr(crumbs, html.find("</ol>", crumbs) - crumbs);
    EXPECT_NE(trail.find("Orchidaceae"), std::string::npos) << trail;
    EXPECT_NE(trail.find("Bulbophyllum"), std::string::npos) << trail;
    EXPECT_EQ(trail.find("Bulb0phyllum"), std::string::npos) << trail;
}

TEST_F(TaxaCommands, TrashRestoreAndPurgeWithTheirLogEntries) {
    // Taxon 1 is the parent of 2 and 3. The script puts parent and one child in the trash, looks
    // at what remains, and brings the child back; ids that are unknown, repeated or not in the
    // trash are mixed in to test the counts.
    auto out = call(R"(taxon_create {"t": {"scientificName": "Ficus"}}
taxon_create {"t": {"scientificName": "Ficus benjamina", "parentId": 1}}
taxon_create {"t": {"scientificName": "Ficus elastica", "parentId": 1}}
taxa_delete {"ids": []}
taxa_delete {"ids": [1, 3, 42]}
taxa_delete {"ids": [1]}
trash_list
taxa_list {"q": {"rootsOnly": true}}
taxa_restore {"ids": [3, 2, 42, 3, 3]}
taxa_list {"q": {"text": "elastica"}}
taxa_list {"q": {"text": "ficus", "offset": 1}, "withTotal": false}
taxa_list {"q": {}, "withTotal": "ya"}
)");
    ASSERT_EQ(out.size(), 12u);
    // Further pages of a known count come without it.
    EXPECT_EQ(ok(out[10])["total"], nullptr);
    // Two live taxa match "ficus" by then, 2 and the restored 3, so one row is left after an
    // offset of 1.
    EXPECT_EQ(ok(out[10])["rows"].size(), 1u);
    EXPECT_TRUE(out[11].starts_with("err invalid args `withTotal` for command `taxa_list`")) << out[11];
    EXPECT_EQ(out[3], "ok 0");
    // Of the three ids, 42 does not exist and is passed over without an error.
    EXPECT_EQ(out[4], "ok 2");
    EXPECT_EQ(out[5], "ok 0") << "already in the trash";
    Json trash = ok(out[6]);
    ASSERT_EQ(trash.size(), 2u);
    EXPECT_EQ(trash[0].size(), 3u);
    // Nineteen characters are the length of a date and time such as 2000-01-01 00:00:00.
    EXPECT_TRUE(trash[0]["deletedAt"].get<std::string>().size() == 19u) << trash[0];
    // The child of a trashed parent is a root of the tree view while it waits.
    Json roots = ok(out[7]);
    EXPECT_EQ(roots["total"], 1);
    EXPECT_EQ(roots["rows"][0]["scientificName"], "Ficus benjamina");
    // The tree view shows the taxon as a root, but its stored link to the trashed parent is still
    // there.
    EXPECT_EQ(num("SELECT parent_id FROM taxon WHERE id = 2"), 1);
    // Only a taxon that came out of the trash counts, once however often it
    // is named; the restored taxon is findable again.
    EXPECT_EQ(out[8], "ok 1");
    EXPECT_EQ(ok(out[9])["total"], 1);

    // A content version of the taxon about to be purged, and one of a survivor.
    exec("INSERT INTO content_history(taxon_id, topic_id, html) VALUES(1, 1, '<p>lama</p>'), (2, 1, '<p>tetap</p>')");
    // A second script on the same project: taxon 3 was restored, so taxon 1 is all that the trash
    // still holds, and emptying it again finds nothing.
    out = call(R"(trash_empty
trash_empty
trash_list
taxon_create {"t": {"scientificName": "Ficus lyrata"}}
)");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], "ok 1");
    EXPECT_EQ(out[1], "ok 0");
    EXPECT_EQ(out[2], "ok []");
    // Once the parent is really gone, its child moves to the top instead of keeping a link to a
    // missing row.
    EXPECT_EQ(text("SELECT IFNULL(parent_id, 'top') FROM taxon WHERE id = 2"), "top");
    // SQLite hands the purged id 1 out again only when it is above every other id,
    // so check the history by the ids that exist.
    EXPECT_EQ(num("SELECT COUNT(*) FROM content_history WHERE taxon_id NOT IN (SELECT id FROM taxon)"), 0);
    EXPECT_EQ(num("SELECT COUNT(*) FROM content_history WHERE taxon_id = 2"), 1);

    // Batches are logged with the number of taxa they really changed, even when that is 0. The
    // refused and reading commands leave no entry.
    EXPECT_EQ(bulk_log(), (std::vector<std::string>{
                              "hapus: 0 entitas dipindah ke Sampah",
                              "hapus: 2 entitas dipindah ke Sampah",
                              "hapus: 0 entitas dipindah ke Sampah",
                              "pulihkan: 1 entitas dipulihkan",
                              "hapus permanen: 1 entitas dihapus permanen",
                              "hapus permanen: 0 entitas dihapus permanen",
                          }));
}

TEST_F(TaxaCommands, PurgedTaxonIdReusedStartsWithoutHistory) {
    auto out = call(R"(taxon_create {"t": {"scientificName": "Ficus"}}
taxon_create {"t": {"scientificName": "Ficus benjamina"}}
taxa_delete {"ids": [2]}
)");
    ASSERT_EQ(out.size(), 3u);
    // Written while the taxon lies in the trash, so the history is there to be removed when the
    // trash is emptied.
    exec("INSERT INTO content_history(taxon_id, topic_id, html) VALUES(2, 1, '<p>milik taksa lama</p>')");
    out = call(R"(trash_empty
taxon_create {"t": {"scientificName": "Hoya kerrii"}}
)");
    ASSERT_EQ(out.size(), 2u);
    // Fatal because the last check makes sense just when the new taxon has received the old one's
    // id.
    ASSERT_EQ(out[1], "ok 2") << "the highest id is handed out again";
    EXPECT_EQ(num("SELECT COUNT(*) FROM content_history WHERE taxon_id = 2"), 0);
}

TEST_F(TaxaCommands, FlagsSetTheirColumnAndUnknownFlagsAreRefused) {
    // The second taxon is never named in a command below; it shows that a flag touches the given
    // ids and nothing else.
    ASSERT_EQ(call("taxon_create {\"t\": {\"scientificName\": \"Ficus\"}}\n"
                   "taxon_create {\"t\": {\"scientificName\": \"Hoya\"}}\n")
                  .size(),
              2u);
    struct Case {
        const char* flag;
        bool value;
        const char* answer;
        const char* stored;  // needs_review/excluded of taxon 1 afterwards
    };
    // The cases share taxon 1 and run in order, so the stored pair moves from 1/0 to 1/1, 0/1 and
    // 0/0. A flag must be one of the known words exactly: another letter case, the column's own
    // name and a piece of SQL are refused alike.
    const Case cases[] = {
        {"review", true, "ok null", "1/0"},   {"excluded", true, "ok null", "1/1"},
        {"review", false, "ok null", "0/1"},  {"excluded", false, "ok null", "0/0"},
        {"Review", true, "err Penanda tidak dikenal", "0/0"},
        {"needs_review", true, "err Penanda tidak dikenal", "0/0"},
        {"excluded = 1, notes", true, "err Penanda tidak dikenal", "0/0"},
    };
    for (const Case& c : cases) {
        // Times are stored to the second, so two writes close together could look the same. An old
        // time set beforehand makes any write visible.
        exec("UPDATE taxon SET updated_at = '2000-01-01 00:00:00'");
        auto out = call(fmt::format("taxa_set_flag {{\"ids\": [1], \"flag\": {}, \"value\": {}}}\n",
                                    Json(c.flag).dump(), c.value ? "true" : "false"));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.answer) << c.flag;
        EXPECT_EQ(text("SELECT needs_review || '/' || excluded FROM taxon WHERE id = 1"), c.stored) << c.flag;
        // The accepted answer doubles as the sign that the row should carry a new time; a refusal
        // must leave the old one.
        const bool written = std::string(c.answer) == "ok null";
        EXPECT_EQ(text("SELECT IIF(updated_at > '2000-01-01 00:00:00', 'baru', 'lama') FROM taxon WHERE id = 1"),
                  written ? "baru" : "lama")
            << c.flag;
        EXPECT_EQ(text("SELECT needs_review || '/' || excluded || '/' || updated_at FROM taxon WHERE id = 2"),
                  "0/0/2000-01-01 00:00:00")
            << c.flag;
    }
    EXPECT_EQ(num("SELECT COUNT(*) FROM change_log WHERE action <> 'tambah'"), 0) << "flags log nothing";
}

TEST_F(TaxaCommands, MovesAreAllOrNothingAndRefuseParentsBelowAnyOfTheTaxa) {
    // 1 Moraceae > 2 Ficus > 3 Ficus benjamina; 4 Hoya (order Gentianales) on its own.
    auto out = call(R"(taxon_create {"t": {"scientificName": "Moraceae", "rank": "family", "order": "Rosales"}}
taxon_create {"t": {"scientificName": "Ficus", "parentId": 1}}
taxon_create {"t": {"scientificName": "Ficus benjamina", "parentId": 2}}
taxon_create {"t": {"scientificName": "Hoya", "order": "Gentianales"}}
taxa_set_parent {"ids": [4, 2], "parentId": 2}
taxa_set_parent {"ids": [4, 1], "parentId": 3}
taxa_set_parent {"ids": [4, 99], "parentId": 1}
taxa_set_parent {"ids": [4], "parentId": 98}
taxa_set_parent {"ids": [4, 3], "parentId": 1}
taxa_set_parent {"ids": [2, 4], "parentId": 4}
taxa_set_parent {"ids": [2], "parentId": null}
)");
    ASSERT_EQ(out.size(), 11u);
    // Taxon 4 alone could have gone under 2, but 2 is in the list as well, and so the whole move
    // fails.
    EXPECT_EQ(out[4], "err Entitas tidak bisa menjadi induk dirinya sendiri");
    // Taxon 3 lies below taxon 1, two levels down; one such taxon in the list is enough.
    EXPECT_EQ(out[5], "err Induk yang dipilih adalah turunan entitas ini");
    EXPECT_EQ(out[6], "err Entitas tidak ditemukan");
    EXPECT_EQ(out[7], "err Entitas induk 98 tidak ditemukan (mungkin sudah dihapus); entitas tidak disimpan");
    EXPECT_EQ(out[8], "ok null");
    // Ficus's move under Hoya succeeds and is then undone by Hoya's own.
    EXPECT_EQ(out[9], "err Entitas tidak bisa menjadi induk dirinya sendiri");
    EXPECT_EQ(out[10], "ok null");
    // Read in id order: 1 was never moved, 2 went to the top by the null parent, and 3 and 4 hang
    // under 1 from the one accepted list.
    EXPECT_EQ(text("SELECT group_concat(IFNULL(parent_id, '-'), ',') FROM (SELECT parent_id FROM taxon ORDER BY id)"),
              "-,-,1,1");
    // Hoya had no family and takes that of its new parent, but keeps its own order, Gentianales,
    // although the parent has Rosales: a move fills what is empty and does not overwrite.
    EXPECT_EQ(text("SELECT \"order\" || '/' || family FROM taxon WHERE id = 4"), "Gentianales/Moraceae");
    // Moving to the top does not clear the family and order taken from the former parents.
    EXPECT_EQ(text("SELECT IFNULL(parent_id, '-') || '/' || family || '/' || \"order\" FROM taxon WHERE id = 2"),
              "-/Moraceae/Rosales");
    // Two taxa from the accepted list and one from the move to the top; the moves that were undone
    // are not counted.
    EXPECT_EQ(num("SELECT COUNT(*) FROM change_log WHERE action = 'ubah'"), 3) << "only the moves that stayed";
}

TEST_F(TaxaCommands, AlternativeNamesWithTheirChecksAndTheSearchIndex) {
    // The first names differ in letter case, type and markup to find out what counts as a
    // duplicate. A search follows each change to a name so that the index is checked at that
    // moment and not just at the end.
    auto out = call(R"(taxon_create {"t": {"scientificName": "Ficus benjamina"}}
alt_name_save {"a": {"taxonId": 1, "name": " Beringin ", "language": "id"}}
alt_name_save {"a": {"taxonId": 1, "name": "BERINGIN", "nameType": "vernacular"}}
alt_name_save {"a": {"taxonId": 1, "name": "beringin", "nameType": "local"}}
alt_name_save {"a": {"taxonId": 1, "name": "<i>Ficus nuda</i>", "nameType": "synonym"}}
taxa_list {"q": {"text": "nuda"}}
alt_name_save {"a": {"id": 3, "taxonId": 1, "name": "beringin", "nameType": "local", "region": "Jawa"}}
taxa_list {"q": {"text": "nuda"}}
alt_name_save {"a": {"taxonId": 1, "name": "   "}}
alt_name_save {"a": {"taxonId": 77, "name": "Waringin"}}
alt_name_save {"a": {"taxonId": "1", "name": "Waringin"}}
alt_name_save {"a": {"taxonId": 1, "name": "Waringin", "nameType": "local"}}
taxa_list {"q": {"text": "waringin"}}
alt_name_delete {"id": 4}
alt_name_delete {"id": 4}
taxa_list {"q": {"text": "waringin"}}
)");
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(out[1], "ok 1");
    // An answer of 0 means that nothing was stored, and it is not an error. The first name was
    // sent without a type and is stored as vernacular, which is why this one collides with it.
    EXPECT_EQ(out[2], "ok 0") << "same text in other letters and same type";
    EXPECT_EQ(out[3], "ok 2") << "same text, another type";
    EXPECT_EQ(out[4], "ok 3");
    EXPECT_EQ(ok(out[5])["total"], 1) << "the synonym's cleaned text is indexed";
    // The row that held the synonym is overwritten with the name and type that row 2 already has.
    // A new name of that kind would have been refused with 0.
    EXPECT_EQ(out[6], "ok 3") << "an update skips the duplicate test";
    EXPECT_EQ(ok(out[7])["total"], 0) << "the index follows the update";
    EXPECT_EQ(out[8], "err Nama wajib diisi");
    EXPECT_EQ(out[9], "err Entitas 77 tidak ditemukan (mungkin sudah dihapus); nama lain tidak disimpan");
    EXPECT_EQ(out[10],
              "err invalid args `a` for command `alt_name_save`: struct AltName: kolom `taxonId`: diharapkan bilangan "
              "bulat, bukan teks");
    EXPECT_EQ(out[11], "ok 4");
    EXPECT_EQ(ok(out[12])["total"], 1);
    EXPECT_EQ(out[13], "ok null");
    // Deleting the same name twice is an error the second time, unlike emptying an empty trash.
    EXPECT_EQ(out[14], "err Nama lain 4 tidak ditemukan");
    EXPECT_EQ(ok(out[15])["total"], 0) << "a deleted name is no longer found";
    // The positions run 0, 1, 2 within the taxon, and the updated row keeps its own. The first
    // name lost the blanks round it.
    EXPECT_EQ(text("SELECT group_concat(name || ':' || name_type || ':' || sort_order || ':' || region, ',') FROM "
                   "(SELECT * FROM alt_name ORDER BY id)"),
              "Beringin:vernacular:0:,beringin:local:1:,beringin:local:2:Jawa");
    EXPECT_EQ(num("SELECT COUNT(*) FROM change_log WHERE entity <> 'entitas'"), 0);
}

TEST_F(TaxaCommands, SubsetsWithMembersCountsAndNames) {
    // Subsets 1 and 2 are made among the refusals, so a refused save must not use up an id the
    // later commands rely on.
    auto out = call(R"(taxa_create_bulk {"names": ["Ficus benjamina", "Hoya kerrii", "Nepenthes gracilis"], "family": "", "hierarchy": false}
subset_save {"id": 0, "name": "  Endemik ", "color": "#f00"}
subset_save {"id": 0, "name": "endemik", "color": ""}
subset_save {"id": 1, "name": "ENDEMIK", "color": "#0f0"}
subset_save {"id": 0, "name": " ", "color": ""}
subset_save {"id": 0, "name": "Anggrek", "color": ""}
subset_members {"subsetId": 1, "taxonIds": [1, 2, 3], "add": true}
subset_members {"subsetId": 1, "taxonIds": [1, 1], "add": true}
subset_members {"subsetId": 1, "taxonIds": [3, 99], "add": false}
subset_members {"subsetId": 2, "taxonIds": [2, 99], "add": true}
subset_members {"subsetId": 1, "taxonIds": [], "add": true}
taxa_delete {"ids": [2]}
subsets_list
taxa_ids {"q": {"subsetId": 1, "limit": 1}}
subset_delete {"id": 2}
subset_delete {"id": 2}
subsets_list
)");
    ASSERT_EQ(out.size(), 17u);
    EXPECT_EQ(out[1], "ok 1");
    // Names are compared without regard to letter case, and the message repeats the name as it was
    // sent.
    EXPECT_EQ(out[2], "err Subset \"endemik\" sudah ada");
    EXPECT_EQ(out[3], "ok 1") << "its own name in other letters";
    EXPECT_EQ(out[4], "err Nama subset wajib diisi");
    EXPECT_EQ(out[5], "ok 2");
    // Adding a member twice, removing a taxon that is not a member and passing an empty list are
    // all accepted without complaint.
    for (int i : {6, 7, 8, 10}) EXPECT_EQ(out[i], "ok null") << i;
    EXPECT_EQ(out[9], "err Entitas 99 tidak ditemukan (mungkin sudah dihapus); anggota subset tidak diubah");
    // The list is in order of name, so Anggrek comes first although it was made later.
    EXPECT_EQ(ok(out[12]), Json::parse(R"([{"id": 2, "name": "Anggrek", "count": 0, "color": ""},
                                          {"id": 1, "name": "ENDEMIK", "count": 1, "color": "#0f0"}])"))
        << "a trashed member is kept but not counted; the failed list added nothing";
    // Three were added and 3 was taken out again; the two rows left include taxon 2, which is in
    // the trash.
    EXPECT_EQ(num("SELECT COUNT(*) FROM subset_member WHERE subset_id = 1"), 2);
    EXPECT_EQ(ok(out[13]), Json::parse("[1]"));
    EXPECT_EQ(out[14], "ok null");
    EXPECT_EQ(out[15], "err Subset 2 tidak ditemukan");
    EXPECT_EQ(ok(out[16]).size(), 1u);
    // Deleting a subset leaves its taxa alone, and the trashed one is still a row in the table.
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon"), 3);
}

TEST_F(TaxaCommands, ReferencesLinkAndGoWithTheirLastLink) {
    // The first three saves are about one reference: created for taxon 1, then saved twice for
    // taxon 2 under its id, which adds the link for the new taxon and changes the text for both.
    auto out = call(R"(taxa_create_bulk {"names": ["Ficus benjamina", "Hoya kerrii"], "family": "", "hierarchy": false}
reference_save {"r": {"citation": " Berg, C.C. 2005. Flora Malesiana ", "year": "2005"}, "taxonId": 1}
reference_save {"r": {"id": 1, "citation": "Berg, C.C. 2005. Flora Malesiana 17", "doi": " 10.1/x "}, "taxonId": 2}
reference_save {"r": {"id": 1, "citation": "Berg, C.C. 2005. Flora Malesiana 17"}, "taxonId": 2}
reference_save {"r": {"citation": "Catatan lapangan"}, "taxonId": null}
reference_save {"r": {"citation": "   "}, "taxonId": 1}
reference_save {"r": {"citation": "Tanpa taksa"}, "taxonId": 55}
reference_unlink {"taxonId": 1, "referenceId": 1}
reference_unlink {"taxonId": 9, "referenceId": 2}
)");
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[1], "ok 1");
    EXPECT_EQ(out[2], "ok 1");
    EXPECT_EQ(out[3], "ok 1");
    // A null taxonId is allowed and stores a reference that belongs to no taxon yet.
    EXPECT_EQ(out[4], "ok 2");
    EXPECT_EQ(out[5], "err Sitasi wajib diisi");
    EXPECT_EQ(out[6], "err Entitas 55 tidak ditemukan (mungkin sudah dihapus); rujukan tidak disimpan");
    // A save replaces the whole record. The year was given in the first save and the doi in the
    // second, but the third had neither, so both end up empty.
    EXPECT_EQ(text("SELECT citation || '|' || doi || '|' || year FROM reference WHERE id = 1"),
              "Berg, C.C. 2005. Flora Malesiana 17||");
    // A save is all or nothing: the reference of the failed link is not kept.
    EXPECT_EQ(num("SELECT COUNT(*) FROM reference WHERE citation = 'Tanpa taksa'"), 0);
    EXPECT_EQ(out[7], "ok null");
    // Taxon 9 never had reference 2: nothing to unlink, and the reference stays.
    EXPECT_EQ(out[8], "err Rujukan tidak ditemukan");
    // Saving twice for taxon 2 made a single link, and the unlink removed that of taxon 1 alone.
    // Reference 1 stays because taxon 2 still uses it.
    EXPECT_EQ(text("SELECT group_concat(taxon_id || ':' || reference_id) FROM taxon_reference"), "2:1");
    EXPECT_EQ(text("SELECT group_concat(id) FROM (SELECT id FROM reference ORDER BY id)"), "1,2");
}

TEST_F(TaxaCommands, LookupFamiliesAndNameParsing) {
    // The families are set by updates, one of them in capitals, and a fifth taxon of the same
    // family goes to the trash so that the lookups and counts can show that it is left out.
    auto out = call(R"(taxa_create_bulk {"names": ["Ficus pumila", "Cuscuta australis", "Ficus benjamina", "Hoya kerrii"], "family": "", "hierarchy": false}
taxon_update {"t": {"id": 1, "scientificName": "Ficus pumila", "family": "Moraceae"}}
taxon_update {"t": {"id": 3, "scientificName": "Ficus benjamina", "family": "MORACEAE"}}
taxon_update {"t": {"id": 2, "scientificName": "Cuscuta australis", "family": "Convolvulaceae"}}
taxon_create {"t": {"scientificName": "Ficus lyrata", "family": "Moraceae"}}
taxa_delete {"ids": [5]}
taxon_lookup {"text": " cus "}
taxon_lookup {"text": "F_cus"}
taxon_lookup {"text": ""}
taxon_lookup {"text": "lyrata"}
families_list
)");
    ASSERT_EQ(out.size(), 11u);
    // The text is trimmed and found anywhere in a name: at the start of Cuscuta and inside Ficus.
    // The order is neither by id nor by alphabet; the three names run from short to long, with 12,
    // 15 and 17 characters.
    EXPECT_EQ(ok(out[6]), Json::parse(R"([{"id": 1, "name": "Ficus pumila", "rank": "species"},
                                          {"id": 3, "name": "Ficus benjamina", "rank": "species"},
                                          {"id": 2, "name": "Cuscuta australis", "rank": "species"}])"));
    // The underscore stands for any one character, as in an SQL LIKE pattern, so "F_cus" finds
    // both live Ficus species.
    EXPECT_EQ(ok(out[7]).size(), 2u);
    // Empty text does not filter, and the answer is the four taxa outside the trash.
    EXPECT_EQ(ok(out[8]).size(), 4u);
    EXPECT_EQ(out[9], "ok []") << "trashed taxa are never found";
    Json families = ok(out[10]);
    ASSERT_EQ(families.size(), 2u);
    // A family is answered in the same form as a subset, with 0 for the id and an empty color.
    EXPECT_EQ(families[0], Json::parse(R"({"id": 0, "name": "Convolvulaceae", "count": 1, "color": ""})"));
    // "Moraceae" and "MORACEAE" are counted together as 2, and the trashed third is not added.
    // Which of the two spellings is answered is left open, so just the length of the name is
    // checked.
    EXPECT_EQ(families[1]["count"], 2);
    EXPECT_EQ(families[1]["name"].get<std::string>().size(), 8u);

    // The parser needs no project.
    out = run(R"(parse_name {"text": "Ficus benjamina var. nuda (Abc.) Defg"}
parse_name {"text": "ficus"}
parse_name {}
taxon_lookup {"text": "Ficus"}
)");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0],
              R"(ok {"canonical":"Ficus benjamina var. nuda","genus":"Ficus","specificEpithet":"benjamina",)"
              R"("infraspecificEpithet":"nuda","authorship":"(Abc.) Defg","rank":"variety"})");
    // A single word in small letters is not taken for a genus: it comes back as it was sent, and
    // the other fields are empty.
    EXPECT_EQ(ok(out[1]), Json::parse(R"({"canonical": "ficus", "genus": "", "specificEpithet": "",
                                          "infraspecificEpithet": "", "authorship": "", "rank": ""})"));
    EXPECT_EQ(out[2], "err command parse_name missing required key text");
    EXPECT_EQ(out[3], "err Belum ada proyek yang dibuka");
}

TEST_F(TaxaCommands, ListAndIdsShareOneFilter) {
    std::string names;
    // Counts the last letter down from e to a, so that id 1 is "Ficus spe" and id 5 "Ficus spa".
    // The order by id and the order by name are thus opposite and cannot be mistaken for each
    // other.
    for (int i = 0; i < 5; ++i) names += fmt::format("{}\"Ficus sp{}\"", i ? ", " : "", static_cast<char>('e' - i));
    auto out = call(fmt::format(R"(taxa_create_bulk {{"names": [{}], "family": "", "hierarchy": false}}
taxa_list {{"q": {{"limit": 2, "offset": 1, "sort": "created"}}}}
taxa_list {{"q": {{"limit": -1, "offset": -10}}}}
taxa_ids {{"q": {{"limit": 1, "offset": 3, "text": "Fi"}}}}
taxa_ids {{"q": null}}
taxa_ids {{"q": {{"rootsOnly": "ya"}}}}
taxa_list {{}}
)",
                                names));
    ASSERT_EQ(out.size(), 7u);
    Json page = ok(out[1]);
    // The total is for the whole filter, while limit and offset cut the rows down to two.
    EXPECT_EQ(page["total"], 5);
    ASSERT_EQ(page["rows"].size(), 2u);
    EXPECT_TRUE(out[1].starts_with(R"(ok {"rows":[{"id":)")) << out[1];
    // A negative limit means no limit and a negative offset starts at the first row, so all five
    // come back, ordered by name.
    EXPECT_EQ(ok(out[2])["rows"].size(), 5u);
    EXPECT_EQ(ok(out[2])["rows"][0]["scientificName"], "Ficus spa");
    EXPECT_EQ(ok(out[3]), Json::parse("[5, 4, 3, 2, 1]")) << "by name, no paging";
    // A null query is refused, not read as an empty one; an empty query has to be sent as an empty
    // object.
    EXPECT_EQ(out[4], "err invalid args `q` for command `taxa_ids`: diharapkan objek struct TaxonQuery, bukan null");
    EXPECT_TRUE(out[5].starts_with("err invalid args `q` for command `taxa_ids`: struct TaxonQuery: ")) << out[5];
    EXPECT_EQ(out[6], "err command taxa_list missing required key q");
}

// No project is created: every command must still decode before it asks for one.
class TaxaCommandsNoProject : public testing::IpcProjectTest {};

TEST_F(TaxaCommandsNoProject, EveryCommandAnswersWithoutAProjectAfterDecoding) {
    // Four of the commands are complete and are refused for want of a project. The third lacks its
    // value key and is told so instead, which shows that decoding comes first.
    EXPECT_EQ(run(R"(taxa_delete {"ids": [1]}
trash_empty
taxa_set_flag {"ids": [1], "flag": "review"}
subset_members {"subsetId": 1, "taxonIds": [1], "add": true}
taxa_list {"q": {}}
)"),
              (std::vector<std::string>{"err Belum ada proyek yang dibuka", "err Belum ada proyek yang dibuka",
                                        "err command taxa_set_flag missing required key value",
                                        "err Belum ada proyek yang dibuka", "err Belum ada proyek yang dibuka"}));
}

}  // namespace
}  // namespace tk
