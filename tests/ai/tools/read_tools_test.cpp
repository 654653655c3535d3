// The reading tools on the sample project: what a model gets back, how
// arguments of the wrong type fall back, and that every list is bounded.
#include <fmt/format.h>

#include "tools_fixture.h"

namespace tk {
namespace {

using ReadTools = testing::ToolsTest;

TEST_F(ReadTools, OutputsAreCompactWithSortedKeys) {
    sample();
    run("info_proyek");
    // Keeps the printed key order, which the sorting parser would hide.
    auto ordered = OrderedJson::parse(last_text);
    std::vector<std::string> keys;
    for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_NE(std::find(keys.begin(), keys.end(), "judul"), keys.end());
    // Parsing and dumping again must give the same text, so the tool added no blanks or line
    // breaks.
    EXPECT_EQ(last_text, json_dump(Json::parse(last_text)));
    EXPECT_EQ(last_text.find("\\u"), std::string::npos);  // UTF-8 as it is
}

TEST_F(ReadTools, InfoProyekTitleHasNoFolderFallback) {
    Json info = run("info_proyek");
    // The project has no title yet, so the answer is an empty text.
    EXPECT_EQ(info["judul"], "");
    EXPECT_EQ(info["completeness"], 0);
    EXPECT_EQ(info["taxa"], 0);
    sample();
    // Null arguments are accepted for a tool that needs none.
    info = run("info_proyek", nullptr);
    EXPECT_EQ(info["judul"], "Contoh: Flora & Fauna Indonesia");
    EXPECT_GT(info["species"].get<int64_t>(), 0);
}

TEST_F(ReadTools, CariClampsItsLimit) {
    sample();
    // Text of blanks only is answered with four empty lists, not with an error.
    EXPECT_EQ(json_dump(run("cari", Json{{"teks", "   "}})), R"({"contents":[],"entities":[],"media":[],"topics":[]})");
    // Zero and negative limits are raised to 1, so a search with hits still returns one.
    for (int batas : {0, -5}) EXPECT_EQ(run("cari", Json{{"teks", "a"}, {"batas", batas}})["entities"].size(), 1u);
    // The upper bound is 30, and leaving the limit out gives at most 8.
    EXPECT_LE(run("cari", Json{{"teks", "a"}, {"batas", 100}})["entities"].size(), 30u);
    EXPECT_LE(run("cari", Json{{"teks", "a"}})["entities"].size(), 8u);
    // A limit the model wrote as a fraction or a text is refused, not defaulted.
    EXPECT_EQ(fails("cari", Json{{"teks", "a"}, {"batas", Json::parse("5.0")}}), "Argumen `batas` harus bilangan bulat");
    Json r = run("cari", Json{{"teks", "Rafflesia"}});
    ASSERT_FALSE(r["entities"].empty());
    EXPECT_TRUE(std::any_of(r["entities"].begin(), r["entities"].end(),
                            [](const Json& e) { return e["scientificName"] == "Rafflesia arnoldii"; }));
}

TEST_F(ReadTools, DaftarEntitasPagesAndFilters) {
    sample();
    int64_t live = count("SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL");
    // A negative start becomes 0. The sample's live taxa all fit on this one page, so its length
    // can be compared with the total.
    Json page = run("daftar_entitas", Json{{"mulai", -3}, {"batas", 1000}});
    EXPECT_EQ(page["mulai"], 0);
    EXPECT_EQ(page["total"], live);
    EXPECT_EQ(static_cast<int64_t>(page["entitas"].size()), live);
    Json one = page["entitas"][0];
    for (const char* k : {"author", "cites", "dilindungi_p106", "famili", "id", "iucn", "media", "nama_ilmiah",
                          "nama_umum", "peringkat", "topik_terisi"})
        EXPECT_TRUE(one.contains(k)) << k;
    // Together with the loop above this fixes the row to exactly these 11 keys.
    EXPECT_EQ(one.size(), 11u) << one.dump();

    // Marks the taxon as deleted and keeps its row, so the tool has to filter it out itself.
    exec(fmt::format("UPDATE taxon SET deleted_at = datetime('now') WHERE id = {}", id_of("Rafflesia arnoldii")));
    page = run("daftar_entitas", Json{{"batas", 2}});
    // The total covers the whole list, not the page, which holds only 2 here.
    EXPECT_EQ(page["total"], live - 1);
    EXPECT_EQ(page["entitas"].size(), 2u);
    Json species = run("daftar_entitas", Json{{"hanya_spesies", true}, {"batas", 200}});
    for (const Json& row : species["entitas"]) EXPECT_NE(row["nama_ilmiah"], "Rafflesia arnoldii");
    // The sample also has taxa of other ranks, so species alone must be fewer.
    EXPECT_LT(species["total"].get<int64_t>(), live - 1);
}

TEST_F(ReadTools, BacaEntitasReadsOneTaxonWholeAsText) {
    sample();
    int64_t id = id_of("Rafflesia arnoldii");
    // The first topic in display order, which is also the first in the tool's list, so its text
    // can be checked at index 0.
    int64_t topic = count("SELECT id FROM topic ORDER BY sort_order, id LIMIT 1");
    // Deletes first, because the sample may already have content for this taxon and topic.
    exec(fmt::format("DELETE FROM taxon_topic WHERE taxon_id = {0} AND topic_id = {1}; "
                        "INSERT INTO taxon_topic(taxon_id, topic_id, html) VALUES({0}, {1}, "
                        "'<p>Bunga <i>terbesar</i></p><p>kedua</p>')", id, topic));
    exec(fmt::format("INSERT INTO taxon_status(taxon_id, p106_no, p106_name, p106_local, cites_appendix, checked_at) "
                        "VALUES({}, 12, 'Rafflesia arnoldii', 'Padma raksasa', '', '2024-05-01')", id));
    Json e = run("baca_entitas", Json{{"id", id}});
    EXPECT_EQ(e["id"], id);
    EXPECT_EQ(e["nama_ilmiah"], "Rafflesia arnoldii");
    EXPECT_EQ(e["klasifikasi"]["famili"], "Rafflesiaceae");
    // Built from the number, the name and the local name in brackets, as inserted above.
    EXPECT_EQ(e["status_konservasi"]["dilindungi_p106"], "no. 12: Rafflesia arnoldii (Padma raksasa)");
    // The empty text stored for this column comes out as null.
    EXPECT_TRUE(e["status_konservasi"]["cites"].is_null());
    EXPECT_EQ(e["status_konservasi"]["dicek"], "2024-05-01");
    // Every topic is listed, including those without content for this taxon.
    EXPECT_EQ(static_cast<int64_t>(e["topik"].size()), count("SELECT COUNT(*) FROM topic"));
    // Inline tags disappear and each paragraph becomes a line.
    EXPECT_EQ(e["topik"][0]["isi"], "Bunga terbesar\nkedua");
    EXPECT_FALSE(e["nama_lain"].empty());
    for (const Json& alt : e["nama_lain"]) {
        std::vector<std::string> keys;
        for (const auto& [k, v] : alt.items()) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"author", "bahasa", "daerah", "jenis", "nama"})) << alt.dump();
    }
    EXPECT_EQ(e["klasifikasi"].size(), 6u) << e["klasifikasi"].dump();
    EXPECT_EQ(e["klasifikasi"]["kerajaan"], "Plantae");

    EXPECT_EQ(fails("baca_entitas", Json{{"id", 12.5}}), "Argumen `id` harus bilangan bulat");
    EXPECT_EQ(fails("baca_entitas"), "Argumen `id` (bilangan bulat) wajib diisi");
    EXPECT_EQ(fails("baca_entitas", Json{{"id", 999999}}), "Entitas tidak ditemukan");
    exec(fmt::format("UPDATE taxon SET deleted_at = datetime('now') WHERE id = {}", id));
    // A taxon in the trash gets its own message, so it can be told from an id that never existed.
    EXPECT_EQ(fails("baca_entitas", Json{{"id", id}}), fmt::format("Entitas {} ada di Sampah", id));
}

TEST_F(ReadTools, DaftarTopikSplitsChoicesIntoLines) {
    EXPECT_EQ(json_dump(run("daftar_topik")), "[]");
    // The choices mix both kinds of line end, a blank line and outer spaces. Splitting at line
    // ends, trimming and dropping what is empty leaves three.
    exec("INSERT INTO topic(id, title, group_name, field_type, choices) VALUES(5, 'Habitus', 'Morfologi', "
            "'choice', ' pohon \r\n\n perdu\nherba ')");
    Json t = run("daftar_topik");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(json_dump(t[0]),
              R"({"id":5,"jenis_isian":"choice","judul":"Habitus","kelompok":"Morfologi","pilihan":["pohon","perdu","herba"],"terisi":0})");
}

TEST_F(ReadTools, MediaEntitasListsGalleryAndTopicLinksApart) {
    sample();
    int64_t id = id_of("Rafflesia arnoldii");
    int64_t topic = count("SELECT id FROM topic ORDER BY sort_order, id LIMIT 1");
    // Links one media file twice to the same taxon, once without a topic and once with one. Both
    // links are marked primary.
    exec(fmt::format(R"(
        INSERT INTO media(id, file_path, original_name, media_type, caption) VALUES(70, 'a.jpg', 'bunga.jpg', 'image', '<p>Bunga <b>mekar</b></p>');
        INSERT INTO media_link(media_id, taxon_id, is_primary) VALUES(70, {0}, 1);
        INSERT INTO media_link(media_id, taxon_id, topic_id, is_primary, caption_override) VALUES(70, {0}, {1}, 1, 'lain');
    )", id, topic));
    Json m = run("media_entitas", Json{{"entitas_id", id}});
    // Counts links, not files: there is one file and the answer is 2.
    ASSERT_EQ(m["jumlah"], 2);
    EXPECT_EQ(m["entitas"], "Rafflesia arnoldii");
    EXPECT_EQ(m["media"][0]["utama"], true);
    EXPECT_TRUE(m["media"][0]["topik"].is_null());
    EXPECT_EQ(m["media"][0]["keterangan"], "Bunga mekar");
    // The original name is shown, not the stored path "a.jpg".
    EXPECT_EQ(m["media"][0]["berkas"], "bunga.jpg");
    // The topic link is stored as primary too, yet only the gallery link may be reported as the
    // main picture.
    EXPECT_EQ(m["media"][1]["utama"], false);
    EXPECT_FALSE(m["media"][1]["topik"].is_null());
    EXPECT_EQ(fails("media_entitas", Json{{"entitas_id", 424242}}), "Entitas tidak ditemukan");
}

TEST_F(ReadTools, MediaUsageReportFiltersCountsAndCuts) {
    // Seventy files that nothing links to, which is more than the report lists in full.
    for (int i = 1; i <= 70; ++i)
        exec(fmt::format("INSERT INTO media(id, file_path, original_name, media_type) VALUES({0}, 'm{0}.jpg', "
                            "'m{0}.jpg', 'image')", i));
    Json all = run("laporan_penggunaan_media");
    EXPECT_EQ(all["jumlah_media"], 70);
    // The list is cut at 60 while the count above still gives all 70, so a reader can tell that
    // items are missing.
    EXPECT_EQ(all["items"].size(), 60u);
    Json unused = run("laporan_penggunaan_media", Json{{"masalah", "unused"}});
    EXPECT_EQ(unused["jumlah_media"], 70);
    Json none = run("laporan_penggunaan_media", Json{{"masalah", "trash"}});
    EXPECT_EQ(none["jumlah_media"], 0);
    Json chosen = run("laporan_penggunaan_media", Json{{"media_id", Json::parse("[3, 5]")}});
    EXPECT_EQ(chosen["jumlah_media"], 2);
    // An empty list selects nothing, whereas leaving the argument out selects everything.
    Json empty = run("laporan_penggunaan_media", Json{{"media_id", Json::array()}});
    EXPECT_EQ(empty["jumlah_media"], 0);
    EXPECT_TRUE(empty["items"].empty());
}

TEST_F(ReadTools, OccurrenceCheckRunsTheRealCheck) {
    // Two points lie at 0, 0 and the third has latitude 91, beyond the limit of 90, so each of the
    // three rows raises one issue.
    exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Aaa'), (2, 'Bbb');"
         "INSERT INTO occurrence(id, taxon_id, latitude, longitude) VALUES (1, 1, 0, 0), (2, 2, 0, 0), (3, 2, 91, 0)");
    Json all = run("periksa_kualitas_okurensi");
    EXPECT_EQ(all["jumlah_masalah"], 3);
    EXPECT_EQ(all["checked"], 3);
    EXPECT_EQ(all["issues"][0]["kind"], "nol");
    // Restricts the check to the second taxon, which has one zero point and the one out of range.
    Json one = run("periksa_kualitas_okurensi", Json{{"entitas_id", 2}, {"buffer_km", -5}});
    EXPECT_EQ(one["jumlah_masalah"], 2);
    // The negative buffer is raised to 0, and the outlier distance, which was not given, shows its
    // default.
    EXPECT_EQ(one["bufferKm"], 0.0);
    EXPECT_EQ(one["outlierKm"], 1500.0);
}

}  // namespace
}  // namespace tk
