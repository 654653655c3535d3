// export_run as the interface calls it: through the real dispatcher in a
// tk-ipc process, the export running as a job that ends with one final
// "job" event carrying the result or the failure.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/ipc_project.h"

namespace tk {
namespace {

// Fixture for the two tests below. SetUp leaves a project holding two species, so a successful
// export reports a count of 2, and finals() pairs the job ids answered by the calls with how those
// jobs ended.
class ExportCommands : public testing::IpcProjectTest {
protected:
    void SetUp() override {
        create_project(false);
        exec("INSERT INTO taxon(id, rank, scientific_name) VALUES (1, 'species', 'Ficus benjamina'), "
             "(2, 'species', 'Ficus elastica')");
    }
    // The final "job" events of the lines' jobs, by job id.
    std::map<int64_t, Json> finals(const std::vector<std::string>& lines) {
        // Keyed by job id, so the size of the map counts finished jobs rather than event lines.
        std::map<int64_t, Json> out;
        for (const auto& l : lines) {
            if (!l.starts_with("event job ")) continue;
            // "event job " is ten characters long, so substr(10) leaves just the JSON payload.
            Json e = json_parse(l.substr(10)).value();
            // Progress events carry finished = false and are passed over.
            if (e["finished"] == true) out[e["id"].get<int64_t>()] = e;
        }
        return out;
    }
};

TEST_F(ExportCommands, RunsAsAJobAndEndsWithTheResult) {
    const std::string csv = (dir / "taksa.csv").string();
    const std::string json = (dir / "taksa.json").string();
    // Dumping the paths through Json quotes and escapes them, so they can be pasted into the
    // request text as they are.
    auto lines = call(fmt::format("export_run {{\"options\":{{\"format\":\"csv\",\"dest\":{}}}}}\n"
                                  "export_run {{\"options\":{{\"format\":\"json\",\"dest\":{}}}}}\n",
                                  Json(csv).dump(), Json(json).dump()));
    // At least two, since event lines share the output with the two answers.
    ASSERT_GE(lines.size(), 2u);
    const int64_t first = ok(lines[0]).get<int64_t>();
    EXPECT_EQ(ok(lines[1]).get<int64_t>(), first + 1);
    auto done = finals(lines);
    // Asserted before the lookups because operator[] on the map would quietly insert a null entry
    // for a job that never finished.
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[first]["label"], "Ekspor CSV");
    EXPECT_EQ(json_dump(done[first]["result"]), fmt::format(R"({{"count":2,"path":{}}})", Json(csv).dump()));
    EXPECT_EQ(done[first + 1]["label"], "Ekspor JSON");
    EXPECT_TRUE(done[first + 1]["error"].is_null());
    // Three bytes of UTF-8 byte order mark plus "id", the start of the header, make the five. The
    // \xBF escape ends by itself because i is not a hex digit.
    EXPECT_EQ(testing::read_file(csv).substr(0, 5), "\xEF\xBB\xBFid");
}

TEST_F(ExportCommands, FailuresOfTheOptionsAndOfTheExport) {
    // The first three lines are refused while their arguments are read and start no job. The last
    // two are accepted, answer a job id and fail inside the job.
    auto lines = call("export_run {}\n"
                      "export_run {\"options\":{\"imageMax\":-1}}\n"
                      "export_run {\"options\":{\"title\":\"a\",\"title\":\"b\"}}\n"
                      "export_run {\"options\":{}}\n"
                      "export_run {\"options\":{\"format\":\"PDF\",\"dest\":\"/tmp/x\"}}\n");
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "err command export_run missing required key options");
    EXPECT_TRUE(lines[1].starts_with("err invalid args `options` for command `export_run`: struct ExportOptions: "
                                     "kolom `imageMax`"))
        << lines[1];
    EXPECT_NE(lines[2].find("kunci `title` muncul lebih dari sekali"), std::string::npos) << lines[2];
    const int64_t defaults = ok(lines[3]).get<int64_t>();
    const int64_t pdf = ok(lines[4]).get<int64_t>();
    auto done = finals(lines);
    EXPECT_EQ(done[defaults]["label"], "Ekspor HTML");
    EXPECT_EQ(done[defaults]["error"], "Lokasi tujuan belum dipilih");
    EXPECT_EQ(done[pdf]["label"], "Ekspor PDF");
    EXPECT_EQ(done[pdf]["error"], "Format ekspor tidak dikenal: PDF");
}

}  // namespace
}  // namespace tk
