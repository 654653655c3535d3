// The occurrence commands through the IPC door, on a real project, with the
// import job's events as the interface receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/ipc.h"
#include "services/http_client.h"
#include "jobs/job.h"
#include "app/app_state.h"
#include "support/project_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Differs from a plain project fixture in two ways: it starts with no project, so refusals can be
// tested before `open`, and it keeps the payload of each job event. Jobs report from their own
// threads, so `events` is guarded by `mutex`.
struct OccurrenceDesk {
    testing::ScopedHome home;
    TempDir dir;
    AppState st;
    fs::path root;
    std::mutex mutex;
    std::vector<Json> events;

    OccurrenceDesk() {
        // The emitter captures `this`, so the desk must stay where it was built. Events other than
        // "job" are dropped.
        st.emitter = [this](const std::string& name, const std::string& payload) {
            if (name != "job") return;
            std::lock_guard lock(mutex);
            events.push_back(Json::parse(payload));
        };
    }
    // Jobs must be over before any member goes. `events` and `mutex` are declared after `st` and
    // are therefore destroyed before it, and a job still running would report into them.
    ~OccurrenceDesk() { jobs_wait_all(); }

    // Installs the project and two taxa, ids 1 and 2, which the tests refer to by number. A failed
    // ASSERT leaves only this function, not the test.
    void open() {
        root = testing::make_empty_project(dir / "proyek.tanakora");
        auto p = project_folder_open(root);
        ASSERT_TRUE(p);
        ASSERT_TRUE(app_state_install_project(st, std::move(*p)));
        exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Rafflesia arnoldii'), (2, 'Nepenthes gracilis')");
    }
    // Works only for commands that answer before `ipc_invoke` returns, since the callback fills a
    // local variable.
    IpcAnswer call(const std::string& command, const std::string& args) {
        IpcAnswer got;
        ipc_invoke(st, {command, args, [&](IpcAnswer a) { got = std::move(a); }});
        return got;
    }
    std::string ok(const std::string& command, const std::string& args) {
        IpcAnswer a = call(command, args);
        EXPECT_TRUE(a.ok) << command << ": " << a.body;
        return a.body;
    }
    std::string err(const std::string& command, const std::string& args) {
        IpcAnswer a = call(command, args);
        EXPECT_FALSE(a.ok) << command << ": " << a.body;
        return a.body;
    }
    void exec(const std::string& sql) {
        std::lock_guard lock(st.project_mutex);
        ASSERT_TRUE(st.project->connection.exec(sql));
    }
    // Gives -1 when the query yields no value, so that it differs from a count of 0.
    int64_t count(const std::string& sql) {
        std::lock_guard lock(st.project_mutex);
        return st.project->connection.query_int(sql)->value_or(-1);
    }
    // Looks up the closing event of one job and returns a copy, or null if none has arrived. Call
    // `jobs_wait_all` first, or the job may still be running.
    Json final_of(uint64_t id) {
        std::lock_guard lock(mutex);
        for (const auto& e : events)
            if (e["id"] == id && e["finished"] == true) return e;
        return nullptr;
    }
    // Each comparison adds 1 or 0, so files without the .sqlite extension are not counted. The
    // folder must exist, because `directory_iterator` throws otherwise.
    size_t backups() {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(root / "backup")) n += e.path().extension() == ".sqlite";
        return n;
    }
};

TEST(OccurrenceCommands, WithoutAProjectOnlyThePreviewAnswers) {
    OccurrenceDesk d;
    // These arguments are well formed, so the missing project is the only reason left to refuse
    // them.
    for (auto [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"occurrence_save", R"({"o":{"taxonId":1}})"},
             {"occurrence_delete", R"({"id":1})"},
             {"occurrence_delete_many", R"({"ids":[1]})"},
             {"occ_import_run", R"({"spec":{"path":"a.csv","sheet":"","mapping":["name"]}})"}})
        EXPECT_EQ(d.err(command, args), "Belum ada proyek yang dibuka") << command;
    write_file(d.dir / "a.csv", "Spesies,Lat\nFicus,1\n");
    // An empty sheet name selects the single sheet a CSV file has, reported as "CSV". Cells stay
    // text, so the latitude comes back as "1" in quotes.
    EXPECT_EQ(d.ok("occ_import_preview", fmt::format(R"({{"path":"{}","sheet":""}})", (d.dir / "a.csv").string())),
              R"({"sheets":["CSV"],"sheet":"CSV","headers":["Spesies","Lat"],"rows":[["Ficus","1"]],)"
              R"("totalRows":1,"suggestions":["name","lat"]})");
}

TEST(OccurrenceCommands, SaveUpdateAndDelete) {
    OccurrenceDesk d;
    d.open();
    EXPECT_EQ(d.ok("occurrence_save", R"({"o":{"taxonId":1,"latitude":-3.5,"longitude":null,"locality":"Bengkulu"}})"),
              "1");
    // An id makes this an update of the whole record: the locality and latitude left out here are
    // reset to empty and null. The taxon is the exception and stays 1 although 2 was sent. The
    // unknown key `extra` is ignored.
    EXPECT_EQ(d.ok("occurrence_save", R"({"o":{"id":1,"taxonId":2,"basisOfRecord":"PreservedSpecimen","extra":1}})"),
              "1");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM occurrence WHERE id = 1 AND taxon_id = 1 AND locality = '' AND "
                      "basis_of_record = 'PreservedSpecimen' AND latitude IS NULL"),
              1);
    // Latitude ends at 90, so 90.5 is just out of range.
    EXPECT_EQ(d.err("occurrence_save", R"({"o":{"taxonId":1,"latitude":90.5,"longitude":0}})"),
              "Koordinat di luar rentang yang valid");
    EXPECT_EQ(d.err("occurrence_save", R"({"o":{"taxonId":9}})"), "Entitas tidak ditemukan");
    // Leaving out `locality` is fine, but null is not a valid text for it, whereas the coordinates
    // do accept null.
    EXPECT_TRUE(d.err("occurrence_save", R"({"o":{"taxonId":1,"locality":null}})")
                    .starts_with("invalid args `o` for command `occurrence_save`: "));
    EXPECT_EQ(d.err("occurrence_save", "{}"), "command occurrence_save missing required key o");
    // None of the refused saves left a row behind.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM occurrence"), 1);

    EXPECT_EQ(d.ok("occurrence_delete", R"({"id":1})"), "null");
    // Deleting a single record that is already gone is an error, unlike the bulk delete below,
    // which passes over unknown ids.
    EXPECT_EQ(d.err("occurrence_delete", R"({"id":1})"),
              "Catatan okurensi 1 tidak ditemukan (mungkin sudah dihapus); perubahan tidak disimpan");
    d.exec("INSERT INTO occurrence(id, taxon_id) VALUES (5, 1), (6, 2), (7, 2)");
    // Four ids give 2: records 7 and 6 are deleted, the second 6 and the unknown 99 are skipped.
    EXPECT_EQ(d.ok("occurrence_delete_many", R"({"ids":[7,6,6,99]})"), "2");
    // Both deleted records belonged to taxon 2, and they leave one log row between them, not one
    // each.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM change_log WHERE entity = 'okurensi' AND entity_id = 2"), 1);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM occurrence"), 1);
}

TEST(OccurrenceCommands, PreviewShowsAtMostTwentyFiveRowsAndNamesAnUnreadableFile) {
    OccurrenceDesk d;
    // The separator is a semicolon here and has to be recognised from the file. "Spesies" alone
    // would be suggested as the name column, but "Nama ilmiah" has already taken that role, so the
    // last column gets "ignore".
    std::string text = "Nama ilmiah;Lintang;Bujur;Spesies\n";
    for (int i = 0; i < 30; ++i) text += fmt::format("Ficus {};{};100;x\n", i, i);
    write_file(d.dir / "b.csv", text);
    // The sheet "x" does not exist, but for a CSV file that is no error.
    Json preview = Json::parse(d.ok("occ_import_preview", fmt::format(R"({{"path":"{}","sheet":"x"}})",
                                                                       (d.dir / "b.csv").string())));
    EXPECT_EQ(preview["rows"].size(), 25u);
    // Rows are numbered from 0 in the text, so the 25th and last one shown is "Ficus 24", while
    // `totalRows` still counts all 30.
    EXPECT_EQ(preview["rows"][24][0], "Ficus 24");
    EXPECT_EQ(preview["totalRows"], 30);
    EXPECT_EQ(preview["suggestions"], Json::parse(R"(["name","lat","lon","ignore"])"));
    EXPECT_EQ(d.err("occ_import_preview", R"({"path":"/tidak/ada.csv","sheet":""})"),
              "Gagal membuka /tidak/ada.csv: berkas tidak ditemukan");
    EXPECT_EQ(d.err("occ_import_preview", R"({"path":"/tidak/ada.csv"})"),
              "command occ_import_preview missing required key sheet");
}

TEST(OccurrenceCommands, ImportRunsAsAJobAfterABackup) {
    OccurrenceDesk d;
    d.open();
    // "Ficus" is not among the project's two taxa, so its row is skipped and reported by name
    // while the other is imported.
    write_file(d.dir / "c.csv", "Spesies,Lat,Long\nRafflesia arnoldii,-3.5,102\nFicus,1,1\n");
    const std::string spec =
        fmt::format(R"({{"spec":{{"path":"{}","sheet":"","mapping":["name","lat","lon"],"defaultBasis":"LivingSpecimen"}}}})",
                    (d.dir / "c.csv").string());
    // The answer is the job's id, given before the outcome is known; the result is read from the
    // final event once the job has ended.
    EXPECT_EQ(d.ok("occ_import_run", spec), "1");
    jobs_wait_all();
    Json fin = d.final_of(1);
    EXPECT_EQ(fin["label"], "Impor okurensi");
    EXPECT_EQ(fin["error"], nullptr);
    EXPECT_EQ(fin["result"]["imported"], 1);
    EXPECT_EQ(fin["result"]["skippedNames"][0]["name"], "Ficus");
    // The file has no column for the basis of record, so the imported row takes the default from
    // the spec.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM occurrence WHERE basis_of_record = 'LivingSpecimen'"), 1);
    EXPECT_EQ(d.backups(), 1u);

    EXPECT_EQ(d.err("occ_import_run", R"({"spec":{"path":"c.csv","sheet":""}})"),
              "invalid args `spec` for command `occ_import_run`: struct Spec: kolom `mapping` wajib ada");
}

TEST(OccurrenceCommands, ImportDoesNotStartWhenItsBackupFails) {
    OccurrenceDesk d;
    d.open();
    write_file(d.dir / "c.csv", "Spesies\nRafflesia arnoldii\n");
    // A file where the backup folder belongs: no backup can be written.
    fs::remove_all(d.root / "backup");
    write_file(d.root / "backup", "bukan folder");
    const std::string body = d.err(
        "occ_import_run",
        fmt::format(R"({{"spec":{{"path":"{}","sheet":"","mapping":["name"]}}}})", (d.dir / "c.csv").string()));
    EXPECT_TRUE(body.starts_with("Cadangan sebelum impor tidak dapat dibuat, impor tidak dijalankan: ")) << body;
    // Gives a job started by mistake the time to finish, since otherwise the two checks below
    // could pass merely because they looked too early.
    jobs_wait_all();
    EXPECT_TRUE(d.events.empty());
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM occurrence"), 0);
}

TEST(OccurrenceCommands, QualityCheckRunsAsAJobAndMarksAreStored) {
    OccurrenceDesk d;
    EXPECT_EQ(d.err("occurrence_quality", R"({"opts":{}})"), "Belum ada proyek yang dibuka");
    EXPECT_EQ(d.err("occurrence_qc_marine", R"({"taxonId":1,"marine":true})"), "Belum ada proyek yang dibuka");
    d.open();
    // Record 1 lies in the open Indian Ocean and becomes "laut". Record 2 sits at 0, 0 and is
    // reported only as "nol", not as sea as well, so there are two findings in all.
    d.exec("INSERT INTO occurrence(id, taxon_id, latitude, longitude, country_code) VALUES "
           "(1, 1, -30.5, 80.5, 'ID'), (2, 1, 0, 0, 'ID')");
    EXPECT_EQ(d.err("occurrence_quality", "{}"), "command occurrence_quality missing required key opts");
    // A negative distance is refused before a job id is used up.
    for (const char* opts : {R"({"opts":{"bufferKm":-1}})", R"({"opts":{"outlierKm":-0.5}})"})
        EXPECT_TRUE(d.err("occurrence_quality", opts)
                        .starts_with("invalid args `opts` for command `occurrence_quality`: struct QcOpts: kolom `"))
            << opts;
    EXPECT_EQ(d.err("occurrence_quality", R"({"opts":{"bufferKm":-1}})"),
              "invalid args `opts` for command `occurrence_quality`: struct QcOpts: kolom `bufferKm`: jarak harus "
              "berupa bilangan tidak negatif (km), bukan -1");
    // Job id 1 shows that the refused calls before it used up no number.
    EXPECT_EQ(d.ok("occurrence_quality", R"({"opts":{"outlierKm":500}})"), "1");
    jobs_wait_all();
    Json fin = d.final_of(1);
    EXPECT_EQ(fin["label"], "Periksa kualitas okurensi");
    EXPECT_EQ(fin["error"], nullptr);
    // The final report carries counts; the findings are read by pages.
    EXPECT_FALSE(fin["result"].contains("issues"));
    EXPECT_EQ(fin["result"]["check"], 1);
    EXPECT_EQ(fin["result"]["issueCount"], 2);
    EXPECT_EQ(fin["result"]["kindCounts"], Json::parse(R"({"laut":1,"nol":1})"));
    // The buffer was not given, so this is its default, while the outlier distance is the 500 that
    // was sent.
    EXPECT_EQ(fin["result"]["bufferKm"], 10.0);
    EXPECT_EQ(fin["result"]["outlierKm"], 500.0);
    Json page = Json::parse(d.ok("occurrence_qc_page", R"({"check":1})"));
    EXPECT_EQ(page["total"], 2);
    ASSERT_EQ(page["issues"].size(), 2u) << page.dump();
    // Same severity and name: by occurrence id.
    EXPECT_EQ(page["issues"][0]["kind"], "laut");
    EXPECT_EQ(page["issues"][1]["kind"], "nol");

    EXPECT_EQ(d.ok("occurrence_qc_marine", R"({"taxonId":1,"marine":true})"), "null");
    EXPECT_EQ(d.ok("occurrence_qc_marine", R"({"taxonId":2,"marine":false})"), "null");
    // Leaving out `marine` takes a mark away: taxon 2 was set to false one line earlier and no
    // longer appears in the stored setting below.
    EXPECT_EQ(d.ok("occurrence_qc_marine", R"({"taxonId":2})"), "null");
    EXPECT_EQ(d.err("occurrence_qc_marine", R"({"taxonId":5,"marine":null})"),
              "Entitas 5 tidak ditemukan; tanda laut tidak diubah");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM setting WHERE key = 'occqc.laut' AND value = '{\"1\":true}'"), 1);
    // A position of 0 means that the message starts with this text.
    EXPECT_EQ(d.err("occurrence_qc_marine", R"({"taxonId":1,"marine":"ya"})").find("invalid args `marine`"), 0u);
    // Taxon 1 is now marked as marine, so its record at sea is no longer a finding. Only the one
    // at 0, 0 remains.
    EXPECT_EQ(d.ok("occurrence_quality", R"({"opts":{}})"), "2");
    jobs_wait_all();
    Json again = d.final_of(2);
    EXPECT_EQ(again["result"]["issueCount"], 1) << again["result"].dump();
    EXPECT_EQ(again["result"]["marine"][0]["reason"], "ditandai manual");
}

TEST(OccurrenceCommands, TheFindingsOfTheLastCheckAreReadByPages) {
    OccurrenceDesk d;
    EXPECT_EQ(d.err("occurrence_qc_page", R"({"check":1})"), "Belum ada proyek yang dibuka");
    d.open();
    // Records 1..30 at 0, 0 ("nol"), 31..35 out of range ("rentang"): errors
    // all, so the report is in name order, then by record.
    std::string values;
    // Odd records go to taxon 2 and even ones to taxon 1. The latitude of 95 can be stored because
    // the rows are inserted by SQL, past the range check of `occurrence_save`.
    for (int i = 1; i <= 35; ++i)
        values += fmt::format("{}({}, {}, {}, {})", i > 1 ? ", " : "", i, i % 2 + 1, i <= 30 ? 0 : 95, 0);
    d.exec("INSERT INTO occurrence(id, taxon_id, latitude, longitude) VALUES " + values);
    EXPECT_EQ(d.err("occurrence_qc_page", R"({"check":1})"),
              "Hasil pemeriksaan ini tidak tersedia lagi; jalankan pemeriksaan ulang");
    EXPECT_EQ(d.ok("occurrence_quality", R"({"opts":{}})"), "1");
    jobs_wait_all();
    EXPECT_EQ(d.final_of(1)["result"]["issueCount"], 35);

    auto page = [&](const std::string& args) { return Json::parse(d.ok("occurrence_qc_page", args)); };
    // The limit is well above 35, so this one page holds the complete report to compare the small
    // pages with.
    Json all = page(R"({"check":1,"limit":2000})");
    ASSERT_EQ(all["issues"].size(), 35u);
    std::vector<Json> joined;
    // Offsets 0, 10, 20 and 30 give pages of 10, 10, 10 and 5 rows.
    for (int offset = 0; offset < 35; offset += 10) {
        Json p = page(fmt::format(R"({{"check":1,"offset":{},"limit":10}})", offset));
        EXPECT_EQ(p["total"], 35);
        EXPECT_EQ(p["offset"], offset);
        for (const auto& i : p["issues"]) joined.push_back(i);
    }
    // Pages laid end to end are the whole report, in its order.
    EXPECT_EQ(Json(joined), all["issues"]);

    // `total` counts the findings of the chosen kind and does not depend on the page: 30 "nol"
    // findings from offset 25 leave 5 rows, but the total stays 30. A negative offset starts at
    // the beginning, and a limit of 0 does not mean an empty page.
    struct Case {
        const char* args;
        size_t rows;
        int64_t total;
    } cases[] = {
        {R"({"check":1,"kind":"rentang"})", 5, 5},
        {R"({"check":1,"kind":"nol","offset":25})", 5, 30},
        {R"({"check":1,"kind":"laut"})", 0, 0},
        {R"({"check":1,"offset":100})", 0, 35},
        {R"({"check":1,"offset":-4,"limit":3})", 3, 35},
        {R"({"check":1,"limit":0})", 35, 35},
    };
    for (const auto& c : cases) {
        Json p = page(c.args);
        EXPECT_EQ(p["issues"].size(), c.rows) << c.args;
        EXPECT_EQ(p["total"], c.total) << c.args;
    }
    // Nepenthes (taxon 2, odd records) sorts before Rafflesia.
    EXPECT_EQ(page(R"({"check":1,"kind":"rentang"})")["issues"][0]["occurrenceId"], 31);
    // The order is 31, 33, 35 for Nepenthes and then 32, 34 for Rafflesia, so the fifth is 34.
    EXPECT_EQ(page(R"({"check":1,"kind":"rentang"})")["issues"][4]["occurrenceId"], 34);

    // A newer check replaces the findings kept; the older one is gone.
    EXPECT_EQ(d.ok("occurrence_quality", R"({"opts":{}})"), "2");
    jobs_wait_all();
    // The check number must match the findings held, so an interface still showing the old report
    // gets an error instead of rows from another check.
    EXPECT_EQ(d.err("occurrence_qc_page", R"({"check":1})"),
              "Hasil pemeriksaan ini tidak tersedia lagi; jalankan pemeriksaan ulang");
    EXPECT_EQ(page(R"({"check":2})")["total"], 35);
    EXPECT_TRUE(d.err("occurrence_qc_page", R"({"check":"dua"})").starts_with("invalid args `check`"));
}

TEST(OccurrenceCommands, RegionListsAndTheCountryLayer) {
    OccurrenceDesk d;
    std::string regions;
    {
        // This answer may come from another thread after `ipc_invoke` has returned, so the `call`
        // helper cannot be used and the test waits for it here.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        IpcAnswer got;
        ipc_invoke(d.st, {"geo_regions", R"({"layer":"country"})", [&](IpcAnswer a) {
                              std::lock_guard lock(m);
                              got = std::move(a);
                              done = true;
                              // Notifying while the lock is held keeps the waiting test from
                              // leaving the block and destroying the condition variable during
                              // this call.
                              cv.notify_all();
                          }});
        std::unique_lock lock(m);
        // The condition covers an answer that came before the wait began, as well as wake-ups
        // without a cause.
        cv.wait(lock, [&] { return done; });
        ASSERT_TRUE(got.ok) << got.body;
        regions = got.body;
    }
    Json list = Json::parse(regions);
    EXPECT_EQ(list.size(), 238u);
    EXPECT_EQ(list[0].size(), 2u);
    EXPECT_TRUE(list[0].contains("code") && list[0].contains("name"));
    Json countries = Json::parse(d.ok("geo_countries", "{}"));
    ASSERT_TRUE(countries.is_string());
    // The layer travels as a JSON string that itself contains JSON, so it has to be parsed twice.
    Json layer = Json::parse(countries.get<std::string>());
    EXPECT_EQ(layer["name"], "ne_50m_admin_0_countries");
    EXPECT_EQ(layer["features"].size(), 242u);
}

// The outlines the offline base draws, read back from their steps, for
// each polygon of the published layer in its order: its rings' points.
using Rings = std::vector<std::vector<std::pair<double, double>>>;
// Each ring is a flat list of whole-number steps x, y, x, y, starting from 0, 0. With a scale of
// 100, the steps 100, 200, 1, -2 give the points (1, 2) and (1.01, 1.98). The sums are kept as
// integers and divided only at the end, so rounding errors do not build up along a ring.
std::vector<Rings> drawn_polygons(const Json& copy) {
    const double scale = copy.at("scale").get<double>();
    std::vector<Rings> out;
    for (const auto& poly : copy.at("polygons")) {
        Rings rings;
        for (const auto& steps : poly) {
            std::vector<std::pair<double, double>> ring;
            long long x = 0, y = 0;
            for (size_t i = 0; i + 1 < steps.size(); i += 2) {
                x += steps[i].get<long long>();
                y += steps[i + 1].get<long long>();
                ring.emplace_back(x / scale, y / scale);
            }
            rings.push_back(std::move(ring));
        }
        out.push_back(std::move(rings));
    }
    return out;
}

// Flattens the published layer into polygons in feature order, then compares both drawing copies
// with it by position. That order is part of the contract, since a partial answer names its
// polygons by their place in the full copy.
TEST(OccurrenceCommands, TheDrawnCountryOutlinesFollowThePublishedOnes) {
    OccurrenceDesk d;
    Json layer = Json::parse(Json::parse(d.ok("geo_countries", "{}")).get<std::string>());
    std::vector<Rings> published;
    for (const auto& f : layer["features"]) {
        const Json& g = f["geometry"];
        // In GeoJSON a Polygon holds a list of rings and a MultiPolygon a list of such lists.
        // Wrapping the first in an array lets one loop handle both.
        const Json polys = g["type"] == "Polygon" ? Json::array({g["coordinates"]}) : g["coordinates"];
        for (const auto& poly : polys) {
            Rings rings;
            for (const auto& r : poly) {
                rings.emplace_back();
                for (const auto& p : r) rings.back().emplace_back(p[0].get<double>(), p[1].get<double>());
            }
            published.push_back(std::move(rings));
        }
    }
    auto copy = [&](const char* detail) {
        return drawn_polygons(Json::parse(
            Json::parse(d.ok("geo_country_drawing", fmt::format(R"({{"detail":"{}"}})", detail))).get<std::string>()));
    };
    // The full copy: every point where it was, to a metre.
    const auto full = copy("full");
    ASSERT_EQ(full.size(), published.size());
    size_t full_points = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        // The sizes are asserted before indexing, because a mismatch would make the loops below
        // read past the end of the published lists.
        ASSERT_EQ(full[i].size(), published[i].size()) << "polygon " << i;
        for (size_t r = 0; r < full[i].size(); ++r) {
            ASSERT_EQ(full[i][r].size(), published[i][r].size()) << "polygon " << i << " ring " << r;
            for (size_t k = 0; k < full[i][r].size(); ++k) {
                // A hundred-thousandth of a degree is about 1.1 metres at the equator.
                EXPECT_NEAR(full[i][r][k].first, published[i][r][k].first, 1e-5);
                EXPECT_NEAR(full[i][r][k].second, published[i][r][k].second, 1e-5);
            }
            full_points += full[i][r].size();
        }
    }
    // The coarse copy: the same polygons and rings, far fewer points, each
    // ring within the tolerance of its outline (its box is the test).
    const auto coarse = copy("coarse");
    ASSERT_EQ(coarse.size(), published.size());
    size_t coarse_points = 0;
    for (size_t i = 0; i < coarse.size(); ++i) {
        ASSERT_EQ(coarse[i].size(), published[i].size()) << "polygon " << i;
        for (size_t r = 0; r < coarse[i].size(); ++r) {
            // A closed ring repeats its first point at the end, so even a triangle needs four.
            ASSERT_GE(coarse[i][r].size(), 4u);
            // Exact comparison works here: steps that add up to the starting integers give the
            // same doubles after division.
            EXPECT_EQ(coarse[i][r].front(), coarse[i][r].back());
            // Yields the smallest x and y, then the largest x and y. The starting values lie far
            // beyond any degree, so the first point replaces them all.
            auto box = [](const auto& ring) {
                std::array<double, 4> b{1e9, 1e9, -1e9, -1e9};
                for (const auto& [x, y] : ring)
                    b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
                return b;
            };
            const auto want = box(published[i][r]), got = box(coarse[i][r]);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 0.041) << "polygon " << i << " ring " << r;
            coarse_points += coarse[i][r].size();
        }
    }
    // The coarse copy must have fewer than half the points of the full one.
    EXPECT_LT(coarse_points * 2, full_points);

    // A view's box: the polygons whose box meets it, by their place in the
    // copy; Java's is among them, and none far off.
    Json near = Json::parse(
        Json::parse(d.ok("geo_country_drawing", R"({"detail":"full","west":105,"south":-9,"east":115,"north":-5})"))
            .get<std::string>());
    const auto some = drawn_polygons(near);
    // `index` runs parallel to the polygons: entry i tells which polygon of the full copy the i-th
    // one is.
    ASSERT_EQ(some.size(), near["index"].size());
    ASSERT_FALSE(some.empty());
    ASSERT_LT(some.size(), full.size() / 10);
    bool java = false;
    for (size_t i = 0; i < some.size(); ++i) {
        const size_t at = near["index"][i].get<size_t>();
        ASSERT_LT(at, full.size());
        // Exact equality is expected: a polygon picked for a view is the same as in the full copy,
        // not clipped to the box.
        EXPECT_EQ(some[i], full[at]);
        double w = 1e9, s = 1e9, e = -1e9, n = -1e9;
        // The first ring is the outer one and any others are holes inside it, so it alone decides
        // the polygon's box.
        for (const auto& [x, y] : some[i][0])
            w = std::min(w, x), s = std::min(s, y), e = std::max(e, x), n = std::max(n, y);
        // Two boxes meet unless one lies wholly to a side of the other. Touching edges count as
        // meeting.
        EXPECT_TRUE(e >= 105 && w <= 115 && n >= -9 && s <= -5) << "polygon " << at;
        // Java is recognised by its box holding the point 110.5 east, 7.3 south.
        java = java || (w < 110.5 && e > 110.5 && s < -7.3 && n > -7.3);
    }
    EXPECT_TRUE(java);
    // The loop above shows that nothing extra was sent. Counting the full copy by the same rule
    // shows that nothing was left out either.
    const auto meets = std::ranges::count_if(full, [](const Rings& p) {
        double w = 1e9, s = 1e9, e = -1e9, n = -1e9;
        for (const auto& [x, y] : p[0]) w = std::min(w, x), s = std::min(s, y), e = std::max(e, x), n = std::max(n, y);
        return e >= 105 && w <= 115 && n >= -9 && s <= -5;
    });
    EXPECT_EQ(static_cast<size_t>(meets), some.size());
    // A box with only some of its sides is refused; the missing ones are not filled in.
    EXPECT_EQ(d.err("geo_country_drawing", R"({"detail":"full","west":105})"),
              "Kotak peta perlu keempat sisinya: west, south, east, north");
    EXPECT_EQ(d.err("geo_country_drawing", R"({"detail":"rinci"})"),
              R"(Tingkat rincian peta tidak dikenal: "rinci" (pilihan: coarse, full))");
}

}  // namespace
}  // namespace tk

namespace tk {
namespace {

// The base-map tiles go where every outside request goes: straight to the
// tile hosts, or under TK_SERVICES_BASE to the stand-in, and never elsewhere.
TEST(OccurrenceCommands, TileAddressesTakeTheServicesRouting) {
    OccurrenceDesk d;
    // A null `base` means the variable is not set at all. The expected addresses keep their
    // placeholders in braces, since the map fills them in for each tile.
    struct Case {
        const char* base;
        bool ok;
        std::string gbif, osm;
    };
    const Case cases[] = {
        {nullptr, true, "https://tile.gbif.org/3857/omt/{z}/{x}/{y}@{r}.png?style=gbif-natural",
         "https://tile.openstreetmap.org/{z}/{x}/{y}.png"},
        {"http://127.0.0.1:8123", true, "http://127.0.0.1:8123/tile.gbif.org/3857/omt/{z}/{x}/{y}@{r}.png?style=gbif-natural",
         "http://127.0.0.1:8123/tile.openstreetmap.org/{z}/{x}/{y}.png"},
        {"http://contoh.id:80", false, "", ""},
    };
    const char* was = std::getenv(kServicesBaseEnv);
    // The value is copied into a string because the pointer from `getenv` may stop being valid
    // once `setenv` changes the variable.
    const std::optional<std::string> before = was ? std::optional<std::string>(was) : std::nullopt;
    for (const auto& c : cases) {
        if (c.base) setenv(kServicesBaseEnv, c.base, 1);
        else unsetenv(kServicesBaseEnv);
        IpcAnswer a = d.call("map_tile_urls", "{}");
        // The old value is put back right after the call and before the assertions, so a failing
        // ASSERT cannot leave the changed setting to later tests.
        if (before) setenv(kServicesBaseEnv, before->c_str(), 1);
        else unsetenv(kServicesBaseEnv);
        ASSERT_EQ(a.ok, c.ok) << a.body;
        if (!c.ok) {
            // The third base names an outside host. It is refused, and the message tells which
            // loopback range is allowed.
            EXPECT_NE(a.body.find("127.0.0.0/8"), std::string::npos) << a.body;
            continue;
        }
        const Json j = Json::parse(a.body);
        EXPECT_EQ(j["gbif"], c.gbif);
        EXPECT_EQ(j["osm"], c.osm);
    }
}

}  // namespace
}  // namespace tk
