// The per-entity XML folder import on real folders: which files are listed
// (links followed, loops ended), what a file gives, a malformed file skipped
// whole, media beside the file or in Assets, parents by name after all
// files, and the paths that give nothing to import.
#include <gtest/gtest.h>

#include <memory>

#include "import/xml_entity_import.h"
#include "import/xml_project_import.h"
#include "jobs/job.h"
#include "support/media_files.h"
#include "support/test_project.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::TestProject;

Result<OrderedJson> run(TestProject& p, const fs::path& path) {
    JobCtx job = job_ctx_new("Impor XML", 1, std::make_shared<SilentJobSink>());
    return xml_import_run(p.project(), path, job);
}

TEST(XmlEntityImport, ListsXmlFilesFollowingLinksOnce) {
    testing::TempDir dir;
    const fs::path root = dir / "data";
    for (const char* f : {"a.xml", "b/c.XML", ".xml", "d.txt", "b/e/f.xMl"}) testing::write_file(root / f, "x");
    fs::create_directory_symlink(root, root / "b" / "back");  // a loop up the tree
    fs::create_directory_symlink(root / "b" / "e", root / "z");  // a second way into e
    auto files = xml_files_list(root);
    std::vector<std::string> rel;
    for (const auto& f : files) rel.push_back(f.lexically_relative(root).string());
    EXPECT_EQ(rel, (std::vector<std::string>{"a.xml", "b/c.XML", "b/e/f.xMl"}));
    EXPECT_TRUE(xml_files_list(root / "absent").empty());
}

TEST(XmlEntityImport, EntitiesTopicsMediaAndParentsAcrossFiles) {
    TestProject p;
    testing::TempDir dir;
    const fs::path root = dir / "data";
    testing::make_jpeg(root / "b" / "Assets" / "img" / "daun.jpg", 20, 20);
    testing::write_file(root / "a.xml",
                        "<?xml version=\"1.0\"?><Root><Entity name=\"Nepenthes gracilis Korth.\" childof=\"Nepenthes\">"
                        "<Identifier>N-1</Identifier><Author>Ani</Author><Description>Ramping</Description>"
                        "<x><Author>ignored</Author></x>"
                        "<Topic name=\"Habitat\"><Content>&lt;p&gt;Rawa&lt;/p&gt;&lt;script&gt;x&lt;/script&gt;</Content></Topic>"
                        "<Topic name=\"Scientific NAME\"><Content>skip</Content></Topic>"
                        "<Topic name=\"Nested\"><wrap><Content><![CDATA[<p>ok</p>]]></Content></wrap></Topic>"
                        "<Topic name=\"Catatan\"><Content>a&nbsp;b</Content></Topic>"
                        "</Entity><Entity name=\"Loopa\" childof=\"Loopb\"/></Root>");
    testing::write_file(root / "b" / "b.xml",
                        "<Root><Entity name=\"nepenthes gracilis\"><Topic name=\"Foto\"><Item><file>img\\daun.jpg</file>"
                        "<caption>&lt;b&gt;Daun&lt;/b&gt;</caption><photographer>Budi</photographer></Item>"
                        "<Item><file>../a.xml</file></Item><Item><file> img/daun.jpg</file></Item></Topic>"
                        "<Item><file>img/daun.jpg</file></Item></Entity>"
                        "<Entity name=\"Nepenthes\"/><Entity name=\"Nepenthes\" childof=\"Nepenthes\"></Entity>"
                        "<Entity name=\"Loopa\" childof=\"Loopb\"></Entity><Entity name=\"Loopb\" childof=\"Loopa\"></Entity>"
                        "</Root>");
    // Well-formed up to a wrong end tag: nothing of it counts.
    testing::write_file(root / "c.xml", "<Root><Entity name=\"Ghostus\"></Entity><Entity></Root>");
    testing::write_file(root / "d.xml", "\xFF\xFE not utf-8");

    auto r = run(p, root);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->dump(), R"({"created":4,"media":2,"missingMedia":2,"updated":1})");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE scientific_name='Ghostus'"), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon t JOIN taxon g ON g.id=t.parent_id WHERE "
                      "t.scientific_name='Nepenthes gracilis' AND t.authorship='Korth.' AND t.author='Ani' AND "
                      "t.description='Ramping' AND t.notes='ID asal: N-1' AND g.scientific_name='Nepenthes'"),
              1);
    // The genus named itself as parent and stays at the root; the pair that
    // named each other gets one link, never a loop.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE scientific_name='Nepenthes' AND parent_id IS NULL"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE scientific_name IN ('Loopa','Loopb') AND parent_id IS NULL"),
              1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM topic WHERE title LIKE 'Scientific%'"), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon_topic c JOIN topic o ON o.id=c.topic_id WHERE "
                      "(o.title='Habitat' AND c.html='<p>Rawa</p>') OR (o.title='Nested' AND c.html='<p>ok</p>')"),
              2);
    // A run with an HTML entity is decoded, not dropped from the text.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon_topic c JOIN topic o ON o.id=c.topic_id WHERE o.title='Catatan' "
                      "AND c.html LIKE 'a%b%'"),
              1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media WHERE caption='<b>Daun</b>' AND creator='Budi'"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link"), 2);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log WHERE summary='Impor XML entitas: 4 baru, 1 diperbarui'"), 1);
}

TEST(XmlEntityImport, PathsWithNothingToImportSaySo) {
    TestProject p;
    testing::TempDir dir;
    fs::create_directories(dir / "empty" / "sub");
    testing::write_file(dir / "empty" / "note.txt", "x");
    auto none = run(p, dir / "empty");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "Tidak ada berkas XML yang ditemukan");
    auto missing = run(p, dir / "absent.xml");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Berkas atau folder tidak ditemukan: " + (dir / "absent.xml").string());
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log WHERE action='impor'"), 0);

    // One file of the dialect goes through the same import.
    testing::write_file(dir / "one.xml", "<Entity name=\"Ficus\"></Entity>");
    auto one = run(p, dir / "one.xml");
    ASSERT_TRUE(one) << one.error().text();
    EXPECT_EQ((*one)["created"], 1);
}

// A file saved by another editor is read in the encoding its declaration
// names, with a CDATA section that holds what looks like a reference kept
// as written; a file declaring entities of its own is refused, none of
// them expanded.
TEST(XmlEntityImport, ReadsTheDeclaredEncodingAndRefusesDeclaredEntities) {
    TestProject p;
    testing::TempDir dir;
    testing::write_file(dir / "latin1.xml",
                        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Entity name=\"Ficus b\xe9njamina\">"
                        "<Author>M\xfcller</Author><Topic name=\"Catatan\"><Content><![CDATA[<p>Ditulis &#252; &amp; "
                        "<b>tebal</b></p>]]></Content></Topic></Entity>");
    auto r = run(p, dir / "latin1.xml");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ((*r)["created"], 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE scientific_name='Ficus b\xc3\xa9njamina' AND "
                      "author='M\xc3\xbcller'"),
              1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon_topic WHERE html = '<p>Ditulis &#252; &amp; <b>tebal</b></p>'"), 1);

    const int64_t taxa = p.count("SELECT COUNT(*) FROM taxon");
    struct Case {
        const char* file;
        std::string doc;
        const char* entity;
    };
    const Case cases[] = {
        {"tawa.xml",
         "<!DOCTYPE Entity [<!ENTITY a \"ha\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><Entity name=\"&b;\">"
         "</Entity>",
         "a"},
        {"luar.xml",
         "<!DOCTYPE Entity [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><Entity name=\"Ficus\"><Description>&xxe;"
         "</Description></Entity>",
         "xxe"},
    };
    for (const auto& c : cases) {
        testing::write_file(dir / c.file, c.doc);
        auto refused = run(p, dir / c.file);
        ASSERT_FALSE(refused) << c.file;
        EXPECT_EQ(refused.error().text(),
                  "Berkas " + (dir / c.file).string() + " bukan dokumen XML yang bisa diimpor: dokumen mendeklarasikan "
                  "entitas sendiri (<!ENTITY " + c.entity + ">); entitas seperti itu tidak dibaca, karena bisa "
                  "membaca berkas lain atau membengkak tanpa batas");
    }
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon"), taxa);
}

}  // namespace
}  // namespace tk
