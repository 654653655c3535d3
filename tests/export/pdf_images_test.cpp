// Pictures handed to the typesetter: whatever a media file holds, what lies
// in the work folder under "{id}.jpg" is a JPEG, or nothing and a note.
#include "export/pdf_images.h"

#include <gtest/gtest.h>

#include "support/media_files.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using testing::TempDir;

bool jpeg_bytes(const std::string& b) { return b.size() > 3 && b.compare(0, 3, "\xFF\xD8\xFF") == 0; }

TEST(PdfImagesPrepare, EveryKindBecomesARealJpegOrIsLeftOutWithANote) {
    TempDir dir;
    const auto media = dir / "media";
    std::filesystem::create_directories(media);
    struct Case {
        const char* file;
        int w, h;            // 0: the bytes below instead of a picture
        std::string bytes;
        bool prepared;
        std::pair<int, int> size = {0, 0};  // of the prepared JPEG
    } cases[] = {
        {"kecil.jpg", 300, 200, "", true, {300, 200}},
        {"besar.jpeg", 2000, 1500, "", true, {1400, 1050}},
        {"kecil.png", 120, 80, "", true, {120, 80}},
        {"besar.png", 1800, 900, "", true, {1400, 700}},
        {"daun.webp", 640, 480, "", true, {640, 480}},
        {"kecil.gif", 40, 30, "", true, {40, 30}},
        // GIF pictures are embedded at their own size.
        {"besar.gif", 1600, 1200, "", true, {1600, 1200}},
        {"pindai.TIF", 500, 700, "", true, {500, 700}},
        {"salah-nama.jpg", 0, 0, "", true, {64, 32}},
        {"rusak.png", 0, 0, "bukan gambar", false},
        {"bom.png", 0, 0, testing::png_claiming(30000, 30000), false},
    };
    std::vector<ExportMedia> items;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto file = media / c.file;
        if (c.w)
            testing::make_picture(file, c.w, c.h, uint8_t(i));
        else if (std::string(c.file) == "salah-nama.jpg")
            testing::make_picture(media / "tmp.png", 64, 32), std::filesystem::rename(media / "tmp.png", file);
        else
            testing::write_file(file, c.bytes);
        ExportMedia m;
        m.id = int64_t(i + 1);
        m.abs = file;
        m.file_name = c.file;
        m.media_type = "image";
        items.push_back(m);
    }
    ExportMedia sound;
    sound.id = 99;
    sound.abs = media / "suara.wav";
    sound.media_type = "audio";
    items.push_back(sound);

    PdfImageSettings settings{dir / "work", "", 1400, std::make_shared<PdfImageNotes>()};
    std::filesystem::create_directories(settings.work_folder);
    auto prepared = pdf_images_prepare(items, settings);
    size_t k = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.file);
        const auto target = settings.work_folder / fmt::format("{}.jpg", i + 1);
        if (!c.prepared) {
            EXPECT_FALSE(std::filesystem::exists(target));
            ASSERT_TRUE(settings.notes->left_out.contains(int64_t(i + 1)));
            continue;
        }
        ASSERT_LT(k, prepared.size());
        EXPECT_EQ(prepared[k++].path, fmt::format("/{}.jpg", i + 1));
        EXPECT_TRUE(jpeg_bytes(testing::read_file(target)));
        EXPECT_EQ(testing::picture_size(target), c.size);
    }
    EXPECT_EQ(k, prepared.size());
    EXPECT_EQ(settings.notes->left_out.size(), 2u);
    EXPECT_EQ(settings.notes->names.at(10), "rusak.png");
    EXPECT_NE(settings.notes->left_out.at(11).find("Gambar terlalu besar"), std::string::npos)
        << settings.notes->left_out.at(11);

    // A second grid showing the same items converts nothing again and
    // leaves the broken ones out without a second note.
    std::filesystem::remove(media / "kecil.jpg");
    auto again = pdf_images_prepare(items, settings);
    EXPECT_EQ(again.size(), prepared.size());
    EXPECT_EQ(settings.notes->left_out.size(), 2u);
}

}  // namespace
}  // namespace tk
