/*
 * Checks how an exported item's media file reaches the site folder and what JSON object describes
 * it to the page. Each test writes source bytes under a temporary project, passes the item and a
 * context to export_media_prepare_one or export_media_prepare, then compares the returned object
 * with the files found in the output folder. The context outlives single calls: it collects
 * warnings and remembers finished copies, so each test starts with a new one.
 */
#include "export/common/export_copy.h"

#include <gtest/gtest.h>

#include "audio/wav_builder.h"
#include "image/image_codec.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class ExportCopyTest : public ::testing::Test {
protected:
    // Must stay the first member: project and site are built from it, and members are initialised
    // in declaration order.
    TempDir dir;
    fs::path project = dir / "proj.tanakora";
    fs::path site = dir / "site" / "media";
    int64_t next_id = 1;

    MediaCopyCtx ctx(bool compress = false, uint32_t image_max = 0) {
        MediaCopyCtx c;
        c.output_folder = site;
        c.project_folder = project;
        c.compress_audio = compress;
        c.image_max = image_max;
        return c;
    }

    // Writes the bytes to the item's source path before returning, so a test can still delete the
    // file or alter the item before the export sees it. Each id is new within a test because
    // cached previews are looked up by id.
    ExportMedia add(const std::string& name, const std::string& type, const std::string& bytes) {
        ExportMedia m;
        m.id = next_id++;
        m.rel = "2024/" + name;
        m.abs = project / "media" / m.rel;
        m.file_name = name;
        m.media_type = type;
        m.caption = "Keterangan " + name;
        write_file(m.abs, bytes);
        return m;
    }

    // A failed encoding is recorded as a test failure and gives an empty string, so the error
    // result is not dereferenced.
    std::string picture(const char* suffix, uint32_t w = 60, uint32_t h = 40) {
        RgbaImage img(w, h, 40, 120, 200, 255);
        auto b = image_encode(img, suffix);
        EXPECT_TRUE(b);
        return b ? *b : "";
    }
};

TEST_F(ExportCopyTest, PicturesGetBrowserFormatsAndKeepTheirCase) {
    auto c = ctx();
    struct Case {
        std::string name, bytes, out;
        bool jpeg_made;
    } cases[] = {
        {"Scan.TIFF", picture(".tif"), "Scan.jpg", true},         {"photo.webp", picture(".webp"), "photo.jpg", true},
        {"diagram.png", picture(".png"), "diagram.png", false},   {"anim.gif", picture(".gif"), "anim.gif", false},
        {"notes.pdf", "%PDF-1.4 not really", "notes.pdf", false},
    };
    // The cases share one context, so the empty warning list checked after the loop covers them
    // together.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto item = add(k.name, k.name == "notes.pdf" ? "document" : "image", k.bytes);
        auto object = export_media_prepare_one(c, item);
        ASSERT_TRUE(object);
        EXPECT_EQ((*object)["out"], k.out);
        std::string written = read_file(site / k.out);
        // Re-encoded bytes cannot be predicted, so a converted picture is recognised by the JPEG
        // signature FF D8 FF. The others must match their source byte for byte.
        if (k.jpeg_made) EXPECT_EQ(written.substr(0, 3), "\xFF\xD8\xFF");
        else EXPECT_EQ(written, k.bytes);
    }
    EXPECT_TRUE(c.warnings.empty());
}

TEST_F(ExportCopyTest, ObjectCarriesTheItemThenOutThenCompanion) {
    auto c = ctx();
    auto item = add("song.mp3", "audio", testing::sweep_wav(8000, 0.5, 500, 1500));
    auto object = export_media_prepare_one(c, item);
    ASSERT_TRUE(object);
    std::vector<std::string> keys;
    for (const auto& [k, v] : object->items()) keys.push_back(k);
    // Comparing vectors makes the order count: the item's fifteen fields first, then the output
    // name, then the companion file.
    const std::vector<std::string> expected = {"id",      "rel",       "abs",     "file_name", "media_type", "mime",
                                               "caption", "creator",   "license", "rights",    "source_url", "width",
                                               "height",  "watermark", "credit",  "out",       "spectrogram"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ((*object)["out"], "song.mp3");
    EXPECT_EQ((*object)["spectrogram"], "song.mp3.spektrogram.jpg");
    // No cached spectrogram was placed under thumbs, so this one has to be drawn from the sound.
    // Decoding it proves that it is a real picture.
    auto spec = image_decode(read_file(site / "song.mp3.spektrogram.jpg"));
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->width, 1400u);
}

TEST_F(ExportCopyTest, CompressedAudioBecomesM4aAndUsesTheCachedSpectrogram) {
    auto c = ctx(true);
    auto item = add("call.WAV", "audio", testing::sweep_wav(16000, 0.5, 500, 3000));
    // The cache entry is found by item id. Its text is not a picture, so meeting the same bytes in
    // the output shows that the cached file was copied and no new spectrogram was drawn.
    write_file(project / "thumbs" / fmt::format("{}.spec.jpg", item.id), "cached spectrogram");
    auto object = export_media_prepare_one(c, item);
    ASSERT_TRUE(object);
    EXPECT_EQ((*object)["out"], "call.m4a");
    EXPECT_TRUE(fs::file_size(site / "call.m4a") > 0);
    EXPECT_FALSE(fs::exists(site / "call.WAV"));
    // The companion takes its name from the output file, not the source: call.WAV becomes
    // call.m4a, which gives call.m4a.spektrogram.jpg.
    EXPECT_EQ((*object)["spectrogram"], "call.m4a.spektrogram.jpg");
    EXPECT_EQ(read_file(site / "call.m4a.spektrogram.jpg"), "cached spectrogram");
    EXPECT_TRUE(c.warnings.empty());
}

TEST_F(ExportCopyTest, AudioBrowsersMayNotPlayIsCopiedWithAWarning) {
    auto c = ctx(false);
    const std::string wav = testing::sweep_wav(8000, 0.3, 500, 900);
    // The four files hold identical WAV bytes, so only the extension can cause a warning.
    for (const char* name : {"call.aif", "call.wma", "call.wav", "call.flac"}) {
        auto object = export_media_prepare_one(c, add(name, "audio", wav));
        ASSERT_TRUE(object);
        EXPECT_EQ((*object)["out"], name);
        EXPECT_EQ(read_file(site / name), wav);
    }
    // Warnings are compared as a full list in call order. The wav and flac names add none, and
    // only the WMA text goes on to suggest other formats.
    const std::vector<std::string> expected = {
        "Rekaman call.aif (format AIF) mungkin tidak bisa diputar di sebagian besar browser",
        "Rekaman call.wma (format WMA) mungkin tidak bisa diputar di sebagian besar browser — ubah dulu ke MP3/M4A/WAV",
    };
    EXPECT_EQ(c.warnings, expected);
}

TEST_F(ExportCopyTest, VideoPosterComesOnlyFromAnExistingPreview) {
    auto c = ctx();
    auto with = add("clip.mp4", "video", "not really a video");
    auto without = add("other.mov", "video", "nor this");
    // Only the first clip gets a preview. The second must lack the poster key altogether, not
    // carry an empty one.
    write_file(project / "thumbs" / fmt::format("{}.jpg", with.id), "preview bytes");
    auto a = export_media_prepare_one(c, with);
    auto b = export_media_prepare_one(c, without);
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*a)["poster"], "clip.mp4.poster.jpg");
    EXPECT_EQ(read_file(site / "clip.mp4.poster.jpg"), "preview bytes");
    EXPECT_FALSE(b->contains("poster"));
}

TEST_F(ExportCopyTest, AnItemIsCopiedOnceAndMissingFilesAreLeftOut) {
    auto c = ctx(false, 30);
    auto item = add("big.png", "image", picture(".png", 90, 60));
    auto gone = add("gone.jpg", "image", "x");
    // The item still describes a file that is now gone, which is the state the export has to skip.
    fs::remove(gone.abs);
    std::vector<ExportMedia> page(10, item);
    // The missing item sits in the middle, so eleven entries go in and ten come out only if the
    // work continues after it.
    page.insert(page.begin() + 3, gone);
    auto first = export_media_prepare(c, page);
    ASSERT_EQ(first.size(), 10u);
    for (const auto& o : first) EXPECT_EQ(o["out"], "big.png");
    // Later pages reuse the first copy without touching files.
    fs::remove(site / "big.png");
    // The deleted copy serves as the probe: if this call copied the picture again, big.png would
    // be back in the folder.
    auto again = export_media_prepare(c, {item});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_FALSE(fs::exists(site / "big.png"));
}

TEST_F(ExportCopyTest, FileNamesCannotLeaveTheOutputFolder) {
    auto c = ctx();
    auto item = add("evil.gif", "image", "GIF89a");
    // Only the display name is changed, the source path stays valid. The site folder lies two
    // levels below dir, so following this name literally would write to dir/escaped.gif, the path
    // checked at the end.
    item.file_name = "../../escaped.gif";
    auto object = export_media_prepare_one(c, item);
    ASSERT_TRUE(object);
    EXPECT_EQ((*object)["out"], "escaped.gif");
    EXPECT_TRUE(fs::exists(site / "escaped.gif"));
    EXPECT_FALSE(fs::exists(dir / "escaped.gif"));
}

TEST_F(ExportCopyTest, FailedConversionFallsBackToAPlainCopy) {
    // A webp is normally turned into a jpg, but these bytes cannot be decoded. The object must
    // then name broken.webp, so that the name fits the bytes that were copied.
    auto c = ctx(false, 10);
    auto item = add("broken.webp", "image", "not a webp");
    auto object = export_media_prepare_one(c, item);
    ASSERT_TRUE(object);
    EXPECT_EQ((*object)["out"], "broken.webp");
    EXPECT_EQ(read_file(site / "broken.webp"), "not a webp");
}

}  // namespace
}  // namespace tk
