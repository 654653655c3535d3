// Hostile and careless input through the real dispatcher: nesting that would
// exhaust the stack, paths with a NUL byte, device files and FIFOs where a
// picture is expected, ids of records that do not exist.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "lib/json.h"
#include "lib/prefs.h"
#include "support/ipc_project.h"
#include "support/scoped_home.h"

namespace tk {
namespace {

// Most tests here send a batch of lines to the dispatcher and compare answer i with case i, which
// relies on one answer per line in the order sent. A refused command must not stop the ones after
// it. The tests then look at the database or the disk, because an error message alone does not
// prove that nothing was written.
class CommandInputSafety : public testing::IpcProjectTest {
protected:
    void SetUp() override { create_project(false); }
};

TEST_F(CommandInputSafety, DeeplyNestedArgumentsAreRefusedWithTheirMessage) {
    // The nesting is placed under different keys of five commands. As the text is refused while it
    // is parsed, the answer names the command and not the argument.
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"prefs_set", R"({"p":)" + deep + "}"},
        {"project_settings_set", R"({"values":)" + deep + "}"},
        {"content_replace", R"({"find":"a","replace":"b","opts":{},"targets":)" + deep + "}"},
        {"media_update", R"({"m":)" + deep + "}"},
        {"media_update_bulk", R"({"ids":[1],"fields":)" + deep + "}"},
    };
    std::string input;
    for (const auto& [command, args] : lines) input += command + " " + args + "\n";
    // A harmless command at the end shows that the process survived the five refusals and still
    // serves the project.
    input += "project_info\n";
    auto out = call(input);
    ASSERT_EQ(out.size(), lines.size() + 1);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(out[i], fmt::format("err Argumen perintah `{}` bukan JSON yang valid: JSON bersarang terlalu dalam "
                                      "(lebih dari {} tingkat)",
                                      lines[i].first, kJsonMaxDepth));
    EXPECT_TRUE(out.back().starts_with("ok ")) << out.back();
}

// A JSON text holding `path` with a NUL byte and `tail` after it.
std::string nul_path(const std::filesystem::path& path, const std::string& tail) {
    std::string quoted = Json(path.string()).dump();
    quoted.pop_back();
    return quoted + "\\u0000" + tail + "\"";
}

TEST_F(CommandInputSafety, PathsWithANulByteAreRefusedBeforeTheDiskIsTouched) {
    // Cut at the NUL, the paths below would name things that exist, such as this file, while their
    // visible ending says .csv or .jpg. The file holds one valid glossary row, so an import that
    // got through would leave a term behind.
    testing::write_file(dir / "victim.txt", "istilah;arti\n");
    const std::string nul = "jalur tidak boleh berisi karakter NUL";
    // key is the argument the refusal must name; the answers are checked against it and the
    // command.
    struct Case {
        std::string command, args, key;
    } cases[] = {
        {"project_open", fmt::format(R"({{"path":{}}})", nul_path(folder / "data.sqlite", "x")), "path"},
        {"project_create", fmt::format(R"({{"path":{},"title":"T","sample":false}})", nul_path(dir / "Baru", "x")),
         "path"},
        {"recent_remove", fmt::format(R"({{"path":{}}})", nul_path(folder, "")), "path"},
        {"glossary_import", fmt::format(R"({{"path":{},"setId":1}})", nul_path(dir / "victim.txt", ".csv")), "path"},
        {"media_set_thumb", fmt::format(R"({{"id":1,"path":{}}})", nul_path(folder / "data.sqlite", "x")), "path"},
        {"media_import", fmt::format(R"({{"paths":[{}]}})", nul_path(dir / "victim.txt", ".jpg")), "paths"},
    };
    std::string input;
    for (const auto& c : cases) input += c.command + " " + c.args + "\n";
    input += "recent_projects\n";
    auto out = call(input);
    ASSERT_EQ(out.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string want = fmt::format("err invalid args `{}` for command `{}`: ", cases[i].key, cases[i].command);
        // Only the beginning and end are compared, because a path inside a list has its element
        // number between them.
        EXPECT_TRUE(out[i].starts_with(want) && out[i].ends_with(nul)) << out[i];
    }
    // recent_remove was given this very folder with a NUL after it. The entry must still be
    // listed, and the refused project_open and project_create must not have added others.
    auto recent = ok(out.back());
    ASSERT_EQ(recent.size(), 1u) << recent.dump();
    EXPECT_EQ(recent[0]["path"], folder.string());
    EXPECT_TRUE(std::filesystem::exists(folder / "data.sqlite"));
    // The name before the NUL must not have been created as a project folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "Baru"));
    EXPECT_EQ(num("SELECT COUNT(*) FROM glossary_term"), 0);
}

TEST_F(CommandInputSafety, RecentListHoldingANulByteIsRefused) {
    // The message gives the exact place of the text, down to the list index, since a preference
    // object can hold many texts.
    auto out = run(R"(prefs_set {"p":{"recent":["/a/B.tanakora\u0000x"]}})" "\n");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "err Teks `p.recent[0]` pada perintah `prefs_set` memuat karakter NUL; teks yang disimpan tidak "
                      "boleh berisi karakter NUL");
    // Written into the file by hand or by an older version: never listed.
    testing::write_file(home.app_dir() / "prefs.json", R"({"recent":["/a/B.tanakora\u0000x"]})");
    // The file was changed behind the command's back, so the check in prefs_set cannot help.
    // Reading the list has to leave the entry out, and does so without failing.
    out = run("recent_projects\n");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "ok []");
}

TEST_F(CommandInputSafety, OnlyRegularFilesOfBoundedSizeAreRead) {
    // The media row exists, so media_set_thumb can fail only because of the file it is given.
    exec("INSERT INTO media(id, file_path, media_type) VALUES (1, 'a.jpg', 'image')");
    const auto fifo = dir / "pipa.csv";
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does here. /dev/zero is the opposite case: it can be read without end. Both would keep the
    // command busy for good if the kind of file were not checked first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder_csv = dir / "folder.csv";
    // A directory may carry the .csv ending too, so the name says nothing about what can be read.
    std::filesystem::create_directory(folder_csv);
    struct Case {
        std::string line, want;
    } cases[] = {
        {R"(media_set_thumb {"id":1,"path":"/dev/zero"})", "err Gagal membaca /dev/zero: Bukan berkas biasa"},
        {fmt::format(R"(media_set_thumb {{"id":1,"path":{}}})", Json(fifo.string()).dump()),
         "err Gagal membaca " + fifo.string() + ": Bukan berkas biasa"},
        {fmt::format(R"(glossary_import {{"path":{},"setId":1}})", Json(fifo.string()).dump()),
         "err Gagal membaca " + fifo.string() + ": Bukan berkas biasa"},
        {fmt::format(R"(glossary_import {{"path":{},"setId":1}})", Json(folder_csv.string()).dump()),
         "err Gagal membaca " + folder_csv.string() + ": Bukan berkas biasa"},
    };
    std::string input;
    for (const auto& c : cases) input += c.line + "\n";
    // This needs the project after four failures, so it would not be answered if one of them still
    // held it.
    input += "project_info\n";
    auto out = call(input);
    ASSERT_EQ(out.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out[i], cases[i].want) << cases[i].line;
    EXPECT_TRUE(out.back().starts_with("ok ")) << "the project lock must be free again";
}

TEST_F(CommandInputSafety, MissingRecordsAreErrorsAndLeaveNoTrace) {
    // Taxon 5 exists so that reference_unlink fails for its reference and not for its taxon.
    exec("INSERT INTO taxon(id, scientific_name) VALUES (5, 'Rafflesia arnoldii')");
    // Taken after the insert, so that only entries written by the commands below can change it.
    const int64_t logged = num("SELECT COUNT(*) FROM change_log");
    // Id 999 belongs to no record. A save with id 0 creates a new one, as later tests do, but an
    // unknown id must be an error and not a second way to create. The link update is tried with
    // true and false because setting and clearing the primary mark both need the check.
    struct Case {
        std::string line, want;
    } cases[] = {
        {R"(subset_save {"id":999,"name":"Endemik","color":"#c2410c"})", "err Subset tidak ditemukan"},
        {R"(glossary_set_save {"id":999,"name":"Umum"})", "err Set glosarium tidak ditemukan"},
        {R"(topic_save {"t":{"id":999,"title":"Kolom Uji"}})", "err Topik tidak ditemukan"},
        {R"(media_category_save {"id":999,"name":"Foto"})", "err Kategori media tidak ditemukan"},
        {R"(taxon_update {"t":{"id":999,"scientificName":"Nepenthes gracilis","rank":"species"}})",
         "err Entitas tidak ditemukan"},
        {R"(media_update {"m":{"id":999,"caption":"x"}})", "err Media tidak ditemukan"},
        {R"(media_link_update {"linkId":999,"isPrimary":true})", "err Tautan media tidak ditemukan"},
        {R"(media_link_update {"linkId":999,"isPrimary":false})", "err Tautan media tidak ditemukan"},
        {R"(media_unlink {"linkId":999})", "err Tautan media tidak ditemukan"},
        {R"(reference_unlink {"taxonId":5,"referenceId":999})", "err Rujukan tidak ditemukan"},
    };
    std::string input;
    for (const auto& c : cases) input += c.line + "\n";
    auto out = call(input);
    ASSERT_EQ(out.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out[i], cases[i].want) << cases[i].line;
    EXPECT_EQ(num("SELECT COUNT(*) FROM change_log"), logged);
    // A save that fell back to inserting would show up here and in the topic count below.
    EXPECT_EQ(num("SELECT COUNT(*) FROM subset"), 0);
    EXPECT_EQ(num("SELECT COUNT(*) FROM topic WHERE title = 'Kolom Uji'"), 0);
}

// An edit, removal or reorder of a row another window deleted meanwhile: the
// user must not read that it was saved.
TEST_F(CommandInputSafety, WritesOfRowsThatAreNotThereNameThem) {
    // These rows are the valid half of the cases below: each mixed request names one that exists
    // beside one that does not.
    exec("INSERT INTO taxon(id, scientific_name) VALUES (5, 'Rafflesia arnoldii');"
         "INSERT INTO media(id, file_path, media_type) VALUES (1, 'a.jpg', 'image');"
         "INSERT INTO glossary_set(name) VALUES ('Kedua')");
    // The file is a proper table with one term, so the import can fail only for its unknown set.
    testing::write_file(dir / "istilah.csv", "istilah;arti\nbunga;organ\n");
    const int64_t logged = num("SELECT COUNT(*) FROM change_log");
    // The messages name the id, which matters when a list is sent and only one of its rows is
    // gone. The negative limit is different: it is refused while the arguments are read.
    struct Case {
        std::string line, want;
    } cases[] = {
        {R"(occurrence_save {"o":{"id":999,"taxonId":5,"locality":"Bogor"}})",
         "err Catatan okurensi 999 tidak ditemukan (mungkin sudah dihapus); perubahan tidak disimpan"},
        {R"(occurrence_delete {"id":999})",
         "err Catatan okurensi 999 tidak ditemukan (mungkin sudah dihapus); perubahan tidak disimpan"},
        {R"(media_set_category {"ids":[1,999],"categoryId":null})", "err Media 999 tidak ditemukan; kategori tidak diubah"},
        {R"(media_set_category {"ids":[1],"categoryId":999})", "err Kategori media 999 tidak ditemukan"},
        {R"(media_category_delete {"id":999})", "err Kategori media tidak ditemukan"},
        {R"(occurrence_qc_marine {"taxonId":-1,"marine":true})", "err Entitas -1 tidak ditemukan; tanda laut tidak diubah"},
        {R"(occurrence_qc_marine {"taxonId":-1,"marine":null})", "err Entitas -1 tidak ditemukan; tanda laut tidak diubah"},
        {R"(content_restore_spread {"versionId":-1})", "err Versi isi -1 tidak ditemukan"},
        {R"(change_log {"limit":-1})",
         "err invalid args `limit` for command `change_log`: diharapkan bilangan bulat tak negatif, bukan -1"},
        {R"(topics_reorder {"ids":[999]})", "err Topik 999 tidak ditemukan (mungkin sudah dihapus); urutan tidak diubah"},
        {R"(media_links_reorder {"ids":[999]})",
         "err Tautan media 999 tidak ditemukan (mungkin sudah dihapus); urutan tidak diubah"},
        {R"(taxa_set_flag {"ids":[5,999],"flag":"review","value":true})",
         "err Entitas 999 tidak ditemukan; penanda tidak diubah"},
        {R"(subset_members {"subsetId":999,"taxonIds":[5],"add":true})", "err Subset 999 tidak ditemukan"},
        {R"(subset_delete {"id":999})", "err Subset 999 tidak ditemukan"},
        {R"(alt_name_save {"a":{"id":999,"taxonId":5,"name":"Padma"}})", "err Nama lain 999 tidak ditemukan"},
        {R"(alt_name_delete {"id":999})", "err Nama lain 999 tidak ditemukan"},
        {R"(reference_save {"r":{"id":999,"citation":"Backer 1963"},"taxonId":5})", "err Rujukan 999 tidak ditemukan"},
        {R"(glossary_set_delete {"id":999})", "err Set glosarium 999 tidak ditemukan"},
        {R"(glossary_term_save {"g":{"id":999,"setId":1,"term":"bunga"}})", "err Istilah glosarium 999 tidak ditemukan"},
        {R"(glossary_term_delete {"id":999})", "err Istilah glosarium 999 tidak ditemukan"},
        {fmt::format(R"(glossary_import {{"path":{},"setId":999}})", Json((dir / "istilah.csv").string()).dump()),
         "err Set glosarium 999 tidak ditemukan"},
        // Asynchronous, so last: its answer may come after later lines'.
        {R"(geo_regions {"layer":"zzz"})", R"(err Lapisan peta tidak dikenal: "zzz" (pilihan: botanical, country))"},
    };
    std::string input;
    for (const auto& c : cases) input += c.line + "\n";
    auto out = call(input);
    ASSERT_EQ(out.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out[i], cases[i].want) << cases[i].line;
    // A refused change must not be logged as one that took place.
    EXPECT_EQ(num("SELECT COUNT(*) FROM change_log"), logged);
    // Media 1 was sent once beside the missing media 999 and once with the missing category 999.
    // It must still have no category.
    EXPECT_EQ(num("SELECT COUNT(*) FROM media WHERE category_id IS NULL"), 1);
    // Taxon 5 was flagged in one list with the missing 999. The whole list is refused, so its flag
    // stays at 0 instead of being half applied.
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon WHERE needs_review = 0"), 1);
    // Looks for the id -1 in quotes inside stored settings, where a sea mark for a taxon that does
    // not exist could otherwise remain.
    EXPECT_EQ(num("SELECT COUNT(*) FROM setting WHERE value LIKE '%\"-1\"%'"), 0);
    EXPECT_EQ(num("SELECT COUNT(*) FROM glossary_term"), 0);
    // Saving occurrence 999 must not have created it, even though its taxon exists.
    EXPECT_EQ(num("SELECT COUNT(*) FROM occurrence"), 0);
}

TEST_F(CommandInputSafety, RestoringCountsOnlyTaxaThatLeaveTheTrash) {
    // Both taxa start outside the trash, so the first call finds nothing to restore although 1 and
    // 7 exist.
    exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Ficus benjamina'), (7, 'Ficus elastica')");
    auto out = call("taxa_restore {\"ids\":[1,1,1,7,99999,-5]}\n"
                    "taxa_delete {\"ids\":[7]}\n"
                    "taxa_restore {\"ids\":[1,1,1,7,7,99999,-5]}\n");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "ok 0") << "an empty trash gives nothing back";
    EXPECT_EQ(out[1], "ok 1");
    // Taxon 7 is the only one in the trash and is listed twice, yet counts once. Taxon 1 was not
    // deleted, and 99999 and -5 do not exist, so the answer is 1 and not the seven ids sent.
    EXPECT_EQ(out[2], "ok 1");
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL"), 2);
}

// A NUL byte in a stored text is cut off by some later reader (the search
// index, a page, a spreadsheet): no command takes one, whichever text holds it.
TEST_F(CommandInputSafety, TextsWithANulByteAreRefusedByEveryCommand) {
    // With taxon 5 and topic 300 present, content_save and reference_save have nothing wrong with
    // them but the NUL.
    exec("INSERT INTO taxon(id, scientific_name) VALUES (5, 'Rafflesia arnoldii');"
         "INSERT INTO topic(id, title) VALUES (300, 'Kolom Lain')");
    // Compared with later instead of zero, since topic 300 at least is already there.
    const int64_t topics = num("SELECT COUNT(*) FROM topic");
    // at is the path of the text within the arguments: a dot leads into an object and an index
    // from 0 into a list, so names[1] is the second name.
    struct Case {
        std::string line, at;
    } cases[] = {
        {R"(topic_save {"t":{"id":0,"title":"Kolom\u0000Uji"}})", "t.title"},
        {R"(reference_save {"r":{"id":0,"citation":"Backer\u0000 1963"},"taxonId":5})", "r.citation"},
        {R"(content_save {"taxonId":5,"topicId":300,"html":"<p>a\u0000b</p>"})", "html"},
        {R"(glossary_set_save {"id":0,"name":"Umum\u0000"})", "name"},
        {R"(media_category_save {"id":0,"name":"\u0000Foto"})", "name"},
        {R"(template_duplicate {"id":"modern","name":"Salinan\u0000"})", "name"},
        {R"(taxa_create_bulk {"names":["Ficus","Ficus\u0000 elastica"],"family":"","hierarchy":false})", "names[1]"},
        {R"(project_settings_set {"values":{"title":"Flora\u0000"}})", "values.title"},
    };
    std::string input;
    for (const auto& c : cases) input += c.line + "\n";
    auto out = call(input);
    ASSERT_EQ(out.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The command is the part of the line before its first space.
        const std::string command = cases[i].line.substr(0, cases[i].line.find(' '));
        EXPECT_EQ(out[i], fmt::format("err Teks `{}` pada perintah `{}` memuat karakter NUL; teks yang disimpan tidak "
                                      "boleh berisi karakter NUL",
                                      cases[i].at, command));
    }
    EXPECT_EQ(num("SELECT COUNT(*) FROM topic"), topics);
    EXPECT_EQ(num("SELECT COUNT(*) FROM reference"), 0);
    // content_save must have left no text for the taxon, not even one shortened at the NUL.
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon_topic"), 0);
    // Searches for the NUL itself, so categories that a project may already have do not disturb
    // the check.
    EXPECT_EQ(num("SELECT COUNT(*) FROM media_category WHERE instr(name, char(0)) > 0"), 0);
    // The first name in the bulk list, "Ficus", is acceptable by itself. The count stays at 1
    // because one bad name refuses the whole list.
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon"), 1);
    EXPECT_FALSE(std::filesystem::exists(home.app_dir() / "templates"))
        << "no template was copied under a name with a NUL byte";
}

// Random bytes named like a table (a picture or an archive saved as .csv)
// would otherwise come in as a hundred terms of noise.
TEST_F(CommandInputSafety, GlossaryImportRefusesAFileThatIsNoTable) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so the test uses
    // the same 20000 bytes on every run.
    std::mt19937 random(70);
    std::string noise(20000, '\0');
    // Keeps the lowest 8 bits of each number, so NUL, line breaks and separators can all occur in
    // the noise.
    for (char& c : noise) c = static_cast<char>(random() & 0xff);
    testing::write_file(dir / "acak.csv", noise);
    const auto file = dir / "acak.csv";
    auto out = call(fmt::format("glossary_import {{\"path\":{},\"setId\":1}}\n", Json(file.string()).dump()));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].starts_with("err ") && out[0].find("bukan tabel teks") != std::string::npos) << out[0];
    // No row may be kept from the part read before the file was recognised as no table.
    EXPECT_EQ(num("SELECT COUNT(*) FROM glossary_term"), 0);
}

TEST_F(CommandInputSafety, SettingKeysColoursAndNameTypesAreChecked) {
    // The two alternative-name cases and the accepted names below hang on this taxon, so only the
    // name type decides their outcome.
    exec("INSERT INTO taxon(id, scientific_name) VALUES (5, 'Rafflesia arnoldii')");
    // One bad key refuses a settings call even when a good key comes with it, as the second case
    // shows. "#12345g" has the right length but a digit that is not hexadecimal, so the length
    // alone is not enough.
    struct Case {
        std::string line, want;
    } cases[] = {
        {R"(project_settings_set {"values":{"":"x"}})", R"(err Kunci pengaturan tidak valid: "")"},
        {R"(project_settings_set {"values":{"title":"Baru","../../x":"y"}})",
         R"(err Kunci pengaturan tidak valid: "../../x")"},
        {R"(project_settings_set {"values":{"a b":"y"}})", R"(err Kunci pengaturan tidak valid: "a b")"},
        {R"(project_settings_set {"values":{".":"y"}})", R"(err Kunci pengaturan tidak valid: ".")"},
        {R"(subset_save {"id":0,"name":"Endemik","color":"merah"})",
         R"(err Warna tidak valid: "merah" (gunakan bentuk #RRGGBB))"},
        {R"(subset_save {"id":0,"name":"Endemik","color":"#12345g"})",
         R"(err Warna tidak valid: "#12345g" (gunakan bentuk #RRGGBB))"},
        {R"x(topic_save {"t":{"id":0,"title":"Kolom Uji","color":"red;background:url(x)"}})x",
         R"x(err Warna tidak valid: "red;background:url(x)" (gunakan bentuk #RRGGBB))x"},
        {R"(alt_name_save {"a":{"id":0,"taxonId":5,"name":"Padma","nameType":"julukan"}})",
         R"(err Jenis nama tidak dikenal: "julukan")"},
    };
    std::string input;
    for (const auto& c : cases) input += c.line + "\n";
    // What stays accepted: any plain key, an empty or hexadecimal colour, the four types and the empty one.
    input += R"(project_settings_set {"values":{"title":"Flora","catatan_2":"x"}})" "\n";
    input += R"(subset_save {"id":0,"name":"Endemik","color":"#C2410C"})" "\n";
    input += R"(subset_save {"id":0,"name":"Dilindungi","color":""})" "\n";
    // The short form with three digits is accepted too, although the message above speaks only of
    // #RRGGBB.
    input += R"(topic_save {"t":{"id":0,"title":"Kolom Uji","color":"#abc"}})" "\n";
    input += R"(alt_name_save {"a":{"id":0,"taxonId":5,"name":"Padma","nameType":"misapplied"}})" "\n";
    input += R"(alt_name_save {"a":{"id":0,"taxonId":5,"name":"Bunga bangkai","nameType":""}})" "\n";
    auto out = call(input);
    // The six lines added after the refused cases each give one answer as well.
    ASSERT_EQ(out.size(), std::size(cases) + 6);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out[i], cases[i].want) << cases[i].line;
    // Starts where the refused cases end, so the accepted lines are checked without naming their
    // answers.
    for (size_t i = std::size(cases); i < out.size(); ++i) EXPECT_TRUE(out[i].starts_with("ok ")) << out[i];
    // Settings are stored with "project." in front of the key. The empty key would thus appear as
    // 'project.' and the key "." as 'project..'.
    EXPECT_EQ(num("SELECT COUNT(*) FROM setting WHERE key IN ('project.', 'project.../../x', 'project.a b', "
                  "'project..')"),
              0);
    EXPECT_EQ(num("SELECT COUNT(*) FROM setting WHERE key IN ('project.title', 'project.catatan_2')"), 2);
    // Exactly the two accepted subsets, one with a colour in capitals and one with none. The two
    // refused for their colour left no row.
    EXPECT_EQ(num("SELECT COUNT(*) FROM subset"), 2);
    // The name sent with an empty type is stored as 'vernacular', while "Padma" keeps
    // 'misapplied', so one row matches.
    EXPECT_EQ(num("SELECT COUNT(*) FROM alt_name WHERE name_type = 'vernacular'"), 1);
}

}  // namespace
}  // namespace tk
