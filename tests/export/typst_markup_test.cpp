/*
 * Pins the exact Typst source that the PDF export writes, starting from string literals and names
 * and ending with a whole taxon page, the preamble and the cover. The small cases settle escaping
 * and emphasis, and the golden page then shows those same pieces combined for the entity that
 * PageFixture builds in a temp folder. The checks compare text, so a changed space or line break
 * in a writer fails them. The page test also looks for the image files, because the markup refers
 * to them by name.
 */
#include <gtest/gtest.h>

#include "export/pdf_export.h"
#include "export/typst_markup.h"
#include "support/media_files.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

// A tab turns into a space, a newline into the two characters \n, and a carriage return vanishes,
// which is why c and d end up side by side. Quotes and backslashes gain a backslash.
TEST(TypstString, EscapesOnlyWhatTheLiteralNeeds) {
    EXPECT_EQ(typst_string("a\tb\nc\rd\"e\\f"), "\"a b\\ncd\\\"e\\\\f\"");
    EXPECT_EQ(typst_string(""), "\"\"");
    // Inside a Typst string literal # and $ have no markup meaning, so they must pass through
    // unchanged.
    EXPECT_EQ(typst_string("#emph[x] $y$"), "\"#emph[x] $y$\"");
}

// The rank is matched with its case: "species" gives italics, "Species" upright text. The name is
// cut at each single space, so "A  b" yields an empty middle word. The cross, "var." and "f." stay
// upright, while "forma" is treated as an ordinary italic word.
TEST(TypstName, ItalicWordsAndUprightMarkers) {
    struct Case {
        const char* name;
        const char* rank;
        const char* out;
    } cases[] = {
        {"Rafflesia arnoldii", "species", R"(#emph("Rafflesia") #emph("arnoldii"))"},
        {"Rafflesia arnoldii", "Species", R"(#"Rafflesia" #"arnoldii")"},
        {"A  b", "genus", R"(#emph("A") #emph("") #emph("b"))"},
        {"A \u00d7 b var. c f. d forma e", "species",
         "#emph(\"A\") #\"\u00d7\" #emph(\"b\") #\"var.\" #emph(\"c\") #\"f.\" #emph(\"d\") #emph(\"forma\") "
         "#emph(\"e\")"},
    };
    for (const auto& c : cases) EXPECT_EQ(typst_name_markup(c.name, c.rank), c.out) << c.name;
}

// Bold wraps italic and a link wraps underline. The mailto run keeps only its text, and a run
// holding just a newline becomes a line break that drops its link and bold. Runs are joined with
// nothing between them.
TEST(TypstRuns, FlagsNestInOrderAndOnlyWebLinksStay) {
    InlineRun bi{.text = "x", .bold = true, .italic = true};
    InlineRun link{.text = "s", .link = "https://a.id", .underline = true};
    InlineRun mail{.text = "m", .link = "mailto:a@b"};
    InlineRun brk{.text = "\n", .link = "https://a.id", .bold = true};
    InlineRun sub{.text = "2", .subscript = true};
    EXPECT_EQ(typst_runs_markup({bi, link, mail, brk, sub}),
              "#strong(emph(\"x\"))#link(\"https://a.id\", underline(\"s\"))#\"m\"#linebreak()#sub(\"2\")");
    EXPECT_EQ(typst_runs_markup({}), "");
}

// One taxon with every piece of the page, in a work folder with two images.
struct PageFixture {
    testing::TempDir dir;
    ExportEntity e;
    PdfImageSettings images;

    PageFixture() {
        testing::make_jpeg(dir / "a.jpg", 800, 600);
        // The upper-case extension shows that the exported file is named after the media id: b.JPG
        // comes out as 8.jpg.
        testing::make_jpeg(dir / "b.JPG", 400, 300);
        // The first value is the folder in which the page test later finds 7.jpg and 8.jpg.
        images = {dir / "work", "", 1400};
        e.taxon.scientific_name = "Rafflesia arnoldii";
        e.taxon.authorship = "R.Br.";
        e.taxon.rank = "species";
        e.taxon.family = "Rafflesiaceae";
        e.taxon.iucn_category = "EN";
        e.lineage = {{.name = "Plantae"}, {.name = "Rafflesia"}};
        // One name with a region and one without: the region is put in brackets after its name,
        // and the two are joined by a middle dot.
        e.vernacular = {{.name = "Padma raksasa", .region = "Sumatra"}, {.name = "Bunga bangkai"}};
        e.synonyms = {{.name = "Rafflesia titan"}};
        // The caption's HTML is reduced to the plain text "Bunga mekar". The third entry is a
        // video, and the golden page has no figure for it.
        e.media = {{.id = 7, .abs = dir / "a.jpg", .media_type = "image", .caption = "<p>Bunga <i>mekar</i></p>",
                    .credit = "Budi"},
                   {.id = 8, .abs = dir / "b.JPG", .media_type = "image"},
                   {.id = 9, .abs = dir / "a.jpg", .media_type = "video"}};
        ExportSection s;
        s.title = "Deskripsi \"umum\"";
        // The first table row has one cell and the second has two, so the column count must come
        // from the widest row and the short row is filled up with an empty cell. The img tag
        // leaves no trace in the page.
        s.html = "<h4>Bunga</h4><p>Besar <b>merah</b></p><ol><li>satu</li></ol><table><tr><td>a</td></tr>"
                 "<tr><td>b</td><td>c</td></tr></table><blockquote>kutip</blockquote><hr><img src=\"x.png\">";
        e.sections.push_back(s);
        // With neither title nor HTML and its heading hidden, this section adds nothing between
        // the rule and the occurrence table.
        ExportSection hidden;
        hidden.hide_heading = true;
        e.sections.push_back(hidden);
        Occurrence o1;
        o1.event_date = "2020-01-02";
        o1.locality = "Bukit Kaba";
        o1.province = "Bengkulu";
        o1.latitude = -6.5;
        o1.longitude = 106.0;
        o1.recorded_by = "Budi";
        // A latitude without a longitude: the coordinate cell stays empty instead of showing half
        // a pair. The first record has both and prints them with four decimals.
        Occurrence o2;
        o2.locality = "Hutan";
        o2.latitude = 1.0;
        e.occurrences = {o1, o2};
        e.references = {{.citation = "Meijer 1997"}};
        e.references.push_back({});
        e.references.back().citation = "Nais 2001";
        e.references.back().doi = "10.1/x";
        // Assigned first because the next line writes through it.
        e.status = TaxonStatus{};
        e.status->cites_appendix = "II";
    }
};

TEST(TypstPage, GoldenMarkupOfAFullTaxon) {
    PageFixture f;
    ExportOptions o;
    o.author = "Sari";
    const std::string page = typst_taxon_write(f.e, o, f.images);
    // The image paths start with a slash, which Typst resolves from its root, so "/7.jpg" fits a
    // root set to the work folder.
    const std::string want = R"(#pagebreak(weak: true)
#text(size: 8pt, fill: luma(120))[#"Plantae › Rafflesia"]

#heading(level: 1)[#emph("Rafflesia") #emph("arnoldii")]
#text(size: 10pt, fill: luma(100))[#"R.Br."]

#text(size: 12.5pt)[#"Padma raksasa (Sumatra) · Bunga bangkai"]

#{ for c in ("Famili: Rafflesiaceae", "Spesies", "IUCN: EN", "CITES Apendiks II",) { box(fill: accent.lighten(85%), inset: (x: 6pt, y: 3pt), radius: 8pt, text(size: 8pt, c)); h(4pt) } }

#grid(columns: 2, gutter: 8pt,
  figure(block(clip: true, radius: 3pt, image("/7.jpg", width: 100%, height: 5cm, fit: "cover")), caption: [#"Bunga mekar" #text(size: 7.5pt, fill: luma(110))[#"Budi"]], supplement: none, numbering: none),
  figure(block(clip: true, radius: 3pt, image("/8.jpg", width: 100%, height: 5cm, fit: "cover")), caption: [], supplement: none, numbering: none),
)

#heading(level: 2)[Sinonim]
- #emph("Rafflesia") #emph("titan") #""

#heading(level: 2)[#"Deskripsi \"umum\""]
#block(above: 0.9em, below: 0.4em)[#text(weight: "bold")[#"Bunga"]]

#"Besar "#strong("merah")

+ #"satu"

#table(columns: 2, stroke: 0.5pt + luma(200), inset: 5pt,
  [#"a"],
  [],
  [#"b"],
  [#"c"],
)

#quote(block: true)[#"kutip"]

#line(length: 100%, stroke: 0.5pt + luma(200))

#heading(level: 2)[Catatan Perjumpaan]
#table(columns: (auto, 1fr, auto, auto), stroke: 0.5pt + luma(200), inset: 4pt, [*Tanggal*], [*Lokasi*], [*Koordinat*], [*Pencatat*],
  [#"2020-01-02"], [#"Bukit Kaba, Bengkulu"], [#"-6.5000, 106.0000"], [#"Budi"],
  [#""], [#"Hutan"], [#""], [#""],
)

#heading(level: 2)[Referensi]
+ #text(size: 8.5pt)[#"Meijer 1997"]
+ #text(size: 8.5pt)[#"Nais 2001 doi:10.1/x"]

#v(1em)#text(size: 8pt, fill: luma(120), style: "italic")[Penulis: #"Sari"]
)";
    EXPECT_EQ(page, want);
    EXPECT_TRUE(std::filesystem::exists(f.dir / "work" / "7.jpg"));
    EXPECT_TRUE(std::filesystem::exists(f.dir / "work" / "8.jpg"));
}

TEST(TypstPage, OneImageGetsOneTallColumnAndNoAuthorMeansNoLine) {
    PageFixture f;
    // Leaves only picture 7. A single picture is set 8cm high in one column, where the two of the
    // golden page get 5cm each.
    f.e.media.resize(1);
    // The closing author line must be absent when neither the taxon nor the options name an
    // author.
    f.e.taxon.author.clear();
    const std::string page = typst_taxon_write(f.e, ExportOptions{}, f.images);
    EXPECT_NE(page.find("#grid(columns: 1, gutter: 8pt,\n"), std::string::npos);
    EXPECT_NE(page.find("height: 8cm"), std::string::npos);
    EXPECT_EQ(page.find("Penulis"), std::string::npos);
}

// "klasik" selects the serif stack, "letter" becomes Typst's "us-letter", and an accent left unset
// gives #c85a12. Header and footer are wrapped in a page test so that page 1 carries neither.
TEST(PdfPreamble, GoldenTextAndItsChoices) {
    ExportOptions o;
    o.template_id = "klasik";
    o.paper = "letter";
    const std::string want = R"(#let accent = rgb("#c85a12")
#set document(title: "Flora \"Sumatra\"", author: "Sari\\n")
#set text(font: ("Iowan Old Style", "Palatino", "Georgia", "Times New Roman", "Liberation Serif", "DejaVu Serif", "Noto Sans Javanese", "Noto Sans Balinese", "Noto Sans Sundanese", "Noto Sans Buginese", "Noto Naskh Arabic", "Noto Color Emoji"), size: 10pt, lang: "id", hyphenate: false, fallback: true)
#set par(justify: true, leading: 0.62em, spacing: 0.9em)
#set page(paper: "us-letter", margin: (x: 1.9cm, top: 2.1cm, bottom: 2cm),
  header: context { if counter(page).get().first() > 1 [#set text(size: 7.5pt, fill: luma(130)); #"Flora \"Sumatra\"" #h(1fr) #"Sari\\n"] },
  footer: context { if counter(page).get().first() > 1 [#set text(size: 8pt, fill: luma(130)); #h(1fr) #counter(page).display() #h(1fr)] })
#show heading.where(level: 1): it => block(above: 0.5em, below: 0.45em, text(size: 22pt, weight: "regular", it.body))
#show heading.where(level: 2): it => block(above: 1.2em, below: 0.5em, text(size: 8.5pt, weight: "bold", fill: accent, tracking: 0.08em, upper(it.body)))
#show figure.caption: it => text(size: 8pt, fill: luma(80), it.body)
#show link: it => text(fill: accent, it)
)";
    // The author argument ends in a backslash and an n, not a newline, so the backslash must come
    // out doubled.
    EXPECT_EQ(pdf_preamble_write(o, "Flora \"Sumatra\"", "Sari\\n"), want);

    // What counts is a leading # and a length of seven: "#abc" and "#1234567" fall back to the
    // default, while "#zzzzzz" is passed on as it is.
    struct Case {
        const char* accent;
        const char* out;
    } accents[] = {{"#123456", "#123456"}, {"123456", "#c85a12"}, {"#abc", "#c85a12"},
                   {"#1234567", "#c85a12"}, {"", "#c85a12"},       {"#zzzzzz", "#zzzzzz"}};
    for (const auto& c : accents) EXPECT_EQ(pdf_accent(c.accent), c.out) << c.accent;
    for (const char* t : {"modern", "rimbara", "ringkas"})
        EXPECT_TRUE(pdf_font_stack(t).starts_with("(\"Helvetica Neue\"")) << t;
    EXPECT_TRUE(pdf_font_stack("editorial").starts_with("(\"Iowan Old Style\""));
    // A paper name that is not recognised falls back to A4.
    o.paper = "A5";
    EXPECT_NE(pdf_preamble_write(o, "", "").find("paper: \"a4\""), std::string::npos);
}

TEST(PdfPreamble, UserTemplateBasedOnEditorialGetsTheSerifStack) {
    testing::TempDir dir;
    testing::write_file(dir / "hutan" / "template.json", R"({"nama": "Hutan", "dasar": "editorial"})");
    // The key appears twice and the later value wins, so this template is based on "modern" and
    // gets the sans stack.
    testing::write_file(dir / "dua" / "template.json", R"({"dasar": "editorial", "dasar": "modern"})");
    // Must be set before the lookups below, which find a template by its folder name. It is
    // removed at the end because the environment is shared by the whole test process.
    setenv("TK_TEMPLATE_DIR", dir.path().c_str(), 1);
    EXPECT_TRUE(pdf_font_stack("hutan").starts_with("(\"Iowan"));
    EXPECT_TRUE(pdf_font_stack("dua").starts_with("(\"Helvetica"));
    EXPECT_TRUE(pdf_font_stack("tidak-ada").starts_with("(\"Helvetica"));
    unsetenv("TK_TEMPLATE_DIR");
}

TEST(PdfCover, GoldenText) {
    // The empty subtitle leaves a line of four spaces after the title. Those trailing spaces are
    // part of the expected text, so an editor that strips them breaks the test.
    const std::string want = R"(#page(header: none, footer: none, margin: 2.5cm)[
  #set par(justify: false)
  #v(1fr)
  #block(width: 100%, inset: (left: 14pt), stroke: (left: 4pt + accent))[
    #text(size: 30pt, weight: "bold")[#"Flora"]
    
  ]
  #v(1.5em)
  #text(size: 12pt)[#"Sari"]
  #v(1fr)
  #text(size: 9pt, fill: luma(110))[#"0" takson · #"15-12-2026" · Dibuat dengan Tanakora]
]
#outline(title: "Daftar Isi", depth: 1, indent: auto)
)";
    EXPECT_EQ(pdf_cover_write("Flora", "", "Sari", 0, "15-12-2026"), want);
    // A given subtitle takes the place of that blank line.
    EXPECT_NE(pdf_cover_write("Flora", "Sub", "", 2, "x").find(
                  "    #v(0.4em)#text(size: 14pt, fill: luma(90))[#\"Sub\"]\n"),
              std::string::npos);
}

}  // namespace
}  // namespace tk
