/*
 * Checks the export of one taxon as a single HTML file that carries its pictures, recordings,
 * fonts and script within itself. The first tests cover the building blocks, base64 and the
 * embedding of fonts in the style sheet. The others run the whole export through `export_execute`
 * on a project in a temporary folder, with a small probe template in place of the real sheet, and
 * read the written page back. They share one set of options and one job, so a test changes an
 * option and runs again, and each successful run to the same destination replaces the page before
 * it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export/export_dispatch.h"
#include "export/site/builtin_templates.h"
#include "export/site/single_page.h"
#include "export/site/site_assets.h"
#include "support/export_fixture.h"
#include "support/media_files.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

TEST(SinglePageBase64, FollowsTheStandardVectors) {
    // The lengths cover the three possible remainders by three, and so zero, one and two padding
    // signs. The last two cases produce the characters + and /, which differ in the URL-safe
    // alphabet; the explicit length keeps the zero byte in the input.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg=="},          {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},  {std::string("\xfb\xff", 2), "+/8="},
    };
    for (const auto& [in, b64] : cases) EXPECT_EQ(base64_encode(in), b64) << in;
    // The output is one unbroken line, as a data URI needs it, and not wrapped as in mail.
    EXPECT_EQ(base64_encode(std::string(100, 'x')).find('\n'), std::string::npos);
}

TEST(SinglePageFonts, OnlyNamedWebFontsAreEmbedded) {
    // The first name is unknown and the second is a known font in another folder. Both must stay
    // as they are, so file name and folder have to match.
    const std::string css = "a{src:url(fonts/nothing.woff2)} b{src:url(other/lato-d5b18a30.woff2)}";
    EXPECT_EQ(css_fonts_inline(css), css);
    const auto& fonts = site_font_files();
    // The count and the place 4 used below are tied to the built-in list. Adding or reordering
    // fonts means adjusting both here.
    ASSERT_EQ(fonts.size(), 14u);
    const std::string one = "x{src:url(fonts/lato-d5b18a30.woff2) format(\"woff2\")}y{src:url(fonts/lato-d5b18a30.woff2)}";
    const std::string inlined = css_fonts_inline(one);
    const std::string uri = "url(data:font/woff2;base64," + base64_encode(fonts[4].second) + ")";
    ASSERT_EQ(fonts[4].first, "lato-d5b18a30.woff2");
    // Each occurrence is replaced, and the format hint behind it is kept.
    EXPECT_EQ(inlined, "x{src:" + uri + " format(\"woff2\")}y{src:" + uri + "}");
    // The whole stylesheet of a preset with web fonts keeps no font file reference.
    const std::string sheet = css_fonts_inline(site_css_build("/nonexistent", "rimbara"));
    EXPECT_EQ(sheet.find("url(fonts/"), std::string::npos);
    EXPECT_NE(sheet.find("url(data:font/woff2;base64,"), std::string::npos);
}

// The inverse of `base64_encode`, written apart from it so that embedded bytes can be compared
// with their file. Six bits are added per character and a byte is taken once eight are there. For
// "Zg==": Z is 25 and g is 32, which gives 1632 in twelve bits; shifted right by four that is 102,
// the letter f. The input may hold only characters of the alphabet and padding.
std::string b64_decode(std::string_view in) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        // Padding ends the data; the bits still waiting are filler and are dropped.
        if (c == '=') break;
        acc = (acc << 6) | uint32_t(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xff);
        }
    }
    return out;
}

// Writes a file of an exact size in blocks of one MiB, the last one shorter if needed, so a large
// file never has to be held in memory. The content is no real recording; only its size counts.
void sized_file(const fs::path& file, size_t bytes) {
    std::ofstream f(file, std::ios::binary);
    const std::string block(1 << 20, 'a');
    for (size_t left = bytes; left > 0;) {
        const size_t n = std::min(left, block.size());
        f.write(block.data(), std::streamsize(n));
        left -= n;
    }
}

// Sets up a project with a real picture and a real recording, a probe template and the options for
// a single page. The helpers read back the page, its embedded data and what is left of the working
// folders.
class SinglePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::export_fixture_fill(p);
        media = p.project().path / "media";
        fs::create_directories(media / "img");
        fs::create_directories(media / "aud");
        // At 2000 by 1000 the picture is larger than any bound tested, and its width is the longer
        // side.
        testing::make_jpeg(media / "img" / "raff.jpg", 2000, 1000);
        testing::make_wav(media / "aud" / "suara.wav");
        const fs::path web = p.project().path / "templates" / "web";
        fs::create_directories(web);
        // Every medium by its reference, and the site keys a page may read.
        write_file(web / "sheet.html",
                   "{{ s.taxon.scientificName }}\n{% for m in media %}<img src=\"{{ root }}media/{{ m.out }}\">{% endfor %}\n"
                   "{% for sec in sections %}{% for m in sec.media %}<a href=\"media/{{ m.out }}\">{{ m.out }}</a>"
                   "<a href='media/{{ m.out }}'>q</a>{% endfor %}{% endfor %}\n"
                   "single={{ site.single }} glossary={{ site.has_glossary }} sub=[{{ site.subtitle }}] "
                   "children={{ children | length }} prev=[{{ prev }}] css={{ site.inline_css | length > 0 }}\n");
        options.format = "html";
        options.single = true;
        // Without compression the recording is embedded byte for byte, and the size tests can use
        // files that are no real audio.
        options.compress_audio = false;
        options.dest = (out.path() / "halaman.html").string();
    }

    Result<OrderedJson> run() { return export_execute(p.project(), options, job); }
    // The page after its policy element, which these probe templates
    // (without a head) get in front of everything.
    std::string page() const {
        // The policy element is cut off at the first closing bracket, which works because the
        // policy itself contains none. Tests that search for "data:" depend on this, since the
        // policy contains that word too.
        const std::string html = read_file(options.dest);
        const std::string meta = html.substr(0, html.find('>') + 1);
        EXPECT_TRUE(meta.starts_with("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "))
            << meta;
        EXPECT_NE(meta.find("; style-src 'unsafe-inline'; img-src data:; media-src data:;"), std::string::npos)
            << "a single page loads no file: " << meta;
        return html.substr(meta.size());
    }

    // The bytes of the first data URI of a MIME type in the page.
    std::string embedded(const std::string& mime) const {
        // The search includes the opening quote, so only double-quoted references are found.
        // Base64 has no quote in it, and the next one therefore ends the data. Without a match the
        // result is empty.
        const std::string html = page();
        const std::string head = "\"data:" + mime + ";base64,";
        const auto at = html.find(head);
        if (at == std::string::npos) return {};
        const auto start = at + head.size();
        return b64_decode(std::string_view(html).substr(start, html.find('"', start) - start));
    }

    // A run keeps its intermediate files in a folder under `cache` whose name starts with `html-`.
    // If there is no cache folder at all, nothing was left behind.
    bool work_folders_left() {
        const fs::path cache = p.project().path / "cache";
        if (!fs::exists(cache)) return false;
        for (const auto& f : fs::directory_iterator(cache))
            if (f.path().filename().string().starts_with("html-")) return true;
        return false;
    }

    testing::TestProject p;
    testing::TempDir out;
    fs::path media;
    ExportOptions options = export_options_default();
    // The id 7 appears in the name of the working folder, which the last test relies on.
    JobCtx job = job_ctx_new("Ekspor HTML", 7, std::make_shared<SilentJobSink>());
};

TEST_F(SinglePageTest, EmbedsPicturesAndRecordingsOfTheFirstTaxonOnly) {
    // A single page has no subtitle, so the value given here must not appear in the output below.
    options.subtitle = "tidak dipakai";
    auto r = run();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ((*r)["path"], options.dest);
    EXPECT_EQ((*r)["count"], 1);
    EXPECT_TRUE((*r)["warnings"].empty());
    const std::string html = page();
    EXPECT_TRUE(html.starts_with("Rafflesia arnoldii\n<img src=\"data:image/jpeg;base64,")) << html.substr(0, 80);
    // The selection holds more than one taxon, but only the first gets onto the page.
    EXPECT_EQ(html.find("Rafflesia patma"), std::string::npos);
    EXPECT_NE(html.find("<a href=\"data:audio/"), std::string::npos);
    // Only double-quoted references are embedded; the others stay as written.
    EXPECT_NE(html.find("<a href='media/suara.wav'>"), std::string::npos);
    EXPECT_NE(html.find("single=True glossary=False sub=[] children=0 prev=[] css=True"), std::string::npos) << html;
    EXPECT_EQ(embedded("audio/wav"), read_file(media / "aud" / "suara.wav"));
    // The recording's spectrogram player comes with the page, since no
    // app.js lies beside it, and the page's policy lets it run.
    EXPECT_TRUE(html.ends_with("<script>" + std::string(builtin_site_script()) + "</script>")) << html.substr(0, 200);
    const std::string full = read_file(options.dest);
    // The first closing bracket ends the policy element, so the hash is looked for in the policy
    // and not in the page's content.
    EXPECT_NE(full.substr(0, full.find('>')).find("script-src 'sha256-"), std::string::npos);
    EXPECT_FALSE(work_folders_left());
}

TEST_F(SinglePageTest, PicturesAreSizedWithinTheSinglePageBounds) {
    // The requested size is kept between 400 and 1400: 200 is raised to 400, 1600 is lowered to
    // 1400 and 800 is used as it is.
    const std::pair<uint32_t, int> cases[] = {{200, 400}, {1600, 1400}, {800, 800}};
    for (const auto& [asked, longest] : cases) {
        options.image_max = asked;
        ASSERT_TRUE(run()) << asked;
        const fs::path pic = out.path() / "pic.jpg";
        write_file(pic, embedded("image/jpeg"));
        // The first value is the width, the longer side of this picture.
        EXPECT_EQ(testing::picture_size(pic).first, longest) << asked;
    }
}

TEST_F(SinglePageTest, RecordingsPastTheBudgetAreDroppedAndNamed) {
    // Two recordings hang on the taxon and two on a topic, so the budget has to run across both
    // places. The link of medium 2 is removed so that it does not count towards the sum.
    p.exec("INSERT INTO media(id, file_path, media_type, mime) VALUES "
           "(11, 'aud/a.mp3', 'audio', 'audio/mpeg'), (12, 'aud/b.mp3', 'audio', 'audio/mpeg'),"
           "(13, 'aud/c.mp3', 'audio', 'audio/mpeg'), (14, 'aud/d.mp3', 'audio', 'audio/mpeg');"
           "DELETE FROM media_link WHERE media_id = 2;"
           "INSERT INTO media_link(media_id, taxon_id, topic_id, is_primary, sort_order) VALUES "
           "(11, 2, NULL, 0, 5), (12, 2, NULL, 0, 6), (13, 2, 1, 0, 0), (14, 2, 1, 0, 1)");
    const size_t mib = size_t(1) << 20;
    // The sum may reach 40 MiB. The first file takes 30; the second would make 45 and is dropped;
    // the third makes 38 and the fourth exactly 40, which still fits. One file that is too large
    // does not stop the smaller ones after it.
    sized_file(media / "aud" / "a.mp3", 30 * mib);
    sized_file(media / "aud" / "b.mp3", 15 * mib);
    sized_file(media / "aud" / "c.mp3", 8 * mib);
    sized_file(media / "aud" / "d.mp3", 2 * mib);  // exactly what is left
    auto r = run();
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ((*r)["warnings"].size(), 1u);
    EXPECT_EQ((*r)["warnings"][0],
              "1 rekaman tidak ditanam karena terlalu besar untuk satu berkas HTML (b.mp3). "
              "Pakai ekspor situs HTML untuk rekaman panjang.");
    const std::string html = page();
    // The dropped recording disappears from the page, link included, so the warning is the only
    // place that names it.
    EXPECT_EQ(html.find("b.mp3"), std::string::npos);
    EXPECT_NE(html.find(">c.mp3</a>"), std::string::npos);
    EXPECT_NE(html.find(">d.mp3</a>"), std::string::npos);
}

TEST_F(SinglePageTest, WithoutMediaAndForVideosThePageShowsNone) {
    p.exec("INSERT INTO media(id, file_path, media_type, mime) VALUES (20, 'vid.mp4', 'video', 'video/mp4');"
           "INSERT INTO media_link(media_id, taxon_id, topic_id, is_primary, sort_order) VALUES (20, 2, NULL, 0, 9)");
    // The file does exist, so the video is absent because of its type and not because it could not
    // be found.
    write_file(media / "vid.mp4", "not really a video");
    ASSERT_TRUE(run());
    EXPECT_EQ(page().find("vid.mp4"), std::string::npos);
    options.include_media = false;
    auto r = run();
    ASSERT_TRUE(r);
    // No data URI of any kind may remain, and leaving media out by choice gives no warning.
    EXPECT_EQ(page().find("data:"), std::string::npos);
    EXPECT_TRUE((*r)["warnings"].empty());
}

TEST_F(SinglePageTest, FailuresEndTheRunAndLeaveNoWorkingFolder) {
    options.query.text = "tidak ada";
    auto none = run();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "Tidak ada entitas untuk diekspor");

    // With the search text cleared the selection is filled again, so the next failure comes from
    // the destination.
    options.query.text.clear();
    // The parent folders do not exist and the export does not create them. The working folder must
    // be gone after this failure too.
    options.dest = (out.path() / "tidak" / "ada" / "halaman.html").string();
    auto unwritable = run();
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().text(),
              "Gagal menulis " + options.dest + ": berkas atau folder itu tidak ada: No such file or directory");
    EXPECT_FALSE(work_folders_left());

    // A valid destination is set again so that only the broken template can make the run fail.
    options.dest = (out.path() / "halaman.html").string();
    write_file(p.project().path / "templates" / "web" / "sheet.html", "{% if %}");
    auto broken = run();
    ASSERT_FALSE(broken);
    // The message names the chosen template, although the faulty sheet comes from the project's
    // own folder.
    EXPECT_TRUE(broken.error().text().starts_with("Template \"modern\" tidak valid: sheet.html")) << broken.error().text();
    EXPECT_FALSE(work_folders_left());
}

TEST_F(SinglePageTest, TwoRunsOfOneJobIdDoNotShareAWorkingFolder) {
    // A working folder left by another run of the same id stays untouched.
    const fs::path other = p.project().path / "cache" / "html-7";
    fs::create_directories(other);
    write_file(other / "raff.jpg", "milik proses lain");
    ASSERT_TRUE(run());
    EXPECT_EQ(read_file(other / "raff.jpg"), "milik proses lain");
    // The run did not merely avoid the folder; it found another one and still embedded its
    // picture.
    EXPECT_NE(page().find("data:image/jpeg"), std::string::npos);
}

}  // namespace
}  // namespace tk
