/*
 * Checks how previews are made, chosen by the user and remade in bulk. thumbnail_make picks a way
 * by the kind of file and writes one picture per media id, while FakeTools takes the place of the
 * outside programs and keeps their arguments for inspection. media_thumb_choose puts the user's
 * picture in the same spot and adds a marker file, which keeps later automatic runs from replacing
 * it. thumbnails_regen_job goes through the media rows and reports progress to NullSink.
 */
#include "media/thumbnails.h"

#include <gtest/gtest.h>

#include <fstream>

#include "media/media_import.h"
#include "media/media_paths.h"
#include "support/media_files.h"
#include "support/temp_dir.h"
#include "support/test_project.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestProject;

// Stands in for ffmpeg and pdftoppm: records each call, and "renders" a
// fixed picture into the output named last in the arguments.
struct FakeTools : PreviewToolRunner {
    // Mutable because run is const in the interface but still has to record each call.
    mutable std::vector<std::pair<std::string, std::vector<std::string>>> calls;
    // The defaults play a tool that succeeds. Tests that need a failing one set the code to 1 and
    // switch the output off.
    int exit_code = 0;
    bool write_output = true;
    Result<int> run(const std::string& program, const std::vector<std::string>& args) const override {
        calls.emplace_back(program, args);
        if (write_output) {
            std::string out = args.back();
            // Cuts the five characters of the "file:" prefix to get a plain path. pdftoppm is
            // given an output name without an ending and adds ".png" itself, so the fake does the
            // same.
            if (out.starts_with("file:")) out = out.substr(5);
            if (program.ends_with("pdftoppm")) out += ".png";
            // 200x100 is twice as wide as high, so a preview made from it measures 360x180.
            testing::make_png_rgba(out, 200, 100);
        }
        return exit_code;
    }
};

// Both sides are scaled by 360 over the longer one, enlarging small pictures as well: 480x300
// times 0.75 is 360x225. For 1x1000 the width would be 0.36, and it is held at 1 because a picture
// needs at least one pixel.
TEST(ThumbSize, FitsInto360Square) {
    struct Case {
        int64_t w, h;
        int tw, th;
    } cases[] = {{100, 50, 360, 180}, {1, 1000, 1, 360}, {4000, 3000, 360, 270}, {480, 300, 360, 225}, {360, 360, 360, 360}};
    for (const auto& c : cases) {
        ThumbSize s = thumb_size_for(c.w, c.h);
        EXPECT_EQ(s.width, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.th) << c.w << "x" << c.h;
    }
}

TEST(ThumbnailMake, ChoosesTheWayByKindAndFailsWithItsText) {
    TempDir proj, src;
    testing::make_jpeg(src / "foto.JPG", 40, 20);
    testing::write_file(src / "README", "x");
    testing::write_file(src / "clip.mp4", "bukan video");
    testing::write_file(src / "lembar.docx", "x");
    testing::write_file(src / "rusak.jpg", "bukan jpeg");
    FakeTools none;
    none.write_output = false;
    none.exit_code = 1;
    struct Case {
        std::string file;
        std::string error;  // empty: a preview is made
    } cases[] = {
        {"foto.JPG", ""},
        {"README", "Jenis media ini tidak punya thumbnail"},
        {"clip.mp4", "Pratinjau tidak tersedia"},
        {"lembar.docx", "Pratinjau tidak tersedia"},
        {"hilang.wav", ""},  // audio that cannot be read: the reader's own text
    };
    // Each case gets its own id, so the check that no preview exists cannot be misled by an
    // earlier case.
    int64_t id = 1;
    for (const auto& c : cases) {
        auto r = thumbnail_make(proj.path(), id, src / c.file, none);
        // This file is never created. Only the failure is checked, because the wording belongs to
        // the audio reader.
        if (c.file == "hilang.wav") {
            EXPECT_FALSE(r);
        } else if (c.error.empty()) {
            EXPECT_TRUE(r) << r.error().text();
            EXPECT_EQ(testing::picture_size(thumb_path(proj.path(), id)), std::make_pair(360, 180));
        } else {
            ASSERT_FALSE(r) << c.file;
            EXPECT_EQ(r.error().text(), c.error);
            EXPECT_FALSE(fs::exists(thumb_path(proj.path(), id)));
        }
        ++id;
    }
    // An image the decoder refuses and no tool renders keeps the decoder's text.
    auto bad = thumbnail_make(proj.path(), 99, src / "rusak.jpg", none);
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().text().empty());
}

TEST(ThumbnailMake, ToolsGetLocalFileNamesOnlyAndPrivateFolders) {
    TempDir proj, src;
    testing::write_file(src / "-i evil.mp4", "x");
    testing::write_file(src / "laporan.pdf", "x");
    FakeTools tools;
    fs::path cwd = fs::current_path();
    // The video is passed by a relative name that begins with "-i", so the working folder has to
    // be the source folder. That setting holds for the whole process, so it is put back before the
    // first ASSERT, which could leave the test early.
    fs::current_path(src.path());
    auto video = thumbnail_make(proj.path(), 1, "-i evil.mp4", tools);
    auto pdf = thumbnail_make(proj.path(), 2, src / "laporan.pdf", tools);
    fs::current_path(cwd);
    ASSERT_TRUE(video) << video.error().text();
    ASSERT_TRUE(pdf) << pdf.error().text();
    ASSERT_EQ(tools.calls.size(), 2u);

    const auto& [ffmpeg, fargs] = tools.calls[0];
    EXPECT_EQ(ffmpeg, "/usr/bin/ffmpeg");
    auto input = std::find(fargs.begin(), fargs.end(), "-i");
    ASSERT_NE(input, fargs.end());
    // The tool must get the absolute path behind "file:". The bare name could be read as an option
    // because of its leading hyphen.
    EXPECT_EQ(*(input + 1), "file:" + (src / "-i evil.mp4").string());

    const auto& [pdftoppm, pargs] = tools.calls[1];
    EXPECT_EQ(pdftoppm, "/usr/bin/pdftoppm");
    // The input comes second to last and the output name last, which is also where FakeTools looks
    // for it.
    EXPECT_EQ(pargs[pargs.size() - 2], (src / "laporan.pdf").string());
    // Output went to a private folder that is gone again.
    fs::path out_dir = fs::path(pargs.back()).parent_path();
    EXPECT_NE(out_dir.filename().string().find("tk-ql-"), std::string::npos);
    EXPECT_FALSE(fs::exists(out_dir));
    EXPECT_EQ(testing::picture_size(thumb_path(proj.path(), 1)), std::make_pair(360, 180));
}

TEST(ThumbnailMake, TransparentPixelsKeepTheirColourWithoutAlpha) {
    TempDir proj, src;
    testing::make_png_rgba(src / "daun.png", 200, 100);
    ASSERT_TRUE(thumbnail_make(proj.path(), 3, src / "daun.png"));
    // The 200x100 picture becomes 360x180, so x = 20 and x = 340 lie near the left and right edges
    // and y = 90 is half way down. Index 0 is red and index 2 is blue.
    auto left = testing::picture_pixel(thumb_path(proj.path(), 3), 20, 90);
    auto right = testing::picture_pixel(thumb_path(proj.path(), 3), 340, 90);
    EXPECT_GT(left[0], 230);  // the stored red, not black or white
    EXPECT_LT(left[2], 30);
    EXPECT_GT(right[2], 230);
    // Nothing but the preview is left in thumbs/.
    int files = 0;
    for (auto& e : fs::directory_iterator(proj.path() / "thumbs")) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST(ThumbnailMake, UserChosenPreviewIsLeftAlone) {
    TempDir proj, src;
    testing::make_jpeg(src / "a.jpg", 100, 100);
    fs::create_directories(proj.path() / "thumbs");
    testing::write_file(custom_thumb_path(proj.path(), 5), "");
    testing::write_file(thumb_path(proj.path(), 5), "pilihan pengguna");
    // With the marker and a preview both present the call reports success and writes nothing.
    ASSERT_TRUE(thumbnail_make(proj.path(), 5, src / "a.jpg"));
    EXPECT_EQ(testing::read_file(thumb_path(proj.path(), 5)), "pilihan pengguna");

    // A marker whose preview has gone gets an automatic one and stays.
    fs::remove(thumb_path(proj.path(), 5));
    ASSERT_TRUE(thumbnail_make(proj.path(), 5, src / "a.jpg"));
    // The new preview comes from the item's own 100x100 picture, hence the square.
    EXPECT_EQ(testing::picture_size(thumb_path(proj.path(), 5)), std::make_pair(360, 360));
    EXPECT_TRUE(fs::exists(custom_thumb_path(proj.path(), 5)));
}

TEST(MediaThumbChoose, PicksAndTakesBackAPreview) {
    TestProject p;
    TempDir src;
    testing::make_jpeg(src / "asli.jpg", 300, 300);
    testing::make_jpeg(src / "pilihan.jpg", 100, 50);
    testing::write_file(src / "teks.txt", "bukan gambar");
    // The item's own picture is square and the chosen one is 2:1, so the preview's size shows
    // which of them is in place: 360x360 or 360x180.
    auto item = media_file_import(p.conn(), p.dir().path(), src / "asli.jpg", std::nullopt);
    ASSERT_TRUE(item);
    const fs::path root = p.dir().path();
    FakeTools none;
    none.write_output = false;
    none.exit_code = 1;

    auto bad = media_thumb_choose(p.project(), item->id, src / "teks.txt", none);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "Berkas bukan gambar yang bisa dibaca");

    ASSERT_TRUE(media_thumb_choose(p.project(), item->id, src / "pilihan.jpg", none));
    EXPECT_EQ(testing::picture_size(thumb_path(root, item->id)), std::make_pair(360, 180));
    EXPECT_TRUE(fs::exists(custom_thumb_path(root, item->id)));

    // No path means taking the choice back: the marker goes, and the preview is made again from
    // the item's stored file.
    ASSERT_TRUE(media_thumb_choose(p.project(), item->id, std::nullopt, none));
    EXPECT_FALSE(fs::exists(custom_thumb_path(root, item->id)));
    EXPECT_EQ(testing::picture_size(thumb_path(root, item->id)), std::make_pair(360, 360));

    // With the item's file gone the choice is still taken back, with no preview.
    p.exec("UPDATE media SET file_path = '../../etc/passwd'");
    // Choosing a picture still works because it needs only the picked file. Taking it back needs
    // the stored one, and this path leads out of media/, so the preview and the marker are both
    // removed and the call succeeds.
    ASSERT_TRUE(media_thumb_choose(p.project(), item->id, src / "pilihan.jpg", none));
    ASSERT_TRUE(media_thumb_choose(p.project(), item->id, std::nullopt, none));
    EXPECT_FALSE(fs::exists(thumb_path(root, item->id)));
    EXPECT_FALSE(fs::exists(custom_thumb_path(root, item->id)));

    auto missing = media_thumb_choose(p.project(), 404, std::nullopt, none);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Media 404 tidak ditemukan");
}

// Keeps the messages of unfinished updates. When a flag is set, it also cancels the job at the
// first item; with none it only records.
struct NullSink : JobSink {
    std::shared_ptr<std::atomic<bool>> flag;
    std::vector<std::string> messages;
    void emit(const JobUpdate& u) override {
        if (!u.finished) messages.push_back(u.message);
        if (flag && !u.finished && u.done == 0) flag->store(true);  // while the first item is made
    }
};

TEST(ThumbnailsRegen, RemakesEveryPreviewAndDropsSpectrograms) {
    TestProject p;
    TempDir src;
    const fs::path root = p.dir().path();
    testing::make_jpeg(src / "a.jpg", 50, 50, 1);
    testing::make_jpeg(src / "b.jpg", 50, 50, 2);
    testing::write_file(src / "c.bin", "lain");
    for (auto f : {"a.jpg", "b.jpg", "c.bin"}) ASSERT_TRUE(media_file_import(p.conn(), root, src / f, std::nullopt));
    // These become rows 4 and 5. Their paths do not lie under media/, so the job has to pass over
    // them without failing.
    p.exec("INSERT INTO media(file_path, media_type) VALUES ('../../etc/passwd', 'image'), ('/etc/hostname', 'image')");
    testing::write_file(spectro_path(root, 1), "lama");
    // Removed beforehand, so that its presence after the job proves it was made again.
    fs::remove(thumb_path(root, 2));
    // The job card names what the user imported, not the stored copy.
    p.exec("UPDATE media SET original_name = 'Foto lapangan.jpg' WHERE id = 1");

    auto sink = std::make_shared<NullSink>();
    JobCtx ctx = job_ctx_new("Membuat ulang thumbnail", 1, sink);
    auto out = thumbnails_regen_job(p.project(), ctx);
    ASSERT_TRUE(out) << out.error().text();
    // Only the two JPEGs are counted: c.bin is of a kind without previews, and rows 4 and 5 have
    // no usable file.
    EXPECT_EQ(json_dump(*out), R"({"count":2})");
    ASSERT_FALSE(sink->messages.empty());
    EXPECT_EQ(sink->messages.front(), "Foto lapangan.jpg");
    // The old spectrogram is deleted and not remade by the job.
    EXPECT_FALSE(fs::exists(spectro_path(root, 1)));
    EXPECT_TRUE(fs::exists(thumb_path(root, 2)));
    EXPECT_FALSE(fs::exists(thumb_path(root, 4)));

    // Cancelled after the first item: that one is remade, the job fails.
    fs::remove(thumb_path(root, 1));
    fs::remove(thumb_path(root, 2));
    auto cancelling = std::make_shared<NullSink>();
    JobCtx ctx2 = job_ctx_new("Membuat ulang thumbnail", 2, cancelling);
    // The context makes the flag, so the sink can only be given it once the context exists, and
    // before the job starts.
    cancelling->flag = ctx2.cancel;
    auto stopped = thumbnails_regen_job(p.project(), ctx2);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text(), "Dibatalkan oleh pengguna");
    EXPECT_TRUE(fs::exists(thumb_path(root, 1)));
    EXPECT_FALSE(fs::exists(thumb_path(root, 2)));
}

}  // namespace
}  // namespace tk
