/*
 * Drives export_execute against a filled fixture project and checks what holds across formats:
 * which destinations and format names are refused, what a finished export leaves on disk, and what
 * a cancelled or failed one must not touch. Each test builds options, usually through `run`,
 * shares one project, temporary folder and job among its calls, and reads failures from the
 * returned Result. DatabaseCopy extends the fixture with a reader for the SQLite files it
 * produces, so the copy and the live project can be compared. One test stands apart and compares
 * the writer table with the interface's TypeScript source.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <set>
#include <string>
#include <tuple>

#include "export/database_copy.h"
#include "export/export_dispatch.h"
#include "export/pdf_export.h"
#include "support/export_fixture.h"
#include "support/ui_copy.h"

namespace tk {
namespace {

using testing::TestProject;

// GoogleTest builds a new object for each test, so rows added to `p`, files in `out` and a
// cancelled `job` do not reach the next test.
class ExportDispatch : public ::testing::Test {
protected:
    void SetUp() override { testing::export_fixture_fill(p); }

    // Hands back the Result unchecked, so refusals and successes go through the same path; options
    // other than format and destination keep their defaults.
    Result<OrderedJson> run(const std::string& format, const std::string& dest) {
        ExportOptions o;
        o.format = format;
        o.dest = dest;
        return export_execute(p.project(), o, job);
    }

    TestProject p;
    testing::TempDir out;
    JobCtx job = job_ctx_new("Ekspor", 1, std::make_shared<SilentJobSink>());
};

TEST_F(ExportDispatch, RefusesABlankDestinationBeforeLookingAtTheFormat) {
    // The last entry is the ideographic space U+3000, so blank means more than ASCII whitespace.
    // Pairing each destination with "nonsense" proves the order of the checks: the error must
    // still be about the destination, not the unknown format.
    for (const char* dest : {"", "   ", "\t\n", "\u3000"}) {
        for (const char* format : {"csv", "nonsense"}) {
            auto r = run(format, dest);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), "Lokasi tujuan belum dipilih") << format;
        }
    }
}

TEST_F(ExportDispatch, MatchesTheFormatExactly) {
    // Near misses in case, surrounding spaces and suffix, plus the empty name. The message repeats
    // the name untrimmed, so " csv" gives two spaces after the colon.
    for (const char* format : {"CSV", " csv", "csv ", "PDF", "sqlite3", ""}) {
        auto r = run(format, (out / "x").string());
        ASSERT_FALSE(r) << format;
        EXPECT_EQ(r.error().text(), fmt::format("Format ekspor tidak dikenal: {}", format));
    }
    // Every refused run above used this same destination, so one check after the loop covers them
    // all.
    EXPECT_FALSE(std::filesystem::exists(out / "x"));
}

TEST_F(ExportDispatch, KnowsTheNineFormats) {
    std::vector<std::string> formats;
    for (const auto& w : export_writers()) formats.emplace_back(w.format);
    // Vectors compare by position, so reordering the writer table fails here just as adding or
    // dropping a writer does.
    EXPECT_EQ(formats,
              (std::vector<std::string>{"pdf", "xml", "csv", "html", "docx", "dwca", "xlsx", "json", "sqlite"}));
    // For html the destination is a folder, and the page to open is index.html inside it.
    auto site = run("html", (out / "situs").string());
    ASSERT_TRUE(site) << site.error().text();
    EXPECT_TRUE(std::filesystem::exists(out / "situs" / "index.html"));
}

// A topic text of every script with emoji, empty lists, a list ten deep
// and tables without rows or cells is exported by every writer.
TEST_F(ExportDispatch, MixedScriptsOddListsAndEmptyTablesExportInEveryFormat) {
    testing::export_fixture_scripts(p);
    // The shell's `command -v` exits with 0 when node is found. PDF export is tried only if node
    // and the typesetter's installed modules are both there; otherwise pdf alone is skipped.
    const bool typesetter = std::system("command -v node >/dev/null 2>&1") == 0 &&
                            std::filesystem::exists(typst_tool_dir() / "node_modules");
    for (const auto& w : export_writers()) {
        const std::string format(w.format);
        if (format == "pdf" && !typesetter) continue;
        // Each pass gets its own destination, such as csv-semua for false and csv-satu for true,
        // so a file from the first pass cannot satisfy the existence check of the second. The
        // names carry no extension, which the writers must accept.
        for (const bool single : {false, true}) {
            ExportOptions o;
            o.format = format;
            o.single = single;
            o.dest = (out / fmt::format("{}-{}", format, single ? "satu" : "semua")).string();
            auto r = export_execute(p.project(), o, job);
            ASSERT_TRUE(r) << format << ": " << r.error().text();
            EXPECT_TRUE(std::filesystem::exists(o.dest)) << format;
        }
    }
    // The texts arrive whole where a program reads them back.
    auto json = export_execute(p.project(), ExportOptions{.format = "json", .dest = (out / "t.json").string()}, job);
    ASSERT_TRUE(json) << json.error().text();
    const std::string text = testing::read_file(out / "t.json");
    for (const char* name : testing::kScriptNames) EXPECT_NE(text.find(name), std::string::npos) << name;
    EXPECT_NE(text.find("tingkat 10"), std::string::npos);
}

// The export screen offers the formats, names them and asks for a file or a
// folder with its own copy of the table.
TEST(ExportFormats, TheInterfaceCopyHoldsTheSameFormats) {
    // The lazy group stops at the first line that begins with `];`, so brackets inside the rows do
    // not end the match.
    const std::string list = testing::ui_literal(
        "ui/src/lib/export_options.ts", R"re(EXPORT_FORMATS: readonly FormatInfo\[\] = \[((?:.|\n)*?)\n\];)re");
    // An empty literal would fail the set comparison below as well; stopping here names the cause.
    ASSERT_FALSE(list.empty()) << "EXPORT_FORMATS not found in export_options.ts";
    const auto ids = testing::ui_quoted(list, "id"), labels = testing::ui_quoted(list, "label"),
               targets = testing::ui_quoted(list, "target"), exts = testing::ui_quoted(list, "ext");
    // The four columns are collected separately and joined by position. Equal lengths keep the
    // indexing below in range and catch a row that lacks one of the keys.
    ASSERT_EQ(labels.size(), ids.size());
    ASSERT_EQ(targets.size(), ids.size());
    ASSERT_EQ(exts.size(), ids.size());
    using Row = std::tuple<std::string, std::string, std::string, std::string>;
    // Sets, because the interface may list the formats in another order than the core.
    std::set<Row> ui, core;
    for (size_t i = 0; i < ids.size(); ++i) ui.emplace(ids[i], labels[i], targets[i], exts[i]);
    for (const auto& w : export_writers()) core.emplace(w.format, w.label, w.target, w.ext);
    EXPECT_EQ(ui, core);
}

TEST_F(ExportDispatch, ACancelledTableExportStopsBeforeTheFirstTaxon) {
    // Set before the export starts, and nothing clears it, so the xlsx run further down is
    // cancelled by the same flag.
    job.cancel->store(true);
    auto r = run("csv", (out / "t.csv").string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna");
    // Begun before the loop under a temporary name, removed again.
    EXPECT_FALSE(std::filesystem::exists(out / "t.csv"));
    // Catches a leftover under any name, which looking for t.csv alone would miss.
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));

    auto x = run("xlsx", (out / "t.xlsx").string());
    ASSERT_FALSE(x);
    EXPECT_EQ(x.error().text(), "Dibatalkan oleh pengguna");
    EXPECT_FALSE(std::filesystem::exists(out / "t.xlsx"));
}

TEST_F(ExportDispatch, NoWriterTruncatesTheOpenProjectsDatabase) {
    const auto db = p.dir().path() / "data.sqlite";
    const auto before = std::filesystem::file_size(db);
    for (const char* format : {"csv", "xlsx", "json", "xml", "dwca", "sqlite"}) {
        // The second path climbs out of media and ends at data.sqlite-journal beside the database;
        // comparing the path text without resolving ".." would let it through.
        for (const auto& dest : {db, p.dir().path() / "media" / ".." / "data.sqlite-journal"}) {
            auto r = run(format, dest.string());
            ASSERT_FALSE(r) << format;
            // Only this fragment is matched, so the rest of the sentence may differ between
            // writers.
            EXPECT_NE(r.error().text().find("tidak boleh"), std::string::npos) << r.error().text();
        }
    }
    // An equal size rules out truncation, and the count that follows shows the database still
    // answers with all five taxa, the one in the trash included.
    EXPECT_EQ(std::filesystem::file_size(db), before);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon"), 5);
    // Elsewhere in the project folder the file formats may write.
    ASSERT_TRUE(run("csv", (p.dir().path() / "cache" / "t.csv").string()));
}

class DatabaseCopy : public ExportDispatch {
protected:
    // Opens the file read-only so that checking cannot change it. EXPECT is used because ASSERT
    // needs a function returning void. A failed query or a missing value gives -1, which no COUNT
    // can equal.
    int64_t count_in(const std::filesystem::path& file, const char* sql) {
        auto c = db::Connection::open(file.string(), SQLITE_OPEN_READONLY, 1000);
        EXPECT_TRUE(c) << c.error().text();
        auto n = c->query_int(sql);
        EXPECT_TRUE(n && *n);
        return n && *n ? **n : -1;
    }
};

TEST_F(DatabaseCopy, WritesACleanedCopyOverAnExistingFile) {
    // One row for each table the copy must empty, and an alternative name on the trashed taxon 5,
    // which shows that rows hanging on a removed taxon go too.
    p.exec("INSERT INTO content_history(taxon_id, topic_id, html) VALUES (2, 1, '<p>lama</p>');"
           "INSERT INTO deleted_topic(title) VALUES ('Lama');"
           "INSERT INTO change_log(action, entity, summary) VALUES ('ubah', 'entitas', 'x');"
           "INSERT INTO ws_cache(key, body) VALUES ('u', '{}');"
           "INSERT INTO alt_name(taxon_id, name) VALUES (5, 'nama dari tempat sampah');");
    const auto dest = out / "salinan.sqlite";
    // Not a database, so the export has to replace the file; opening it and copying into it would
    // fail.
    testing::write_file(dest, "not a database at all");
    auto r = run("sqlite", dest.string());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(json_dump(*r), fmt::format(R"({{"path":"{}"}})", dest.string()));

    // Five taxa in the project less the one in the trash.
    EXPECT_EQ(count_in(dest, "SELECT COUNT(*) FROM taxon"), 4);
    EXPECT_EQ(count_in(dest, "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NOT NULL"), 0);
    EXPECT_EQ(count_in(dest, "SELECT COUNT(*) FROM alt_name WHERE taxon_id = 5"), 0);
    for (const char* table : {"content_history", "deleted_topic", "change_log", "ws_cache"})
        EXPECT_EQ(count_in(dest, fmt::format("SELECT COUNT(*) FROM {}", table).c_str()), 0) << table;
    // The cleaning must spare the topics: all three stay.
    EXPECT_EQ(count_in(dest, "SELECT COUNT(*) FROM topic"), 3);

    // The project itself is only read.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE deleted_at IS NOT NULL"), 1);
    // Exactly the row inserted above, so the export writes no log entry of its own into the
    // project.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM ws_cache"), 1);
    // No temporary file is left beside the copy.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
}

TEST_F(DatabaseCopy, AMissingFolderFailsWithTheEnginesMessage) {
    auto r = run("sqlite", (out / "no" / "such" / "c.sqlite").string());
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().text().empty());
    // Missing parent folders are not created on the way to the failure.
    EXPECT_FALSE(std::filesystem::exists(out / "no"));
}

TEST_F(DatabaseCopy, RefusesTheProjectsOwnFilesAndLeavesThemWhole) {
    const auto folder = p.dir().path();
    // The database, the same path with a "." in it, its write-ahead log, and a name in the media
    // folder.
    for (const auto& dest : {folder / "data.sqlite", folder / "." / "data.sqlite", folder / "data.sqlite-wal",
                             folder / "media" / "foto.jpg"}) {
        auto r = run("sqlite", dest.string());
        ASSERT_FALSE(r) << dest;
        EXPECT_NE(r.error().text().find("tidak boleh"), std::string::npos) << r.error().text();
    }
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon"), 5);
    // The same file reached by another name is refused too.
    std::filesystem::create_directory_symlink(folder, out / "tautan");
    // The path differs in its text and lies outside the project folder; only following the
    // symbolic link reveals the project's database.
    auto linked = run("sqlite", (out / "tautan" / "data.sqlite").string());
    ASSERT_FALSE(linked);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon"), 5);
}

// The trigger is part of the schema, so the copy carries it. It fires per deleted row, which is
// why change_log needs a row before the cleaning can trip.
TEST_F(DatabaseCopy, AFailedCopyLeavesTheOldDestinationAlone) {
    const auto dest = out / "lama.sqlite";
    testing::write_file(dest, "isi lama");
    // A trigger that the cleaning trips over: the copy fails part-way.
    p.exec("CREATE TRIGGER stop_clean BEFORE DELETE ON change_log BEGIN SELECT RAISE(ABORT, 'tidak boleh'); END;"
           "INSERT INTO change_log(action, entity) VALUES ('x', 'y');");
    auto r = run("sqlite", dest.string());
    ASSERT_FALSE(r);
    // Here the words come from the trigger's RAISE, not from the refusal of a project path, so the
    // engine's message must reach the caller.
    EXPECT_NE(r.error().text().find("tidak boleh"), std::string::npos) << r.error().text();
    EXPECT_EQ(testing::read_file(dest), "isi lama");
    // Only lama.sqlite remains, so the partial copy is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
}

}  // namespace
}  // namespace tk
