// The media commands through the IPC door, on a real project with real files.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "commands/ipc.h"
#include "app/app_state.h"
#include "media/media_import.h"
#include "media/media_paths.h"
#include "support/media_files.h"
#include "support/project_fixture.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

// What a write naming a row that does not exist answers.
constexpr const char* kForeignKeyText =
    "Data yang dirujuk tidak ada (mungkin sudah dihapus); muat ulang tampilan lalu coba lagi";

namespace fs = std::filesystem;
using testing::TempDir;

// Gives each test a project on disk, opened in its own AppState. Tests act through `ok` and `err`,
// which go through the IPC door, and use `exec` and `count` to prepare or inspect the database
// behind the commands' backs. `dir` is declared before `st`, so the state and its open connection
// are destroyed before the temporary folder object.
struct MediaDesk {
    TempDir dir;
    AppState st;
    fs::path root;

    // The checks are EXPECT because gtest's fatal assertions return from the function they stand
    // in and cannot be used in a constructor.
    MediaDesk() {
        root = testing::make_empty_project(dir / "proyek.tanakora");
        auto p = project_folder_open(root);
        EXPECT_TRUE(p);
        EXPECT_TRUE(app_state_install_project(st, std::move(*p)));
    }
    // The reply callback writes into a local by reference, so this suits only commands that answer
    // before `ipc_invoke` returns. A later answer would write to a variable that no longer exists.
    IpcAnswer call(const std::string& command, const std::string& args) {
        IpcAnswer got;
        ipc_invoke(st, {command, args, [&](IpcAnswer a) { got = std::move(a); }});
        return got;
    }
    // Returns the raw JSON text of the answer: a command with nothing to say gives "null", and a
    // string keeps its quotes.
    std::string ok(const std::string& command, const std::string& args = "{}") {
        IpcAnswer a = call(command, args);
        EXPECT_TRUE(a.ok) << command << ": " << a.body;
        return a.body;
    }
    // A refusal's body is the plain message, not JSON, so tests compare it directly with the
    // expected sentence.
    std::string err(const std::string& command, const std::string& args) {
        IpcAnswer a = call(command, args);
        EXPECT_FALSE(a.ok) << command << ": " << a.body;
        return a.body;
    }
    // Calls the importer directly instead of going through a command, and so has to take the
    // project mutex itself. Returns the new row's id, or 0 with a recorded test failure.
    int64_t import(const fs::path& file) {
        std::lock_guard lock(st.project_mutex);
        auto r = media_file_import(st.project->connection, root, file, std::nullopt);
        EXPECT_TRUE(r) << r.error().text();
        return r ? r->id : 0;
    }
    // A failed ASSERT here leaves only this helper; the calling test records the failure and runs
    // on.
    void exec(const std::string& sql) {
        std::lock_guard lock(st.project_mutex);
        ASSERT_TRUE(st.project->connection.exec(sql));
    }
    // A query that yields no value gives -1, which cannot be mistaken for a real count of 0.
    int64_t count(const std::string& sql) {
        std::lock_guard lock(st.project_mutex);
        return st.project->connection.query_int(sql)->value_or(-1);
    }
};

TEST(MediaCategoryCommands, SaveRenameDeleteAndCounts) {
    MediaDesk d;
    // Id 0 asks for a new category, and the answer is its row id. The outer spaces are trimmed
    // before storing, which is why the bare name in the next call collides with this one.
    EXPECT_EQ(d.ok("media_category_save", R"({"id":0,"name":"  Lapangan  "})"), "1");
    EXPECT_EQ(d.err("media_category_save", R"({"id":0,"name":"Lapangan"})"),
              "Data yang sama sudah ada; perubahan tidak disimpan: UNIQUE constraint failed: media_category.name");
    // Uniqueness is case sensitive: the lower-case spelling is a second category with id 2.
    EXPECT_EQ(d.ok("media_category_save", R"({"id":0,"name":"lapangan"})"), "2");
    EXPECT_EQ(d.err("media_category_save", R"({"id":0,"name":"   "})"), "Nama kategori wajib diisi");
    // A nonzero id means changing an existing category; an unknown one is refused and not created.
    EXPECT_EQ(d.err("media_category_save", R"({"id":77,"name":"Hantu"})"), "Kategori media tidak ditemukan");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media_category"), 2);
    d.exec("INSERT INTO media(id, file_path, category_id) VALUES (1, 'a', 1), (2, 'b', 1), (3, 'c', 2)");
    EXPECT_EQ(d.ok("media_categories"),
              R"([{"id":1,"name":"Lapangan","count":2,"color":""},{"id":2,"name":"lapangan","count":1,"color":""}])");
    // Deleting a category keeps its media. Rows 1 and 2 stay in the table with a null category_id,
    // as the count two lines down shows.
    EXPECT_EQ(d.ok("media_category_delete", R"({"id":1})"), "null");
    EXPECT_EQ(d.ok("media_categories"), R"([{"id":2,"name":"lapangan","count":1,"color":""}])");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media WHERE category_id IS NULL"), 2);

    // Media 1 and 2 exist and only 404 does not, yet neither may move: category 2 must still hold
    // just media 3.
    EXPECT_EQ(d.err("media_set_category", R"({"ids":[1,2,404],"categoryId":2})"),
              "Media 404 tidak ditemukan; kategori tidak diubah");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media WHERE category_id = 2"), 1);  // rolled back
    // The repeated id 2 does no harm. Media 1 and 2 join media 3, so the category holds three.
    EXPECT_EQ(d.ok("media_set_category", R"({"ids":[1,2,2],"categoryId":2})"), "null");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media WHERE category_id = 2"), 3);
    EXPECT_EQ(d.err("media_set_category", R"({"ids":[1,2],"categoryId":99})"), "Kategori media 99 tidak ditemukan");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media WHERE category_id = 2"), 3);  // rolled back
}

// Covers both stages of a bulk update: refusals that depend on the keys and their value types
// alone, and a failure that shows up only while writing and must undo the rows already changed.
TEST(MediaUpdateBulk, ChecksEveryKeyFirstThenWritesInOneTransaction) {
    MediaDesk d;
    d.exec("INSERT INTO media(id, file_path, latitude) VALUES (1, 'a', 1.5), (2, 'b', 2.5)");
    // Types are strict: 1 is not accepted for a boolean, nor "6" for a number. The third case has
    // two bad keys and the error names only `caption`.
    struct Case {
        std::string fields, error;
    } refusals[] = {
        {R"({"needsReview":1})", "Nilai tidak valid untuk needsReview"},
        {R"({"warna":"merah"})", "Kolom media tidak dikenal: warna"},
        {R"({"caption":5,"zzz":1})", "Nilai tidak valid untuk caption"},
        {R"({"latitude":"6"})", "Nilai tidak valid untuk latitude"},
    };
    for (const auto& c : refusals)
        EXPECT_EQ(d.err("media_update_bulk", R"({"ids":[1],"fields":)" + c.fields + "}"), c.error) << c.fields;
    // The fields are checked even when no ids are given, so an unknown column is an error and not
    // a quiet 0.
    EXPECT_EQ(d.err("media_update_bulk", R"({"ids":[],"fields":{"bad":1}})"), "Kolom media tidak dikenal: bad");

    // The answer counts rows really changed: id 3 does not exist, so three ids give 2. Null clears
    // the latitude, the caption is trimmed, and true is stored as 1.
    EXPECT_EQ(d.ok("media_update_bulk", R"({"ids":[1,2,3],"fields":{"latitude":null,"caption":"  Bunga  ","excluded":true}})"),
              "2");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media WHERE latitude IS NULL AND caption = 'Bunga' AND excluded = 1"), 2);
    // The whole call leaves a single log row whose summary carries the number of media.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM change_log WHERE action = 'ubah massal' AND summary = '2 media'"), 1);
    // With no fields or no ids there is nothing to do: the answer is 0 and the log stays at the
    // one row from before.
    EXPECT_EQ(d.ok("media_update_bulk", R"({"ids":[1],"fields":{}})"), "0");
    EXPECT_EQ(d.ok("media_update_bulk", R"({"ids":[],"fields":{"caption":"x"}})"), "0");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM change_log"), 1);
    // 2.5 passes the key check as a number, but this project has no categories, so the write
    // breaks the foreign key. The caption sent along with it must not survive on either row.
    EXPECT_EQ(d.err("media_update_bulk", R"({"ids":[1,2],"fields":{"caption":"y","categoryId":2.5}})"),
              kForeignKeyText);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media WHERE caption = 'y'"), 0);
    EXPECT_NE(d.err("media_update_bulk", R"({"ids":[1],"fields":[1]})").find("fields"), std::string::npos);
}

// The decoders' start runs beside a real import on the state's own thread:
// it answers at once, starts once, touches nothing of the project, and the
// state waits for it when it goes.
TEST(MediaWarm, RunsBesideAnImportAndLeavesTheProjectAlone) {
    TempDir src;
    testing::make_jpeg(src / "a.jpg", 40, 30, 3);
    {
        // The desk lives in its own block so that its state is gone before the second desk below
        // is made.
        MediaDesk d;
        EXPECT_EQ(d.ok("media_warm"), "null");
        EXPECT_EQ(d.ok("media_warm"), "null");
        const int64_t a = d.import(src / "a.jpg");
        // Waits for the decoder thread first, so the count of files in `thumbs` below would
        // include anything it had left there.
        d.st.warm_thread.join();
        EXPECT_NE(d.ok("media_list", R"({"text":"","filter":"","offset":0,"limit":10})").find("\"total\":1"), std::string::npos);
        EXPECT_TRUE(fs::exists(thumb_path(d.root, a)));
        // Counts the directory entries: the one thumbnail belongs to the imported picture.
        EXPECT_EQ(std::distance(fs::directory_iterator(d.root / "thumbs"), fs::directory_iterator()), 1);
    }
    MediaDesk again;
    again.ok("media_warm");  // still running when the state is destroyed
}

// Deleting media has to respect two limits: a stored file goes only when the last row using it
// goes, and a stored path that leads out of the project never causes a deletion there. Previews
// are named by media id and so go with their own row.
TEST(MediaDelete, RemovesRowsFilesAndPreviewsButNothingOutsideMedia) {
    MediaDesk d;
    TempDir src;
    testing::make_jpeg(src / "a.jpg", 30, 30, 1);
    testing::make_jpeg(src / "b.jpg", 30, 30, 2);
    int64_t a = d.import(src / "a.jpg");
    int64_t b = d.import(src / "b.jpg");
    // A second row over a's stored file, and rows whose stored paths point
    // out of the project: the database came from someone else.
    testing::write_file(d.dir / "rahasia.txt", "jangan disentuh");
    fs::path outside = d.dir / "rahasia.txt";
    d.exec("INSERT INTO media(id, file_path) SELECT 10, file_path FROM media WHERE id = " + std::to_string(a));
    // Row 11 climbs out with `..` and row 12 holds an absolute path to the text file lying beside
    // the project folder.
    d.exec("INSERT INTO media(id, file_path) VALUES (11, '../../rahasia.txt'), (12, '" + outside.string() + "')");
    // Gives b a spectrogram and a custom thumbnail besides its normal one, so its deletion has
    // three previews to remove. Only their existence matters, hence the dummy contents.
    testing::write_file(spectro_path(d.root, b), "s");
    testing::write_file(custom_thumb_path(d.root, b), "");
    std::string a_abs = d.ok("media_abs_path", "{\"id\":" + std::to_string(a) + "}");
    // The answer is a JSON string; cutting the first and last character drops its quotes. This
    // works as long as the path holds nothing that JSON escapes.
    a_abs = a_abs.substr(1, a_abs.size() - 2);
    ASSERT_TRUE(fs::exists(a_abs));

    // Row 12's file does exist, yet it is listed: a path outside the project counts as missing.
    // Row 10 is not listed because its shared file is in place.
    EXPECT_EQ(d.ok("media_missing"), R"([{"id":11,"file":"../../rahasia.txt"},{"id":12,"file":")" + outside.string() + R"("}])");
    EXPECT_NE(d.err("media_abs_path", R"({"id":11})"), "");
    EXPECT_EQ(d.err("media_abs_path", R"({"id":404})"), "Media 404 tidak ditemukan");

    // Five ids give 3: a is named twice but deleted once, 404 matches nothing, and rows 11 and 12
    // go although their files are left alone.
    EXPECT_EQ(d.ok("media_delete", "{\"ids\":[" + std::to_string(a) + "," + std::to_string(a) + ",404,11,12]}"), "3");
    EXPECT_TRUE(fs::exists(a_abs));  // row 10 still uses it
    EXPECT_FALSE(fs::exists(thumb_path(d.root, a)));
    EXPECT_EQ(testing::read_file(outside), "jangan disentuh");
    // Row 10 was the last one pointing at the shared file, so now the file goes too.
    EXPECT_EQ(d.ok("media_delete", R"({"ids":[10]})"), "1");
    EXPECT_FALSE(fs::exists(a_abs));

    EXPECT_EQ(d.ok("media_delete", "{\"ids\":[" + std::to_string(b) + "]}"), "1");
    for (auto p : {thumb_path(d.root, b), custom_thumb_path(d.root, b), spectro_path(d.root, b)}) EXPECT_FALSE(fs::exists(p));
    EXPECT_EQ(d.ok("media_delete", R"({"ids":[]})"), "0");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM change_log WHERE action = 'hapus' AND entity = 'media'"), 4);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media"), 0);
}

TEST(MediaListCommands, PagesFiltersFoldersAndDetail) {
    MediaDesk d;
    // Taxon 2 is soft-deleted and is the only one media 2 is linked to. Media 1 has two links to
    // the same taxon, one of them under a topic, to show where links are counted and where media
    // are.
    d.exec(
        "INSERT INTO taxon(id, scientific_name, rank) VALUES (1, 'Rafflesia arnoldii', 'species'), (2, 'Nepenthes', 'genus');"
        "UPDATE taxon SET deleted_at = datetime('now') WHERE id = 2;"
        "INSERT INTO topic(id, title) VALUES (10, 'Morfologi');"
        "INSERT INTO media(id, file_path, media_type, caption, license) VALUES"
        " (1, 'a', 'image', 'Bunga mekar', 'CC-BY'), (2, 'b', 'video', 'bunga%layu', ''), (3, 'c', 'audio', '', '');"
        "INSERT INTO media_link(media_id, taxon_id, topic_id) VALUES (1, 1, NULL), (1, 1, 10), (2, 2, NULL);");
    // `ids` is the page in the order expected, highest id first, while `total` counts all matches
    // whatever the page size. A limit of 0 still gives one row and an offset of -5 starts at 0.
    struct Case {
        std::string text, filter;
        int offset, limit;
        std::vector<int> ids;
        int total;
    } cases[] = {
        {"", "", 0, 10, {3, 2, 1}, 3},
        {"", "", 0, 0, {3}, 3},
        {"", "", -5, 1, {3}, 3},
        {"", "image", 0, 10, {1}, 1},
        {"", "IMAGE", 0, 10, {3, 2, 1}, 3},
        {"", "unused", 0, 10, {3}, 1},
        {"", "nolicense", 0, 10, {3, 2}, 2},
        {"", "taxon:+1", 0, 10, {1}, 1},
        {"", "taxon:", 0, 10, {}, 0},
        {"", "taxon:1a", 0, 10, {}, 0},
        {"  BUNGA ", "", 0, 10, {2, 1}, 2},
        {"bunga%mekar", "", 0, 10, {1}, 1},
        {"   ", "", 0, 10, {3, 2, 1}, 3},
    };
    // Filter words are case sensitive, and an unknown one such as "IMAGE" filters nothing, whereas
    // a malformed taxon number matches nothing. Search text is trimmed and ignores case, and its %
    // works as a wildcard: "bunga%mekar" finds "Bunga mekar". Media 2 does not count as unused,
    // although its only taxon is deleted.
    for (const auto& c : cases) {
        // categoryId is the one key the interface may leave out.
        const std::string args = fmt::format(R"({{"text":"{}","filter":"{}","offset":{},"limit":{}}})", c.text,
                                             c.filter, c.offset, c.limit);
        auto page = json_parse(d.ok("media_list", args));
        ASSERT_TRUE(page);
        std::vector<int> ids;
        for (const auto& m : (*page)["items"]) ids.push_back(m["id"].get<int>());
        EXPECT_EQ(ids, c.ids) << args;
        EXPECT_EQ((*page)["total"], c.total) << args;
    }
    // `usageCount` counts links, so two links to one taxon give 2.
    auto detail = json_parse(d.ok("media_get", R"({"id":1})"));
    EXPECT_EQ((*detail)["media"]["usageCount"], 2);
    EXPECT_EQ(json_dump((*detail)["usage"]),
              R"([{"linkId":1,"taxonId":1,"taxonName":"Rafflesia arnoldii","term":null,"topicTitle":null},{"linkId":2,"taxonId":1,"taxonName":"Rafflesia arnoldii","term":null,"topicTitle":"Morfologi"}])");
    // The folder's count is of media, not links: media 1 is linked twice but counted once.
    EXPECT_EQ(d.ok("media_taxon_folders", R"({"text":"  raff "})"),
              R"([{"id":1,"name":"Rafflesia arnoldii","rank":"species","count":1}])");

    EXPECT_EQ(d.ok("media_list", R"({"categoryId":null,"text":"","filter":"","offset":0,"limit":10})"),
              d.ok("media_list", R"({"text":"","filter":"","offset":0,"limit":10})"));

    // Every other key is required: a caller that forgets one is told which,
    // instead of getting a page it did not ask for.
    struct Refusal {
        const char* command;
        const char* args;
        const char* key;
    } refusals[] = {
        {"media_list", R"({"categoryId":null,"filter":"","offset":0,"limit":10})", "text"},
        {"media_list", R"({"categoryId":null,"text":"","offset":0,"limit":10})", "filter"},
        {"media_list", R"({"categoryId":null,"text":"","filter":"","limit":10})", "offset"},
        {"media_list", R"({"categoryId":null,"text":"","filter":"","offset":0})", "limit"},
        {"media_taxon_folders", "{}", "text"},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(d.err(r.command, r.args), fmt::format("command {} missing required key {}", r.command, r.key))
            << r.args;
    // A key that is present but null gets a type error, not the message for a missing key.
    EXPECT_EQ(d.err("media_list", R"({"text":null,"filter":"","offset":0,"limit":10})"),
              "invalid args `text` for command `media_list`: diharapkan teks, bukan null");

    // The single update stores the caption with its spaces, unlike the bulk update, which trims
    // it.
    EXPECT_EQ(d.ok("media_update", R"({"m":{"id":3,"caption":" Kicau ","latitude":-6.5}})"), "null");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media WHERE id = 3 AND caption = ' Kicau ' AND latitude = -6.5"), 1);
    EXPECT_NE(d.err("media_update", R"({"m":{"id":3,"latitude":"6"}})").find("struct Media"), std::string::npos);
}

TEST(MediaLinkCommands, LinkUnlinkAndNoProject) {
    MediaDesk d;
    d.exec("INSERT INTO taxon(id, scientific_name) VALUES (5, 'Rafflesia arnoldii');"
           "INSERT INTO media(id, file_path, original_name) VALUES (1, 'a', 'Rafflesia_arnoldii.jpg'), (2, 'b', '');");
    // Here the target is given as an array, taxon first. The two links get ids 1 and 2 in the
    // order of the media, and the first becomes the primary one.
    EXPECT_EQ(d.ok("media_link", R"({"mediaIds":[1,2],"target":[5,null]})"), "null");
    auto links = json_parse(d.ok("media_links", R"({"taxonId":5})"));
    ASSERT_EQ(links->size(), 2u);
    EXPECT_EQ((*links)[0]["isPrimary"], true);
    EXPECT_EQ((*links)[0]["media"]["id"], 1);
    // With no target at all the answer is an empty list, not every link in the project.
    EXPECT_EQ(d.ok("media_links", R"({"taxonId":null,"topicId":null,"termId":null})"), "[]");
    // The same key given twice in the target is refused; neither value silently wins.
    EXPECT_NE(d.err("media_link", R"({"mediaIds":[1],"target":{"taxonId":5,"taxonId":6}})").find("target"),
              std::string::npos);
    EXPECT_EQ(d.ok("media_unlink", R"({"linkId":1})"), "null");
    EXPECT_EQ(d.ok("media_link_update", R"({"linkId":2,"captionOverride":"   ","isPrimary":true})"), "null");
    EXPECT_EQ(d.ok("media_links_reorder", R"({"ids":[2]})"), "null");
    // Media 1 lost its link above, and its original file name spells the taxon with an underscore,
    // so it is linked again. Media 2 has no original name to match.
    EXPECT_EQ(d.ok("media_auto_link"), "1");
    // An empty path is refused before any job starts, naming which one.
    const std::string empty = d.err("media_import", R"({"paths":["/tmp/a.jpg",""]})");
    EXPECT_NE(empty.find("`paths`"), std::string::npos) << empty;
    // The position in the message counts from 1, so the second path is number 2.
    EXPECT_TRUE(empty.ends_with("jalur berkas ke-2 kosong")) << empty;

    ASSERT_TRUE(app_state_close_project(d.st));
    // The missing project is reported even for an empty import list, which would have nothing to
    // do anyway.
    for (auto [cmd, args] : std::initializer_list<std::pair<const char*, const char*>>{
             {"media_list", R"({"text":"","filter":"","offset":0,"limit":1})"}, {"media_delete", R"({"ids":[1]})"}, {"media_regen_thumbs", "{}"},
             {"media_import", R"({"paths":[]})"}, {"media_set_thumb", R"({"id":1,"path":null})"}})
        EXPECT_EQ(d.err(cmd, args), "Belum ada proyek yang dibuka") << cmd;
}

}  // namespace

TEST(MediaUsageReportCommand, ReportsAllOrTheChosenItems) {
    MediaDesk d;
    TempDir src;
    testing::make_jpeg(src / "a.jpg", 20, 20, 1);
    int64_t a = d.import(src / "a.jpg");
    // Row 20 copies both path and hash from the imported picture, which makes the two rows
    // duplicates of each other.
    d.exec("INSERT INTO media(id, file_path, sha256) SELECT 20, file_path, sha256 FROM media WHERE id = " +
           std::to_string(a));
    auto all = nlohmann::json::parse(d.ok("media_usage_report", R"({"ids":null})"));
    ASSERT_EQ(all["items"].size(), 2u);
    for (const auto& item : all["items"]) {
        const int64_t other = item["id"] == 20 ? a : 20;
        EXPECT_EQ(item["duplicateOf"], nlohmann::json::array({other})) << item.dump();
    }
    auto one = nlohmann::json::parse(d.ok("media_usage_report", R"({"ids":[20]})"));
    ASSERT_EQ(one["items"].size(), 1u);
    EXPECT_EQ(one["items"][0]["id"], 20);
    // Null asks for all media, but an empty list means none.
    EXPECT_EQ(nlohmann::json::parse(d.ok("media_usage_report", R"({"ids":[]})"))["items"].size(), 0u);
    // `rfind` from position 0 is a prefix test: it gives 0 only when the message starts with this
    // text.
    EXPECT_EQ(d.err("media_usage_report", R"({"ids":"semua"})").rfind("invalid args `ids` for command `media_usage_report`", 0), 0u);
}

}  // namespace tk
