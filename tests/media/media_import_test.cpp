/*
 * Runs media imports on files made in temporary folders and checks what comes out: the database
 * row, the copy under media/ and the preview. Most tests call media_file_import for one file at a
 * time and read the row back through load; the MediaImportJob tests drive media_import_job, which
 * takes a list of paths, links the results to a target and reports through a JobSink. Small tables
 * also call the slug, EXIF text and GPS helpers directly. Tests that need a database build their
 * own TestProject, so the ids they expect start at 1 and nothing carries over.
 */
#include "media/media_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>

#include "media/media_paths.h"
#include "repo/media_reads.h"
#include "support/media_files.h"
#include "support/temp_dir.h"
#include "support/test_project.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestProject;

// A failed read is recorded as a test failure and an empty Media is returned, so the caller runs
// on and its own comparisons fail too. EXPECT is used because GoogleTest's ASSERT macros only work
// in functions returning void.
Media load(TestProject& p, int64_t id) {
    auto m = media_row_load(p.conn(), id);
    EXPECT_TRUE(m) << (m ? "" : m.error().text());
    return m ? *m : Media{};
}

TEST(MediaImport, FolderOfRealFilesGetsRecordKindSizeExifAndPreview) {
    TestProject p;
    TempDir src;
    testing::make_jpeg(src / "IMG_0042 Rafflesia.JPG", 800, 600);
    // Each coordinate is three fractions: degrees, minutes and seconds. Latitude 6/1, 30/1, 0/1
    // with "S" must come out as -6.5; in the longitude, 3600/100 stands for 36 seconds.
    testing::add_exif(src / "IMG_0042 Rafflesia.JPG",
                      {.artist = "Siti Rahma",
                       .copyright = "LIPI 2019",
                       .date_original = "2019:07:04 08:15:00",
                       .latitude = {{6, 1}, {30, 1}, {0, 1}},
                       .latitude_ref = "S",
                       .longitude = {{106, 1}, {49, 1}, {3600, 100}},
                       .longitude_ref = "E"});
    testing::make_png_rgba(src / "daun.png", 100, 50);
    testing::make_webp(src / "bunga.webp", 64, 128);
    testing::make_video(src / "klip.mp4");
    testing::make_pdf(src / "laporan.pdf");
    testing::make_wav(src / "kicau.wav");

    // The preview is scaled so that its longer side is 360, upwards too: 800x600 gives 360x270,
    // 100x50 gives 360x180 and 64x128 gives 180x360. Video, document and audio rows store 0 for
    // width and height although their previews have a real size.
    struct Case {
        std::string name, type, mime;
        int64_t width, height;
        std::pair<int, int> preview;
    } cases[] = {
        {"IMG_0042 Rafflesia.JPG", "image", "image/jpeg", 800, 600, {360, 270}},
        {"daun.png", "image", "image/png", 100, 50, {360, 180}},
        {"bunga.webp", "image", "image/webp", 64, 128, {180, 360}},
        {"klip.mp4", "video", "video/mp4", 0, 0, {360, 270}},
        {"laporan.pdf", "document", "application/pdf", 0, 0, {360, 180}},
        {"kicau.wav", "audio", "audio/wav", 0, 0, {360, 225}},
    };
    // The order of the table matters: rows get their ids in import order, and the checks after the
    // loop load id 1 as the JPEG and id 2 as the PNG.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = media_file_import(p.conn(), p.dir().path(), src / c.name, std::nullopt);
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_TRUE(got->created);
        Media m = load(p, got->id);
        EXPECT_EQ(m.media_type, c.type);
        EXPECT_EQ(m.mime, c.mime);
        EXPECT_EQ(m.original_name, c.name);
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.height, c.height);
        EXPECT_EQ(m.sha256, *file_sha256_hex(src / c.name));
        // Copies are spread over subfolders named after the first two hex digits of the content's
        // SHA-256.
        EXPECT_EQ(m.file_path.substr(0, 3), m.sha256.substr(0, 2) + "/");
        EXPECT_EQ(m.size_bytes, int64_t(fs::file_size(src / c.name)));
        // The copy must match the source byte for byte, so neither reading the EXIF data nor
        // making the preview may alter it.
        EXPECT_EQ(testing::read_file(p.dir().path() / "media" / m.file_path), testing::read_file(src / c.name));
        ASSERT_TRUE(fs::exists(thumb_path(p.dir().path(), m.id)));
        EXPECT_EQ(testing::picture_size(thumb_path(p.dir().path(), m.id)), c.preview);
    }

    Media photo = load(p, 1);
    // The stored name is built from the slug of the stem, the first 8 digits of the digest and the
    // extension in lower case, so "IMG_0042 Rafflesia.JPG" becomes "img_0042-rafflesia-", eight
    // digits and ".jpg".
    EXPECT_EQ(photo.file_path, photo.sha256.substr(0, 2) + "/img_0042-rafflesia-" + photo.sha256.substr(0, 8) + ".jpg");
    EXPECT_EQ(photo.creator, "Siti Rahma");
    EXPECT_EQ(photo.rights_holder, "LIPI 2019");
    // EXIF separates the parts of a date with colons; the row holds hyphens in the date and keeps
    // the colons in the time.
    EXPECT_EQ(photo.taken_at, "2019-07-04 08:15:00");
    ASSERT_TRUE(photo.latitude && photo.longitude);
    EXPECT_DOUBLE_EQ(*photo.latitude, -6.5);
    EXPECT_DOUBLE_EQ(*photo.longitude, 106 + 49.0 / 60 + 36.0 / 3600);
    Media leaf = load(p, 2);
    EXPECT_EQ(leaf.creator, "");
    // The PNG was given no EXIF block. Its position must stay unset, since 0 would be a real place
    // on the equator.
    EXPECT_FALSE(leaf.latitude);

    // The second round finds every content already there.
    for (const auto& c : cases) {
        // A duplicate is a success, not an error. The created flag alone tells the caller that no
        // new row was made.
        auto again = media_file_import(p.conn(), p.dir().path(), src / c.name, std::nullopt);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->created);
    }
    // Twelve imports of six contents leave six rows.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media"), 6);
}

// Items are matched by content, not by name or folder. The second import hands back the first
// row's id and drops its own name and category.
TEST(MediaImport, SameContentElsewhereIsTheFirstRowUnchanged) {
    TestProject p;
    TempDir src;
    testing::make_jpeg(src / "a" / "pertama.jpg", 40, 30);
    fs::create_directories(src / "b");
    fs::copy_file(src / "a" / "pertama.jpg", src / "b" / "kedua.jpeg");
    // Both categories must exist beforehand, because an import into an unknown category is
    // refused.
    p.exec("INSERT INTO media_category(id, name) VALUES (5, 'Lapangan'), (6, 'Lain')");

    auto first = media_file_import(p.conn(), p.dir().path(), src / "a" / "pertama.jpg", 5);
    auto second = media_file_import(p.conn(), p.dir().path(), src / "b" / "kedua.jpeg", 6);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->id, second->id);
    EXPECT_FALSE(second->created);
    Media m = load(p, first->id);
    EXPECT_EQ(m.original_name, "pertama.jpg");
    // The first import's category 5 stays; the 6 asked for by the duplicate is not applied.
    EXPECT_EQ(m.category_id, 5);
    // The walk goes through the two-digit subfolders and counts regular files only, so a second
    // copy under another name or in another subfolder would show up.
    int files = 0;
    for (auto& e : fs::recursive_directory_iterator(p.dir().path() / "media"))
        if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, 1);
}

TEST(MediaImport, StoredNameSlugs) {
    // A run of blanks and punctuation becomes one hyphen, none is left at the end, and underscores
    // stay. Letters outside ASCII are dropped, so "Ćeść" keeps only its "e", and a stem with
    // nothing left becomes "media". The result is cut to 60 characters after that tidying: 59
    // letters plus " b" make 61 characters, and the cut leaves the hyphen as the last one.
    struct Case {
        std::string stem, slug;
    } cases[] = {
        {"Foto  Burung -- (1)", "foto-burung-1"},
        {"IMG_0042 Rafflesia", "img_0042-rafflesia"},
        {"Ñúñó!!", "media"},
        {"Ćeść", "e"},
        {"", "media"},
        {std::string(80, 'a'), std::string(60, 'a')},
        {std::string(59, 'a') + " b", std::string(59, 'a') + "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(media_file_slug(c.stem), c.slug) << c.stem;

    TestProject p;
    TempDir src;
    testing::write_file(src / "README", "baca aku");
    testing::write_file(src / ".hidden", "rahasia");
    auto readme = media_file_import(p.conn(), p.dir().path(), src / "README", std::nullopt);
    auto hidden = media_file_import(p.conn(), p.dir().path(), src / ".hidden", std::nullopt);
    ASSERT_TRUE(readme && hidden);
    Media r = load(p, readme->id), h = load(p, hidden->id);
    EXPECT_EQ(r.media_type, "other");
    EXPECT_EQ(r.mime, "application/octet-stream");
    // With no extension the name still ends in the dot that would come before it. ".hidden" counts
    // as a stem without an extension, and the slug then drops its leading dot.
    EXPECT_EQ(r.file_path, r.sha256.substr(0, 2) + "/readme-" + r.sha256.substr(0, 8) + ".");
    EXPECT_EQ(h.file_path, h.sha256.substr(0, 2) + "/hidden-" + h.sha256.substr(0, 8) + ".");
    // Files of kind "other" get no preview, and the import still succeeds.
    EXPECT_FALSE(fs::exists(thumb_path(p.dir().path(), r.id)));
}

TEST(MediaImport, ExifTexts) {
    // The date flag turns on the rewriting of dates. A date field holding only blanks, or blanks
    // between its colons, means "unknown", while text that is not shaped like a date passes
    // through as it is. Other fields lose surrounding quotes and then the blanks inside them.
    struct Case {
        std::string raw;
        bool date;
        std::string want;
    } cases[] = {
        {"2019:07:04 08:15:00", true, "2019-07-04 08:15:00"},
        {std::string(19, ' '), true, "unknown"},
        {"    :  :     :  :  ", true, "unknown"},
        {"kemarin sore", true, "kemarin sore"},
        {"\"  Siti \"", false, "Siti"},
        {"  Budi  ", false, "Budi"},
    };
    for (const auto& c : cases) EXPECT_EQ(exif_field_text(c.raw, c.date), c.want) << c.raw;
}

TEST(MediaImport, GpsPositions) {
    using R = std::vector<std::pair<double, double>>;
    // The value is degrees + minutes/60 + seconds/3600, made negative for "S" and "W"; without a
    // reference it stays positive. 36/10 is 3.6 seconds, which adds 0.001 degrees. Fewer than
    // three parts, or a zero denominator, give no value at all rather than a partial or infinite
    // one.
    struct Case {
        R parts;
        std::optional<std::string_view> ref;
        std::optional<double> want;
    } cases[] = {
        {R{{6, 1}, {30, 1}, {0, 1}}, "S", -6.5},
        {R{{6, 1}, {30, 1}, {0, 1}}, std::nullopt, 6.5},
        {R{{106, 1}, {0, 1}, {36, 10}}, "W", -(106 + 3.6 / 3600)},
        {R{{106, 1}, {0, 1}, {36, 10}}, "E", 106 + 3.6 / 3600},
        {R{{6, 1}, {30, 1}}, "N", std::nullopt},
        {R{{6, 0}, {30, 1}, {0, 1}}, "N", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = exif_gps_value(c.parts, c.ref);
        // This has to stop the test on a mismatch, since the next line reads both optionals.
        ASSERT_EQ(bool(got), bool(c.want));
        if (got) EXPECT_DOUBLE_EQ(*got, *c.want);
    }

    // Through a real file: two rationals give no latitude.
    TestProject p;
    TempDir src;
    testing::make_jpeg(src / "g.jpg", 16, 16);
    // The longitude has no reference, so it must be stored as positive, and the unusable latitude
    // must not take the longitude down with it.
    testing::add_exif(src / "g.jpg", {.latitude = {{6, 1}, {30, 1}}, .latitude_ref = "S",
                                      .longitude = {{106, 1}, {0, 1}, {0, 1}}});
    auto got = media_file_import(p.conn(), p.dir().path(), src / "g.jpg", std::nullopt);
    ASSERT_TRUE(got);
    Media m = load(p, got->id);
    EXPECT_FALSE(m.latitude);
    EXPECT_EQ(m.longitude, 106.0);
}

TEST(MediaImport, NeverReplacesAStoredFileOfOtherContent) {
    TestProject p;
    TempDir src;
    testing::write_file(src / "catatan.txt", "isi baru");
    // The stored name depends on the digest, so it is worked out here first to predict exactly
    // which path the import will want.
    std::string digest = *file_sha256_hex(src / "catatan.txt");
    // A foreign file already lies under the name the import would choose.
    fs::path taken = p.dir().path() / "media" / digest.substr(0, 2) / ("catatan-" + digest.substr(0, 8) + ".txt");
    testing::write_file(taken, "isi lama milik orang lain");

    auto got = media_file_import(p.conn(), p.dir().path(), src / "catatan.txt", std::nullopt);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(testing::read_file(taken), "isi lama milik orang lain");
    Media m = load(p, got->id);
    // The import has to move on to another name, and the row must hold that name; otherwise it
    // would point at the foreign file's content.
    EXPECT_NE(m.file_path, digest.substr(0, 2) + "/catatan-" + digest.substr(0, 8) + ".txt");
    EXPECT_EQ(testing::read_file(p.dir().path() / "media" / m.file_path), "isi baru");
    // No temporary copies are left behind.
    for (auto& e : fs::directory_iterator(taken.parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tk-"), std::string::npos) << e.path();
}

TEST(MediaImport, Failures) {
    TestProject p;
    TempDir src;
    fs::create_directories(src / "folder.jpg");
    testing::write_file(src / "ok.txt", "teks");
    testing::write_file(src / "kosong.jpg", "");
    // Opening a FIFO for reading normally blocks until a writer appears, so an import that opened
    // this path before looking at its type could hang the test.
    ASSERT_EQ(::mkfifo((src / "pipa.jpg").c_str(), 0600), 0);
    // The two links point at each other, so following either one never reaches a file and the
    // system reports ELOOP, whose text ends the expected message.
    fs::create_symlink(src / "putar-b.jpg", src / "putar-a.jpg");
    fs::create_symlink(src / "putar-a.jpg", src / "putar-b.jpg");
    struct Case {
        fs::path path;
        std::optional<int64_t> category;
        std::string want;
    } cases[] = {
        // What a path that is no file is, said as it is.
        {src / "folder.jpg", std::nullopt, (src / "folder.jpg").string() + " adalah folder, bukan berkas"},
        {"/dev/zero", std::nullopt, "/dev/zero adalah berkas perangkat, bukan berkas biasa"},
        {src / "pipa.jpg", std::nullopt, (src / "pipa.jpg").string() + " adalah pipa (FIFO), bukan berkas biasa"},
        {src / "putar-a.jpg", std::nullopt,
         "Gagal membuka " + (src / "putar-a.jpg").string() +
             ": jalurnya berputar lewat tautan simbolik: Too many levels of symbolic links"},
        {src / "hilang.jpg", std::nullopt, "Berkas tidak ditemukan: " + (src / "hilang.jpg").string()},
        {src / "ok.txt", 999, "Kategori media 999 tidak ditemukan"},
        {src / "kosong.jpg", std::nullopt, "Berkas kosong (0 byte), tidak diimpor: " + (src / "kosong.jpg").string()},
        {"", std::nullopt, "Jalur berkas kosong: pilih berkas yang akan diimpor"},
    };
    for (const auto& c : cases) {
        auto got = media_file_import(p.conn(), p.dir().path(), c.path, c.category);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), c.want);
    }
    // The count covers ok.txt as well: the file itself can be read, but the unknown category 999
    // stops the import before a row is made.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media"), 0);
}

// Pictures made to hurt or simply broken. A file no decoder can read is
// refused; one whose header reads but whose pixels stop short is added with
// a warning; one that declares billions of pixels never has them decoded.
TEST(MediaImport, HostileAndBrokenPictures) {
    TestProject p;
    TempDir src;
    // Declared outside the block because the table below uses it; the intact picture's bytes are
    // only needed inside.
    std::string cut;
    {
        testing::make_jpeg(src / "utuh.jpg", 640, 480);
        std::string whole = testing::read_file(src / "utuh.jpg");
        // Keeps the first six tenths of the file, so the header survives and the pixel data ends
        // early. Multiplying before dividing keeps the integer arithmetic right: 1001 bytes give
        // 600, whereas 6 / 10 alone would be 0.
        cut = whole.substr(0, whole.size() * 6 / 10);
    }
    // Refused means an error and no row. AddedWithWarning means a row and exactly one warning, and
    // AddedClean a row with none.
    enum Outcome { Refused, AddedWithWarning, AddedClean };
    struct Case {
        const char* name;
        std::string bytes;
        Outcome outcome;
        std::string text;  // the refusal's cause, or the warning's start
        // A width of 0 means that the preview's size is not checked for this case.
        std::pair<int, int> preview = {0, 0};
    } cases[] = {
        {"bom.svg", testing::svg_declaring(200000, 200000), AddedClean, "", {360, 360}},
        {"derau.jpg", testing::jpeg_head_then_noise(4096), Refused, ""},
        {"raksasa.png", testing::png_claiming(0x7FFFFFFF, 0x7FFFFFFF), Refused, ""},
        {"bukan-gambar.png", "ini catatan lapangan, bukan gambar", Refused, "isinya bukan format gambar yang dikenal"},
        {"terpotong.jpg", cut, AddedWithWarning, "gambar terpotong atau rusak sebagian: "},
        {"luas.png", testing::png_claiming(30000, 30000), AddedWithWarning,
         "pratinjau tidak dibuat: Gambar terlalu besar: 30000 x 30000 piksel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(src / c.name, c.bytes);
        auto got = media_file_import(p.conn(), p.dir().path(), src / c.name, std::nullopt);
        if (c.outcome == Refused) {
            ASSERT_FALSE(got);
            EXPECT_TRUE(got.error().text().starts_with("Berkas gambar rusak: " + (src / c.name).string() + ": "))
                << got.error().text();
            EXPECT_NE(got.error().text().find(c.text), std::string::npos) << got.error().text();
            // A refused file has no id, so there is no warning or preview to look at.
            continue;
        }
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_TRUE(got->created);
        if (c.outcome == AddedClean) {
            // The streamed text is evaluated only when the check fails, that is when the list is
            // not empty, so front() is never called on an empty list.
            EXPECT_TRUE(got->warnings.empty()) << got->warnings.front();
        } else {
            ASSERT_EQ(got->warnings.size(), 1u);
            EXPECT_TRUE(got->warnings[0].starts_with(c.text)) << got->warnings[0];
        }
        const auto thumb = thumb_path(p.dir().path(), got->id);
        if (c.preview.first) EXPECT_EQ(testing::picture_size(thumb), c.preview);
    }
    // Only the three that were added have rows; nothing of the refused ones
    // is left in the media folder.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media"), 3);
    size_t stored = 0;
    for (const auto& e : fs::recursive_directory_iterator(p.dir().path() / "media"))
        stored += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(stored, 3u);
}

// Records each update and can play a user who cancels: it raises the job's cancel flag on an
// unfinished update whose done count equals cancel_at. The flag must be set before cancel_at is
// given a value the job can reach, because emit dereferences it without a check.
struct CancellingSink : JobSink {
    std::shared_ptr<std::atomic<bool>> flag;
    // The default is a count no job here reaches, so a sink left as it is only records.
    uint64_t cancel_at = UINT64_MAX;
    std::vector<JobUpdate> got;
    void emit(const JobUpdate& u) override {
        got.push_back(u);
        if (!u.finished && u.done == cancel_at) flag->store(true);
    }
};

TEST(MediaImportJob, CountsDuplicatesListsFailuresAndLinksEveryItem) {
    TestProject p;
    TempDir src;
    testing::make_jpeg(src / "a.jpg", 20, 20, 1);
    // The last argument makes the contents differ. Two pictures of the same size with equal bytes
    // would count as duplicates.
    testing::make_jpeg(src / "b.jpg", 20, 20, 2);
    p.exec("INSERT INTO taxon(id, scientific_name) VALUES (7, 'Rafflesia arnoldii')");
    auto sink = std::make_shared<CancellingSink>();
    JobCtx ctx = job_ctx_new("Impor media", 1, sink);

    // Traced through the list: a.jpg is added as 1, x is missing and goes to the failures, b.jpg
    // is added as 2, and the second a.jpg is a duplicate that gives 1 again. Hence two added, one
    // duplicate and ids 1, 2, 1; a failed file leaves no entry among the ids.
    MediaImportRequest req{{(src / "a.jpg").string(), (src / "x").string(), (src / "b.jpg").string(),
                            (src / "a.jpg").string()},
                           std::nullopt,
                           LinkTarget{7, std::nullopt, std::nullopt}};
    auto out = media_import_job(p.project(), ctx, req);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(json_dump(*out), fmt::format(R"({{"added":2,"duplicates":1,"failed":["{0}: Berkas tidak ditemukan: {0}"],"ids":[1,2,1]}})",
                                           (src / "x").string()));
    // Three items came through but only two links exist, because linking media 1 to the same taxon
    // again adds nothing. The first link made is the primary one.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link WHERE taxon_id = 7"), 2);
    EXPECT_EQ(p.count("SELECT media_id FROM media_link WHERE is_primary = 1"), 1);
    ASSERT_GE(sink->got.size(), 1u);
    // Progress shows the bare file name, while the failures carry the full path.
    EXPECT_EQ(sink->got[0].message, "a.jpg");

    // A file added with something to say is reported beside the counts.
    testing::make_jpeg(src / "c.jpg", 640, 480, 3);
    const std::string whole = testing::read_file(src / "c.jpg");
    testing::write_file(src / "c.jpg", whole.substr(0, whole.size() * 6 / 10));
    MediaImportRequest cut{{(src / "c.jpg").string()}, std::nullopt, std::nullopt};
    auto warned = media_import_job(p.project(), ctx, cut);
    ASSERT_TRUE(warned) << warned.error().text();
    ASSERT_TRUE(warned->contains("warnings")) << warned->dump();
    std::vector<std::string> keys;
    // The keys are gathered in the order the object yields them, which also fixes the place of
    // "warnings" at the end. Results without warnings lack the key altogether, as the exact texts
    // before and after this show.
    for (auto it = warned->begin(); it != warned->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"added", "duplicates", "failed", "ids", "warnings"}));
    ASSERT_EQ((*warned)["warnings"].size(), 1u);
    EXPECT_TRUE((*warned)["warnings"][0].get<std::string>().starts_with(
        (src / "c.jpg").string() + ": gambar terpotong atau rusak sebagian: "));

    // An empty list is a successful job with zero counts, not an error.
    MediaImportRequest none{{}, std::nullopt, std::nullopt};
    EXPECT_EQ(json_dump(*media_import_job(p.project(), ctx, none)),
              R"({"added":0,"duplicates":0,"failed":[],"ids":[]})");
}

TEST(MediaImportJob, CancelBetweenFilesKeepsWhatWasImportedAndLinked) {
    TestProject p;
    TempDir src;
    testing::make_jpeg(src / "a.jpg", 20, 20, 1);
    testing::make_jpeg(src / "b.jpg", 20, 20, 2);
    p.exec("INSERT INTO taxon(id, scientific_name) VALUES (7, 'Rafflesia arnoldii')");
    auto sink = std::make_shared<CancellingSink>();
    JobCtx ctx = job_ctx_new("Impor media", 1, sink);
    // The flag belongs to the context, and the context needs the sink to be made, so the two can
    // only be joined afterwards.
    sink->flag = ctx.cancel;
    sink->cancel_at = 0;  // the user cancels while the first file is imported
    MediaImportRequest req{{(src / "a.jpg").string(), (src / "b.jpg").string()}, std::nullopt,
                           LinkTarget{7, std::nullopt, std::nullopt}};
    auto out = media_import_job(p.project(), ctx, req);
    ASSERT_FALSE(out);
    // The file kept is said, so the user does not import it again.
    EXPECT_EQ(out.error().text(), "Dibatalkan oleh pengguna. Sudah tersimpan sebelumnya: 1 berkas media.");
    // The flag goes up while a.jpg is in work. That file is still finished and linked, and b.jpg
    // is not started, so one row and one link remain.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link"), 1);
}

// A target that is not there is found before any file is copied: the job
// fails naming it and leaves neither a row nor a file.
TEST(MediaImportJob, AMissingLinkTargetEndsTheJobBeforeAnyCopy) {
    TestProject p;
    TempDir src;
    testing::make_jpeg(src / "a.jpg", 20, 20, 1);
    auto sink = std::make_shared<CancellingSink>();
    JobCtx ctx = job_ctx_new("Impor media", 1, sink);
    MediaImportRequest req{{(src / "a.jpg").string()}, std::nullopt, LinkTarget{404, std::nullopt, std::nullopt}};
    auto out = media_import_job(p.project(), ctx, req);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(), "Entitas 404 tidak ditemukan");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media"), 0);
    const auto media = p.project().path / "media";
    // The media folder may be absent or empty. An iterator over an empty folder equals the
    // default-made end iterator.
    EXPECT_TRUE(!fs::exists(media) || fs::recursive_directory_iterator(media) == fs::recursive_directory_iterator());
}

}  // namespace
}  // namespace tk
