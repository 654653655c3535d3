/*
 * Drives the saving, importing and searching of online photos against scripted web answers and a
 * real project database in a temporary folder. The fixture registers three distinct JPEGs, and the
 * tests pass photo records through a single save, the import job or the Commons import, then read
 * the media tables back with plain SQL. Requests are counted on the fake web, so a test can also
 * show that something was not fetched. Since a picture is recognised by its content, tests that
 * reuse one picture empty the tables between saves. Answers have to be registered before the call
 * that asks for them.
 */
#include "online/remote_photos.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "db/connection.h"
#include "support/fake_web.h"
#include "support/media_files.h"
#include "support/query_fixture.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using namespace tk::testing;
namespace fs = std::filesystem;

// Keeps the updates in the order they arrive, which lets a test look at the first one a job sent.
struct RecordingSink : JobSink {
    std::vector<JobUpdate> got;
    void emit(const JobUpdate& u) override { got.push_back(u); }
};

// The seed goes into both the file name and the picture, so seeds 1, 2 and 3 give three files side
// by side. The tests count on their contents being different, because a save treats equal content
// as the same picture.
std::string jpeg_bytes(const TempDir& dir, uint8_t seed) {
    const fs::path f = dir / fmt::format("src-{}.jpg", seed);
    make_jpeg(f, 24, 16, seed);
    return read_file(f);
}

// Leaves the status at the default of FakeAnswer and sets the content type, which matters: the
// import job below turns away a body sent as text/plain.
FakeAnswer image_answer(std::string bytes) {
    FakeAnswer a;
    a.body = std::move(bytes);
    a.content_type = "image/jpeg";
    return a;
}

struct MediaRow {
    std::string original_name, caption, creator, license, source_url, rights_holder, category;
};

class RemotePhotosTest : public ::testing::Test {
protected:
    // The members are already initialised when this runs, so the project and the three JPEG
    // strings exist before the taxon is added and the answers are registered.
    void SetUp() override {
        taxon = add_taxon(db(), {"Panthera tigris"});
        web.on("/img.example.org/a.jpg", image_answer(jpeg_a));
        web.on("/img.example.org/b.jpg", image_answer(jpeg_b));
        web.on("/img.example.org/c.jpg", image_answer(jpeg_c));
    }
    db::Connection& db() { return p.connection; }
    // Fills in every credit with a fixed value, so a test changes just the field it is about and
    // can compare the stored row with known text.
    static RemotePhoto photo(std::string url, std::string file_name, std::string source = "inat") {
        RemotePhoto r;
        r.source = std::move(source);
        r.url = std::move(url);
        r.file_name = std::move(file_name);
        r.description = "Panthera tigris — observasi iNaturalist #1";
        r.artist = "Budi";
        r.license = "CC BY 4.0";
        r.page_url = "https://www.inaturalist.org/photos/1";
        r.credit = "Budi S.";
        return r;
    }
    // The callback notes the requested wait in waits and returns at once, so a wait asked for
    // during a save costs the test no time.
    Result<MediaImportOutcome> save(const RemotePhoto& r) {
        return remote_photo_save(p, taxon, r, [this](uint64_t s) { waits.push_back(s); });
    }
    // Sorting by id makes rows[0] the earliest row still in the table. The LEFT JOIN keeps media
    // without a category, which come back with an empty category instead of vanishing from the
    // result.
    std::vector<MediaRow> media() {
        auto st = db().prepare(
            "SELECT m.original_name, m.caption, m.creator, m.license, m.source_url, m.rights_holder, "
            "COALESCE(c.name, '') FROM media m LEFT JOIN media_category c ON c.id = m.category_id ORDER BY m.id");
        std::vector<MediaRow> out;
        while (st->step().value()) {
            MediaRow m;
            // The pointers stand in the same order as the selected columns, because the loop below
            // pairs them by index. A column added to the query needs its pointer at the same place
            // and a higher loop bound.
            std::string* fields[] = {&m.original_name, &m.caption, &m.creator, &m.license,
                                     &m.source_url,    &m.rights_holder, &m.category};
            // NULL and empty text both end up as "", so a test on these rows cannot tell the two
            // apart.
            for (int i = 0; i < 7; ++i) *fields[i] = st->opt_text(i).value().value_or("");
            out.push_back(m);
        }
        return out;
    }
    // Gives -1 when the query yields no value, which cannot be mistaken for a count of zero.
    int64_t count(const std::string& sql) { return db().query_int(sql).value().value_or(-1); }
    // Nothing stays behind in the temporary folders.
    bool temp_empty(const char* sub) {
        // A folder that was never created counts as empty, so this also holds for a run that
        // failed before it needed one.
        const fs::path d = p.path / "cache" / sub;
        return !fs::exists(d) || fs::is_empty(d);
    }

    FakeWeb web;
    // Made from web and declared after it, so it is destroyed first and the routing ends while web
    // is still alive.
    std::unique_ptr<ScopedHttpClient> route = web.route_here();
    TempDir dir;
    TempDir sources;
    // Needs dir, which is declared above it; members are initialised in the order of declaration.
    OpenProject p = make_project(dir);
    int64_t taxon = 0;
    // Written through sources, which must therefore be declared earlier. It is a folder apart from
    // the project, so the source files cannot be counted among the project's own.
    std::string jpeg_a = jpeg_bytes(sources, 1), jpeg_b = jpeg_bytes(sources, 2), jpeg_c = jpeg_bytes(sources, 3);
    std::vector<uint64_t> waits;
};

TEST_F(RemotePhotosTest, SavingWritesCreditsCategoryAndOneTaxonLink) {
    ASSERT_TRUE(save(photo("https://img.example.org/a.jpg", "inat_1.jpg")));
    auto rows = media();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].original_name, "inat_1.jpg");
    EXPECT_EQ(rows[0].caption, "Panthera tigris — observasi iNaturalist #1");
    EXPECT_EQ(rows[0].creator, "Budi");
    EXPECT_EQ(rows[0].license, "CC BY 4.0");
    EXPECT_EQ(rows[0].source_url, "https://www.inaturalist.org/photos/1");
    EXPECT_EQ(rows[0].rights_holder, "Budi S.");
    EXPECT_EQ(rows[0].category, "iNaturalist");
    // A link without a topic belongs to the taxon as a whole, which is where a saved photo goes.
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM media_link WHERE taxon_id = {} AND topic_id IS NULL", taxon)), 1);
    EXPECT_TRUE(temp_empty("daring"));

    // The same picture again, under other credits: found by content, its
    // credits kept, no second link.
    RemotePhoto again = photo("https://img.example.org/a.jpg", "lain.jpg", "commons");
    // A changed artist makes the outcome visible: if the second save overwrote the credits, the
    // check on creator below would see the new name.
    again.artist = "Orang lain";
    ASSERT_TRUE(save(again));
    rows = media();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].creator, "Budi");
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_link"), 1);
    EXPECT_TRUE(temp_empty("daring"));
}

TEST_F(RemotePhotosTest, CategoriesAreMatchedByExactName) {
    // A lower-case "gbif" is present beforehand and must not be taken for "GBIF". The final count
    // of 3 is this row, one "GBIF" shared by the first two saves, and "Wikimedia Commons".
    sql(db(), "INSERT INTO media_category (name, sort_order) VALUES ('gbif', 1)");
    ASSERT_TRUE(save(photo("https://img.example.org/a.jpg", "gbif_1_0.jpg", "gbif")));
    ASSERT_TRUE(save(photo("https://img.example.org/b.jpg", "gbif_2_0.jpg", "gbif")));
    ASSERT_TRUE(save(photo("https://img.example.org/c.jpg", "x.jpg", "wikimedia")));
    auto rows = media();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].category, "GBIF");
    EXPECT_EQ(rows[1].category, "GBIF");
    EXPECT_EQ(rows[2].category, "Wikimedia Commons");
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_category"), 3);
}

TEST_F(RemotePhotosTest, FileNamesNeverLeaveTheTemporaryFolder) {
    struct Case {
        const char* given;
        std::string stored;
        const char* url;
    };
    // "foto.JPG" keeps its extension in its own case, "anim.gif" gets ".jpg" added after the
    // ".gif", and an empty name is replaced by the last part of the address.
    const Case cases[] = {
        {"foto.JPG", "foto.JPG", "a"},
        {"anim.gif", "anim.gif.jpg", "b"},
        {"", "c.jpg", "c"},
    };
    for (const auto& c : cases) {
        sql(db(), "DELETE FROM media_link; DELETE FROM media");
        ASSERT_TRUE(save(photo(fmt::format("https://img.example.org/{}.jpg", c.url), c.given))) << c.given;
        auto rows = media();
        ASSERT_EQ(rows.size(), 1u) << c.given;
        EXPECT_EQ(rows[0].original_name, c.stored) << c.given;
    }

    // Names from a service or the page that try to climb out, or hold a
    // NUL: only the cleaned last component is used, inside the save's own
    // folder.
    const std::pair<std::string, std::string> hostile[] = {
        {"../../../keluar.jpg", "keluar.jpg"},      {"..\\..\\keluar2.png", "keluar2.png"},
        {"/tmp/mutlak.jpg", "mutlak.jpg"},          {"..", "a.jpg"},
        {std::string("nul\0.sh", 7), "nul.sh.jpg"},
    };
    for (const auto& [given, stored] : hostile) {
        // Each round downloads the same picture. Without emptying the tables the second round
        // would find it by content and keep the first round's name.
        sql(db(), "DELETE FROM media_link; DELETE FROM media");
        ASSERT_TRUE(save(photo("https://img.example.org/a.jpg", given))) << given;
        auto rows = media();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].original_name, stored) << given;
    }
    // These are places where the names would land if used as given. From a folder directly under
    // cache/daring, for instance, three steps up lead to the project folder itself.
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "keluar.jpg"));
    EXPECT_FALSE(fs::exists(p.path / "keluar.jpg"));
    EXPECT_FALSE(fs::exists(p.path / "cache" / "keluar.jpg"));
    EXPECT_FALSE(fs::exists("/tmp/mutlak.jpg"));
    EXPECT_TRUE(temp_empty("daring"));
}

TEST_F(RemotePhotosTest, TheFallbackAddressIsTriedOnceAfterTheFirstFails) {
    web.on("/img.example.org/hilang.jpg", FakeAnswer{.status = 404, .body = "-", .content_type = "text/plain"});
    // This one does answer, but with a web page instead of a picture, so it fails for another
    // reason than the 404 and the two errors can be told apart.
    web.on("/img.example.org/halaman", FakeAnswer{.body = "<html></html>", .content_type = "text/html"});

    RemotePhoto with_fallback = photo("https://img.example.org/hilang.jpg", "f.jpg");
    with_fallback.fallback_url = "https://img.example.org/b.jpg";
    ASSERT_TRUE(save(with_fallback));
    // One request each: the failed address is not asked again before or after the fallback.
    EXPECT_EQ(web.count("/img.example.org/hilang.jpg"), 1u);
    EXPECT_EQ(web.count("/img.example.org/b.jpg"), 1u);

    // The fallback fails too: the first address's failure is the answer.
    RemotePhoto both_fail = photo("https://img.example.org/hilang.jpg", "g.jpg");
    both_fail.fallback_url = "https://img.example.org/halaman";
    auto failed = save(both_fail);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "Gagal mengunduh (404 Not Found)");

    // The missing picture has been asked for twice by now, so the record is cleared to let the
    // count below start from zero.
    web.clear_requests();
    RemotePhoto same = photo("https://img.example.org/hilang.jpg", "h.jpg");
    // A fallback equal to the first address brings nothing new and is skipped, which leaves one
    // request to the host instead of two.
    same.fallback_url = same.url;
    EXPECT_FALSE(save(same));
    EXPECT_EQ(web.count("/img.example.org/"), 1u);
    // The single row is the one from the first save, which got its picture through the fallback.
    EXPECT_EQ(media().size(), 1u);
    EXPECT_TRUE(temp_empty("daring"));
}

TEST_F(RemotePhotosTest, TempFoldersAreUniqueAcrossConcurrentSaves) {
    std::vector<std::future<fs::path>> made;
    // The async policy starts each call on a thread of its own; the default policy could put them
    // off until get() and run them one after another.
    for (int i = 0; i < 16; ++i)
        made.push_back(std::async(std::launch::async, [&] { return unique_temp_dir(p.path / "cache" / "daring").value(); }));
    std::set<fs::path> seen;
    // The set folds equal paths together, so 16 entries mean that no two calls were given the same
    // folder.
    for (auto& m : made) seen.insert(m.get());
    EXPECT_EQ(seen.size(), 16u);
    for (const auto& d : seen) EXPECT_TRUE(fs::is_directory(d) && fs::is_empty(d)) << d;
}

TEST_F(RemotePhotosTest, ImportJobCountsFailuresAndGoesOn) {
    // The body is no picture and is labelled as text, so this item fails while the ones around it
    // succeed.
    web.on("/img.example.org/rusak.jpg", FakeAnswer{.body = "bukan gambar", .content_type = "text/plain"});
    std::vector<RemotePhoto> items = {photo("https://img.example.org/a.jpg", "satu.jpg"),
                                      photo("https://img.example.org/rusak.jpg", "dua.jpg"),
                                      photo("https://img.example.org/b.jpg", "tiga.jpg"),
                                      photo("https://img.example.org/a.jpg", "lagi.jpg")};
    items[2].artist = "Sari";
    auto sink = std::make_shared<RecordingSink>();
    JobCtx ctx = job_ctx_new(kRemotePhotosImportLabel, 7, sink);
    // Items are handled in order: the first is added, the second fails, the third is added and the
    // fourth matches the first by content. That gives added 2 and one failure, listed under its
    // file name with the reason.
    auto got = remote_photos_import_job(p, taxon, items, ctx, [](uint64_t) {});
    ASSERT_TRUE(got) << got.error().text();
    // "lagi.jpg" is the picture of "satu.jpg" again: linked, not added.
    EXPECT_EQ(json_dump(*got), R"j({"added":2,"failed":["dua.jpg: Bukan berkas gambar (text/plain)"]})j");
    EXPECT_EQ(media().size(), 2u);
    // Two links for three successful items, because the repeated picture already had its link to
    // this taxon.
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_link"), 2);
    // The taxon's search-index row was refreshed.
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM search_index WHERE rowid = {}", taxon)), 1);
    ASSERT_FALSE(sink->got.empty());
    // The update carries the artist of the item. The third item has a different artist, so this
    // text belongs to one of the others.
    EXPECT_EQ(sink->got.front().message, "Budi");
}

// A taxon that is not there fails the job before any download, leaving
// neither a row nor a file behind.
TEST_F(RemotePhotosTest, ImportJobForAMissingTaxonDownloadsAndStoresNothing) {
    auto sink = std::make_shared<RecordingSink>();
    JobCtx ctx = job_ctx_new(kRemotePhotosImportLabel, 9, sink);
    auto got =
        remote_photos_import_job(p, 424242, {photo("https://img.example.org/a.jpg", "a.jpg")}, ctx, [](uint64_t) {});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "Entitas tidak ditemukan");
    EXPECT_TRUE(web.requests().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM media"), 0);
    // Both outcomes are accepted, since the folder may be created only when the first file is
    // stored.
    EXPECT_TRUE(!fs::exists(p.path / "media") || fs::is_empty(p.path / "media"));
}

// The stored name keeps the photo's own name, or its address's, never a
// bare extension.
TEST_F(RemotePhotosTest, AStoredNameComesFromTheFileNameOrTheAddress) {
    struct Case {
        const char* url;
        const char* file_name;
        const char* stored;
    };
    // The query part of an address is cut off, a last part without an extension gets ".jpg", and a
    // file name that is nothing but ".jpg" is passed over for the address. An address with no last
    // part gives "foto.jpg", and "dir/kucing" keeps just "kucing" before the extension is added.
    for (const auto& c : std::vector<Case>{{"https://img.example.org/a.jpg", "Harimau Jawa.JPG", "Harimau Jawa.JPG"},
                                           {"https://img.example.org/a.jpg?size=large", "", "a.jpg"},
                                           {"https://img.example.org/photos/9/original", "", "original.jpg"},
                                           {"https://img.example.org/a.jpg", ".jpg", "a.jpg"},
                                           {"https://img.example.org/", "", "foto.jpg"},
                                           {"https://img.example.org/a.jpg", "dir/kucing", "kucing.jpg"}}) {
        RemotePhoto r = photo(c.url, c.file_name);
        // Calls the naming function directly, so these cases need no download and no registered
        // answers.
        EXPECT_EQ(remote_photo_file_name(r), c.stored) << c.url << " " << c.file_name;
    }
    // One complete save checks that the same name reaches the database, with "?x=1" removed.
    ASSERT_TRUE(save(photo("https://img.example.org/b.jpg?x=1", "")));
    auto st = db().prepare("SELECT original_name, file_path FROM media").value();
    ASSERT_TRUE(st.step().value());
    EXPECT_EQ(st.text(0).value(), "b.jpg");
    // The stored file begins with the name's stem and a hyphen, so the path is recognisable
    // without being equal to the original name.
    EXPECT_TRUE(st.text(1).value().find("/b-") != std::string::npos) << st.text(1).value();
}

TEST_F(RemotePhotosTest, ImportJobWithNothingAndWhenCancelled) {
    auto sink = std::make_shared<RecordingSink>();
    JobCtx ctx = job_ctx_new(kRemotePhotosImportLabel, 8, sink);
    // An empty list is a success with an empty report, not an error.
    auto none = remote_photos_import_job(p, taxon, {}, ctx, [](uint64_t) {});
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_EQ(json_dump(*none), R"({"added":0,"failed":[]})");

    // The flag is raised before the job starts, so the job has to look at it ahead of the first
    // download. The empty request list at the end covers this run and the one above.
    ctx.cancel->store(true);
    auto cancelled = remote_photos_import_job(p, taxon, {photo("https://img.example.org/a.jpg", "a.jpg")}, ctx);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().text(), "Dibatalkan oleh pengguna");
    EXPECT_TRUE(web.requests().empty());
}

// Builds an image entry with the keys the Commons import reads. The title also goes unchanged into
// the page address, so a slash in it stays in source_url even where the file name replaces it.
Json commons_image(const std::string& url, const std::string& title) {
    return Json{{"title", title},       {"url", url},
                {"description", "Harimau sumatra"}, {"artist", "Budi"},
                {"license", "CC BY-SA 4.0"},        {"pageUrl", "https://commons.wikimedia.org/wiki/" + title},
                {"credit", "Karya sendiri"},        {"width", 4000}};
}

TEST_F(RemotePhotosTest, CommonsImportTakesUploadServerFilesOnly) {
    web.on("/upload.wikimedia.org/wikipedia/commons/a/ab/T.jpg", image_answer(jpeg_a));
    web.on("/upload.wikimedia.org/wikipedia/commons/c/cd/U.jpg", image_answer(jpeg_b));
    // In the first title both "File:" prefixes are removed and the slash becomes an underscore,
    // giving "A_B.jpg". The second title has no prefix and is used as it is.
    const Json images = Json::array({commons_image("https://upload.wikimedia.org/wikipedia/commons/a/ab/T.jpg",
                                                   "File:File:A/B.jpg"),
                                     commons_image("https://upload.wikimedia.org/wikipedia/commons/c/cd/U.jpg",
                                                   "Polos.jpg"),
                                     // Already there and linked: counted, not linked twice.
                                     commons_image("https://upload.wikimedia.org/wikipedia/commons/a/ab/T.jpg",
                                                   "File:Lagi.jpg")});
    auto got = commons_import_body(p.path, taxon, images);
    ASSERT_TRUE(got) << got.error().text();
    // Counts the images handled, repeats included, so three entries give 3 although two rows are
    // stored. The import job above reports only new ones as added.
    EXPECT_EQ(*got, 3);
    auto rows = media();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].original_name, "A_B.jpg");
    EXPECT_EQ(rows[0].caption, "Harimau sumatra");
    EXPECT_EQ(rows[0].creator, "Budi");
    EXPECT_EQ(rows[0].license, "CC BY-SA 4.0");
    EXPECT_EQ(rows[0].source_url, "https://commons.wikimedia.org/wiki/File:File:A/B.jpg");
    EXPECT_EQ(rows[0].rights_holder, "Karya sendiri");
    // Unlike a save through remote_photo_save, this import assigns no category.
    EXPECT_EQ(rows[0].category, "");
    EXPECT_EQ(rows[1].original_name, "Polos.jpg");
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_link"), 2);
    EXPECT_TRUE(temp_empty("commons"));

    EXPECT_EQ(commons_import_body(p.path, taxon, Json::array()).value(), 0);
}

TEST_F(RemotePhotosTest, CommonsImportStopsAtTheFirstBadImage) {
    web.on("/upload.wikimedia.org/ok.jpg", image_answer(jpeg_c));
    web.on("/upload.wikimedia.org/hilang.jpg", FakeAnswer{.status = 404, .body = "-", .content_type = "text/plain"});
    struct Case {
        const char* name;
        Json bad;
        std::string error;
    };
    // The first six entries fail on the address: another host, plain http, a host that merely
    // begins like the right one, or no usable url text at all. They share one message. The 404
    // message names the address, and an empty title fails where the temporary file is to be
    // written.
    const Case cases[] = {
        {"server lain", commons_image("https://evil.example.org/x.jpg", "File:X.jpg"), "URL gambar tidak valid"},
        {"http biasa", commons_image("http://upload.wikimedia.org/x.jpg", "File:X.jpg"), "URL gambar tidak valid"},
        {"host mirip", commons_image("https://upload.wikimedia.org.evil.example/x.jpg", "File:X.jpg"),
         "URL gambar tidak valid"},
        {"tanpa url", Json{{"title", "File:X.jpg"}}, "URL gambar tidak valid"},
        {"url bukan teks", Json{{"title", "File:X.jpg"}, {"url", 5}}, "URL gambar tidak valid"},
        {"bukan objek", Json("https://upload.wikimedia.org/ok.jpg"), "URL gambar tidak valid"},
        {"404", commons_image("https://upload.wikimedia.org/hilang.jpg", "File:H.jpg"),
         "Gagal mengunduh (404 Not Found): https://upload.wikimedia.org/hilang.jpg"},
        {"judul kosong", commons_image("https://upload.wikimedia.org/ok.jpg", ""),
         "Gagal menulis berkas sementara: nama berkas kosong"},
    };
    for (const auto& c : cases) {
        sql(db(), "DELETE FROM media_link; DELETE FROM media");
        // The good image comes first, so each case shows both the stop at the bad entry and the
        // row that was kept before it.
        const Json images = Json::array({commons_image("https://upload.wikimedia.org/ok.jpg", "File:Ok.jpg"), c.bad});
        auto got = commons_import_body(p.path, taxon, images);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().text(), c.error) << c.name;
        // The image before it stays imported.
        EXPECT_EQ(media().size(), 1u) << c.name;
    }
    // The address was refused before any request went out to that host.
    EXPECT_EQ(web.count("/evil.example.org/"), 0u);
    EXPECT_TRUE(temp_empty("commons"));
}

TEST_F(RemotePhotosTest, SearchBodiesOpenTheirOwnConnection) {
    auto missing = remote_photos_body(p.path, 9999, "inat", "", true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Entitas tidak ditemukan");

    // This folder exists but holds just the source pictures, so opening it as a project fails and
    // the message names the missing database file.
    auto not_project = remote_photos_body(sources.path(), taxon, "inat", "", true);
    ASSERT_FALSE(not_project);
    EXPECT_NE(not_project.error().text().find("data.sqlite"), std::string::npos) << not_project.error().text();

    // A blank query searches the scientific name; "INAT" is not "inat", so
    // it searches Commons.
    web.json("/api.inaturalist.org/v1/taxa?q=Panthera%20tigris&per_page=10", R"({"results": []})");
    auto blank = remote_photos_body(p.path, taxon, "inat", "   ", true);
    ASSERT_TRUE(blank) << blank.error().text();
    EXPECT_EQ(web.count("/api.inaturalist.org/v1/taxa?q=Panthera%20tigris"), 1u);
    // The answer has no result list, which counts as a search without hits and not as a failure.
    // The last search in this test is served by it too.
    web.json("/commons.wikimedia.org/w/api.php", R"({"batchcomplete": ""})");
    auto upper = remote_photos_body(p.path, taxon, "INAT", "Harimau", true);
    ASSERT_TRUE(upper) << upper.error().text();
    EXPECT_EQ(web.count("/commons.wikimedia.org/w/api.php?action=query"), 1u);

    // GBIF without a stored key and a name GBIF does not know.
    web.json("/api.gbif.org/v1/species/match?name=Panthera%20tigris", R"({"matchType": "NONE"})");
    auto unknown = remote_photos_body(p.path, taxon, "gbif", "", false);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "Panthera tigris tidak ditemukan di GBIF");

    auto hits = commons_search_body(p.path, "Harimau");
    ASSERT_TRUE(hits) << hits.error().text();
    EXPECT_TRUE(hits->empty());
}


TEST_F(RemotePhotosTest, GbifSearchStoresTheKeyOnceThenAsksOnlyForPhotos) {
    // Registers the steps of a first search: match the name, read the species, read its synonyms,
    // then ask for occurrences with the key that was found.
    web.json("/api.gbif.org/v1/species/match?name=Panthera%20tigris",
             R"({"usageKey": 5219416, "canonicalName": "Panthera tigris", "rank": "SPECIES", "status": "ACCEPTED",
                 "matchType": "EXACT"})");
    web.json("/api.gbif.org/v1/species/5219416", R"({"key": 5219416, "canonicalName": "Panthera tigris"})");
    web.json("/api.gbif.org/v1/species/5219416/synonyms?limit=100", R"({"results": []})");
    web.json("/api.gbif.org/v1/occurrence/search?taxonKey=5219416&mediaType=StillImage&limit=60"
             "&license=CC0_1_0&license=CC_BY_4_0",
             R"({"results": [{"key": 7, "license": "CC0_1_0",
                 "media": [{"type": "StillImage", "identifier": "https://img.example.org/a.jpg"}]}]})");
    auto first = remote_photos_body(p.path, taxon, "gbif", "", false);
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_EQ(first->size(), 1u);
    // The id joins the occurrence key and the position of the picture in its media list: key 7,
    // first picture, "7-0".
    EXPECT_EQ((*first)[0].id, "7-0");
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM taxon WHERE id = {} AND gbif_key = '5219416'", taxon)), 1);

    web.clear_requests();
    auto second = remote_photos_body(p.path, taxon, "gbif", "", false);
    ASSERT_TRUE(second) << second.error().text();
    // The name match, the species and its synonyms all live below this path, so zero requests
    // shows that the second search went by the stored key.
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/"), 0u);
}

}  // namespace
}  // namespace tk
