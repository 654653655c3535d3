/*
 * Runs the whole HTML export on a small fixture project and reads the written site back from disk.
 * A test first changes rows with SQL, options, page templates or the job, then calls run and looks
 * at the files, the returned summary or the error. Many tests swap the built-in pages for probe
 * pages that print their context as plain lines; the others keep some or all built-in pages to
 * check real markup and policies. The destination lies in a temporary folder that holds nothing
 * else by default, so leftovers of a failed or cancelled export show up there.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export/export_dispatch.h"
#include "export/site/site_export.h"
#include "support/export_fixture.h"
#include "support/media_files.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Cancels the job at its first progress report, i.e. while the first sheet
// is being made.
class CancelOnFirstReport : public JobSink {
public:
    // Has to be set to the job's own cancel flag after the job is created and before the export
    // runs, since emit writes through it.
    std::shared_ptr<std::atomic<bool>> flag;
    void emit(const JobUpdate&) override { flag->store(true); }
};

// The fixture project with its media files on disk and page templates of the
// project that print what the pages were given, one field per line.
class SiteExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::export_fixture_fill(p);
        const fs::path media = p.project().path / "media";
        fs::create_directories(media / "img");
        fs::create_directories(media / "aud");
        // The pages are expected to name these two files, so the names here must stay in step with
        // the media rows of the fixture.
        testing::make_jpeg(media / "img" / "raff.jpg", 800, 600);
        testing::make_wav(media / "aud" / "suara.wav");
        options.format = "html";
        // The folder "situs" does not exist yet. The tests can thus tell a site that was never put
        // in place from one that was, and also see anything left beside it.
        options.dest = (out.path() / "situs").string();
        // Uncompressed, the recording is expected in the site under its own name, suara.wav.
        options.compress_audio = false;
    }

    // Replaces the sheet, index and glossary pages by way of the project's override folder. Tests
    // that skip this call get the built-in pages. Each field ends in a line feed, so a search for
    // "next=\n" proves the value empty, not just that the field is there.
    void probe_templates() {
        const fs::path web = p.project().path / "templates" / "web";
        fs::create_directories(web);
        write_file(web / "sheet.html",
                   "slug={{ s.slug }}\nname={{ name_html | safe }}\nroot={{ root }}\n"
                   "media={% for m in media %}{{ m.out }},{% endfor %}\n"
                   "sections={% for sec in sections %}{{ sec.title }}:{% for m in sec.media %}{{ m.out }}{% endfor %};{% endfor %}\n"
                   "children={% for c in children %}{{ c.slug }},{% endfor %}\n"
                   "prev={{ prev.slug }}\nnext={{ next.slug }}\nauthor={{ site.author }}\n"
                   "glossary={{ site.has_glossary }}\nsingle={{ site.single }}\n");
        // The "az" line prints letter, slug and thumbnail. The "families" line prints the count
        // beside the number of items really handed over, and the two differ once the index is
        // split by letter.
        write_file(web / "index.html",
                   "count={{ count }}\npaged={{ paged }}\ncurrent={{ current }}\nletters={{ letters | join(',') }}\n"
                   "az={% for g in az %}{{ g.letter }}:{% for e in g.items %}{{ e.slug }}/{{ e.thumb }},{% endfor %};{% endfor %}\n"
                   "families={% for f in families %}{{ f.name }}={{ f.count }}/{{ f.items | length }};{% endfor %}\n"
                   "files={% for l in letters %}{{ letter_files[l] }},{% endfor %}\n");
        // A term prints as term#anchor>alias anchor|definition, so "tenda#g10-tenda>g10-perigon|"
        // is an alias without a definition of its own.
        write_file(web / "glossary.html",
                   "{% for set in sets %}[{{ set.name }}]{% for g in set.groups %}{{ g.letter }}:"
                   "{% for t in g.items %}{{ t.term }}#{{ t.anchor }}>{{ t.alias_anchor }}|{{ t.definition | safe }};"
                   "{% endfor %}{% endfor %}{% endfor %}\n");
    }

    // Reads options and job at the time of the call, so a test may change either one between two
    // runs.
    Result<OrderedJson> run() { return export_execute(p.project(), options, job); }
    fs::path site() const { return fs::path(options.dest); }
    std::string sheet(const std::string& slug) const { return read_file(site() / "spesies" / (slug + ".html")); }

    testing::TestProject p;
    testing::TempDir out;
    ExportOptions options = export_options_default();
    // The default job reports to nobody. Tests that cancel put a new job here, because the flag
    // belongs to the job.
    JobCtx job = job_ctx_new("Ekspor HTML", 1, std::make_shared<SilentJobSink>());
};

TEST_F(SiteExportTest, WritesSheetsIndexGlossaryAssetsAndMediaOnce) {
    probe_templates();
    // The form shares the taxon's picture: one copy serves both pages.
    p.exec("INSERT INTO media_link(media_id, taxon_id, topic_id, is_primary, sort_order) VALUES (1, 4, NULL, 0, 0)");
    auto r = run();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ((*r)["path"], (site() / "index.html").string());
    EXPECT_EQ((*r)["count"], 2);
    // Three links lead to two files: the picture is used by both pages, the recording by one.
    EXPECT_EQ((*r)["media"], 2) << "the picture counts once, the recording once";
    EXPECT_TRUE((*r)["warnings"].is_array());

    const std::string a = sheet("rafflesia_arnoldii");
    EXPECT_NE(a.find("name=<i>Rafflesia</i> <i>arnoldii</i>\n"), std::string::npos) << a;
    EXPECT_NE(a.find("root=../\n"), std::string::npos);
    // The picture stands in the page's general media list, while the recording appears under its
    // section "Habitat" and not here.
    EXPECT_NE(a.find("media=raff.jpg,\n"), std::string::npos) << a;
    EXPECT_NE(a.find("sections=Deskripsi:;Habitat:suara.wav;"), std::string::npos) << a;
    // Neighbours follow the order of the exported pages. With two sheets the first has no previous
    // page and the second no next one.
    EXPECT_NE(a.find("prev=\nnext=rafflesia_patma_f_alba\n"), std::string::npos) << a;
    EXPECT_NE(a.find("glossary=True\nsingle="), std::string::npos) << a;
    const std::string f = sheet("rafflesia_patma_f_alba");
    EXPECT_NE(f.find("prev=rafflesia_arnoldii\nnext=\n"), std::string::npos) << f;

    EXPECT_TRUE(fs::exists(site() / "media" / "raff.jpg"));
    EXPECT_TRUE(fs::exists(site() / "media" / "suara.wav"));
    for (const char* asset : {"style.css", "app.js", "search-data.js"}) EXPECT_TRUE(fs::exists(site() / "assets" / asset)) << asset;
    const std::string data = read_file(site() / "assets" / "search-data.js");
    EXPECT_TRUE(data.starts_with("window.TK_INDEX = [{\"a\":\"Padma raksasa Bunga bangkai Kerubut")) << data;

    const std::string index = read_file(site() / "index.html");
    EXPECT_NE(index.find("count=2\npaged=False\ncurrent=\nletters=R\n"), std::string::npos) << index;
    // The form has a thumbnail only because of the media link added above.
    EXPECT_NE(index.find("az=R:rafflesia_arnoldii/raff.jpg,rafflesia_patma_f_alba/raff.jpg,;"), std::string::npos) << index;
    // A taxon without a family is still counted, under "(Tanpa famili)", which comes first.
    EXPECT_NE(index.find("families=(Tanpa famili)=1/1;Rafflesiaceae=1/1;"), std::string::npos) << index;

    // Excluded terms stay out; the alias points at its main term's entry.
    std::string glossary = read_file(site() / "glosarium.html");
    ASSERT_TRUE(glossary.starts_with("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "))
        << "a page without a head gets its policy first";
    // Cuts off the policy tag up to its closing bracket, so that the rest can be compared with the
    // probe's output exactly.
    glossary.erase(0, glossary.find('>') + 1);
    // The anchor joins the set's id and the term. A main term prints None for its alias anchor,
    // and "tenda" inside the definition links to "perigon", the entry it stands for.
    EXPECT_EQ(glossary, "[Botani]P:perigon#g10-perigon>None|<p>daun <a class=\"gl\" href=\"#g10-perigon\"><abbr class=\"gl\" title=\"daun tenda\">tenda</abbr></a></p>;T:tenda#g10-tenda>g10-perigon|;");
}

TEST_F(SiteExportTest, LinksMadeInTextWorkFromTheirPagesAndOffMeansAsStored) {
    probe_templates();
    const fs::path web = p.project().path / "templates" / "web";
    // Replaces the sheet probe with one that prints the section bodies alone, unescaped, so the
    // links can be matched as markup.
    write_file(web / "sheet.html", "{% for sec in sections %}{{ sec.html | safe }}\n{% endfor %}");
    p.exec("UPDATE taxon_topic SET html = '<p>Mirip Rafflesia patma f. alba dan Rafflesia arnoldii; perigon</p>' "
           "WHERE taxon_id = 2 AND topic_id = 1;"
           "UPDATE glossary_term SET definition = '<p>Lihat <a class=\"tx\" href=\"lain.html\">ini</a>, "
           "<a class=\"gl\" href=\"../glosarium.html#x\">itu</a> dan Rafflesia arnoldii</p>' WHERE id = 1");
    ASSERT_TRUE(run());
    const std::string a = sheet("rafflesia_arnoldii");
    // Another page in the same folder, never the page itself, and the
    // glossary one folder up.
    EXPECT_NE(a.find("<a class=\"tx\" href=\"rafflesia_patma_f_alba.html\">Rafflesia patma f. alba</a> dan Rafflesia "
                     "arnoldii; <a class=\"gl\" href=\"../glosarium.html#g10-perigon\">"),
              std::string::npos)
        << a;
    // On the glossary page, at the root, taxon links go down into "spesies";
    // links the definition held before stay as the cleaner leaves them (one
    // that climbs out of the site loses its address).
    EXPECT_NE(read_file(site() / "glosarium.html")
                  .find("|<p>Lihat <a href=\"lain.html\">ini</a>, <a>itu</a> dan <a class=\"tx\" "
                        "href=\"spesies/rafflesia_arnoldii.html\">Rafflesia arnoldii</a></p>;"),
              std::string::npos)
        << read_file(site() / "glosarium.html");

    // Without this, files of the first run could answer for the second.
    fs::remove_all(site());
    options.auto_link = false;
    ASSERT_TRUE(run());
    EXPECT_NE(sheet("rafflesia_arnoldii").find("<p>Mirip Rafflesia patma f. alba dan Rafflesia arnoldii; perigon</p>"),
              std::string::npos);
    // The cleaner works on the definition even with linking off: the stored link has lost its
    // class but kept its address.
    EXPECT_NE(read_file(site() / "glosarium.html").find("|<p>Lihat <a href=\"lain.html\">ini</a>, "),
              std::string::npos);
}

// The inline scripts of a page, as the browser runs them.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    // Steps from one opening tag to the next. Tags with a src attribute are passed over, because a
    // hash in the policy has to match only the text written in the page.
    for (size_t at = 0; (at = html.find("<script", at)) != std::string::npos;) {
        const size_t end = html.find('>', at);
        const size_t close = html.find("</script>", end);
        if (html.substr(at, end - at).find(" src=") == std::string::npos) out.push_back(html.substr(end + 1, close - end - 1));
        // Without a closing tag this becomes npos, and the next search then ends the loop.
        at = close;
    }
    return out;
}

// Gives the form a Content-Security-Policy expects for an inline script: the SHA-256 of its exact
// bytes in standard base64, inside single quotes. One changed space in the script gives another
// hash.
std::string sha256_source(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // The length macro counts the closing null byte, so the buffer can be read as a C string.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

// Script planted in every fragment a page shows reaches no page: nothing
// that runs or fetches survives, the auto-linker still links the cleaned
// text, and every page of every built-in template carries a policy that
// lets exactly its own inline scripts run.
TEST_F(SiteExportTest, PagesHoldNothingThatRunsAndAPolicyForTheirOwnScripts) {
    // Holds no single quote, because it is put into SQL string literals as it stands. It mixes
    // event handlers, script addresses, remote addresses, embedded elements and a path that climbs
    // out of the site with one picture address that is valid from a sheet and must survive there.
    const std::string hostile =
        "<p onclick=\"x()\">Mirip Rafflesia patma f. alba<script>x()</script><img src=\"y.png\" onerror=\"x()\">"
        "<img srcset=\"http://127.0.0.1:9/a.png 1x\" src=\"../media/raff.jpg\"><a href=\"javascript:x()\">a</a>"
        "<a href=\"//contoh.invalid/\">b</a><iframe src=\"javascript:x()\"></iframe><svg><script>x()</script></svg>"
        "<style>@import url(http://127.0.0.1:9/b.css)</style><span style=\"background:url(http://127.0.0.1:9/c.png)\">c</span>"
        "<img src=\"../../luar.png\"><img src=\"http://127.0.0.1:9/d.png\"><object data=\"javascript:x()\"></object></p>";
    // The same text goes into a section, the captions and the definitions, while the topic colour
    // and the reference address get their own planted values. The last statement relies on
    // last_insert_rowid still meaning the reference inserted just before it.
    p.exec(fmt::format("UPDATE taxon_topic SET html = '{0}' WHERE taxon_id = 2 AND topic_id = 1;"
                       "UPDATE media SET caption = '{0}';"
                       "UPDATE glossary_term SET definition = '{0}';"
                       "UPDATE topic SET color = 'red;background:url(http://127.0.0.1:9/e.png)';"
                       "INSERT INTO reference(citation, url) VALUES ('Buku', 'javascript:y()');"
                       "INSERT INTO taxon_reference(taxon_id, reference_id) VALUES (2, last_insert_rowid());",
                       hostile));
    for (const char* tpl : {"modern", "rimbara", "editorial"}) {
        // The page count below covers the whole folder, so the previous template's site has to go
        // first.
        fs::remove_all(site());
        options.template_id = tpl;
        auto r = run();
        ASSERT_TRUE(r) << r.error().text();
        int pages = 0;
        for (const auto& entry : fs::recursive_directory_iterator(site())) {
            if (entry.path().extension() != ".html") continue;
            ++pages;
            const std::string html = read_file(entry.path());
            const std::string where = std::string(tpl) + " " + entry.path().filename().string();
            // The search covers the whole page, including the template's own markup and scripts. A
            // built-in page that used one of these words itself would fail here as well.
            for (const char* planted : {"x()", "onerror", "href=\"javascript:", "127.0.0.1:9", "contoh.invalid",
                                        "<iframe", "<svg", "<object", "@import", "srcset", "luar.png"})
                EXPECT_EQ(html.find(planted), std::string::npos) << where << ": " << planted;
            const std::string head = "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'self'";
            const size_t meta = html.find(head);
            ASSERT_NE(meta, std::string::npos) << where;
            // A policy in a meta element governs only what comes after it, so it has to stand
            // before the first script.
            EXPECT_LT(meta, html.find("<script")) << where;
            const std::string policy = html.substr(meta, html.find('>', meta) - meta);
            // Each inline script must have its hash in the policy, or a browser would refuse to
            // run it.
            for (const auto& script : inline_scripts(html))
                EXPECT_NE(policy.find(sha256_source(script)), std::string::npos) << where << ": " << script.substr(0, 60);
        }
        // Two sheets, the index and the glossary.
        EXPECT_EQ(pages, 4) << tpl;
        const std::string a = sheet("rafflesia_arnoldii");
        EXPECT_NE(a.find("<a class=\"tx\" href=\"rafflesia_patma_f_alba.html\">Rafflesia patma f. alba</a>"),
                  std::string::npos)
            << tpl << " links the cleaned text";
        // From a sheet in "spesies" the address ../media/raff.jpg resolves to the site's own media
        // folder, so the picture stays, without its event handlers and srcset.
        EXPECT_NE(a.find("<img src=\"../media/raff.jpg\">"), std::string::npos) << tpl << " keeps the site's own picture";
        // The glossary lies at the root, where the same address points above the site. The pattern
        // ends in the bracket that follows the picture in the planted text.
        EXPECT_EQ(read_file(site() / "glosarium.html").find("../media/raff.jpg\"><"), std::string::npos)
            << "from the root that address leaves the site";
    }
}

TEST_F(SiteExportTest, AnAliasOfATermInAnotherSetLinksToThatSetsEntry) {
    probe_templates();
    // The new term sits in set 20 but is an alias of term 1 in set 10. Its own anchor therefore
    // starts with g20 and its alias anchor with g10; building both from one set would give a link
    // that leads nowhere.
    p.exec("INSERT INTO glossary_set(id, name, sort_order) VALUES (20, 'Zoologi', 1);"
           "INSERT INTO glossary_term(id, set_id, term, definition, alias_of, excluded) VALUES (4, 20, 'tepal', '', 1, 0)");
    auto r = run();
    ASSERT_TRUE(r) << r.error().text();
    const std::string glossary = read_file(site() / "glosarium.html");
    EXPECT_NE(glossary.find("[Zoologi]T:tepal#g20-tepal>g10-perigon|;"), std::string::npos) << glossary;
}

TEST_F(SiteExportTest, SelectionsThatNameNothingWriteAnEmptySite) {
    probe_templates();
    // A search without matches is not an error: the export succeeds, the sheet folder is made but
    // stays empty, and the index and search data are written for zero taxa.
    options.query.text = "tidak ada yang bernama begini";
    auto r = run();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ((*r)["count"], 0);
    EXPECT_EQ((*r)["media"], 0);
    EXPECT_TRUE(fs::is_empty(site() / "spesies"));
    EXPECT_NE(read_file(site() / "index.html").find("count=0\n"), std::string::npos);
    EXPECT_EQ(read_file(site() / "assets" / "search-data.js"), "window.TK_INDEX = [];");
}

TEST_F(SiteExportTest, GlossaryPageOnlyWhenATermIsShown) {
    probe_templates();
    // First the option turns the glossary off, then every term is excluded. In both cases the page
    // is missing and the sheets are told so, which keeps them from linking to it.
    options.include_glossary = false;
    ASSERT_TRUE(run());
    EXPECT_FALSE(fs::exists(site() / "glosarium.html"));
    EXPECT_NE(sheet("rafflesia_arnoldii").find("glossary=False\n"), std::string::npos);

    fs::remove_all(site());
    options.include_glossary = true;
    p.exec("UPDATE glossary_term SET excluded = 1");
    ASSERT_TRUE(run());
    EXPECT_FALSE(fs::exists(site() / "glosarium.html"));
    EXPECT_NE(sheet("rafflesia_arnoldii").find("glossary=False\n"), std::string::npos);
}

TEST_F(SiteExportTest, SameNamesGetNumberedPagesAndBlankAuthorsFallBack) {
    probe_templates();
    // Taxon 6 has the same name as taxon 2, and the name of taxon 7 already gives the slug a
    // second page would get. The numbering has to step over it: _2 belongs to taxon 7, so the
    // duplicate name ends up at _3.
    p.exec("INSERT INTO taxon(id, parent_id, rank, scientific_name, created_at, updated_at) VALUES "
           "(6, 1, 'species', 'Rafflesia arnoldii', '2024-01-02', '2024-01-02'),"
           "(7, 1, 'species', 'Rafflesia arnoldii 2', '2024-01-02', '2024-01-02');"
           "INSERT INTO setting(key, value) VALUES('project.author', 'Tim Herbarium')");
    options.query.ids = std::vector<int64_t>{2, 7, 6};
    // An author made of spaces counts as missing, so the project's setting is used.
    options.author = "   ";
    auto r = run();
    ASSERT_TRUE(r) << r.error().text();
    std::set<std::string> pages;
    for (const auto& f : fs::directory_iterator(site() / "spesies")) pages.insert(f.path().filename().string());
    EXPECT_EQ(pages, (std::set<std::string>{"rafflesia_arnoldii.html", "rafflesia_arnoldii_2.html",
                                             "rafflesia_arnoldii_3.html"}));
    // Both pages of one name show the name's own slug.
    EXPECT_NE(sheet("rafflesia_arnoldii_3").find("slug=rafflesia_arnoldii\n"), std::string::npos);
    // Here the number is part of the taxon's name, so the slug shown and the file name agree.
    EXPECT_NE(sheet("rafflesia_arnoldii_2").find("slug=rafflesia_arnoldii_2\n"), std::string::npos);
    EXPECT_NE(sheet("rafflesia_arnoldii").find("author=Tim Herbarium\n"), std::string::npos);
    // The genus is not exported, so no page lists it as a child.
    EXPECT_NE(sheet("rafflesia_arnoldii").find("children=\n"), std::string::npos);
}

TEST_F(SiteExportTest, ExportedChildrenAreListed) {
    probe_templates();
    // With this off the genus gets a page too, and its two descendants are listed on it because
    // they are exported as well.
    options.species_only = false;
    auto r = run();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_NE(sheet("rafflesia").find("children=rafflesia_arnoldii,rafflesia_patma_f_alba,\n"), std::string::npos)
        << sheet("rafflesia");
}

TEST_F(SiteExportTest, LargeSitesGetOneIndexPagePerLetter) {
    probe_templates();
    // 2,001 species, one beginning with a digit.
    p.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1998) "
           "INSERT INTO taxon(parent_id, rank, scientific_name, family, created_at, updated_at) "
           "SELECT 1, 'species', 'Zingiber sp' || i, 'Zingiberaceae', '2024', '2024' FROM n;"
           "INSERT INTO taxon(parent_id, rank, scientific_name, created_at, updated_at) VALUES "
           "(1, 'species', '3-Alpha', '2024', '2024')");
    auto r = run();
    ASSERT_TRUE(r) << r.error().text();
    // 1,998 generated species, the one with a digit and the two of the fixture.
    EXPECT_EQ((*r)["count"], 2001);
    const std::string index = read_file(site() / "index.html");
    // Once the index is split, the front page carries the letters but no entries, so "az" is
    // empty. Names that begin with a digit are gathered under "#".
    EXPECT_NE(index.find("count=2001\npaged=True\ncurrent=\nletters=#,R,Z\naz=\n"), std::string::npos) << index.substr(0, 300);
    // The family keeps its full count of 1998 but hands over none of its items.
    EXPECT_NE(index.find("Zingiberaceae=1998/0;"), std::string::npos);
    // "#" cannot serve as a file name in a link, since it would start a fragment, so that page has
    // a name of its own.
    EXPECT_NE(index.find("files=indeks-lain.html,indeks-r.html,indeks-z.html,"), std::string::npos);
    const std::string other = read_file(site() / "indeks-lain.html");
    EXPECT_NE(other.find("current=#\n"), std::string::npos);
    EXPECT_NE(other.find("az=#:3_alpha/None,;\n"), std::string::npos) << other.substr(0, 300);
    const std::string z = read_file(site() / "indeks-z.html");
    EXPECT_NE(z.find("paged=True\ncurrent=Z\n"), std::string::npos);
    // A letter's page holds its own group only.
    EXPECT_EQ(z.find("R:"), std::string::npos);
}

TEST_F(SiteExportTest, LargeSitesLinkAndNameNeighboursAsSmallOnesAndGiveTheConnectionBack) {
    // Enough sheets for the readers and writers of their own threads; each
    // names the species after it, whose page it links.
    p.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
        "INSERT INTO taxon(id, parent_id, rank, scientific_name, created_at, updated_at) "
        "SELECT 1000 + i, 1, 'species', 'Zingiber sp' || i, '2024', '2024' FROM n;"
        "INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) "
        "SELECT id, 1, '<p>Dekat Zingiber sp' || (id - 1000 + 1) || ' dan Zingiber sp' || (id - 1000) || '</p>', '' "
        "FROM taxon WHERE id > 1000;"
        "PRAGMA cache_size = -12345; PRAGMA mmap_size = 1048576");
    const fs::path web = p.project().path / "templates" / "web";
    fs::create_directories(web);
    write_file(web / "sheet.html",
               "prev={{ prev.slug }} next={{ next.slug }}\n{% for sec in sections %}{{ sec.html | safe }}{% endfor %}");
    auto r = run();
    ASSERT_TRUE(r) << r.error().text();
    // The 400 generated species and the two of the fixture.
    ASSERT_EQ((*r)["count"], 402);
    struct Case {
        const char* slug;
        const char* want;
    };
    // Pages come in name order: sp1, sp10, sp100, ..., sp399, sp4, sp40, sp400, sp41, ..., sp99.
    for (const Case& c : {
             // Species sp10 has id 1010, so its text names sp11 and itself. The neighbour becomes
             // a link and its own name stays plain. The text of sp400 names sp401, which does not
             // exist and stays plain too.
             Case{"zingiber_sp10",
                  "prev=zingiber_sp1 next=zingiber_sp100\n<p>Dekat <a class=\"tx\" href=\"zingiber_sp11.html\">"
                  "Zingiber sp11</a> dan Zingiber sp10</p>"},
             Case{"zingiber_sp399",
                  "prev=zingiber_sp398 next=zingiber_sp4\n<p>Dekat <a class=\"tx\" href=\"zingiber_sp400.html\">"
                  "Zingiber sp400</a> dan Zingiber sp399</p>"},
             Case{"zingiber_sp400",
                  "prev=zingiber_sp40 next=zingiber_sp41\n<p>Dekat Zingiber sp401 dan Zingiber sp400</p>"},
             Case{"zingiber_sp99",
                  "prev=zingiber_sp98 next=\n<p>Dekat <a class=\"tx\" href=\"zingiber_sp100.html\">"
                  "Zingiber sp100</a> dan Zingiber sp99</p>"},
         }) {
        // After the page's security policy, which the exporter puts first.
        const std::string page = sheet(c.slug);
        // The policy tag is the first thing on the page to end in a quote and a bracket; skipping
        // these two characters leaves the probe's text, which can then be compared whole.
        EXPECT_EQ(page.substr(page.find("\">") + 2), c.want) << c.slug;
    }
    // The export read through the project's own connection with a small
    // cache; the connection has its settings back.
    EXPECT_EQ(p.project().connection.query_int("PRAGMA cache_size").value(), -12345);
    // Both settings were given unusual values above, so a connection left at the export's values
    // or put back to SQLite's defaults would fail.
    EXPECT_EQ(p.project().connection.query_int("PRAGMA mmap_size").value(), 1048576);
}

TEST_F(SiteExportTest, LargeSitesEndAtAFailingSheetAndAtACancel) {
    p.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
           "INSERT INTO taxon(parent_id, rank, scientific_name, created_at, updated_at) "
           "SELECT 1, 'species', 'Zingiber sp' || i, '2024', '2024' FROM n");
    const fs::path web = p.project().path / "templates" / "web";
    fs::create_directories(web);
    // Compiles, and renders "ok" for the other species. For sp450 alone it reads a field of
    // something undefined, so the failure comes in the middle of a long run.
    write_file(web / "sheet.html", "{% if s.taxon.scientificName == 'Zingiber sp450' %}{{ s.tidak.ada.x }}{% endif %}ok");
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("sheet.html"), std::string::npos) << r.error().text();
    // The sheets written before the failure went with the folder they were
    // made in.
    EXPECT_FALSE(fs::exists(site()));
    // Nothing may remain beside the destination either, such as a folder the site was being made
    // in.
    EXPECT_TRUE(fs::is_empty(out.path()));

    write_file(web / "sheet.html", "ok");
    auto sink = std::make_shared<CancelOnFirstReport>();
    job = job_ctx_new("Ekspor HTML", 1, sink);
    // The flag has to come from the new job; the previous job's flag would stop nothing.
    sink->flag = job.cancel;
    auto cancelled = run();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().text(), "Dibatalkan oleh pengguna");
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST_F(SiteExportTest, ACancelledExportLeavesNoHalfMadeSite) {
    probe_templates();
    auto sink = std::make_shared<CancelOnFirstReport>();
    job = job_ctx_new("Ekspor HTML", 1, sink);
    sink->flag = job.cancel;
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna");
    // The same promise for a small site: a cancelled export leaves neither the destination nor
    // anything next to it.
    EXPECT_FALSE(fs::exists(site()));
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST_F(SiteExportTest, ACancelStopsALongPageWhileItRenders) {
    // The job is cancelled at its first report, before the first sheet
    // renders; the sheet's loops would otherwise run on until its budget.
    const fs::path web = p.project().path / "templates" / "web";
    fs::create_directories(web);
    // Up to ten million prints, far more than a cancelled job should wait for. A check between
    // sheets alone would not be enough, so the renderer has to look at the flag too.
    write_file(web / "sheet.html", "{% for i in range(100000) %}{% for j in range(100) %}{{ j }}{% endfor %}{% endfor %}");
    auto sink = std::make_shared<CancelOnFirstReport>();
    job = job_ctx_new("Ekspor HTML", 1, sink);
    sink->flag = job.cancel;
    auto r = run();
    ASSERT_FALSE(r);
    // The cancel has to be what is reported, not the render budget running out.
    EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna");
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST_F(SiteExportTest, FailuresNameWhatWentWrong) {
    // "berkas" is a plain file, so no folder can be made below it.
    write_file(out.path() / "berkas", "x");
    options.dest = (out.path() / "berkas" / "situs").string();
    auto blocked = run();
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().text().starts_with("Gagal membuat folder tujuan: ")) << blocked.error().text();

    options.dest = (out.path() / "situs").string();
    const fs::path web = p.project().path / "templates" / "web";
    fs::create_directories(web);
    // Does not compile, so the error carries the template id, the file and the line.
    write_file(web / "sheet.html", "{% for x in %}");
    auto broken = run();
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().text().starts_with("Template \"modern\" tidak valid: sheet.html, baris ")) << broken.error().text();

    // Compiles but fails when rendered, because it reads fields of an undefined value. Only the
    // file name is checked in this message.
    write_file(web / "sheet.html", "{{ s.tidak.ada.sama.sekali }}");
    auto render = run();
    ASSERT_FALSE(render);
    EXPECT_NE(render.error().text().find("sheet.html"), std::string::npos) << render.error().text();
}

TEST_F(SiteExportTest, AFailingDatabaseReadEndsTheExportWithItsErrorAtAnyStep) {
    int failures = 0;
    for (int64_t n = 0; n < 400; ++n) {
        fs::remove_all(site());
        // Arms one fault per pass, a step later each time, and runs the whole export against it.
        db::fault_inject(p.conn(), n);
        auto r = run();
        // Asked before the fault is disarmed, so that it tells whether this run got as far as the
        // fault.
        const bool fired = !db::fault_pending();
        db::fault_inject(p.conn(), -1);
        // The run ended before reaching the fault, so n lies past its last step. Such a run has to
        // succeed in full, and more than ten earlier passes must have failed, or the faults were
        // not being noticed.
        if (!fired) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ((*r)["count"], 2);
            EXPECT_GT(failures, 10);
            return;
        }
        SCOPED_TRACE(n);
        // The author setting may fail to read (its fallback is empty), and
        // the snapshot's own end is allowed to; every other read ends it.
        if (!r) {
            ++failures;
            EXPECT_FALSE(r.error().text().empty());
        }
        EXPECT_FALSE(p.conn().in_transaction()) << "the read snapshot is let go";
    }
    // Reached only if the fault fired in all 400 passes, which would leave no undisturbed run to
    // compare with.
    FAIL() << "the export never ran without a failure";
}

TEST_F(SiteExportTest, AnIdWithoutATaxonEndsTheExport) {
    // Taxon 2 exists and 999 does not. The missing one is not skipped: it ends the export, and the
    // error names its id.
    options.query.ids = std::vector<int64_t>{2, 999};
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Entitas 999 tidak ditemukan");
}

TEST_F(SiteExportTest, BuiltInPagesLinkEveryLocalFile) {
    // Runs without the probe templates, so the built-in pages are the ones read. Sheets lie one
    // folder down and reach assets and media through "../", while the index at the root links
    // straight to its files.
    auto r = run();
    ASSERT_TRUE(r) << r.error().text();
    const std::string a = sheet("rafflesia_arnoldii");
    EXPECT_NE(a.find("href=\"../assets/style.css\""), std::string::npos);
    EXPECT_NE(a.find("src=\"../media/raff.jpg\""), std::string::npos);
    EXPECT_NE(a.find("<i>Rafflesia</i> <i>arnoldii</i>"), std::string::npos);
    EXPECT_NE(a.find("href=\"rafflesia_patma_f_alba.html\""), std::string::npos);
    const std::string index = read_file(site() / "index.html");
    EXPECT_NE(index.find("href=\"spesies/rafflesia_arnoldii.html\""), std::string::npos);
    EXPECT_NE(index.find("href=\"glosarium.html\""), std::string::npos);
}

}  // namespace
}  // namespace tk
