/*
 * Checks two rules about file names: a stored path must resolve to a place under media/, and a
 * name must split into a stem and a lower-case extension.
 */
#include "media/media_paths.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

TEST(MediaFileResolve, KeepsStoredPathsInsideTheMediaFolder) {
    testing::TempDir dir;
    fs::create_directories(dir / "media" / "ab");
    fs::create_directories(dir / "luar");
    // The link lies inside media/ but leads out of it. Looking for ".." in the text would miss
    // that, so links have to be followed.
    fs::create_symlink(dir / "luar", dir / "media" / "ab" / "pintu");
    // The length 10 is given because a plain literal would end at the NUL and become the harmless
    // "ab/a".
    struct Case {
        std::string stored;
        bool ok;
    } cases[] = {
        {"ab/foto-12345678.jpg", true},
        {"ab/belum-ada.jpg", true},  // existence is the caller's question
        {"ab/./foto.jpg", true},
        {"../../etc/passwd", false},
        {"ab/../../data.sqlite", false},
        {"/etc/passwd", false},
        {"", false},
        {std::string("ab/a\0b.jpg", 10), false},
        {"ab\\..\\..\\x", false},
        {"ab/pintu/rahasia.txt", false},  // a link that leads out of media/
        {".", false},
    };
    for (const auto& c : cases) {
        auto got = media_file_resolve(dir.path(), c.stored);
        EXPECT_EQ(bool(got), c.ok) << c.stored;
        // The path comes back as written: "ab/./foto.jpg" keeps its dot, since paths are compared
        // element by element.
        if (got) EXPECT_EQ(*got, dir.path() / "media" / c.stored);
    }
}

// Only the last dot splits, and a leading one does not. Lower-casing goes beyond ASCII, and an
// invalid byte becomes U+FFFD.
TEST(FileNameParts, StemAndExtension) {
    struct Case {
        std::string name, stem, ext;
    } cases[] = {
        {"IMG.JPG", "IMG", "jpg"},  {".jpg", ".jpg", ""},       {"README", "README", ""},
        {"a.b.TIFF", "a.b", "tiff"}, {"x.", "x", ""},           {"dir/Ñ.ÉPS", "Ñ", "éps"},
        {"bad\xff.png", "bad\xEF\xBF\xBD", "png"},
    };
    for (const auto& c : cases) {
        auto got = file_name_parts(c.name);
        EXPECT_EQ(got.stem, c.stem) << c.name;
        EXPECT_EQ(got.extension, c.ext) << c.name;
    }
}

}  // namespace
}  // namespace tk
