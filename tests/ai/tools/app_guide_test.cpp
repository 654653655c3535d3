// The guide search as a model meets it: Indonesian stems, stop words and
// the ranking that puts the section a question names first.
#include <gtest/gtest.h>

#include "ai/tools/app_guide.h"

namespace tk {
namespace {

// "memperbaiki" loses "memper" and "i" and leaves "baik". Only one suffix goes, so "tanamannya"
// stops at "tanaman". A cut that would leave too little is not made: "diam" stays whole, and
// "berikan" keeps "ikan".
TEST(AppGuide, StemsCutOnePrefixAndOneSuffix) {
    const std::pair<const char*, const char*> cases[] = {
        {"mengekspor", "kspor"}, {"menghapus", "hapus"}, {"dihapus", "hapus"},   {"tanamannya", "tanaman"},
        {"topik", "topik"},      {"halaman", "halam"},   {"informasi", "informas"}, {"pratinjau", "pratinjau"},
        {"buku", "buku"},        {"diam", "diam"},       {"memperbaiki", "baik"},   {"berikan", "ikan"},
    };
    for (auto [word, stem] : cases) EXPECT_EQ(word_stem(word), stem) << word;
}

// Empty text, stop words, very short words and an unknown word all end alike: the contents and a
// note, with no "bagian" key.
TEST(AppGuide, EmptyOrStopWordQuestionsGiveTheContents) {
    for (const char* q : {"", "bagaimana cara dan ini itu?", "a b cd", "zzzqqq"}) {
        Json r = guide_search(q);
        // One entry per section of the guide, so this number changes with the sections.
        ASSERT_EQ(r["daftar_isi"].size(), 38u) << q;
        EXPECT_FALSE(r.contains("bagian")) << q;
        EXPECT_EQ(r["catatan"],
                  "Tidak ada bagian yang cocok; pilih judul bagian dari daftar isi dan panggil lagi dengan judul itu.");
    }
    Json r = guide_search("");
    EXPECT_EQ(r["daftar_isi"][0], "Tata letak & navigasi");
    EXPECT_EQ(r["daftar_isi"][1], "Pencarian global (⌘K)");
    EXPECT_EQ(r["daftar_isi"][37], "Masalah umum");
}

TEST(AppGuide, TheSectionTheQuestionNamesComesFirst) {
    const std::pair<const char*, const char*> cases[] = {
        {"Bagaimana cara menghapus topik?", "Menghapus topik"},
        {"Pratinjau halaman informasi", "Pratinjau halaman informasi"},
        {"server MCP hanya-baca", "Server MCP (Claude Desktop, Claude Code)"},
        {"spektrogram suara", "Format media yang didukung (video, suara, dokumen)"},
    };
    for (auto [q, title] : cases) {
        Json r = guide_search(q);
        // Checked first because indexing a missing key would add a null instead of failing.
        ASSERT_TRUE(r.contains("bagian")) << q;
        // At most three sections come back, and the best match stands first.
        EXPECT_LE(r["bagian"].size(), 3u);
        EXPECT_EQ(r["bagian"][0]["judul"], title) << q;
        EXPECT_FALSE(r["bagian"][0]["isi"].get<std::string>().empty());
        EXPECT_EQ(r["daftar_isi"].size(), 38u);
    }
}

TEST(AppGuide, BodiesDescribeTheLinuxProgram) {
    std::string_view text = app_guide_text();
    EXPECT_TRUE(text.starts_with("# Panduan Tanakora"));
    // The heading has 15 bytes before the sign: "## " is 3, "Asisten " 8, "AI " 3 and the bracket
    // 1. Since find gives the first hit, no earlier text uses the sign.
    EXPECT_EQ(text.find("⌘J"), text.find("## Asisten AI (⌘J)") + 15);  // only in the fixed title
    EXPECT_NE(text.find("Ctrl+K"), std::string_view::npos);
    EXPECT_NE(text.find("pengelola berkas"), std::string_view::npos);
}

}  // namespace
}  // namespace tk
