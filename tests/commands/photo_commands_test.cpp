#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fake_web.h"
#include "support/ipc_project.h"
#include "support/media_files.h"

namespace tk {
namespace {

using namespace tk::testing;

// A route is the real host as the first path segment, followed by path and query exactly as
// encoded: %22 is the quote, %20 the space and %3A the colon of filetype:bitmap.
constexpr const char* kSearchTigris =
    "/commons.wikimedia.org/w/api.php?action=query&format=json&generator=search&gsrnamespace=6&gsrlimit=24"
    "&gsrsearch=%22Panthera%20tigris%22%20filetype%3Abitmap&prop=imageinfo&iiprop=url|extmetadata|size|mime"
    "&iiurlwidth=500";
// Differs from the search above only in gsrlimit, 30 instead of 24, so the two commands need a
// route each.
constexpr const char* kCandidatesTigris =
    "/commons.wikimedia.org/w/api.php?action=query&format=json&generator=search&gsrnamespace=6&gsrlimit=30"
    "&gsrsearch=%22Panthera%20tigris%22%20filetype%3Abitmap&prop=imageinfo&iiprop=url|extmetadata|size|mime"
    "&iiurlwidth=500";
// One hit that serves both routes. Its url has a route in the test but its thumburl has none, so
// the import has to fetch the full file.
constexpr const char* kCommonsAnswer = R"({"query": {"pages": {"7": {"title": "File:Panthera tigris 7.jpg",
  "index": 1, "imageinfo": [{"mime": "image/jpeg", "width": 640, "height": 480,
  "url": "https://upload.wikimedia.org/wikipedia/commons/7/77/Panthera_tigris_7.jpg",
  "thumburl": "https://upload.wikimedia.org/wikipedia/commons/thumb/7/77/Panthera_tigris_7.jpg/500px-Panthera_tigris_7.jpg",
  "descriptionurl": "https://commons.wikimedia.org/wiki/File:Panthera_tigris_7.jpg",
  "extmetadata": {"LicenseShortName": {"value": "CC BY 4.0"}, "Artist": {"value": "<b>Budi</b>"},
                  "ImageDescription": {"value": "Panthera tigris di Sumatra"}}}]}}}})";

class PhotoCommands : public IpcProjectTest {
protected:
    void SetUp() override { env[kServicesBaseEnv] = web.base(); }
    // Returns the first job event marked finished and skips progress events. If there is none, the
    // test is marked failed and the caller gets a null value.
    Json final_job(const std::vector<std::string>& lines) {
        for (const auto& l : lines)
            if (l.starts_with("event job ")) {
                // The prefix "event job " is 10 characters long, so the JSON payload starts at
                // index 10.
                Json e = json_parse(l.substr(10)).value();
                if (e["finished"] == true) return e;
            }
        ADD_FAILURE() << "no final job event";
        return nullptr;
    }
    // GoogleTest builds a new fixture object for each test, so routes and logged requests never
    // carry over from one test to the next.
    FakeWeb web;
};

TEST_F(PhotoCommands, NoProjectAndMalformedArguments) {
    auto out = run(
        "remote_photos {\"source\": \"inat\", \"taxonId\": 1, \"query\": \"\", \"allowNc\": true}\n"
        "commons_search {\"name\": \"Panthera tigris\"}\n"
        "commons_import {\"taxonId\": 1, \"images\": []}\n"
        "remote_photos_import {\"taxonId\": 1, \"items\": []}\n");
    // All four refusals have the same text, so this comparison holds in whatever order they
    // arrive.
    EXPECT_EQ(out, std::vector<std::string>(4, "err Belum ada proyek yang dibuka"));
    EXPECT_TRUE(web.requests().empty());

    create_project(false);
    exec("INSERT INTO taxon(id, scientific_name, rank) VALUES (5, 'Panthera tigris', 'species')");
    // One fault per line: allowNc left out, taxonId as text, a numeric url inside an item, items
    // as an object, and images as text.
    auto lines = call(
        "remote_photos {\"source\": \"inat\", \"taxonId\": 5, \"query\": \"\"}\n"
        "remote_photos {\"source\": \"inat\", \"taxonId\": \"5\", \"query\": \"\", \"allowNc\": true}\n"
        "remote_photos_import {\"taxonId\": 5, \"items\": [{\"url\": 7}]}\n"
        "remote_photos_import {\"taxonId\": 5, \"items\": {}}\n"
        "commons_import {\"taxonId\": 5, \"images\": \"x\"}\n");
    ASSERT_EQ(lines.size(), 5u);
    // Asynchronous commands answer in the order they finish.
    auto has_line = [&](const std::string& prefix, const std::string& part = "") {
        // The prefix must open the line, while part may stand anywhere in it. An empty part is
        // found at position 0 of any line, so it adds no condition.
        for (const auto& l : lines)
            if (l.starts_with(prefix) && l.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has_line("err command remote_photos missing required key allowNc"));
    EXPECT_TRUE(has_line("err invalid args `taxonId` for command `remote_photos`"));
    // This line and the next share a prefix, so only the detail tells a bad field inside an item
    // from a value that is not an array.
    EXPECT_TRUE(has_line("err invalid args `items` for command `remote_photos_import`", "`url` harus berupa teks"));
    EXPECT_TRUE(has_line("err invalid args `items` for command `remote_photos_import`", "larik"));
    EXPECT_TRUE(has_line("err invalid args `images` for command `commons_import`"));
    // Arguments are checked before any request goes out, so even the well-formed parts of these
    // calls reach no service.
    EXPECT_TRUE(web.requests().empty());
}

// Follows one picture from search hit to candidate to stored media, then imports it again by the
// other command to show that content is not stored twice.
TEST_F(PhotoCommands, CommonsSearchCandidatesAndImportsThroughTheStandIn) {
    create_project(false);
    exec("INSERT INTO taxon(id, scientific_name, rank) VALUES (5, 'Panthera tigris', 'species')");
    web.json(kSearchTigris, kCommonsAnswer);
    web.json(kCandidatesTigris, kCommonsAnswer);
    const std::filesystem::path pic = dir / "t.jpg";
    // The file is a real 32 by 20 picture, while the canned answer says 640 by 480. The width of
    // 640 checked below therefore comes from the service's answer.
    make_jpeg(pic, 32, 20, 9);
    FakeAnswer image;
    image.body = read_file(pic);
    image.content_type = "image/jpeg";
    web.on("/upload.wikimedia.org/wikipedia/commons/7/77/Panthera_tigris_7.jpg", image);

    const Json hits = call1("commons_search {\"name\": \"Panthera tigris\"}");
    ASSERT_TRUE(hits.is_array()) << hits.dump();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["title"], "File:Panthera tigris 7.jpg");
    // The service sends the artist as HTML, and the bold tags are gone from the hit.
    EXPECT_EQ(hits[0]["artist"], "Budi");
    EXPECT_EQ(hits[0]["width"], 640);

    // The query is blank, yet the routed request searches for Panthera tigris, so the name has to
    // come from taxon 5.
    const Json candidates =
        call1("remote_photos {\"source\": \"commons\", \"taxonId\": 5, \"query\": \" \", \"allowNc\": false}");
    ASSERT_EQ(candidates.size(), 1u) << candidates.dump();
    EXPECT_EQ(candidates[0]["source"], "commons");
    EXPECT_EQ(candidates[0]["license"], "CC BY 4.0");
    // The candidate's file name is the page title without its "File:" prefix.
    EXPECT_EQ(candidates[0]["fileName"], "Panthera tigris 7.jpg");

    // The chosen candidate through the job of the dialog.
    auto lines = call("remote_photos_import " +
                      json_dump(Json{{"taxonId", 5}, {"items", Json::array({candidates[0]})}}) + "\n");
    const Json done = final_job(lines);
    EXPECT_EQ(done["label"], "Unduh foto daring");
    EXPECT_TRUE(done["error"].is_null()) << done.dump();
    EXPECT_EQ(done["result"]["added"], 1);
    EXPECT_EQ(done["result"]["failed"], Json::array());
    EXPECT_EQ(num("SELECT COUNT(*) FROM media WHERE creator = 'Budi' AND license = 'CC BY 4.0'"), 1);
    EXPECT_EQ(num("SELECT COUNT(*) FROM media m JOIN media_category c ON c.id = m.category_id "
                  "WHERE c.name = 'Wikimedia Commons'"),
              1);

    // The raw hit again through the direct import: the same content, so
    // no new item and no second link, but counted.
    const Json count = call1("commons_import " + json_dump(Json{{"taxonId", 5}, {"images", hits}}));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(num("SELECT COUNT(*) FROM media"), 1);
    EXPECT_EQ(num("SELECT COUNT(*) FROM media_link WHERE taxon_id = 5"), 1);
    // Holds only if every address the commands built had a route, which also checks their encoding
    // and limits.
    EXPECT_TRUE(web.unmatched().empty());
}


TEST_F(PhotoCommands, WikipediaSummaryAndVernacularNames) {
    EXPECT_EQ(run("wiki_summary {\"name\": \"Panthera tigris\"}\nfetch_vernacular {\"taxonId\": 5}\n"),
              std::vector<std::string>(2, "err Belum ada proyek yang dibuka"));
    create_project(false);
    exec("INSERT INTO taxon(id, scientific_name, rank, gbif_key) VALUES (5, 'Panthera tigris', 'species', '5219416')");
    // The Indonesian page is a disambiguation, so it is passed over and the English one answers,
    // as the "en" below shows.
    web.json("/id.wikipedia.org/api/rest_v1/page/summary/Panthera_tigris", R"({"type": "disambiguation", "extract": "x"})");
    web.json("/en.wikipedia.org/api/rest_v1/page/summary/Panthera_tigris",
             R"({"title": "Tiger", "extract": "The tiger is a big cat.", "extract_html": "<p>The <b>tiger</b></p>"})");
    // Three entries, two of which differ only in case and language code. The first call adds two
    // rows.
    web.json("/api.gbif.org/v1/species/5219416/vernacularNames?limit=200", R"({"results": [
      {"vernacularName": "Harimau", "language": "ind", "source": "Catalogue of Life"},
      {"vernacularName": "harimau", "language": "msa"}, {"vernacularName": "Tiger", "language": "eng"}]})");

    const Json summary = call1("wiki_summary {\"name\": \"Panthera tigris\"}");
    EXPECT_EQ(summary["lang"], "en");
    EXPECT_EQ(summary["title"], "Tiger");
    EXPECT_EQ(summary["extractHtml"], "<p>The <b>tiger</b></p>");
    // No route exists for this name, and the command answers null instead of an error.
    EXPECT_TRUE(call1("wiki_summary {\"name\": \"Nihil\"}").is_null());

    EXPECT_EQ(call1("fetch_vernacular {\"taxonId\": 5}"), Json::parse(R"({"added": 2})"));
    // The same answer a second time adds nothing, so the call can be repeated without doubling
    // names.
    EXPECT_EQ(call1("fetch_vernacular {\"taxonId\": 5}"), Json::parse(R"({"added": 0})"));
    // Only the first entry names Catalogue of Life, so this row shows "ind" stored as "id" and the
    // source prefixed with "GBIF: ".
    EXPECT_EQ(num("SELECT COUNT(*) FROM alt_name WHERE taxon_id = 5 AND name_type = 'vernacular' AND language = 'id' "
                  "AND source = 'GBIF: Catalogue of Life'"),
              1);
    EXPECT_EQ(num("SELECT COUNT(*) FROM alt_name WHERE taxon_id = 5"), 2);
}

TEST_F(PhotoCommands, RemoteFetchStartsTheDownloadJob) {
    EXPECT_EQ(run("remote_fetch {\"taxonIds\": [1], \"opts\": {}}\n"),
              std::vector<std::string>{"err Belum ada proyek yang dibuka"});

    create_project(false);
    exec("INSERT INTO taxon(id, scientific_name, rank, gbif_key) VALUES (5, 'Panthera tigris', 'species', '77')");
    // Each pair holds the arguments and the start of the expected error; the rest of the message
    // is left open.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {R"({"opts": {}})", "err command remote_fetch missing required key taxonIds"},
        {R"({"taxonIds": [5]})", "err command remote_fetch missing required key opts"},
        {R"({"taxonIds": [5], "opts": {"occMax": -3}})", "err invalid args `opts` for command `remote_fetch`"},
        {R"({"taxonIds": [5], "opts": {"country": "I D"}})", "err invalid args `opts` for command `remote_fetch`"},
        {R"({"taxonIds": "5", "opts": {}})", "err invalid args `taxonIds` for command `remote_fetch`"},
    };
    for (const auto& [args, expected] : bad) {
        auto lines = call("remote_fetch " + args + "\n");
        // A single line means that only the error came back, with no job event beside it.
        ASSERT_EQ(lines.size(), 1u) << args;
        EXPECT_TRUE(lines[0].starts_with(expected)) << args << "\n" << lines[0];
    }
    EXPECT_TRUE(web.requests().empty());

    // The taxon's gbif_key 77 becomes taxonKey. The page limit stays 300 although occMax is 10,
    // and only the CC0 and CC BY licences are asked for.
    web.json("/api.gbif.org/v1/occurrence/search?taxonKey=77&hasCoordinate=true&hasGeospatialIssue=false"
             "&occurrenceStatus=PRESENT&limit=300&offset=0&license=CC0_1_0&license=CC_BY_4_0",
             R"({"endOfRecords": true, "results": [{"key": 9, "decimalLatitude": 1.2, "decimalLongitude": 101.5}]})");
    // The newline is a separate ordinary literal because a raw string would keep the backslash and
    // the n as two characters.
    auto lines = call(R"(remote_fetch {"taxonIds": [5], "opts": {"occSources": ["gbif"], "occMax": 10}})" "\n");
    const Json done = final_job(lines);
    EXPECT_EQ(done["label"], "Unduh data daring");
    EXPECT_TRUE(done["error"].is_null()) << done.dump();
    // The whole object is compared, so an additional key would fail too. No photo source was
    // given, hence 0 photos.
    EXPECT_EQ(done["result"], Json::parse(R"({"failed": [], "occurrences": 1, "photos": 0})"));
    // The record's key 9 ends up in the source column as GBIF:9.
    EXPECT_EQ(num("SELECT COUNT(*) FROM occurrence WHERE taxon_id = 5 AND source = 'GBIF:9'"), 1);
}

}  // namespace
}  // namespace tk
