// The tools that change a project, on a real project file: what they store,
// what they refuse, and that model-written HTML keeps nothing that runs.
#include <fmt/format.h>

#include "ai/tools/tool_text.h"
#include "html/html_sanitize.h"
#include "tools_fixture.h"

namespace tk {
namespace {

using WriteTools = testing::ToolsTest;

// A failed conversion and an empty result both come back as "", so the EXPECT is what tells them
// apart. The error text is read only when that check fails.
std::string html_of(const std::string& text) {
    auto r = text_to_html(text);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : "";
}

TEST(TextToHtml, PlainTextBecomesEscapedParagraphs) {
    // One newline becomes <br>, while the run of four makes a single paragraph break and no empty
    // paragraphs. The spaces around the second paragraph are trimmed, and <, > and & are escaped,
    // so plain text cannot turn into markup.
    EXPECT_EQ(html_of("Baris satu\nBaris dua\n\n\n\n  Paragraf <dua> & tiga  "),
              "<p>Baris satu<br>Baris dua</p><p>Paragraf &lt;dua&gt; &amp; tiga</p>");
    EXPECT_EQ(html_of("   "), "");
    // Only \n is turned into a break; the \r before it stays in the text.
    EXPECT_EQ(html_of("a\r\nb"), "<p>a\r<br>b</p>");
}

// Each input mixes harmless text with something that could run. The forbidden pieces are searched
// for in a lowercased copy, so ONMOUSEOVER or JaVaScript cannot slip past, while the kept text is
// searched for in the output as it is.
TEST(TextToHtml, ModelHtmlKeepsTextAndLosesWhatRuns) {
    struct Case {
        std::string in;
        std::string kept;  // a piece of text that must survive ("" for none)
    };
    // The inputs vary how the danger is written: handlers quoted, unquoted and in capitals, a tag
    // nested inside another tag's name, an element that is never closed, and link schemes spelled
    // with entities. &#x09; is a tab, &colon; a colon and &#106; a j, so a check on the raw
    // attribute text would miss them.
    const Case cases[] = {
        {"<p onclick=\"alert(1)\">Daun <script>alert(2)</script>menjari</p>", "menjari"},
        {"<p>Lihat <img src=x onerror=alert(1)> gambar</p>", "gambar"},
        {"<p><a href=\"javascript:alert(1)\">tautan</a></p>", "tautan"},
        {"<p><a href=\"JaVa&#x09;Script&colon;alert(1)\">kode</a></p>", "kode"},
        {"<p><a href=\" &#106;avascript:alert(1)\">entitas</a></p>", "entitas"},
        {"<p>a</p><scr<script>ipt>alert(1)</script>", "a"},
        {"<p>b</p><svg><script>alert(1)</script></svg><iframe src=\"https://x\"></iframe>", "b"},
        {"<p ONMOUSEOVER='alert(1)' style=\"x\">c</p><div><object data=\"x\"></object></div>", "c"},
        {"<b>tebal</b><style>p{color:red}", "tebal"},
        {"<p><a href=\"data:text/html,<script>alert(1)</script>\">d</a></p>", "d"},
    };
    for (const Case& c : cases) {
        std::string out = html_of(c.in);
        std::string lower = out;
        // The parameter is unsigned char because std::tolower is undefined for negative values,
        // which the bytes of non-ASCII text can be where char is signed.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        EXPECT_EQ(lower.find("<script"), std::string::npos) << c.in << " -> " << out;
        EXPECT_EQ(lower.find("javascript"), std::string::npos) << c.in << " -> " << out;
        // This matches any word that starts with "on" after a space, in text as well as in a tag,
        // so the harmless text of a new case must not contain one.
        EXPECT_EQ(lower.find(" on"), std::string::npos) << c.in << " -> " << out;
        EXPECT_EQ(lower.find("<iframe"), std::string::npos) << c.in << " -> " << out;
        EXPECT_EQ(lower.find("<object"), std::string::npos) << c.in << " -> " << out;
        EXPECT_EQ(lower.find("data:"), std::string::npos) << c.in << " -> " << out;
        // Dropping the script tags is not enough: their body must not be left behind as readable
        // text in front of a closing tag.
        EXPECT_EQ(lower.find("alert(1)</"), std::string::npos) << c.in << " -> " << out;
        EXPECT_NE(out.find(c.kept), std::string::npos) << c.in << " -> " << out;
        // Sanitizing a second time must change nothing; otherwise stored HTML would drift each
        // time it passed through again.
        EXPECT_EQ(html_sanitize(out), out) << "not stable: " << out;
    }
    // An unclosed style element takes everything up to the end of the input as its content, so the
    // later </b> and " lagi" go with it.
    EXPECT_EQ(html_of("<b>tebal</b><style>p{color:red}</b> lagi"), "<b>tebal</b>");
    // Allowed markup comes through intact, except that the bare & in the address is written as
    // &amp;.
    EXPECT_EQ(html_of("<p>Ada <a href=\"https://gbif.org/x?a=1&b=2\">GBIF</a> dan <i>Ficus</i></p>"),
              "<p>Ada <a href=\"https://gbif.org/x?a=1&amp;b=2\">GBIF</a> dan <i>Ficus</i></p>");
}

TEST(TextToHtml, AllowedUrls) {
    // Addresses without a scheme pass too. In "../a:b" the colon comes after a slash, so ".." is
    // not taken for a scheme.
    for (const char* ok : {"https://a.b/c", "http://x", "mailto:a@b.c", "foto/a.jpg", "../a:b", "#top", "?q=1"})
        EXPECT_TRUE(html_url_allowed(ok)) << ok;
    // A leading space, capitals or a newline inside the scheme do not hide it. A file: address is
    // refused along with the ones that run code.
    for (const char* bad : {"javascript:x", " JAVASCRIPT:x", "java\nscript:x", "vbscript:x", "data:x", "file:///etc"})
        EXPECT_FALSE(html_url_allowed(bad)) << bad;
}

TEST_F(WriteTools, TulisIsiTopikReplacesAppendsAndLogs) {
    sample();
    int64_t id = id_of("Rafflesia arnoldii");
    // The id breaks ties in sort_order, so the same topic is picked on each run.
    int64_t topic = count("SELECT id FROM topic ORDER BY sort_order, id LIMIT 1");
    Json r = run("tulis_isi_topik", Json{{"entitas_id", id}, {"topik_id", topic}, {"isi", "Satu"}});
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["entitas"], "Rafflesia arnoldii");
    // The length counts the text and not its markup: "Satu" is 4, although the stored <p>Satu</p>
    // has 11 characters.
    EXPECT_EQ(r["panjang_teks"], 4);
    // Reads the row anew on each call, so it shows what the last tool call really stored. The
    // checks are EXPECT because ASSERT returns without a value, which a lambda returning a string
    // does not allow.
    auto stored = [&] {
        auto st = conn().prepare(fmt::format("SELECT html FROM taxon_topic WHERE taxon_id={} AND topic_id={}", id, topic));
        EXPECT_TRUE(st);
        EXPECT_TRUE(*st->step());
        return *st->text(0);
    };
    EXPECT_EQ(stored(), "<p>Satu</p>");
    r = run("tulis_isi_topik", Json{{"entitas_id", id}, {"topik_id", topic}, {"isi", "Dua"}, {"mode", "tambah"}});
    EXPECT_EQ(stored(), "<p>Satu</p><p>Dua</p>");
    EXPECT_EQ(r["panjang_teks"], 8);  // "Satu\nDua"
    // A mode spelled otherwise is refused: it once replaced what it meant to add to.
    EXPECT_EQ(fails("tulis_isi_topik", Json{{"entitas_id", id}, {"topik_id", topic}, {"isi", "Tiga"}, {"mode", "Tambah"}}),
              "Argumen `mode` harus salah satu dari: ganti, tambah");
    // The refused mode must leave the text as it was, neither replaced nor added to.
    EXPECT_EQ(stored(), "<p>Satu</p><p>Dua</p>");
    run("tulis_isi_topik", Json{{"entitas_id", id}, {"topik_id", topic}, {"isi", "Tiga"}, {"mode", "ganti"}});
    EXPECT_EQ(stored(), "<p>Tiga</p>");
    // Three of the four calls wrote something: the first, the one with "tambah" and the one with
    // "ganti". The refused "Tambah" must leave no line in the log.
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM change_log WHERE action='ubah' AND entity='isi' AND "
                                   "entity_id={} AND summary LIKE 'Rafflesia arnoldii · % (asisten AI)'", id)),
              3);
}

TEST_F(WriteTools, TulisIsiTopikRefusesEmptyContentAndUnknownTargets) {
    sample();
    int64_t id = id_of("Rafflesia arnoldii");
    int64_t topic = count("SELECT id FROM topic ORDER BY sort_order, id LIMIT 1");
    int64_t before = count("SELECT COUNT(*) FROM taxon_topic");
    // Emptiness is judged by the text that is left, not by the length of the input: an image
    // alone, or a script beside a blank paragraph, counts as empty.
    for (const char* empty : {"   ", "<p></p>", "<p><img src=\"a.jpg\"></p>", "<script>alert(1)</script><p> </p>"}) {
        std::string why = fails("tulis_isi_topik", Json{{"entitas_id", id}, {"topik_id", topic}, {"isi", empty}});
        EXPECT_TRUE(why.starts_with("Isi kosong ditolak: tulis_isi_topik hanya untuk menulis teks")) << empty;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon_topic"), before);
    // An unknown topic, an unknown entity and a missing argument each have their own message, so
    // the model can tell which argument to correct.
    EXPECT_EQ(fails("tulis_isi_topik", Json{{"entitas_id", id}, {"topik_id", 9999}, {"isi", "x"}}), "Topik 9999 tidak ada");
    EXPECT_EQ(fails("tulis_isi_topik", Json{{"entitas_id", 9999}, {"topik_id", topic}, {"isi", "x"}}),
              "Entitas tidak ditemukan");
    EXPECT_EQ(fails("tulis_isi_topik", Json{{"topik_id", topic}, {"isi", "x"}}),
              "Argumen `entitas_id` (bilangan bulat) wajib diisi");
    // Bounded like every other text a tool stores, counted in characters.
    const std::string too_long = "é" + std::string(200000, 'a');
    // "é" takes two bytes in UTF-8, so the string has 200002 bytes but 200001 characters. The
    // figure in the message shows that characters are counted, and the input is just one over the
    // limit.
    EXPECT_EQ(fails("tulis_isi_topik", Json{{"entitas_id", id}, {"topik_id", topic}, {"isi", too_long}}),
              "Isi terlalu panjang: 200001 karakter (paling banyak 200000)");
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon_topic"), before);
}

TEST_F(WriteTools, TambahNamaLainMapsTypesAndSkipsRepeats) {
    sample();
    int64_t id = id_of("Rafflesia arnoldii");
    Json r = run("tambah_nama_lain", Json{{"entitas_id", id}, {"nama", "Bunga bangkai uji"}, {"jenis", "daerah"},
                                          {"bahasa", "Bengkulu"}});
    EXPECT_GT(r["id"].get<int64_t>(), 0);
    // The tool's word "daerah" is stored as the database's "local", and the source is filled in by
    // the tool, since the call does not pass one.
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM alt_name WHERE id={} AND name_type='local' AND "
                                   "source='Asisten AI' AND language='Bengkulu'", r["id"].get<int64_t>())),
              1);
    // The repeat differs in letter case and leaves out the language, yet it is still recognised.
    // It is answered with id 0 and not with a failure, so a model that repeats itself gets no
    // error.
    r = run("tambah_nama_lain", Json{{"entitas_id", id}, {"nama", "bunga BANGKAI uji"}, {"jenis", "daerah"}});
    EXPECT_EQ(r["id"], 0);
    // The choices are matched exactly, so "Umum" is refused although "umum" is valid.
    EXPECT_EQ(fails("tambah_nama_lain", Json{{"entitas_id", id}, {"nama", "x"}, {"jenis", "Umum"}}),
              "Argumen `jenis` harus salah satu dari: umum, daerah, sinonim, salah_terap");
    EXPECT_EQ(fails("tambah_nama_lain", Json{{"entitas_id", id}, {"nama", " "}, {"jenis", "umum"}}), "Nama wajib diisi");
    // Said as the other tools say it, not as the database's foreign-key fault.
    EXPECT_EQ(fails("tambah_nama_lain", Json{{"entitas_id", 99999}, {"nama", "x"}, {"jenis", "umum"}}),
              "Entitas tidak ditemukan");
}

// Runs without sample(), so the tools work on the fixture's own project and the genus has to come
// from the call itself.
TEST_F(WriteTools, BuatEntitasParsesNamesAndBuildsTheHierarchy) {
    Json r = run("buat_entitas", Json{{"nama_ilmiah", "Ficus benjamina L."}, {"famili", "Moraceae"}});
    ASSERT_EQ(r["ok"], true);
    int64_t id = r["id"];
    // The inner join gives a row only if a parent exists, so a count of 1 proves both the split of
    // "Ficus benjamina L." into name and author and the creation of the genus Ficus above it.
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM taxon t JOIN taxon g ON g.id = t.parent_id WHERE t.id={} "
                                   "AND t.scientific_name='Ficus benjamina' AND t.authorship='L.' AND "
                                   "t.rank='species' AND g.scientific_name='Ficus' AND t.family='Moraceae'", id)),
              1);
    // The name is found again despite the small letter and the missing author. The answer is ok =
    // false with the id of the existing entity, not a tool failure, so it goes through run() and
    // the caller can carry on with that id.
    Json again = run("buat_entitas", Json{{"nama_ilmiah", "ficus benjamina"}});
    EXPECT_EQ(json_dump(again), fmt::format(R"({{"id":{},"ok":false,"pesan":"Entitas dengan nama ini sudah ada"}})", id));
    int64_t before = count("SELECT COUNT(*) FROM taxon");
    // A single word has no genus part to split off, so the entity gets no parent and keeps the
    // rank species.
    Json genus_only = run("buat_entitas", Json{{"nama_ilmiah", "Artocarpus"}, {"famili", "Moraceae"}});
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM taxon WHERE id={} AND rank='species' AND parent_id IS NULL",
                                   genus_only["id"].get<int64_t>())),
              1);
    // Exactly one row more: the family is stored as a value on the entity and does not become a
    // row of its own.
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon"), before + 1);
    EXPECT_EQ(fails("buat_entitas", Json{{"nama_ilmiah", ""}}), "Nama ilmiah wajib diisi");
}

TEST_F(WriteTools, LepasMediaUnlinksButKeepsTheFiles) {
    sample();
    int64_t id = id_of("Rafflesia arnoldii");
    int64_t topic = count("SELECT id FROM topic ORDER BY sort_order, id LIMIT 1");
    // Media 70 is linked twice, to the entity itself and to one of its topics, and media 71 once.
    // The counts below depend on these three links.
    exec(fmt::format(R"(
        INSERT INTO media(id, file_path, original_name, media_type) VALUES(70, 'a.jpg', 'a.jpg', 'image'), (71, 'b.jpg', 'b.jpg', 'image');
        INSERT INTO media_link(media_id, taxon_id) VALUES(70, {0}), (71, {0});
        INSERT INTO media_link(media_id, taxon_id, topic_id) VALUES(70, {0}, {1});
    )", id, topic));
    // Giving neither a list nor semua is refused, so a forgotten argument cannot unlink
    // everything.
    EXPECT_EQ(fails("lepas_media", Json{{"entitas_id", id}}), "Isi media_ids, atau semua = true");
    Json r = run("lepas_media", Json{{"entitas_id", id}, {"media_ids", Json::parse("[70]")}});
    // "dilepas" counts links and not media: the single id 70 removes two.
    EXPECT_EQ(json_dump(r), R"({"catatan":"Berkas tetap ada di koleksi media proyek.","dilepas":2,"entitas":"Rafflesia arnoldii","ok":true})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_link WHERE media_id = 70"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM media"), 2);
    r = run("lepas_media", Json{{"entitas_id", id}, {"semua", true}});
    EXPECT_EQ(r["dilepas"], 1);
    r = run("lepas_media", Json{{"entitas_id", id}, {"semua", true}});
    EXPECT_EQ(r["dilepas"], 0);
    // The last call removed nothing and is still logged, which makes three lines; the call refused
    // for its missing arguments adds none.
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM change_log WHERE entity='entitas' AND entity_id={} AND "
                                   "summary LIKE 'Rafflesia arnoldii: % media dilepas (asisten AI)'", id)),
              3);
}

TEST_F(WriteTools, LepasMediaIsAllOrNothing) {
    sample();
    int64_t id = id_of("Rafflesia arnoldii");
    // The trigger refuses the link of media 71 only. RAISE(ABORT) undoes just the statement that
    // failed and leaves an open transaction open, so anything deleted before it comes back only if
    // the tool rolls back.
    exec(fmt::format(R"(
        INSERT INTO media(id, file_path, original_name, media_type) VALUES(70, 'a.jpg', 'a.jpg', 'image'), (71, 'b.jpg', 'b.jpg', 'image');
        INSERT INTO media_link(media_id, taxon_id) VALUES(70, {0}), (71, {0});
        CREATE TEMP TRIGGER refuse_second BEFORE DELETE ON media_link WHEN old.media_id = 71
        BEGIN SELECT RAISE(ABORT, 'tautan dikunci'); END;
    )", id));
    EXPECT_NE(fails("lepas_media", Json{{"entitas_id", id}, {"semua", true}}).find("tautan dikunci"), std::string::npos);
    // Both links must still be there, including the one for media 70, which nothing prevented from
    // being deleted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_link WHERE media_id IN (70, 71)"), 2);
    // A transaction left open would make the next BEGIN on this connection fail.
    EXPECT_FALSE(conn().in_transaction());
}

TEST_F(WriteTools, HapusMediaNeedsIntegerIds) {
    exec("INSERT INTO media(id, file_path, original_name, media_type) VALUES(3, 'a.jpg', 'a.jpg', 'image')");
    // Ids are not converted: the text "3" is refused although media 3 exists. The position in the
    // message counts from 1. An empty list, a bare number and a missing argument each have their
    // own message.
    struct Case {
        const char* args;
        const char* want;
    } cases[] = {
        {R"({"media_ids":[]})", "media_ids kosong"},
        {R"({"media_ids":["3"]})", "Argumen `media_ids` harus daftar bilangan bulat (elemen ke-1 tidak sesuai)"},
        {R"({"media_ids":3})", "Argumen `media_ids` harus daftar bilangan bulat"},
        {"{}", "Argumen `media_ids` (daftar bilangan bulat) wajib diisi"},
    };
    for (const auto& c : cases) EXPECT_EQ(fails("hapus_media", Json::parse(c.args)), c.want) << c.args;
    // The unknown id 99 is passed over and does not fail the call; "dihapus" counts what was
    // really deleted. The test writes no a.jpg, so the row must go even without its file.
    EXPECT_EQ(json_dump(run("hapus_media", Json::parse(R"({"media_ids":[3, 99]})"))), R"({"dihapus":1,"ok":true})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM media"), 0);
}

}  // namespace
}  // namespace tk
