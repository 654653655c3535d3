// The download and export tools check every argument before any work:
// limits, the destination inside the home folder, names that never
// overwrite; the download runs the real online fetch.
#include <fmt/format.h>

#include <filesystem>

#include "ai/tools/tool_export_path.h"
#include "support/fake_web.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"
#include "tools_fixture.h"

namespace fs = std::filesystem;

namespace tk {
namespace {

using FetchExportTools = testing::ToolsTest;

// A missing list and an empty list are told apart by their messages.
TEST_F(FetchExportTools, DownloadChecksItsTaxonCount) {
    EXPECT_EQ(fails("unduh_foto_okurensi"), "Argumen `entitas_ids` (daftar bilangan bulat) wajib diisi");
    EXPECT_EQ(fails("unduh_foto_okurensi", Json{{"entitas_ids", Json::array()}}), "entitas_ids wajib diisi");
    Json ids = Json::array();
    // Goes one above the limit of 20.
    for (int i = 1; i <= 21; ++i) ids.push_back(i);
    // None of these ids exists, so getting this message and not the one about a missing taxon
    // shows that the limit is checked before the lookup.
    EXPECT_EQ(fails("unduh_foto_okurensi", Json{{"entitas_ids", ids}}),
              "Maksimum 20 entitas per panggilan (21 diminta) — bagi menjadi beberapa panggilan");
    // Removes the last id and leaves 1 to 20.
    ids.erase(ids.end() - 1);
    // Twenty is allowed; an id no taxon has ends the run.
    EXPECT_EQ(fails("unduh_foto_okurensi", Json{{"entitas_ids", ids}}), "Entitas tidak ditemukan");
}

TEST_F(FetchExportTools, DownloadRunsTheOnlineFetchWithTheToolsOptions) {
    testing::FakeWeb web;
    auto routed = web.route_here();
    // The stored key 55 is what appears as taxonKey=55 in the expected request.
    exec("INSERT INTO taxon(id, scientific_name, rank, gbif_key) VALUES(1, 'Varanus komodoensis', 'species', '55')");
    const std::string search =
        "/api.gbif.org/v1/occurrence/search?taxonKey=55&hasCoordinate=true&hasGeospatialIssue=false"
        "&occurrenceStatus=PRESENT&limit=300&offset=0&license=CC0_1_0&license=CC_BY_4_0&license=CC_BY_NC_4_0";
    // The tool is given the country as "id" and must send "ID". Three records are offered, one
    // more than the call below allows, so the cut at two is really tested.
    web.json(search + "&country=ID", R"({"endOfRecords": true, "results": [
        {"key": 1, "decimalLatitude": -8.5, "decimalLongitude": 119.4},
        {"key": 2, "decimalLatitude": -8.6, "decimalLongitude": 119.5},
        {"key": 3, "decimalLatitude": -8.7, "decimalLongitude": 119.6}]})");
    Json out = run("unduh_foto_okurensi", Json{{"entitas_ids", {1}}, {"foto", false}, {"sumber_okurensi", {"gbif"}},
                                               {"okurensi_maks", 2}, {"negara", "id"}});
    EXPECT_EQ(out, Json::parse(R"({"failed": [], "occurrences": 2, "photos": 0})"));
    // Compares the raw text too, which fixes the key order and the absence of blanks that the
    // parsed comparison ignores.
    EXPECT_EQ(last_text, R"({"failed":[],"occurrences":2,"photos":0})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM occurrence WHERE taxon_id = 1"), 2);
    // Only "gbif" was named as a source, so the other service must receive no request at all.
    EXPECT_EQ(web.count("/api.inaturalist.org/"), 0u);

    // A country the model made up never reaches the query string.
    EXPECT_NE(fails("unduh_foto_okurensi", Json{{"entitas_ids", {1}}, {"foto", false}, {"negara", "ID&x=1"}})
                  .find("Kode negara"),
              std::string::npos);
}

TEST(ExportPath, TitlesBecomeFreeFileNames) {
    testing::TempDir dir;
    // Characters a file name may not hold turn into blanks, runs of blanks shrink to one and the
    // ends are trimmed, so "a/b: c?" becomes "a b c".
    EXPECT_EQ(export_output_path(dir.path(), "a/b: c?", "pdf"), dir.path() / "a b c.pdf");
    // Nothing is left of this title, so the fallback name is used.
    EXPECT_EQ(export_output_path(dir.path(), "\"*/:<>?\\|", "pdf"), dir.path() / "Ekspor.pdf");
    // With an empty extension no dot is added.
    EXPECT_EQ(export_output_path(dir.path(), "  Flora   Jawa ", ""), dir.path() / "Flora Jawa");
    testing::write_file(dir.path() / "Ficus benjamina.pdf", "x");
    // A folder occupies a name just as a file does, so both the plain name and number 2 are taken
    // and number 3 is the first free one.
    fs::create_directory(dir.path() / "Ficus benjamina (2).pdf");
    EXPECT_EQ(export_output_path(dir.path(), "Ficus benjamina", "pdf"), dir.path() / "Ficus benjamina (3).pdf");
    EXPECT_EQ(export_extension("dwca", false), "zip");
    // An empty extension is a valid answer, unlike the missing value an unknown format gives. The
    // flag switches "html" from no extension to a file with one.
    EXPECT_EQ(export_extension("html", false), "");
    EXPECT_EQ(export_extension("html", true), "html");
    // Formats are matched exactly, so capitals are not recognised.
    EXPECT_EQ(export_extension("PDF", false), std::nullopt);
}

TEST(ExportPath, DestinationsStayInsideTheHomeFolder) {
    testing::TempDir dir;
    // The home is a subfolder here, so that "luar" can lie beside it as a real folder outside.
    fs::path home = dir.path() / "rumah";
    fs::create_directories(home / "Downloads");
    fs::create_directories(home / "Documents");
    fs::create_directories(dir.path() / "luar");
    // A link that sits inside the home but leads out of it.
    fs::create_directory_symlink(dir.path() / "luar", home / "pintas");
    const std::string outside =
        fmt::format("Folder tujuan harus folder yang ada di dalam folder pengguna ({})", home.string());
    // Results come back with links resolved, so the expected paths must be resolved too, as the
    // temporary folder may itself be reached through a link.
    auto canon = fs::canonical(home);
    // No folder given means Downloads.
    EXPECT_EQ(*export_folder_resolve(home, ""), canon / "Downloads");
    EXPECT_EQ(*export_folder_resolve(home, "~/Documents"), canon / "Documents");
    // Going up is allowed as long as the end point is still inside, and the home itself counts as
    // inside.
    EXPECT_EQ(*export_folder_resolve(home, (home / "Documents" / "..").string()), canon);
    // Three ways out: a plain path outside, climbing with "..", and following a link. All are
    // judged by where they end, not by how they are written.
    for (std::string bad : {(dir.path() / "luar").string(), std::string("~/Documents/../.."), std::string("~/pintas")})
        EXPECT_EQ(export_folder_resolve(home, bad).error().text(), outside) << bad;
    // A path inside the home that is no folder gets the same sentence as one outside.
    testing::write_file(home / "berkas.txt", "x");
    EXPECT_EQ(export_folder_resolve(home, "~/berkas.txt").error().text(), outside);
    auto missing = export_folder_resolve(home, "~/Tidak Ada");
    ASSERT_FALSE(missing);
    // One sentence: the system's "No such file or directory" adds nothing.
    EXPECT_EQ(missing.error().text(), fmt::format("Folder tidak ditemukan: {}", (home / "Tidak Ada").string()));
    // "~" alone is a relative folder name, not the home folder.
    EXPECT_TRUE(export_folder_resolve(home, "~").error().text().starts_with("Folder tidak ditemukan: ~"));
}

TEST_F(FetchExportTools, ExportReportsTheFolderBeforeTheFormat) {
    // Must come before HOME is read below, because it replaces that variable for the length of the
    // test.
    testing::ScopedHome home;
    fs::create_directories(fs::path(std::getenv("HOME")) / "Downloads");
    // The format is valid here, so the folder is the only thing to refuse.
    EXPECT_TRUE(fails("ekspor", Json{{"format", "pdf"}, {"folder", "/"}}).starts_with("Folder tujuan harus folder"));
    // A format outside the list is the schema's to refuse, before any folder is looked at.
    EXPECT_TRUE(fails("ekspor", Json{{"format", "PDF"}, {"folder", "/"}}).starts_with("Argumen `format` harus salah satu dari: pdf, "));
    EXPECT_EQ(fails("ekspor", Json{{"format", "pdf"}, {"entitas_ids", Json::parse("[424242]")}}),
              "Entitas tidak ditemukan");
    // The refused calls must not leave even an empty file behind.
    EXPECT_TRUE(fs::is_empty(fs::path(std::getenv("HOME")) / "Downloads"));
}

// The export runs for real, names its file after the title and never
// replaces a file already there.
TEST_F(FetchExportTools, ExportWritesANewFileInTheChosenFolder) {
    testing::ScopedHome home;
    const fs::path downloads = fs::path(std::getenv("HOME")) / "Downloads";
    fs::create_directories(downloads);
    sample();
    // Takes the name the title would give, which forces the export to number its file.
    testing::write_file(downloads / "Flora.csv", "lama");
    Json out = run("ekspor", Json{{"format", "csv"}, {"judul", "Flora"}});
    ASSERT_TRUE(out.is_object()) << last_text;
    EXPECT_EQ(out["ok"], true);
    // The tool reports the resolved path, so the folder is resolved here as well.
    const fs::path written = fs::canonical(downloads) / "Flora (2).csv";
    EXPECT_EQ(out["jalur"], written.string());
    EXPECT_EQ(out["hasil"]["path"], written.string());
    EXPECT_GT(out["hasil"]["count"].get<int>(), 0);
    // The old content shows that the existing file was not written to.
    EXPECT_EQ(testing::read_file(downloads / "Flora.csv"), "lama");
    EXPECT_NE(testing::read_file(written).find("Rafflesia arnoldii"), std::string::npos);

    // One taxon as a document takes its name; the selection is that taxon.
    Json one = run("ekspor", Json{{"format", "json"}, {"entitas_ids", Json::array({id_of("Rafflesia arnoldii")})}});
    ASSERT_TRUE(one.is_object()) << last_text;
    // The sample holds more taxa than this, so a count of 1 shows that the selection was applied.
    EXPECT_EQ(one["hasil"]["count"], 1);
}

// The order is a missing argument, then an empty list, then the lookup of the taxon.
TEST_F(FetchExportTools, NameAndStatusToolsCheckArgumentsFirst) {
    EXPECT_EQ(fails("terapkan_cek_nama"), "Argumen `entitas_ids` (daftar bilangan bulat) wajib diisi");
    EXPECT_EQ(fails("terapkan_cek_nama", Json{{"entitas_ids", Json::array()}}), "entitas_ids wajib diisi");
    EXPECT_EQ(fails("cek_status_konservasi"), "Argumen `id` (bilangan bulat) wajib diisi");
    EXPECT_EQ(fails("cek_status_konservasi", Json{{"id", 5}}), "Entitas tidak ditemukan");
}

// The status tool asks the backbone for the IUCN category, matches the
// lists and stores the row; an unreachable backbone still matches the lists
// and says the category was not refreshed.
TEST_F(FetchExportTools, StatusToolStoresTheStatusAndSaysWhenTheBackboneFailed) {
    testing::FakeWeb web;
    auto routed = web.route_here();
    // The first answer supplies the key 2469986, which the tool needs to build the second request
    // for the category.
    web.json("/api.gbif.org/v1/species/match?name=Varanus%20komodoensis&kingdom=Animalia",
             R"({"matchType": "EXACT", "usageKey": 2469986, "rank": "SPECIES", "species": "Varanus komodoensis"})");
    web.json("/api.gbif.org/v1/species/2469986/iucnRedListCategory", R"({"code": "EN"})");
    sample();
    Json komodo = run("cek_status_konservasi", Json{{"id", id_of("Varanus komodoensis")}});
    ASSERT_TRUE(komodo.is_object()) << last_text;
    EXPECT_EQ(komodo["nama_ilmiah"], "Varanus komodoensis");
    // An empty note means that the category was refreshed.
    EXPECT_EQ(komodo["catatan"], "");
    EXPECT_EQ(komodo["iucn"], "EN");
    EXPECT_TRUE(komodo["dilindungi_p106"].is_string()) << last_text;
    EXPECT_TRUE(komodo["dicek"].is_string()) << last_text;
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon WHERE scientific_name = 'Varanus komodoensis' AND iucn_category = 'EN'"),
              1);

    // From here on a request without a recorded answer gets status 503. The second species has
    // none recorded, so its lookup fails.
    web.otherwise({503, "{}"});
    Json rafflesia = run("cek_status_konservasi", Json{{"id", id_of("Rafflesia arnoldii")}});
    ASSERT_TRUE(rafflesia.is_object()) << last_text;
    EXPECT_EQ(rafflesia["catatan"], "GBIF tidak terjangkau: kategori IUCN tidak diperbarui");
    EXPECT_TRUE(rafflesia["dilindungi_p106"].is_string()) << last_text;
}

}  // namespace
}  // namespace tk
