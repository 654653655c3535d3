// One project file used by two programs at once: the desktop's core in a
// tk-ipc process beside this test's own connection, or beside the MCP
// server. Each program is told the other is there, and neither undoes the
// other's writes with an old copy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

#include "db/project_folder.h"
#include "lib/json.h"
#include "support/ipc_project.h"
#include "support/process.h"

namespace tk {
namespace {

class ProjectSharing : public testing::IpcProjectTest {
protected:
    void SetUp() override { create_project(false); }
};

TEST_F(ProjectSharing, AProgramOpeningAProjectHeldElsewhereIsToldSo) {
    // Alone, nothing is said.
    EXPECT_FALSE(call1("project_info").contains("elsewhere"));
    {
        auto held = project_folder_open(folder);
        ASSERT_TRUE(held.has_value()) << held.error().text();
        // A second opening inside one program is not another program.
        auto again = project_folder_open(folder);
        ASSERT_TRUE(again.has_value());
        EXPECT_FALSE(again->presence.other().has_value());

        const Json info = call1("project_info");
        const std::string said = info.value("elsewhere", "");
        EXPECT_TRUE(said.starts_with("Proyek ini juga sedang dibuka oleh program lain (")) << info;
        EXPECT_NE(said.find(fmt::format("proses {})", ::getpid())), std::string::npos) << said;

        // The MCP server says it where its client shows the server's log.
        auto mcp = testing::run_tanakora(home.home(), {"mcp", folder.string()});
        EXPECT_NE(mcp.err.find("Peringatan: Proyek ini juga sedang dibuka oleh program lain"), std::string::npos)
            << mcp.err;
    }
    // Gone again once the other program has let go.
    EXPECT_FALSE(call1("project_info").contains("elsewhere"));
}

TEST_F(ProjectSharing, AnEditFromAnOldCopyKeepsWhatAnotherProgramStoredMeanwhile) {
    Json loaded = call1(R"(taxon_create {"t": {"scientificName": "Ficus benjamina", "notes": "lama"}})");
    ASSERT_EQ(loaded, 1);
    loaded = call1(R"(taxon_get {"id": 1})")["taxon"];
    ASSERT_TRUE(loaded.is_object()) << loaded;

    // Another program changes the taxon and adds one after the form was loaded.
    exec(
        "UPDATE taxon SET notes = 'dari program lain', authorship = 'L.' WHERE id = 1;"
        "INSERT INTO taxon(scientific_name) VALUES ('Ficus elastica');");

    Json edited = loaded;
    edited["description"] = "Pohon beringin";
    Json stored = call1(fmt::format(R"(taxon_update {{"t": {}, "base": {}}})", edited.dump(), loaded.dump()));
    EXPECT_EQ(stored["description"], "Pohon beringin");
    EXPECT_EQ(stored["notes"], "dari program lain");
    EXPECT_EQ(stored["authorship"], "L.");
    // The figures count the other program's taxon as well.
    EXPECT_EQ(call1("dashboard_stats")["taxa"], 2) << call1("dashboard_stats");
    EXPECT_EQ(num("SELECT COUNT(*) FROM change_log WHERE entity_id = 1 AND action = 'ubah'"), 1);

    // A field both changed ends as this edit has it: the user's last word.
    edited = stored;
    edited["notes"] = "catatan baru";
    exec("UPDATE taxon SET notes = 'lagi dari program lain' WHERE id = 1");
    stored = call1(fmt::format(R"(taxon_update {{"t": {}, "base": {}}})", edited.dump(), Json(stored).dump()));
    EXPECT_EQ(stored["notes"], "catatan baru");
    EXPECT_EQ(stored["description"], "Pohon beringin");
}

}  // namespace
}  // namespace tk
