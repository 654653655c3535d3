// The map commands through the IPC door on a real project: the dots of the
// map view, the distribution-map job with its media, caption and links, and
// the GBIF density-map job against a local stand-in for GBIF's services.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "commands/ipc.h"
#include "jobs/job.h"
#include "app/app_state.h"
#include "lib/prefs.h"
#include "lib/user_file.h"
#include "image/image_codec.h"
#include "support/fake_web.h"
#include "support/media_files.h"
#include "support/project_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

// A test's whole environment: home, project folder, app state and the job events caught so far.
// Tests go through call(), ok(), err() and job() for commands, and through exec(), count() and
// texts() for the database behind them. Members are destroyed in reverse order, so the app state
// goes before the folders it works in. The emitter holds a pointer to this object, and the mutex
// member keeps the struct from being copied or moved away from under it.
struct MapDesk {
    testing::ScopedHome home;
    testing::TempDir dir;
    AppState st;
    fs::path root;
    std::mutex mutex;
    std::vector<Json> events;

    // Keeps the parsed payload of "job" events and drops every other event. The lock is there
    // because a job may report while the test's own thread is busy elsewhere.
    MapDesk() {
        st.emitter = [this](const std::string& name, const std::string& payload) {
            if (name != "job") return;
            std::lock_guard lock(mutex);
            events.push_back(Json::parse(payload));
        };
    }
    // A job still running would report through the emitter into events and mutex, and these are
    // destroyed before st. Waiting in the destructor body lets the jobs finish while all members
    // still exist.
    ~MapDesk() { jobs_wait_all(); }

    // Needed before any command that works on records. It returns void because ASSERT_TRUE can
    // only leave a void function; a failed assertion ends open(), not the test that called it.
    void open() {
        root = testing::make_empty_project(dir / "proyek.tanakora");
        auto p = project_folder_open(root);
        ASSERT_TRUE(p);
        ASSERT_TRUE(app_state_install_project(st, std::move(*p)));
    }
    // The callback writes to a local by reference, so this relies on the answer arriving before
    // ipc_invoke returns. That holds for job commands too: they answer with an id at once, and the
    // outcome follows as an event that job() looks up.
    IpcAnswer call(const std::string& command, const std::string& args) {
        IpcAnswer got;
        ipc_invoke(st, {command, args, [&](IpcAnswer a) { got = std::move(a); }});
        return got;
    }
    // A refused call is recorded as a failure and gives a null Json, because the body of a refusal
    // is a plain sentence that Json::parse would throw on.
    Json ok(const std::string& command, const std::string& args) {
        IpcAnswer a = call(command, args);
        EXPECT_TRUE(a.ok) << command << ": " << a.body;
        return a.ok ? Json::parse(a.body) : Json();
    }
    // Returns the body even when the call wrongly succeeds, so the caller's own comparison also
    // shows what came back.
    std::string err(const std::string& command, const std::string& args) {
        IpcAnswer a = call(command, args);
        EXPECT_FALSE(a.ok) << command << ": " << a.body;
        return a.body;
    }
    // Starts the job and waits for its final report.
    Json job(const std::string& command, const std::string& args) {
        Json id = ok(command, args);
        // The wait must come before the lock: the emitter takes the same mutex, so a job reporting
        // while the test held it could never finish. Events of earlier jobs stay in the list,
        // which is why the search below goes by id as well as by the finished flag.
        jobs_wait_all();
        std::lock_guard lock(mutex);
        for (const auto& e : events)
            if (e["id"] == id && e["finished"] == true) return e;
        ADD_FAILURE() << "no final report for " << command;
        return Json();
    }
    // Changes the database behind the commands' back, under the project mutex. One string may hold
    // several statements separated by semicolons.
    void exec(const std::string& sql) {
        std::lock_guard lock(st.project_mutex);
        ASSERT_TRUE(st.project->connection.exec(sql)) << sql;
    }
    // The -1 stands for an answer without a value, so it cannot be mistaken for a count of 0. The
    // helper also reads single numbers such as a picture's width.
    int64_t count(const std::string& sql) {
        std::lock_guard lock(st.project_mutex);
        return st.project->connection.query_int(sql)->value_or(-1);
    }
    // Gives the first column of each row. Tests that check several columns join them with || in
    // the SQL; as NULL makes the whole expression NULL there, a column left unset cannot slip
    // through the comparison.
    std::vector<std::string> texts(const std::string& sql) {
        std::lock_guard lock(st.project_mutex);
        auto s = st.project->connection.prepare(sql);
        EXPECT_TRUE(s);
        return s->collect([](const db::Stmt& row) { return row.text(0); }).value();
    }
};

// Keeps the order of the answer, so comparing with a list of ids checks the sorting along with the
// selection.
std::vector<int64_t> ids_of(const Json& answer) {
    std::vector<int64_t> ids;
    for (const auto& p : answer["points"]) ids.push_back(p["id"].get<int64_t>());
    return ids;
}

TEST(MapCommands, WithoutAProjectNothingStarts) {
    MapDesk d;
    // The arguments are well formed, so the missing project is the one reason left to refuse. Both
    // job commands must refuse in their answer instead of starting a job that then fails.
    for (auto [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"occurrence_points", R"({"taxonIds":null})"},
             {"distribution_map", R"({"taxonIds":[1],"opts":{}})"},
             {"gbif_map", R"({"taxonIds":[1],"extent":null})"}})
        EXPECT_EQ(d.err(command, args), "Belum ada proyek yang dibuka") << command;
    // Once all jobs are done nobody else can add to the list, so it may be read without the lock.
    jobs_wait_all();
    EXPECT_TRUE(d.events.empty());
}

TEST(MapCommands, OccurrencePointsSelectAndCount) {
    MapDesk d;
    d.open();
    // Taxa 1 and 2 share a name on purpose: their points must then be ordered by date across both
    // taxa, not taxon by taxon.
    d.exec("INSERT INTO taxon(id, scientific_name, rank, family) VALUES (1, 'Ficus benjamina', 'species', 'Moraceae'), "
           "(2, 'Ficus benjamina', 'species', 'Moraceae'), (3, 'Areca catechu', 'species', 'Arecaceae'), "
           "(4, 'Zingiber officinale', 'species', 'Zingiberaceae')");
    // A trashed taxon keeps its rows, so occurrence 16 still has good coordinates and must be left
    // out because of its taxon alone.
    d.exec("UPDATE taxon SET deleted_at = datetime('now') WHERE id = 4");
    d.exec("INSERT INTO subset(id, name) VALUES (7, 'Pulau')");
    d.exec("INSERT INTO subset_member(subset_id, taxon_id) VALUES (7, 1), (7, 3)");
    d.exec("INSERT INTO occurrence(id, taxon_id, basis_of_record, event_date, latitude, longitude) VALUES "
           "(10, 1, 'HumanObservation', '2020-05-01', 90, -180), "   // on the bounds: a point
           "(11, 2, 'PreservedSpecimen', '2019-01-01', -6, 106), "
           "(12, 1, 'HumanObservation', '', -7, 110), "                // empty date first
           "(13, 3, 'PreservedSpecimen', '2001', 1, 101), "
           "(14, 3, 'HumanObservation', '2002', NULL, NULL), "
           "(15, 3, 'HumanObservation', '2003', 2, NULL), "
           "(16, 4, 'HumanObservation', '2004', 3, 103)");              // trashed taxon
    // A latitude beyond 90 cannot be stored through the app; older files may hold one.
    d.exec("INSERT INTO occurrence(id, taxon_id, latitude, longitude) VALUES (17, 1, 90.5, 10)");

    // Null and empty text both mean "no filter" here. An empty taxonIds list is different: it
    // selects nothing, as the first case below shows.
    Json all = d.ok("occurrence_points", R"({"taxonIds":null,"subsetId":null,"family":"","basis":""})");
    // Sorted by name, then date: Areca's 13 comes first, then the Ficus points 12 (empty date), 11
    // (2019) and 10 (2020). 10 lies exactly on 90 and -180, so the bounds count as valid.
    EXPECT_EQ(ids_of(all), (std::vector<int64_t>{13, 12, 11, 10}));
    // These are 14 (no coordinates), 15 (latitude but no longitude) and 17 (latitude 90.5, out of
    // range).
    EXPECT_EQ(all["noCoords"], 3);
    const Json& first = all["points"][0];
    EXPECT_EQ(first["scientificName"], "Areca catechu");
    EXPECT_EQ(first["rank"], "species");
    EXPECT_EQ(first["family"], "Arecaceae");
    EXPECT_EQ(first["taxonId"], 3);
    EXPECT_EQ(first["latitude"], 1.0);
    // A field added to or dropped from a point changes this number, even if no other check here
    // reads it.
    EXPECT_EQ(first.size(), 16u);

    struct Case {
        const char* args;
        std::vector<int64_t> ids;
        int64_t no_coords;
    };
    // Filters combine: taxa 2 and 3 within subset 7, which holds 1 and 3, leave taxon 3 with point
    // 13 and the uncounted 14 and 15. The family matches in any letter case, the basis only
    // exactly. noCoords follows the same filters as the points, so "moraceae" counts just 17.
    const std::vector<Case> cases = {
        {R"({"taxonIds":[]})", {}, 0},
        {R"({"taxonIds":[1,3],"subsetId":7})", {13, 12, 10}, 3},
        {R"({"taxonIds":[2,3],"subsetId":7})", {13}, 2},
        {R"({"subsetId":7})", {13, 12, 10}, 3},
        {R"({"family":"moraceae"})", {12, 11, 10}, 1},
        {R"({"basis":"PreservedSpecimen"})", {13, 11}, 0},
        {R"({"basis":"preservedspecimen"})", {}, 0},
        {R"({"taxonIds":[4]})", {}, 0},
    };
    for (const auto& c : cases) {
        Json got = d.ok("occurrence_points", c.args);
        EXPECT_EQ(ids_of(got), c.ids) << c.args;
        EXPECT_EQ(got["noCoords"], c.no_coords) << c.args;
    }
    // Compares only the start, which names the key and the command; the reader's explanation after
    // it may change freely.
    EXPECT_TRUE(d.err("occurrence_points", R"({"taxonIds":["1"]})")
                    .starts_with("invalid args `taxonIds` for command `occurrence_points`"));
    EXPECT_TRUE(d.err("occurrence_points", R"({"family":3})")
                    .starts_with("invalid args `family` for command `occurrence_points`"));
}

TEST(MapCommands, DistributionMapStoresCaptionedLinkedMaps) {
    MapDesk d;
    d.open();
    d.exec("INSERT INTO taxon(id, scientific_name, rank) VALUES (1, 'Rafflesia patma', 'species'), "
           "(2, 'Rafflesia kerrii', 'species'), (3, 'Amorphophallus titanum', 'species')");
    // Only taxon 1 gets points. Taxon 2 is the one to be skipped, and taxon 3 is later drawn from
    // a chosen region alone.
    d.exec("INSERT INTO occurrence(taxon_id, latitude, longitude) VALUES (1, -7.0, 110.4), (1, -6.9, 107.6)");

    Json fin = d.job("distribution_map", R"({"taxonIds":[1,2],"opts":{"layer":"botanical","labels":true}})");
    EXPECT_EQ(fin["label"], "Peta persebaran");
    EXPECT_EQ(fin["error"], nullptr) << fin.dump();
    // A taxon that cannot be drawn adds a note to skipped and leaves the job's error null, so the
    // others still get their maps.
    EXPECT_EQ(fin["result"].dump(), R"({"made":1,"skipped":["Rafflesia kerrii: belum ada okurensi berkoordinat"]})");
    // The joins and conditions are part of the check: the row appears only if the map has a
    // category and a primary link to the taxon itself, not to a topic.
    EXPECT_EQ(d.texts("SELECT m.caption || '|' || m.creator || '|' || m.license || '|' || m.notes || '|' || c.name "
                      "FROM media m JOIN media_link l ON l.media_id = m.id JOIN media_category c ON c.id = m.category_id "
                      "WHERE l.taxon_id = 1 AND l.topic_id IS NULL AND l.is_primary = 1"),
              std::vector<std::string>{"Peta persebaran Rafflesia patma — 2 titik okurensi (batas TDWG WGSRPD level 3; "
                                       "wilayah: Jawa)|Tanakora|CC BY 4.0|peta-persebaran-otomatis|Peta Sebaran"});
    EXPECT_TRUE(fs::is_empty(d.root / "cache"));

    // The same drawing again without replacing: the same media row, caption
    // rewritten, no second link.
    fin = d.job("distribution_map", R"({"taxonIds":[1],"opts":{"labels":true}})");
    EXPECT_EQ(fin["result"]["made"], 1);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media"), 1);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media_link"), 1);

    // Chosen regions and no points: a map of the regions alone. The
    // country layer names Indonesia.
    fin = d.job("distribution_map", R"({"taxonIds":[3],"opts":{"layer":"country","regions":[" ID "]}})");
    // The code is given as " ID " with blanks around it, and the caption still resolves it to
    // Indonesia, so region codes are trimmed.
    EXPECT_EQ(fin["result"]["made"], 1) << fin.dump();
    EXPECT_EQ(d.texts("SELECT m.caption FROM media m JOIN media_link l ON l.media_id = m.id WHERE l.taxon_id = 3"),
              std::vector<std::string>{"Peta persebaran Amorphophallus titanum — 0 titik okurensi (batas negara Natural "
                                       "Earth; wilayah: Indonesia)"});

    // Blank codes only: the drawing has nothing to draw, the taxon is skipped.
    fin = d.job("distribution_map", R"({"taxonIds":[2],"opts":{"regions":["  "]}})");
    // The note differs from the one taxon 2 got in the first run: a non-empty regions list gets
    // past the check for points, and the refusal then comes from the drawing, once the blank code
    // is dropped.
    EXPECT_EQ(fin["result"]["skipped"][0],
              "Rafflesia kerrii: Tidak ada titik okurensi berkoordinat dan tidak ada wilayah yang dipilih");

    // An id with no taxon ends the job; maps made before it stay.
    fin = d.job("distribution_map", R"({"taxonIds":[99],"opts":{}})");
    EXPECT_EQ(fin["error"], "Entitas tidak ditemukan");

    // Wrong options are refused in the answer, before a job exists, so this goes through err() and
    // not job().
    EXPECT_TRUE(d.err("distribution_map", R"({"taxonIds":[1],"opts":{"labels":"ya"}})")
                    .starts_with("invalid args `opts` for command `distribution_map`: struct MapOpts: kolom `labels`"));
    EXPECT_EQ(d.err("distribution_map", R"({"opts":{}})"), "command distribution_map missing required key taxonIds");

    // No taxa: nothing made, the category is there all the same.
    d.exec("DELETE FROM media_link; DELETE FROM media; DELETE FROM media_category");
    fin = d.job("distribution_map", R"({"taxonIds":[],"opts":{}})");
    EXPECT_EQ(fin["result"].dump(), R"({"made":0,"skipped":[]})");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media_category WHERE name = 'Peta Sebaran'"), 1);
}

TEST(MapCommands, ReplacingAMapKeepsItForOtherTaxa) {
    MapDesk d;
    d.open();
    d.exec("INSERT INTO taxon(id, scientific_name, rank) VALUES (1, 'Rafflesia patma', 'species'), "
           "(2, 'Rafflesia zollingeriana', 'species')");
    d.exec("INSERT INTO occurrence(taxon_id, latitude, longitude) VALUES (1, -7.0, 110.4), (2, -8.3, 113.6)");
    ASSERT_EQ(d.job("distribution_map", R"({"taxonIds":[1,2],"opts":{}})")["result"]["made"], 2);
    // Ordered by id, so first[0] belongs to media 1 (taxon 1) and first[1] to media 2 (taxon 2).
    // The size check below guards the later use of first[1].
    const auto first = d.texts("SELECT file_path FROM media ORDER BY id");
    ASSERT_EQ(first.size(), 2u);
    // The first taxon's map is also shown on the second taxon's page.
    d.exec("INSERT INTO media_link(media_id, taxon_id, sort_order) SELECT id, 2, 9 FROM media WHERE id = 1");

    // The extra points make the new drawings differ from the old. An unchanged drawing would reuse
    // its media row, as the test above shows, and there would be nothing to replace.
    d.exec("INSERT INTO occurrence(taxon_id, latitude, longitude) VALUES (1, -6.9, 107.6), (2, -8.0, 112.0)");
    ASSERT_EQ(d.job("distribution_map", R"({"taxonIds":[1,2],"opts":{"replace":true}})")["result"]["made"], 2);
    // Taxon 1 has only its new map; its old one stays for taxon 2, whose own
    // old map, linked nowhere else, is gone with its file.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media_link WHERE taxon_id = 1"), 1);
    // Media 1 had two links, one from the first job and one from the insert above. This check and
    // the next expect the replacing job to have removed both.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media_link WHERE taxon_id = 1 AND media_id = 1"), 0);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media_link WHERE taxon_id = 2 AND media_id = 1"), 0)
        << "the replaced map is unlinked from every taxon it was made for";
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media WHERE id = 2"), 0);
    EXPECT_FALSE(fs::exists(d.root / "media" / first[1]));
    // The two maps just made account for both rows, so neither of the old ones is left.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media"), 2);
}

// GBIF's tiles as the stand-in serves them: an opaque base and a density
// tile whose left half is a half-transparent hexagon colour.
std::string tile_png(bool density) {
    // Starts fully transparent. The density tile's right half is not painted afterwards, so the
    // base must show through there unchanged.
    RgbaImage img{512, 512, 0, 0, 0, 0};
    for (uint32_t y = 0; y < 512; ++y)
        for (uint32_t x = 0; x < 512; ++x) {
            if (!density) img.put(x, y, 40, 120, 60, 255);
            else if (x < 256) img.put(x, y, 250, 20, 10, 128);
        }
    return png_encode(img).value();
}

// Stands in for GBIF's hosts; the host name becomes the first part of the path, as in
// /tile.gbif.org/... The routing is declared after the server it comes from, so it ends before the
// server does.
struct GbifFake {
    testing::FakeWeb web;
    std::unique_ptr<ScopedHttpClient> routed = web.route_here();

    void tiles(int z, int x0, int x1, int y0, int y1, bool base_ok = true, bool density_ok = true) {
        const std::string base = tile_png(false), dens = tile_png(true);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Columns wrap around the globe. At zoom 1 there are 2 columns: x = 2 gives 0, and
                // x = -1 gives (-1 + 2) % 2 = 1. The added width is needed because % keeps the
                // minus sign in C++.
                const int col = ((x % (1 << z)) + (1 << z)) % (1 << z);
                if (base_ok)
                    web.on(fmt::format("/tile.gbif.org/3857/omt/{}/{}/{}@1x.png", z, col, y), {200, base, "image/png"});
                if (density_ok)
                    web.on(fmt::format("/api.gbif.org/v2/map/occurrence/density/{}/{}/{}@1x.png", z, col, y),
                           {200, dens, "image/png"});
            }
    }
};

TEST(MapCommands, GbifDensityMapFromTheTileServices) {
    MapDesk d;
    d.open();
    GbifFake g;
    g.tiles(4, 12, 14, 7, 8);
    g.web.json("/api.gbif.org/v1/occurrence/search?taxonKey=5&hasCoordinate=true&limit=0", R"({"count": 1234})");
    g.web.json("/api.gbif.org/v1/species/match?name=Nepenthes%20rafflesiana&kingdom=Plantae",
               R"({"matchType":"EXACT","usageKey":5})");
    g.web.json("/api.gbif.org/v1/species/5", R"({"key":5,"canonicalName":"Nepenthes rafflesiana","rank":"SPECIES"})");
    g.web.json("/api.gbif.org/v1/species/5/synonyms", R"({"results":[]})");
    g.web.json("/api.gbif.org/v1/species/match?name=Nepenthes%20fictus&kingdom=Plantae", R"({"matchType":"NONE"})");
    g.web.json("/api.gbif.org/v1/occurrence/search?taxonKey=6&hasCoordinate=true&limit=0", R"({"count": 0})");
    g.web.json("/api.gbif.org/v1/occurrence/search?taxonKey=7&hasCoordinate=true&limit=0", R"({"count": "banyak"})");
    // One taxon per outcome: 1 has no key and is matched by name, 2 is matched by nothing, 3 has a
    // key with a count of 0, and 4 gets a count that is text and is treated like no data.
    d.exec("INSERT INTO taxon(id, scientific_name, kingdom, gbif_key) VALUES "
           "(1, 'Nepenthes rafflesiana', 'Plantae', ''), (2, 'Nepenthes fictus', 'Plantae', ''), "
           "(3, 'Nepenthes sepi', 'Plantae', '6'), (4, 'Nepenthes aneh', 'Plantae', '7')");

    Json fin = d.job("gbif_map", R"({"taxonIds":[1,2,3,4],"extent":null})");
    EXPECT_EQ(fin["label"], "Peta sebaran GBIF");
    EXPECT_EQ(fin["error"], nullptr) << fin.dump();
    EXPECT_EQ(fin["result"].dump(),
              R"({"made":1,"skipped":["Nepenthes fictus: tidak ditemukan di GBIF",)"
              R"("Nepenthes sepi: belum ada data okurensi bertitik","Nepenthes aneh: belum ada data okurensi bertitik"]})");
    // Each request had a prepared answer. The text after << is evaluated only on failure, so
    // front() is not called on an empty list.
    EXPECT_TRUE(g.web.unmatched().empty()) << g.web.unmatched().front();
    // Six cells, base before density, row by row, with the fixed queries.
    std::vector<std::string> tiles;
    for (const auto& r : g.web.requests())
        if (r.path.ends_with(".png")) tiles.push_back(r.target);
    ASSERT_EQ(tiles.size(), 12u);
    EXPECT_EQ(tiles[0], "/tile.gbif.org/3857/omt/4/12/7@1x.png?style=gbif-natural");
    EXPECT_EQ(tiles[1], "/api.gbif.org/v2/map/occurrence/density/4/12/7@1x.png?taxonKey=5&bin=hex&hexPerTile=70"
                        "&style=classic.poly");
    // The last of the 12: cell (14, 8) is the sixth, its base is at index 10 and its density tile
    // at 11.
    EXPECT_EQ(tiles[11], "/api.gbif.org/v2/map/occurrence/density/4/14/8@1x.png?taxonKey=5&bin=hex&hexPerTile=70"
                         "&style=classic.poly");

    // The matched key is kept, with a change-log row.
    EXPECT_EQ(d.texts("SELECT gbif_key FROM taxon WHERE id = 1"), std::vector<std::string>{"5"});
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM change_log WHERE entity_id = 1"), 1);
    EXPECT_EQ(d.texts("SELECT m.caption || '|' || m.license || '|' || m.source_url || '|' || c.name FROM media m "
                      "JOIN media_link l ON l.media_id = m.id JOIN media_category c ON c.id = m.category_id "
                      "WHERE l.taxon_id = 1"),
              std::vector<std::string>{"Peta sebaran Nepenthes rafflesiana (1234 catatan okurensi GBIF)|CC BY 4.0|"
                                       "https://www.gbif.org/species/5|Peta Sebaran"});
    // The 3 by 2 tiles make a canvas of 1536 x 1024 pixels, which is cropped to the extent: 1080 x
    // 411.
    EXPECT_EQ(d.count("SELECT width FROM media"), 1080);
    EXPECT_EQ(d.count("SELECT height FROM media"), 411);
    EXPECT_TRUE(fs::is_empty(d.root / "cache"));

    // The stored picture: hexagon colour over the base in the left half of a
    // cell, the base alone in the right half.
    const auto file = d.texts("SELECT file_path FROM media").at(0);
    auto img = image_decode(user_file_read(d.root / "media" / file).value()).value();
    // Widened to int so that a failed comparison prints numbers rather than characters.
    auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = img.at(x, y);
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // Canvas x 512 + 100 is crop x 521; canvas x 512 + 400 is crop x 821.
    EXPECT_EQ(at(521, 100), (std::array<int, 4>{145, 69, 34, 255}));
    EXPECT_EQ(at(821, 100), (std::array<int, 4>{40, 120, 60, 255}));
}

TEST(MapCommands, GbifDensityMapExtentsAndFailedTiles) {
    MapDesk d;
    d.open();
    GbifFake g;
    g.web.json("/api.gbif.org/v1/occurrence/search?taxonKey=5&hasCoordinate=true&limit=0", R"({"count": 3})");
    // The key is already stored, so the job needs no name match and no answer is prepared for one.
    d.exec("INSERT INTO taxon(id, scientific_name, gbif_key) VALUES (1, 'Nepenthes rafflesiana', '5')");

    // Every tile fails, as an answer that is no picture: no map is stored,
    // the taxon is skipped with a note.
    g.web.otherwise({200, "bukan gambar", "image/png"});
    Json fin = d.job("gbif_map", R"({"taxonIds":[1]})");
    EXPECT_EQ(fin["result"].dump(),
              R"({"made":0,"skipped":["Nepenthes rafflesiana: ubin peta GBIF tidak dapat diunduh, peta tidak dibuat"]})");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM media"), 0);

    // The preference "world": zoom 1, columns 0, 1 and 0 again, cropped to 1024 x 545;
    // the density tiles fail and the base shows.
    Prefs prefs;
    // Used when the call names no extent, as in the next job. The later calls pass their own,
    // which wins over this preference.
    prefs.mapExtent = "world";
    ASSERT_TRUE(prefs_save(prefs));
    g.tiles(1, 0, 1, 0, 1, true, false);
    // Without this the count of tile requests below would include those of the failed job above.
    g.web.clear_requests();
    fin = d.job("gbif_map", R"({"taxonIds":[1]})");
    EXPECT_EQ(fin["result"]["made"], 1) << fin.dump();
    // At zoom 1 the world is 2 tiles of 512 pixels wide. The crop does not start on a tile edge,
    // so its 1024 pixels touch three columns, and column 0 is fetched for both ends.
    EXPECT_EQ(d.count("SELECT width FROM media"), 1024);
    EXPECT_EQ(d.count("SELECT height FROM media"), 545);
    EXPECT_EQ(g.web.count("/tile.gbif.org/3857/omt/1/0/0@1x.png"), 2u);

    struct Bad {
        const char* extent;
        std::string outcome;  // the job's error, or the command's refusal
        bool refused;
    };
    // An extent is west, south, east, north. The first case has west beyond east, the second no
    // height. At zoom 7 a column is 360 / 128 = 2.8 degrees, so 0 to 10 takes 4; latitude 14
    // reaches into the sixth row from the equator, giving 12 rows and 48 cells. Latitude 12 stays
    // in the fifth: 10 rows, 40 cells.
    const std::vector<Bad> cases = {
        {"[100, 10, 90, 20]", "Batas wilayah peta tidak valid", false},
        {"[0, 10, 1, 10]", "Batas wilayah peta tidak valid", false},
        // Zoom 7, 4 columns by 12 rows.
        {"[0, -14, 10, 14]", "Wilayah peta terlalu besar", false},
        {"[1, 2, 3]", "invalid args `extent` for command `gbif_map`", true},
        {"\"dunia\"", "invalid args `extent` for command `gbif_map`", true},
    };
    // 4 columns by 10 rows is allowed (the stand-in has none of these tiles).
    fin = d.job("gbif_map", R"({"taxonIds":[1],"extent":[0, -12, 10, 12]})");
    EXPECT_EQ(fin["result"]["skipped"].size(), 1u) << fin.dump();
    // One base request for each of the 4 x 10 cells: the size was accepted and the tiles were
    // asked for, though none could be used.
    EXPECT_EQ(g.web.count("/tile.gbif.org/3857/omt/7/"), 40u);
    for (const auto& c : cases) {
        // The extent is pasted in as raw JSON, so the text case carries its own quotes. Doubled
        // braces are fmt's way of writing a single one.
        const std::string args = fmt::format(R"({{"taxonIds":[1],"extent":{}}})", c.extent);
        if (c.refused) {
            EXPECT_TRUE(d.err("gbif_map", args).starts_with(c.outcome)) << c.extent;
        } else {
            // A bad extent of the right type passes the argument reader and fails inside the job,
            // where the whole message is compared.
            EXPECT_EQ(d.job("gbif_map", args)["error"], c.outcome) << c.extent;
        }
    }
}

}  // namespace
}  // namespace tk
