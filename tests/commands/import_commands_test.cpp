// The table import through the IPC door: the preview answers at once, the
// run answers a job id after taking a backup, and the job's final event
// carries the report or the failure.
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "app/app_state.h"
#include "app/backup_loop.h"
#include "app/project_ops.h"
#include "commands/ipc.h"
#include "jobs/job.h"
#include "lib/prefs.h"
#include "support/project_fixture.h"
#include "support/scoped_home.h"
#include "support/table_files.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

// The import commands run in this process against a real AppState, with the final job events
// gathered in finals. The emitter captures this, so a desk must stay where it was built. finals
// and its mutex are declared after st and are destroyed before it, which is why the destructor
// first waits for the jobs.
struct ImportDesk {
    testing::ScopedHome home;  // prefs.json of its own
    testing::TempDir dir;
    AppState st;
    fs::path root;
    std::mutex events_mutex;
    std::vector<Json> finals;

    // With open = false the project folder is still created at root, but st holds no project.
    // Tests use that for the refusals and to go through project_open themselves.
    explicit ImportDesk(bool open = true) {
        st.emitter = [this](const std::string& name, const std::string& payload) {
            if (name != "job") return;
            Json j = Json::parse(payload);
            // Jobs may emit while the test thread is busy elsewhere, so the append is locked.
            // Tests read finals without the lock, which holds only after jobs_wait_all.
            std::lock_guard lock(events_mutex);
            if (j["finished"] == true) finals.push_back(j);
        };
        root = testing::make_empty_project(dir / "proyek.tanakora");
        if (!open) return;
        auto p = project_folder_open(root);
        EXPECT_TRUE(p);
        EXPECT_TRUE(app_state_install_project(st, std::move(*p)));
    }
    ~ImportDesk() { jobs_wait_all(); }
    IpcAnswer call(const std::string& command, const Json& args) {
        IpcAnswer got;
        // The callback writes to a local by reference, so this suits only commands that answer
        // before ipc_invoke returns. For an import that answer is the job id, not the outcome.
        ipc_invoke(st, {command, args.dump(), [&](IpcAnswer a) { got = std::move(a); }});
        return got;
    }
    // Counts the .sqlite files only; anything else in the folder is left out. The folder must
    // exist, or the iterator throws.
    size_t backups() {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(root / "backup")) n += e.path().extension() == ".sqlite";
        return n;
    }
    fs::path newest_backup() {
        std::vector<fs::path> set;
        for (const auto& e : fs::directory_iterator(root / "backup"))
            if (e.path().extension() == ".sqlite") set.push_back(e.path());
        EXPECT_FALSE(set.empty());
        // Backup names carry the time, so the greatest path is the latest copy. The empty set is
        // guarded because max_element would return end().
        return set.empty() ? fs::path() : *std::max_element(set.begin(), set.end());
    }
    // Tells a kept copy from a fresh one: a new file written in place of the old has another inode
    // even when its name is the same.
    static ino_t inode(const fs::path& file) {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0);
        return info.st_ino;
    }
    // Waits for the job, so each call adds one entry to finals and the entries stand in call
    // order. A failed ASSERT leaves just this helper, not the calling test.
    void run_import(const fs::path& file, std::vector<std::string> mapping) {
        ASSERT_TRUE(call("import_run", {{"spec", spec(file, std::move(mapping))}}).ok);
        jobs_wait_all();
    }
    // Opens the backup itself as a database, so it shows what the project held when the copy was
    // taken. A result of -1 means the copy could not be opened, as distinct from 0 matches. The
    // name is pasted into the SQL and must hold no single quote.
    int64_t taxa_in_newest_backup(const std::string& name) {
        auto copy = db::Connection::open(newest_backup().string(), SQLITE_OPEN_READWRITE, 1000);
        EXPECT_TRUE(copy);
        if (!copy) return -1;
        return copy->query_int(fmt::format("SELECT COUNT(*) FROM taxon WHERE scientific_name = '{}'", name))
            .value()
            .value_or(-1);
    }
    // The mapping has one entry for each column in file order, either "ignore" or "field:" and a
    // field name. The other values are fixed to a merge; tests that need something else change the
    // returned object.
    Json spec(const fs::path& file, std::vector<std::string> mapping) {
        return {{"path", file.string()}, {"sheet", ""},           {"mapping", mapping},
                {"mode", "merge"},       {"subsetName", ""},       {"createHierarchy", true},
                {"cleanHtml", true}};
    }
};

TEST(ImportCommands, PreviewThenRunEndsWithTheReport) {
    ImportDesk d;
    auto file = d.dir / "jenis.csv";
    // Two data rows under the header: the first has a name and becomes the one created taxon, the
    // second has an empty name and is the one skipped. The preview counts both, hence totalRows 2.
    testing::write_file(file, "Nama ilmiah;Famili\nNepenthes gracilis;Nepenthaceae\n;kosong\n");
    IpcAnswer preview = d.call("import_preview", {{"path", file.string()}, {"sheet", ""}});
    ASSERT_TRUE(preview.ok) << preview.body;
    Json pv = Json::parse(preview.body);
    EXPECT_EQ(pv["suggestions"], Json({"field:scientific_name", "field:family"}));
    EXPECT_EQ(pv["totalRows"], 2);

    // The suggestions go back unchanged as the mapping, which proves that the run accepts what the
    // preview proposes.
    IpcAnswer started = d.call("import_run", {{"spec", d.spec(file, pv["suggestions"])}});
    ASSERT_TRUE(started.ok) << started.body;
    jobs_wait_all();
    ASSERT_EQ(d.finals.size(), 1u);
    const Json& fin = d.finals[0];
    // The body of the answer is the bare job id, and the final event must carry the same one.
    EXPECT_EQ(fin["id"], Json::parse(started.body));
    EXPECT_EQ(fin["label"], "Impor tabel");
    EXPECT_EQ(fin["error"], nullptr);
    EXPECT_EQ(
        fin["result"].dump(),
        R"({"bareEpithets":0,"created":1,"merged":[],"mergedRows":0,"removedColumns":0,"skipped":1,"updated":0})");
    EXPECT_EQ(d.backups(), 1u);
}

TEST(ImportCommands, AFailingImportKeepsItsBackupAndReportsTheFailure) {
    ImportDesk d;
    auto file = d.dir / "jenis.csv";
    testing::write_file(file, "A,B\nx,y\n");
    // No column is mapped to scientific_name. The call accepts this and answers a job id; the job
    // finds the fault, by which time the backup exists.
    IpcAnswer started = d.call("import_run", {{"spec", d.spec(file, {"ignore", "field:family"})}});
    ASSERT_TRUE(started.ok) << started.body;
    jobs_wait_all();
    ASSERT_EQ(d.finals.size(), 1u);
    EXPECT_EQ(d.finals[0]["error"], "Pilih satu kolom sebagai Nama Ilmiah");
    EXPECT_EQ(d.backups(), 1u);
}

// Each import is promised a backup of the project as it stands before it;
// one that changed nothing leaves the last copy standing for the next.
TEST(ImportCommands, AnImportThatChangedNothingNeedsNoSecondCopy) {
    ImportDesk d;
    auto refused = d.dir / "tanpa-nama.csv";
    testing::write_file(refused, "A,B\nx,y\n");
    auto names = d.dir / "jenis.csv";
    testing::write_file(names, "Nama ilmiah\nNepenthes gracilis\n");

    d.run_import(refused, {"ignore", "field:family"});
    // The inode is needed beside the count: a second copy taken within the same second could
    // replace the first under the same name and still leave one file.
    const auto first_inode = ImportDesk::inode(d.newest_backup());
    d.run_import(refused, {"ignore", "field:family"});
    EXPECT_EQ(d.backups(), 1u);
    EXPECT_EQ(ImportDesk::inode(d.newest_backup()), first_inode)
        << "the copy made for the first import serves the second";

    // This import is the first to write. The copy it relies on is still the one from the start, so
    // the new taxon can appear only in a copy made for the fourth import.
    d.run_import(names, {"field:scientific_name"});
    d.run_import(refused, {"ignore", "field:family"});
    // Four runs in order: refused, refused, imported, refused. Index 2 is therefore the import
    // that succeeded.
    ASSERT_EQ(d.finals.size(), 4u);
    EXPECT_EQ(d.finals[2]["error"], nullptr);
    // The taxon the third import added is in the backup taken before the fourth.
    EXPECT_EQ(d.taxa_in_newest_backup("Nepenthes gracilis"), 1);
}

// The backups made without an import asking, the open's (behind the
// project, on a connection of its own) and the periodic one, serve the
// first import after them while nothing has been written since.
TEST(ImportCommands, TheBackupOfTheOpenOrOfTheClockServesTheNextImport) {
    for (const bool periodic : {false, true}) {
        SCOPED_TRACE(periodic ? "periodic backup" : "backup on open");
        // Built anew in each round, so the prefs saved in the periodic round and the project of
        // the first do not carry over. It must stand before prefs_save, which writes into its
        // scoped home.
        ImportDesk d(false);
        auto refused = d.dir / "tanpa-nama.csv";
        testing::write_file(refused, "A,B\nx,y\n");
        auto names = d.dir / "jenis.csv";
        testing::write_file(names, "Nama ilmiah\nNepenthes gracilis\n");
        if (periodic) {
            Prefs prefs;
            // With the copy on open turned off, the one backup counted below can come only from
            // the periodic tick.
            prefs.backupOnOpen = false;
            ASSERT_TRUE(prefs_save(prefs));
        }
        // The real open is used here because the constructor's direct install takes no backup.
        ASSERT_TRUE(project_open(d.st, d.root));
        // The open's backup, when it takes one, and its check run on this thread.
        d.st.check_thread.join();
        if (periodic) ASSERT_TRUE(backup_periodic_tick(d.st));
        // One copy in both rounds, whichever way it was made, so the checks below are the same for
        // both.
        ASSERT_EQ(d.backups(), 1u);
        const auto made_inode = ImportDesk::inode(d.newest_backup());

        // The refused import writes nothing, so the copy still matches the project when the second
        // import starts and serves that one too.
        d.run_import(refused, {"ignore", "field:family"});
        d.run_import(names, {"field:scientific_name"});
        EXPECT_EQ(d.backups(), 1u);
        EXPECT_EQ(ImportDesk::inode(d.newest_backup()), made_inode) << "nothing was written before these imports";

        // The second import wrote a taxon: the next one copies again.
        d.run_import(refused, {"ignore", "field:family"});
        ASSERT_EQ(d.finals.size(), 3u);
        EXPECT_EQ(d.finals[1]["error"], nullptr);
        // Only the inode is compared, not the number of files: the new copy may fall in the same
        // second as the old one and take its name.
        EXPECT_NE(ImportDesk::inode(d.newest_backup()), made_inode);
        EXPECT_EQ(d.taxa_in_newest_backup("Nepenthes gracilis"), 1);
    }
}

// Two kinds of refusal, both given in the answer itself: no project is open, or the arguments do
// not decode. Neither starts a job.
TEST(ImportCommands, RefusedCalls) {
    ImportDesk closed(false);
    auto file = closed.dir / "a.csv";
    testing::write_file(file, "A\nx\n");
    EXPECT_EQ(closed.call("import_preview", {{"path", file.string()}, {"sheet", ""}}).body, "Belum ada proyek yang dibuka");
    EXPECT_EQ(closed.call("import_run", {{"spec", closed.spec(file, {"field:scientific_name"})}}).body,
              "Belum ada proyek yang dibuka");

    ImportDesk d;
    Json bad_mode = d.spec(file, {"field:scientific_name"});
    bad_mode["mode"] = "timpa";
    IpcAnswer mode = d.call("import_run", {{"spec", bad_mode}});
    EXPECT_FALSE(mode.ok);
    EXPECT_NE(mode.body.find("Mode impor tidak dikenal: \"timpa\""), std::string::npos) << mode.body;
    Json no_mapping = d.spec(file, {});
    // The key is removed altogether, since an empty mapping would still be a present one.
    no_mapping.erase("mapping");
    IpcAnswer missing = d.call("import_run", {{"spec", no_mapping}});
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.body.find("mapping"), std::string::npos) << missing.body;
    EXPECT_FALSE(d.call("import_preview", {{"path", file.string()}}).ok);  // sheet is required
    EXPECT_EQ(d.backups(), 0u);  // refused before the backup
}

TEST(ImportCommands, ArchiveAndXmlImportsRunAsJobsAfterABackup) {
    ImportDesk d;
    auto archive = d.dir / "checklist.zip";
    // The core has no header line, and field indexes count from 0, so index 1 is the text after
    // the tab. Both rows give the same name: the first creates the taxon and the second is
    // skipped.
    testing::zip_write(archive, {{"meta.xml", "<archive><core rowType=\"Taxon\"><files><location>t.txt</location>"
                                              "</files><field index=\"1\" term=\"scientificName\"/></core></archive>"},
                                 {"t.txt", "1\tNepenthes gracilis\n2\tNepenthes gracilis\n"}});
    IpcAnswer dwca = d.call("import_dwca", {{"path", archive.string()}});
    ASSERT_TRUE(dwca.ok) << dwca.body;
    jobs_wait_all();
    ASSERT_EQ(d.finals.size(), 1u);
    EXPECT_EQ(d.finals[0]["label"], "Impor Darwin Core Archive");
    EXPECT_EQ(d.finals[0]["result"].dump(),
              R"({"created":1,"descriptions":0,"skipped":1,"synonyms":0,"vernacular":0})");

    // A folder goes to the per-entity import; an own export file to the merge.
    auto folder = d.dir / "entitas";
    // Ficus benjamina is not in the project yet, so the folder import reports created 1.
    testing::write_file(folder / "a.xml", "<Entity name=\"Ficus benjamina\"></Entity>");
    auto own = d.dir / "proyek.xml";
    // Nepenthes gracilis came in with the archive above, so the merge reports updated 1 and
    // created 0.
    testing::write_file(own, "<tanakora><taxa><taxon><scientificName>Nepenthes gracilis</scientificName></taxon>"
                             "</taxa></tanakora>");
    ASSERT_TRUE(d.call("import_xml", {{"path", folder.string()}}).ok);
    // Waiting after each call keeps finals in call order, which the indexes below rely on.
    jobs_wait_all();
    ASSERT_TRUE(d.call("import_xml", {{"path", own.string()}}).ok);
    jobs_wait_all();
    // The call does not check the path: it answers a job id, and the absent file becomes the error
    // of the job's final event.
    ASSERT_TRUE(d.call("import_xml", {{"path", (d.dir / "absent").string()}}).ok);
    jobs_wait_all();
    ASSERT_EQ(d.finals.size(), 4u);
    EXPECT_EQ(d.finals[1]["label"], "Impor XML");
    EXPECT_EQ(d.finals[1]["result"].dump(), R"({"created":1,"media":0,"missingMedia":0,"updated":0})");
    EXPECT_EQ(d.finals[2]["result"].dump(), R"({"created":0,"media":0,"missingMedia":0,"terms":0,"updated":1})");
    EXPECT_EQ(d.finals[3]["error"], "Berkas atau folder tidak ditemukan: " + (d.dir / "absent").string());
    EXPECT_GE(d.backups(), 1u);  // one per second at most: the names carry the time

    ImportDesk closed(false);
    EXPECT_EQ(closed.call("import_dwca", {{"path", archive.string()}}).body, "Belum ada proyek yang dibuka");
    EXPECT_EQ(closed.call("import_xml", {{"path", own.string()}}).body, "Belum ada proyek yang dibuka");
    EXPECT_FALSE(d.call("import_xml", Json::object()).ok);  // path is required
}

}  // namespace
}  // namespace tk
