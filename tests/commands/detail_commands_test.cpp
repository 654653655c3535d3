// The taxon detail, the glossary, global search and the reports as the
// interface calls them: through the real dispatcher in a tk-ipc process, on
// the sample project or a small fixture in a temporary home.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/project_folder.h"
#include "lib/json.h"
#include "support/ipc_project.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

// Drives commands as lines of text: a batch holds one command with its JSON arguments per line,
// and answer i belongs to line i, starting with "ok " or "err ". Commands of a batch see the
// effects of those before them.
class DetailCommands : public testing::IpcProjectTest {
protected:
    void make(bool sample) { create_project(sample); }
    static std::vector<std::string> keys(const std::string& line) {
        // The answer's own key order, which the ordered parse of the line keeps.
        std::vector<std::string> out;
        // Drops the three characters of "ok ", so this works only on a line that succeeded.
        auto j = OrderedJson::parse(line.substr(3));
        for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
        return out;
    }
};

// ---- taxon detail ----

TEST_F(DetailCommands, TaxonGetAnswersEveryPartOfASampleSpecies) {
    make(true);
    int64_t sp = num("SELECT id FROM taxon WHERE scientific_name = 'Rafflesia arnoldii'");
    int64_t topic = num("SELECT id FROM topic ORDER BY sort_order, id LIMIT 1");
    // {0} is the species and {1} the first topic. The link of medium 71 is inserted first and
    // marked primary, so a list ordered by either of these would put it ahead of 70. One of the
    // two children is in the trash, and one of the two occurrences has no coordinates.
    exec(fmt::format(R"(
        INSERT INTO taxon(parent_id, rank, scientific_name) VALUES({0}, 'subspecies', 'Rafflesia arnoldii alive');
        INSERT INTO taxon(parent_id, rank, scientific_name, deleted_at) VALUES({0}, 'subspecies', 'Rafflesia arnoldii gone', datetime('now'));
        INSERT INTO media(id, file_path, original_name) VALUES(70, 'a.jpg', 'a.jpg'), (71, 'b.jpg', 'b.jpg');
        INSERT INTO media_link(media_id, taxon_id, topic_id, caption_override, is_primary) VALUES(71, {0}, {1}, 'di topik', 1);
        INSERT INTO media_link(media_id, taxon_id) VALUES(70, {0});
        INSERT INTO occurrence(id, taxon_id, event_date, locality, latitude, longitude) VALUES
            (1, {0}, '2020-01-02', 'Bengkulu', -3.8, 102.26), (2, {0}, '2023-05-06', 'Tanpa titik', NULL, NULL);
        INSERT INTO taxon_status(taxon_id, p106_no, p106_name, cites_appendix, checked_at)
            VALUES({0}, NULL, 'Rafflesia arnoldii', 'II', '2024-01-01');
    )", sp, topic));

    auto out = call(fmt::format("taxon_get {{\"id\": {}}}\n", sp));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(keys(out[0]), (std::vector<std::string>{"taxon", "lineage", "altNames", "contents", "subsets", "media",
                                                      "references", "occurrences", "childCount", "status"}));
    Json d = ok(out[0]);
    EXPECT_EQ(d["taxon"]["scientificName"], "Rafflesia arnoldii");
    // The lineage runs from the root down to the parent: kingdom, family, genus. The species
    // itself is not part of it.
    ASSERT_EQ(d["lineage"].size(), 3u);
    EXPECT_EQ(d["lineage"][0]["name"], "Plantae");
    EXPECT_EQ(d["lineage"][1]["rank"], "family");
    EXPECT_EQ(d["lineage"][2]["name"], "Rafflesia");
    ASSERT_FALSE(d["altNames"].empty());
    EXPECT_EQ(d["altNames"][0]["nameType"], "vernacular");
    EXPECT_FALSE(d["contents"].empty());
    // Compared with a count from the database instead of a fixed number, so the sample's own
    // memberships can change without breaking the test.
    EXPECT_EQ(d["subsets"].size(), static_cast<size_t>(num(fmt::format(
                                       "SELECT COUNT(*) FROM subset_member WHERE taxon_id = {}", sp))));
    EXPECT_EQ(d["references"].size(),
              static_cast<size_t>(num(fmt::format("SELECT COUNT(*) FROM taxon_reference WHERE taxon_id = {}", sp))));

    // Links without a topic come first, even when the topic's link is primary.
    ASSERT_EQ(d["media"].size(), 2u);
    EXPECT_EQ(d["media"][0]["mediaId"], 70);
    EXPECT_TRUE(d["media"][0]["topicId"].is_null());
    EXPECT_TRUE(d["media"][0]["captionOverride"].is_null());
    EXPECT_EQ(d["media"][0]["media"]["originalName"], "a.jpg");
    EXPECT_EQ(d["media"][1]["topicId"], topic);
    EXPECT_EQ(d["media"][1]["captionOverride"], "di topik");

    // Latest first; one without coordinates keeps both keys as null.
    ASSERT_EQ(d["occurrences"].size(), 2u);
    EXPECT_EQ(d["occurrences"][0]["locality"], "Tanpa titik");
    EXPECT_TRUE(d["occurrences"][0].contains("latitude"));
    EXPECT_TRUE(d["occurrences"][0]["latitude"].is_null());
    EXPECT_TRUE(d["occurrences"][0]["longitude"].is_null());
    EXPECT_DOUBLE_EQ(d["occurrences"][1]["latitude"].get<double>(), -3.8);
    // The number of keys is fixed even for a sparse record: a field without a value is sent as
    // null, not left out.
    EXPECT_EQ(d["occurrences"][0].size(), 13u);

    EXPECT_EQ(d["childCount"], 1);  // the trashed child is not counted
    EXPECT_TRUE(d["status"]["p106No"].is_null());
    EXPECT_EQ(d["status"]["p106Name"], "Rafflesia arnoldii");
    EXPECT_EQ(d["status"]["citesAppendix"], "II");
    EXPECT_EQ(d["status"].size(), 10u);
}

TEST_F(DetailCommands, TaxonGetOfTopLevelTrashedAndUnknownTaxa) {
    make(false);
    exec("INSERT INTO taxon(id, rank, scientific_name, deleted_at) VALUES(5, 'kingdom', 'Animalia', datetime('now'))");
    // Three different outcomes: a row in the trash, an id with no row, and an id of the wrong JSON
    // type, which is refused as an argument error rather than reported as a missing taxon.
    auto out = call("taxon_get {\"id\": 5}\ntaxon_get {\"id\": 999}\ntaxon_get {\"id\": \"5\"}\n");
    ASSERT_EQ(out.size(), 3u);
    Json d = ok(out[0]);
    EXPECT_EQ(d["taxon"]["scientificName"], "Animalia");  // the trash does not hide it
    EXPECT_TRUE(d["lineage"].empty());
    // Without a taxon_status row the key is still there and holds null instead of an object.
    EXPECT_TRUE(d["status"].is_null());
    EXPECT_EQ(d["childCount"], 0);
    EXPECT_EQ(out[1], "err Entitas tidak ditemukan");
    EXPECT_TRUE(out[2].starts_with("err invalid args `id` for command `taxon_get`")) << out[2];
}

TEST_F(DetailCommands, CommandsWithoutAnOpenProject) {
    make(false);
    // run() is used here in place of call(), and the project just created stays unopened. The
    // blank search text matters: with a project open it answers four empty lists, so the check for
    // a project has to come before that shortcut.
    auto out = run(
        "taxon_get {\"id\": 1}\nglossary_sets {}\nglobal_search {\"text\": \"  \"}\n"
        "report_quality {}\nreport_adhoc {\"names\": [\"x\"], \"maxSimilar\": 1}\n");
    ASSERT_EQ(out.size(), 5u);
    for (const auto& line : out) EXPECT_EQ(line, "err Belum ada proyek yang dibuka");
}

// ---- glossary ----

TEST_F(DetailCommands, GlossarySetsKeepAtLeastOne) {
    make(false);
    // A new project already holds one set, and id 0 asks for a new one. The order counts: the
    // failed saves must leave nothing behind, so that the last listing shows two sets.
    auto out = call(
        "glossary_sets {}\n"
        "glossary_set_delete {\"id\": 424242}\n"
        "glossary_set_save {\"id\": 0, \"name\": \"  \"}\n"
        "glossary_set_save {\"id\": 0, \"name\": \" Umum \"}\n"
        "glossary_set_save {\"id\": 0, \"name\": \"umum\"}\n"
        "glossary_sets {}\n");
    ASSERT_EQ(out.size(), 6u);
    Json sets = ok(out[0]);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["name"], "Umum");
    EXPECT_EQ(sets[0]["color"], "");
    const int64_t umum = sets[0]["id"];
    // Only one set exists at this point, yet the answer is about the unknown id, so that check
    // comes before the one that protects the last set.
    EXPECT_EQ(out[1], "err Set glosarium 424242 tidak ditemukan");
    EXPECT_EQ(out[2], "err Nama set wajib diisi");
    // " Umum " is trimmed to "Umum" and then collides with the existing set; the message carries
    // the database's own constraint text. "umum" in the next save differs in case and is accepted,
    // so set names are unique by exact case.
    EXPECT_TRUE(out[3].starts_with("err ") && out[3].find("UNIQUE") != std::string::npos) << out[3];
    const int64_t second = ok(out[4]).get<int64_t>();
    Json after = ok(out[5]);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0]["name"], "Umum");  // byte order: capitals first
    EXPECT_EQ(after[1]["name"], "umum");

    // The first delete is allowed because two sets exist. It leaves one, and the second delete
    // must then fail.
    out = call(fmt::format("glossary_set_delete {{\"id\": {}}}\nglossary_set_delete {{\"id\": {}}}\n", umum, second));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "ok null");
    EXPECT_EQ(out[1], "err Minimal harus ada satu set glosarium");
}

TEST_F(DetailCommands, GlossaryTermsAliasesAndTheirMessages) {
    make(false);
    const int64_t umum = num("SELECT id FROM glossary_set");
    exec("INSERT INTO glossary_set(id, name) VALUES(90, 'Lain')");
    // Wraps a record in a command line. The doubled braces are fmt's escape for a literal brace,
    // and records passed in without fmt::format are therefore written with single ones.
    auto save = [&](const std::string& g) { return fmt::format("glossary_term_save {{\"g\": {}}}\n", g); };
    auto out = call(save(fmt::format(R"({{"setId": {}, "term": " Daun ", "definition": "<p>organ</p>"}})", umum)) +
                    save(fmt::format(R"({{"setId": {}, "term": "DAUN"}})", umum)) +
                    save(R"({"setId": 90, "term": "daun"})") +
                    save(fmt::format(R"({{"setId": {}, "term": "   "}})", umum)) +
                    save(R"({"setId": 90, "term": "x", "needsReview": "ya"})"));
    ASSERT_EQ(out.size(), 5u);
    const int64_t daun = ok(out[0]).get<int64_t>();
    // Unlike set names, terms are compared without case inside a set: "DAUN" meets the stored
    // "Daun", which was trimmed from " Daun ". The message quotes the text of the rejected record.
    EXPECT_EQ(out[1], "err Istilah \"DAUN\" sudah ada di set ini");
    const int64_t daun90 = ok(out[2]).get<int64_t>();  // the same text in another set is fine
    EXPECT_EQ(out[3], "err Istilah wajib diisi");
    // A string where a boolean belongs fails while the record is being read, and the error names
    // the struct.
    EXPECT_NE(out[4].find("struct GlossaryTerm"), std::string::npos) << out[4];

    // These saves carry an id and so change existing terms. The first points at itself and is
    // refused; the next two make the terms of two sets aliases of each other, which only works
    // because both ids already exist.
    out = call(save(fmt::format(R"({{"id": {0}, "setId": {1}, "term": "daun", "aliasOf": {0}}})", daun, umum)) +
               save(fmt::format(R"({{"id": {0}, "setId": {1}, "term": "daun", "aliasOf": {2}}})", daun, umum, daun90)) +
               save(fmt::format(R"({{"id": {0}, "setId": 90, "term": "daun", "aliasOf": {1}}})", daun90, daun)) +
               fmt::format("glossary_terms {{\"setId\": null, \"text\": \"  \"}}\n") +
               fmt::format("glossary_terms {{\"setId\": {}, \"text\": \"AU\"}}\n", umum));
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], "err Istilah tidak bisa menjadi alias dirinya sendiri");
    EXPECT_EQ(ok(out[1]), daun);  // its own text in another case, and an alias of another set's term
    EXPECT_EQ(ok(out[2]), daun90);  // two terms may point at each other
    Json all = ok(out[3]);
    // A null set together with blank text means no filter, so the terms of both sets are listed.
    ASSERT_EQ(all.size(), 2u);
    Json one = ok(out[4]);
    // "AU" finds "daun" without regard to case. The set filter has to hold as well, or the "daun"
    // in set 90 would be a second hit.
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["term"], "daun");
    EXPECT_EQ(one[0]["aliasOf"], daun90);
    EXPECT_EQ(one[0]["aliasTerm"], "daun");
    EXPECT_EQ(one[0]["definition"], "");  // a save writes the whole record

    out = call(fmt::format("glossary_term_delete {{\"id\": {}}}\nglossary_terms {{\"setId\": 90, \"text\": \"\"}}\n",
                           daun));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "ok null");
    // Deleting a term does not take along the terms that are aliases of it: the one in set 90
    // survives, with its link cleared to null.
    Json left = ok(out[1]);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0]["aliasOf"].is_null());
    EXPECT_TRUE(left[0]["aliasTerm"].is_null());
}

TEST_F(DetailCommands, GlossaryImportOfATable) {
    make(false);
    const int64_t umum = num("SELECT id FROM glossary_set");
    // The stored term has both flags set and a capital letter, so an import that replaced the row
    // instead of only its definition would be noticed.
    exec(fmt::format("INSERT INTO glossary_term(set_id, term, definition, needs_review, no_link) "
                     "VALUES({}, 'Akar', '<p>lama</p>', 1, 1)",
                     umum));
    // The extension is in capitals on purpose: the choice of reader must not depend on its case.
    fs::path csv = dir / "g.CSV";
    // A byte order mark precedes a header in mixed case, with semicolons between fields. Then
    // "akar" updates the stored term, "Bunga" is new, "Biji" has no second field, and "BUNGA"
    // updates the row just added. The blank line and the row without a term are skipped, and the
    // final "istilah" is an ordinary term.
    testing::write_file(csv,
                        "\xEF\xBB\xBFIsTiLaH;Definisi\n"
                        "akar;bagian di bawah tanah\n"
                        "Bunga;<b>organ</b> reproduksi\n"
                        "Biji\n"
                        "BUNGA;A & B \"x\" 'y'\n"
                        "\n"
                        ";tanpa istilah\n"
                        "istilah;bukan kepala\n");
    // The path goes through Json's dump so that quotes or backslashes in it are escaped properly
    // inside the arguments.
    auto out = call(fmt::format("glossary_import {{\"path\": {}, \"setId\": {}}}\n"
                                "glossary_terms {{\"setId\": {}, \"text\": \"\"}}\n",
                                Json(csv.string()).dump(), umum, umum));
    ASSERT_EQ(out.size(), 2u);
    Json counts = ok(out[0]);
    EXPECT_EQ(counts["added"], 3);  // Bunga, Biji, istilah (a header only on the first row)
    // The two updates are "akar" on the stored term and "BUNGA" on the term this same import had
    // added.
    EXPECT_EQ(counts["updated"], 2);
    std::map<std::string, Json> by_term;
    for (const auto& g : ok(out[1])) by_term[g["term"].get<std::string>()] = g;
    // Four terms: the stored one plus the three that were added. Looking them up by name keeps the
    // checks below independent of the order of the list.
    ASSERT_EQ(by_term.size(), 4u);
    EXPECT_EQ(by_term["Akar"]["definition"], "<p>bagian di bawah tanah</p>");
    EXPECT_TRUE(by_term["Akar"]["needsReview"].get<bool>());  // flags and text of the stored term stay
    EXPECT_TRUE(by_term["Akar"]["noLink"].get<bool>());
    EXPECT_EQ(by_term["Bunga"]["definition"], "<p>A &amp; B &quot;x&quot; 'y'</p>");  // the later row wins, the first text stays
    // A row with a missing field still gives a definition, an empty paragraph rather than an empty
    // string.
    EXPECT_EQ(by_term["Biji"]["definition"], "<p></p>");
    EXPECT_EQ(by_term["istilah"]["definition"], "<p>bukan kepala</p>");
}

TEST_F(DetailCommands, GlossaryImportIsAllOrNothing) {
    make(false);
    fs::path csv = dir / "g.tsv";
    testing::write_file(csv, "daun\t<p>x</p>\n");
    fs::path empty = dir / "kosong.csv";
    testing::write_file(empty, "Term,Definition\n");
    // The first file holds a good row but names an unknown set, and the second has a header and
    // nothing else. The other two paths do not exist; their messages differ, as a text table fails
    // on reading and a workbook on opening.
    auto out = call(fmt::format("glossary_import {{\"path\": {0}, \"setId\": 777}}\n"
                                "glossary_import {{\"path\": {1}, \"setId\": 777}}\n"
                                "glossary_import {{\"path\": {2}, \"setId\": 1}}\n"
                                "glossary_import {{\"path\": {3}, \"setId\": 1}}\n",
                                Json(csv.string()).dump(), Json(empty.string()).dump(),
                                Json((dir / "tidak-ada.csv").string()).dump(), Json((dir / "buku.xlsx").string()).dump()));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], "err Set glosarium 777 tidak ditemukan");
    EXPECT_EQ(out[1], "err Set glosarium 777 tidak ditemukan") << "even a file without terms names the set";
    EXPECT_TRUE(out[2].starts_with("err Gagal membaca " + (dir / "tidak-ada.csv").string() + ": ")) << out[2];
    EXPECT_TRUE(out[3].starts_with("err Gagal membuka ")) << out[3];
    // The query adds one to the count, so the expected 1 stands for an empty table: none of the
    // four calls left a term behind.
    EXPECT_EQ(num("SELECT COUNT(*) + 1 FROM glossary_term"), 1);
}

// A glossary typed in UTF-8 and touched once in a Latin-1 program keeps
// every letter, and the answer says the file mixes encodings.
TEST_F(DetailCommands, GlossaryImportOfAFileThatMixesEncodings) {
    make(false);
    const int64_t umum = num("SELECT id FROM glossary_set");
    fs::path csv = dir / "campur.csv";
    testing::write_file(csv, "Istilah,Definisi\nbr\u00e1ktea,daun pelindung\nbiji,kulit keras\xED\n");
    auto out = call(fmt::format("glossary_import {{\"path\": {}, \"setId\": {}}}\n", Json(csv.string()).dump(), umum));
    ASSERT_EQ(out.size(), 1u);
    Json counts = ok(out[0]);
    EXPECT_EQ(counts["added"], 2);
    // value() supplies an empty string when the key is absent, so a missing notice fails this
    // check and prints the counts instead of throwing.
    EXPECT_TRUE(counts.value("encodingNotice", "").starts_with("Berkas ini mencampur dua pengodean")) << counts.dump();
    EXPECT_EQ(num("SELECT COUNT(*) FROM glossary_term WHERE term = 'br\u00e1ktea'"), 1);
    EXPECT_EQ(num("SELECT COUNT(*) FROM glossary_term WHERE definition = '<p>kulit keras\u00ed</p>'"), 1);
}

// ---- global search ----

TEST_F(DetailCommands, GlobalSearchWritesFourListsAndChecksItsLimit) {
    make(true);
    // The second line leaves out the limit and succeeds, so that argument is optional. The last
    // one leaves out the text and fails, so that one is required.
    auto out = call(
        "global_search {\"text\": \"raff\", \"limit\": 0}\n"
        "global_search {\"text\": \"   \"}\n"
        "global_search {\"text\": \"raff\", \"limit\": -1}\n"
        "global_search {\"limit\": 3}\n");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(keys(out[0]), (std::vector<std::string>{"entities", "contents", "topics", "media"}));
    Json hit = ok(out[0]);
    ASSERT_EQ(hit["entities"].size(), 1u);  // limit 0 still gives one hit
    EXPECT_TRUE(hit["entities"][0]["scientificName"].get<std::string>().starts_with("Raff"));
    // Blank text is not an error. It gives the same four lists as a real search, only empty, so
    // the reader need not handle a missing key.
    EXPECT_EQ(ok(out[1]), json_parse(R"({"entities":[],"contents":[],"topics":[],"media":[]})").value());
    EXPECT_TRUE(out[2].starts_with("err invalid args `limit`")) << out[2];
    EXPECT_EQ(out[3], "err command global_search missing required key text");
}

// ---- reports ----

TEST_F(DetailCommands, AdhocReportFindsExactFuzzyAndMissingNames) {
    make(false);
    // Taxon 3 carries taxon 1's name as a synonym in other capitals, so one query can match two
    // taxa exactly. The trashed taxon 9 has a near miss and an alternative name of its own, and
    // neither may turn up.
    exec(R"(
        INSERT INTO taxon(id, rank, scientific_name) VALUES(1, 'species', 'Pongo abelii'), (2, 'species', 'Pongo pygmaeus'),
            (3, 'species', 'Ursus maritimus'), (4, 'species', 'Pongo tapanuliensis');
        INSERT INTO taxon(id, rank, scientific_name, deleted_at) VALUES(9, 'species', 'Pongo abeliix', datetime('now'));
        INSERT INTO alt_name(taxon_id, name, name_type) VALUES(3, 'pongo ABELII', 'synonym'), (9, 'Orangutan', 'vernacular'),
            (2, 'Öran Kalimantan', 'vernacular');
    )");
    auto out = call(
        "report_adhoc {\"names\": [\"  PONGO Abelii \", \"\", \"   \", \"Pongo abeli\", \"orangutan\", "
        "\"Pongo sp\", \"öRAN KALIMANTAN\"], \"maxSimilar\": 0}\n"
        "report_adhoc {\"names\": [\"Pongo pyg\"], \"maxSimilar\": 2}\n"
        "report_adhoc {\"names\": [\"x\"], \"maxSimilar\": -1}\n"
        "report_adhoc {\"names\": \"x\", \"maxSimilar\": 1}\n");
    ASSERT_EQ(out.size(), 4u);
    Json r = ok(out[0]);
    // Seven names go in and two of them are blank, which leaves five entries in the order of the
    // request. The indexes below count without the blanks: r[2] is "orangutan" and r[4] is "öRAN
    // KALIMANTAN".
    ASSERT_EQ(r.size(), 5u);  // blank names give no entry
    // Compares the raw line, since parsed values would hide a change of key order or spacing. The
    // query comes back trimmed but in the capitals it was typed with.
    EXPECT_TRUE(out[0].starts_with(
        R"(ok [{"exact":[{"id":1,"name":"Pongo abelii","type":"nama ilmiah"},{"id":3,"name":"pongo ABELII",)"
        R"("type":"synonym"}],"query":"PONGO Abelii","similar":[]},{"exact":[],"query":"Pongo abeli","similar":)"
        R"([{"distance":1,"id":1,"name":"Pongo abelii","type":"nama ilmiah"}]},)"))
        << out[0];

    EXPECT_EQ(r[0]["query"], "PONGO Abelii");
    ASSERT_EQ(r[0]["exact"].size(), 2u);  // scientific names before alternative names
    EXPECT_EQ(r[0]["exact"][0], json_parse(R"({"id":1,"name":"Pongo abelii","type":"nama ilmiah"})").value());
    EXPECT_EQ(r[0]["exact"][1], json_parse(R"({"id":3,"name":"pongo ABELII","type":"synonym"})").value());
    // Having exact matches leaves the similar list empty.
    EXPECT_TRUE(r[0]["similar"].empty());

    EXPECT_TRUE(r[1]["exact"].empty());  // maxSimilar 0 counts as one
    // "Pongo abeli" is one inserted letter away from both the scientific name of taxon 1 and the
    // synonym of taxon 3. The single place goes to the scientific name.
    ASSERT_EQ(r[1]["similar"].size(), 1u);
    EXPECT_EQ(r[1]["similar"][0], json_parse(R"({"distance":1,"id":1,"name":"Pongo abelii","type":"nama ilmiah"})").value());

    EXPECT_TRUE(r[2]["exact"].empty());  // names of trashed taxa are never found
    EXPECT_TRUE(r[2]["similar"].empty());
    // Full lower-casing beyond A to Z.
    ASSERT_EQ(r[4]["exact"].size(), 1u);
    EXPECT_EQ(r[4]["exact"][0]["id"], 2);

    // Closest first, then ties in list order (the scientific name before the
    // synonym at the same distance), cut at maxSimilar.
    Json near = ok(out[1]);
    std::vector<std::pair<int64_t, int64_t>> got;
    for (const auto& m : near[0]["similar"]) got.emplace_back(m["distance"].get<int64_t>(), m["id"].get<int64_t>());
    // From "Pongo pyg", five added letters give "Pongo pygmaeus". "Pongo abelii" takes six edits,
    // three letters replaced and three added. The synonym of taxon 3 is also at six but comes
    // later in the list, so the limit of 2 cuts it off.
    EXPECT_EQ(got, (std::vector<std::pair<int64_t, int64_t>>{{5, 2}, {6, 1}}));
    EXPECT_TRUE(out[2].starts_with("err invalid args `maxSimilar`")) << out[2];
    EXPECT_TRUE(out[3].starts_with("err invalid args `names`")) << out[3];
}

TEST_F(DetailCommands, QualityReportCountsEveryGap) {
    make(false);
    auto empty = call("report_quality {}\n");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(keys(empty[0]), (std::vector<std::string>{"duplicateNames", "emptyContent", "mediaNoLicense",
                                                        "nameProblems", "noAuthorship", "noFamily", "noMedia",
                                                        "noVernacular"}));
    Json none = ok(empty[0]);
    // In a project without taxa each key is present with an empty list.
    for (const auto& [key, list] : none.items()) EXPECT_TRUE(list.empty()) << key;

    const int64_t topic = num("SELECT id FROM topic ORDER BY id LIMIT 1");
    // Taxon 4 has media, a local name, content, family and authorship, so it belongs in no list.
    // Taxon 1 is a genus with the same fields empty as taxon 3, and taxon 5 is a trashed copy of
    // taxon 2's name. Taxon 2 has only a synonym and a content row without text.
    exec(fmt::format(R"(
        INSERT INTO taxon(id, rank, scientific_name, family, authorship) VALUES
            (1, 'genus', 'Pongo', '', ''),
            (2, 'species', 'Pongo abelii', 'Hominidae', 'Lesson'),
            (3, 'species', 'pongo Abelii', '', ''),
            (4, 'subspecies', 'Zz lengkap', 'F', 'A');
        UPDATE taxon SET name_check_status = 'synonym', name_check_source = 'GBIF' WHERE id = 1;
        INSERT INTO taxon(id, rank, scientific_name, deleted_at) VALUES(5, 'species', 'Pongo abelii', datetime('now'));
        INSERT INTO alt_name(taxon_id, name, name_type) VALUES(4, 'Lengkap', 'local'), (2, 'Sin', 'synonym');
        INSERT INTO media(id, file_path, original_name, creator, license) VALUES
            (10, 'a', 'a.jpg', 'Ani', ''), (11, 'b', 'b.jpg', '', 'CC-BY'), (12, 'c', 'c.jpg', '', '');
        INSERT INTO media_link(media_id, taxon_id, topic_id) VALUES(11, 4, {0});
        INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES(4, {0}, '<p>isi</p>', 'isi'), (2, {0}, '', '');
    )", topic));
    auto out = call("report_quality {}\n");
    ASSERT_EQ(out.size(), 1u);
    Json q = ok(out[0]);
    // Collects the ids in the order of the report, so the comparisons below check the sorting as
    // well as the members.
    auto ids = [&](const char* key) {
        std::vector<int64_t> v;
        for (const auto& r : q[key]) v.push_back(r["id"].get<int64_t>());
        return v;
    };
    using V = std::vector<int64_t>;
    EXPECT_EQ(ids("noMedia"), (V{2, 3}));  // byte order: capital P first
    // Taxon 2 is listed although it has an alternative name, because a synonym is not a vernacular
    // one. The 'local' name of taxon 4 does count.
    EXPECT_EQ(ids("noVernacular"), (V{2, 3}));
    // The genus has no authorship either and is still left out.
    EXPECT_EQ(ids("noAuthorship"), (V{3}));
    EXPECT_EQ(ids("noFamily"), (V{3}));  // the genus is no species
    EXPECT_EQ(q["noFamily"][0]["info"], "species");
    // The raw string needs its own delimiter, since the text contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    EXPECT_EQ(q["nameProblems"], json_parse(R"j([{"id":1,"info":"synonym (GBIF)","name":"Pongo"}])j").value());
    // Two ways to be empty: taxon 2 has a content row with blank text, taxon 3 has no row at all.
    EXPECT_EQ(ids("emptyContent"), (V{2, 3}));
    // Medium 11 has a license and is left out although its creator is empty. Medium 12 comes
    // before 10, so the list follows neither rising ids nor file names.
    EXPECT_EQ(ids("mediaNoLicense"), (V{12, 10}));
    EXPECT_EQ(q["mediaNoLicense"][1]["name"], "a.jpg");
    EXPECT_EQ(q["mediaNoLicense"][1]["info"], "Ani");
    // Taxa 2 and 3 differ only in capitals and count as one name with two entries, shown under
    // taxon 2. The trashed taxon 5 is not counted, or the text would say three.
    EXPECT_EQ(q["duplicateNames"], json_parse(R"([{"id":2,"info":"2 entri","name":"Pongo abelii"}])").value());

    // A file without the live-name index the duplicates are read from gives
    // the same report.
    exec("DROP INDEX fast_taxon_live_name");
    auto again = call("report_quality {}\n");
    ASSERT_EQ(again.size(), 1u);
    // The whole report is compared, so the path without the index must agree on grouping, counts
    // and order too.
    EXPECT_EQ(ok(again[0]), q);
}

}  // namespace
}  // namespace tk
