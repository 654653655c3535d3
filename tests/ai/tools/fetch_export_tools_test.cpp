// The download and export tools check every argument before any work:
// limits, the destination inside the home folder, names that never
// overwrite; and the feature calls answer clearly while not built.
#include <fmt/format.h>

#include <filesystem>

#include "ai/tools/tool_export_path.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"
#include "tools_fixture.h"

namespace fs = std::filesystem;

namespace tk {
namespace {

using FetchExportTools = testing::ToolsTest;

TEST_F(FetchExportTools, DownloadChecksItsTaxonCount) {
    EXPECT_EQ(fails("unduh_foto_okurensi"), "entitas_ids wajib diisi");
    Json ids = Json::array();
    for (int i = 1; i <= 21; ++i) ids.push_back(i);
    EXPECT_EQ(fails("unduh_foto_okurensi", Json{{"entitas_ids", ids}}),
              "Maksimum 20 entitas per panggilan (21 diminta) — bagi menjadi beberapa panggilan");
    ids.erase(ids.end() - 1);
    EXPECT_EQ(fails("unduh_foto_okurensi", Json{{"entitas_ids", ids}}),
              "Fitur unduh foto & okurensi daring belum tersedia pada versi ini");
}

TEST(ExportPath, TitlesBecomeFreeFileNames) {
    testing::TempDir dir;
    EXPECT_EQ(export_output_path(dir.path(), "a/b: c?", "pdf"), dir.path() / "a b c.pdf");
    EXPECT_EQ(export_output_path(dir.path(), "\"*/:<>?\\|", "pdf"), dir.path() / "Ekspor.pdf");
    EXPECT_EQ(export_output_path(dir.path(), "  Flora   Jawa ", ""), dir.path() / "Flora Jawa");
    testing::write_file(dir.path() / "Ficus benjamina.pdf", "x");
    fs::create_directory(dir.path() / "Ficus benjamina (2).pdf");
    EXPECT_EQ(export_output_path(dir.path(), "Ficus benjamina", "pdf"), dir.path() / "Ficus benjamina (3).pdf");
    EXPECT_EQ(export_extension("dwca", false), "zip");
    EXPECT_EQ(export_extension("html", false), "");
    EXPECT_EQ(export_extension("html", true), "html");
    EXPECT_EQ(export_extension("PDF", false), std::nullopt);
}

TEST(ExportPath, DestinationsStayInsideTheHomeFolder) {
    testing::TempDir dir;
    fs::path home = dir.path() / "rumah";
    fs::create_directories(home / "Downloads");
    fs::create_directories(home / "Documents");
    fs::create_directories(dir.path() / "luar");
    fs::create_directory_symlink(dir.path() / "luar", home / "pintas");
    const std::string outside =
        fmt::format("Folder tujuan harus folder yang ada di dalam folder pengguna ({})", home.string());
    auto canon = fs::canonical(home);
    EXPECT_EQ(*export_folder_resolve(home, ""), canon / "Downloads");
    EXPECT_EQ(*export_folder_resolve(home, "~/Documents"), canon / "Documents");
    EXPECT_EQ(*export_folder_resolve(home, (home / "Documents" / "..").string()), canon);
    for (std::string bad : {(dir.path() / "luar").string(), std::string("~/Documents/../.."), std::string("~/pintas")})
        EXPECT_EQ(export_folder_resolve(home, bad).error().text(), outside) << bad;
    testing::write_file(home / "berkas.txt", "x");
    EXPECT_EQ(export_folder_resolve(home, "~/berkas.txt").error().text(), outside);
    auto missing = export_folder_resolve(home, "~/Tidak Ada");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), fmt::format("Folder tidak ditemukan: {}", (home / "Tidak Ada").string()));
    EXPECT_FALSE(missing.error().causes().empty());
    // "~" alone is a relative folder name, not the home folder.
    EXPECT_TRUE(export_folder_resolve(home, "~").error().text().starts_with("Folder tidak ditemukan: ~"));
}

TEST_F(FetchExportTools, ExportReportsTheFolderBeforeTheFormat) {
    testing::ScopedHome home;
    fs::create_directories(fs::path(std::getenv("HOME")) / "Downloads");
    EXPECT_TRUE(fails("ekspor", Json{{"format", "PDF"}, {"folder", "/"}}).starts_with("Folder tujuan harus folder"));
    EXPECT_EQ(fails("ekspor", Json{{"format", "PDF"}}), "Format ekspor tidak dikenal: PDF");
    EXPECT_EQ(fails("ekspor", Json{{"format", "pdf"}, {"entitas_ids", Json::parse("[424242]")}}),
              "Entitas tidak ditemukan");
    EXPECT_EQ(fails("ekspor", Json{{"format", "pdf"}}), "Fitur ekspor belum tersedia pada versi ini");
    EXPECT_TRUE(fs::is_empty(fs::path(std::getenv("HOME")) / "Downloads"));
}

TEST_F(FetchExportTools, NameAndStatusToolsCheckArgumentsFirst) {
    EXPECT_EQ(fails("terapkan_cek_nama"), "entitas_ids wajib diisi");
    EXPECT_EQ(fails("cek_status_konservasi"), "Argumen `id` (bilangan bulat) wajib diisi");
    EXPECT_EQ(fails("cek_status_konservasi", Json{{"id", 5}}), "Entitas tidak ditemukan");
    sample();
    int64_t id = id_of("Rafflesia arnoldii");
    EXPECT_EQ(fails("cek_status_konservasi", Json{{"id", id}}), "Fitur cek status konservasi belum tersedia pada versi ini");
}

}  // namespace
}  // namespace tk
