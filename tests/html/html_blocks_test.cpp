/*
 * Converts HTML fragments with html_to_blocks, draws the resulting blocks as one short string and
 * compares it with the string each case wants. One describe function draws inline runs, the other
 * draws blocks and calls the first for their text; expect_blocks takes a table of cases through
 * both. The nesting test instead runs the conversion on a thread with a small stack, where results
 * go back through a shared struct that is read after the thread is joined. The last test compares
 * the JSON form of the blocks.
 */
#include "html/html_blocks.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <fmt/format.h>

namespace tk {
namespace {

// A compact picture of the blocks, so each case fits on a line:
//   run:   flags then the JSON-quoted text; flags b i u ^ _ and <href>
//   P(runs)  H2(runs)  Q(runs)  UL(item | item)  OL(...), an item of a
//   nested list led by one ">" per level and "+" (numbered) or "-"
//   T(cell | cell / next row)  IMG src  HR      blocks joined by " ; "
std::string describe(const InlineRuns& runs) {
    std::string out;
    for (const auto& r : runs) {
        // The blank between runs stands outside the quotes, so "a" "b" is two runs and "a b" is
        // one.
        if (!out.empty()) out += ' ';
        // Flags come in this fixed order, whatever the nesting in the HTML: both b inside i and i
        // inside b read "bi".
        if (r.bold) out += 'b';
        if (r.italic) out += 'i';
        if (r.underline) out += 'u';
        if (r.superscript) out += '^';
        if (r.subscript) out += '_';
        // A link that is set but empty would show as <>, so it stays distinct from no link.
        if (r.link) out += "<" + *r.link + ">";
        // JSON quoting makes blanks at the ends visible and writes a line break as \n, which is
        // why the raw strings below spell it with a backslash.
        out += Json(r.text).dump();
    }
    return out;
}

std::string describe(const std::vector<HtmlBlock>& blocks) {
    std::string out;
    for (const auto& b : blocks) {
        if (!out.empty()) out += " ; ";
        switch (b.kind) {
            case HtmlBlockKind::Heading: out += fmt::format("H{}({})", b.level, describe(b.runs)); break;
            case HtmlBlockKind::Paragraph: out += fmt::format("P({})", describe(b.runs)); break;
            case HtmlBlockKind::Quote: out += fmt::format("Q({})", describe(b.runs)); break;
            case HtmlBlockKind::List: {
                std::string items;
                // `places` runs parallel to `items`. A difference in length fails the test here,
                // and the loop then stops at the shorter one, so it never reads past the end.
                EXPECT_EQ(b.places.size(), b.items.size());
                for (size_t i = 0; i < b.items.size() && i < b.places.size(); ++i) {
                    const auto& at = b.places[i];
                    // An item at depth 0 has no lead; a numbered one at depth 2 gets ">>+".
                    std::string lead = at.depth ? std::string(size_t(at.depth), '>') + (at.ordered ? "+" : "-") : "";
                    // The lead leaves out the kind of a top-level item, so a mismatch with the
                    // block's own kind would not show in the string. It is checked here instead.
                    EXPECT_TRUE(at.depth || at.ordered == b.ordered);
                    items += (i ? " | " : "") + lead + describe(b.items[i]);
                }
                out += fmt::format("{}({})", b.ordered ? "OL" : "UL", items);
                break;
            }
            case HtmlBlockKind::Table: {
                std::string rows;
                for (size_t r = 0; r < b.rows.size(); ++r) {
                    std::string cells;
                    // The bars count cells even when these are empty: two empty cells read " | ".
                    for (size_t c = 0; c < b.rows[r].size(); ++c) cells += (c ? " | " : "") + describe(b.rows[r][c]);
                    rows += (r ? " / " : "") + cells;
                }
                // A table without rows and one whose only cell is empty both read T(), so a case
                // that wants T() does not tell them apart.
                out += fmt::format("T({})", rows);
                break;
            }
            case HtmlBlockKind::Image: out += "IMG " + b.src; break;
            case HtmlBlockKind::Rule: out += "HR"; break;
        }
    }
    return out;
}

// `want` is in the notation of describe; an empty string means no blocks at all.
struct BlockCase {
    const char* html;
    const char* want;
};

void expect_blocks(std::initializer_list<BlockCase> cases) {
    for (const auto& c : cases) EXPECT_EQ(describe(html_to_blocks(c.html)), c.want) << c.html;
}

// Paragraphs and loose text give a block only when something visible is left. A no-break space or
// a <br> alone does not count, and a <br> between two paragraphs adds nothing.
TEST(HtmlToBlocks, EmptyAndBlankInput) {
    expect_blocks({
        {"", ""},
        {"  \n\t ", ""},
        {"<!-- catatan -->  <!-- lagi -->", ""},
        {"<p></p><p> </p><p><br></p><p>&nbsp;</p>", ""},
        {"<p>a</p><br><p>b</p>", R"(P("a") ; P("b"))"},
        {"<span> </span>", ""},
    });
}

// Unlike an empty paragraph, an empty heading, list, table or quote keeps its block, and empty
// items and rows keep their position. An image without a source has nothing to show and gives
// none.
TEST(HtmlToBlocks, EmptyContainersStillGiveTheirBlock) {
    expect_blocks({
        {"<h2></h2>", "H2()"},
        {"<ul></ul>", "UL()"},
        {"<ol><li></li><li>x</li></ol>", R"(OL( | "x"))"},
        {"<table></table>", "T()"},
        {"<table><tr></tr><tr><td>a</td></tr></table>", R"(T( / "a"))"},
        {"<blockquote></blockquote>", "Q()"},
        {"<hr>", "HR"},
        {"<img>", ""},
    });
}

// Any stretch of white space becomes one blank, including line breaks, no-break spaces and the
// wide space U+2003. References are decoded into text, so &lt;z&gt; does not become a tag.
TEST(HtmlToBlocks, WhiteSpaceAndReferences) {
    expect_blocks({
        {"<p>  teks\n  panjang  </p>", R"(P("teks panjang"))"},
        {"<p>a&nbsp;&nbsp;b</p>", R"(P("a b"))"},
        {"<p>x &amp; y &lt;z&gt;</p>", R"(P("x & y <z>"))"},
        {"<p>a\u00a0\u2003b</p>", R"(P("a b"))"},
        // Only the ends of a collected element are trimmed, not inner runs.
        {"<p> <b> x </b> </p>", R"(P(b" x "))"},
    });
}

// Each piece of text between tags is its own run, and neighbours with equal formatting are not
// merged. A <br> is a run holding a line break. An image inside a heading is dropped, while one in
// a paragraph gets its own block.
TEST(HtmlToBlocks, InlineFormattingAndLinks) {
    expect_blocks({
        {"<p>Daun <b>hijau</b> tua</p>", R"(P("Daun " b"hijau" " tua"))"},
        {"<p><strong><em>a</em></strong><u>b</u>H<sub>2</sub>O m<sup>2</sup></p>",
         R"(P(bi"a" u"b" "H" _"2" "O m" ^"2"))"},
        {"<p><a>tanpa tautan</a> <a href='#x'><i>ya</i></a></p>", R"(P("tanpa tautan" " " i<#x>"ya"))"},
        // The nearest link wins; an anchor without href takes the link away.
        {"<p><a href='a.html'>x<span><a href='b.html'>y</a></span></a></p>", R"(P(<a.html>"x" <b.html>"y"))"},
        {"<p><a href='a.html'><b>x</b></a><a name='n'>y</a></p>", R"(P(b<a.html>"x" "y"))"},
        {"<p>a<br>b<br/></p>", R"(P("a" "\n" "b"))"},
        {"<h3>Judul <i>miring</i><img src='x.jpg'></h3>", R"(H3("Judul " i"miring"))"},
    });
}

// Text and inline elements outside any block gather into a paragraph until a block or image
// begins. Its outer blanks are kept, as " akhir" shows. A <section> is not split like a <div>: its
// two paragraphs become one, joined by a line break.
TEST(HtmlToBlocks, LooseTextBetweenBlocks) {
    expect_blocks({
        {"Hello<br>World", R"(P("Hello" "\n" "World"))"},
        {"awal <b>tebal</b><p>isi</p> akhir", R"(P("awal " b"tebal") ; P("isi") ; P(" akhir"))"},
        {"Teks <img src='a.jpg'> lagi", R"(P("Teks ") ; IMG a.jpg ; P(" lagi"))"},
        {"<section><p>a</p><p>b</p></section>", R"(P("a" "\n" "b"))"},
        {"<h7>x</h7> y", R"(P("x" " y"))"},
        // A link around an image outside any paragraph loses the image.
        {"<a href='#'><img src='a.jpg'></a>", ""},
        {"<li>lepas</li>", R"(P("lepas"))"},
    });
}

// Images come out before the paragraph that held them, in their own order, and a paragraph left
// without text disappears. In list items, cells and quotes they are dropped.
TEST(HtmlToBlocks, ImagesLeaveTheirParagraph) {
    expect_blocks({
        {"<p>Teks <img src='a.jpg'> lagi</p>", R"(IMG a.jpg ; P("Teks " " lagi"))"},
        {"<p><a href='#'><img src='a.jpg'></a></p>", "IMG a.jpg"},
        {"<p><span><img src='a.jpg'><img alt='x'><img src='b.png'></span>x</p>", R"(IMG a.jpg ; IMG b.png ; P("x"))"},
        {"<ul><li><img src='a.jpg'>x</li></ul>", R"(UL("x"))"},
        {"<table><tr><td><img src='a.jpg'></td></tr></table>", "T()"},
        {"<blockquote><img src='a.jpg'>kutipan</blockquote>", R"(Q("kutipan"))"},
        {"<img src='foto 1.jpg?x=1&amp;y=2'>", "IMG foto 1.jpg?x=1&y=2"},
    });
}

// A <div> with inline content acts as a paragraph; with blocks inside, it is split around them.
// Nested lists are flattened into one list block: in the numbered case the "d" after the inner
// list joins "a" in the first item, and "b", "c" and "e" follow with their depths. Text in a list
// but outside its items, such as "x", is lost.
TEST(HtmlToBlocks, DivisionsListsAndQuotes) {
    expect_blocks({
        {"<div><p>a</p><p>b</p></div>", R"(P("a") ; P("b"))"},
        {"<div>a <b>b</b></div>", R"(P("a " b"b"))"},
        {"<div>lepas<p>a</p>sisa</div>", R"(P("lepas") ; P("a") ; P("sisa"))"},
        {"<div><div>a</div><div>b</div></div>", R"(P("a") ; P("b"))"},
        {"<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>", R"(UL("a" | >-"b" | "c"))"},
        // Nested lists keep their own kind and order; text after a nested
        // list stays with its item, and an item holding only a list is none.
        {"<ol><li>a<ul><li>b<ol><li>c</li></ol></li></ul>d</li><li><ul><li>e</li></ul></li></ol>",
         R"(OL("a" "d" | >-"b" | >>+"c" | >-"e"))"},
        {"<ul><ul><li>a</li></ul><li>b</li></ul>", R"(UL(>-"a" | "b"))"},
        {"<ol><li>satu</li>x<li><p>dua</p><p>tiga</p></li></ol>", R"(OL("satu" | "dua" "\n" "tiga"))"},
        {"<blockquote><p>a</p><p>b</p></blockquote>", R"(Q("a" "\n" "b"))"},
        // The parser ends a paragraph where a division begins.
        {"<p>a<div>b</div>c</p>", R"(P("a") ; P("b") ; P("c"))"},
    });
}

// Header cells are marked only by bold runs, so an <i> inside one gives "bi". The text of an inner
// table appears twice: within the outer cell, and again as a row right after the outer row. A cell
// outside a table keeps just its text.
TEST(HtmlToBlocks, Tables) {
    expect_blocks({
        {"<table><tr><th>Nama</th><th>Jumlah <i>n</i></th></tr><tr><td>Ficus</td><td>3</td></tr></table>",
         R"(T(b"Nama" | b"Jumlah " bi"n" / "Ficus" | "3"))"},
        // Rows may differ in length; a caption is no row.
        {"<table><caption>x</caption><thead><tr><td>a</td></tr></thead><tbody><tr><td>b</td><td>c</td></tr>"
         "</tbody></table>",
         R"(T("a" / "b" | "c"))"},
        {"<table><tr><td>luar<table><tr><td>dalam</td></tr></table></td></tr><tr><td>akhir</td></tr></table>",
         R"(T("luar" "dalam" / "dalam" / "akhir"))"},
        {"<td>sel lepas</td>", R"(P("sel lepas"))"},
    });
}

// What a word processor puts on the clipboard, uncleaned.
TEST(HtmlToBlocks, PastedWordProcessorHtml) {
    // The list number is ordinary text to the converter, so the item stays a paragraph starting
    // with "1.". In the second case the <b> around both paragraphs makes them one, and the line
    // break put between them is not bold.
    expect_blocks({
        {"<!--[if gte mso 9]><xml><w:WordDocument></w:WordDocument></xml><![endif]-->"
         "<p class=MsoNormal style='margin:0cm'><span lang=IN style='font-size:11.0pt'>Pohon "
         "<b>besar</b>,<o:p></o:p></span></p>"
         "<p class=MsoNormal><o:p>&nbsp;</o:p></p>"
         "<p class=MsoListParagraph style='mso-list:l0 level1 lfo1'><![if !supportLists]><span>1.<span "
         "style='font:7.0pt'>&nbsp;&nbsp; </span></span><![endif]>Daun</p>",
         R"(P("Pohon " b"besar" ",") ; P("1." " " "Daun"))"},
        // Only element names format: a bold wrapper styled as normal is bold.
        {"<meta charset='utf-8'><b style='font-weight:normal' id='docs-internal-guid-1'><p dir='ltr'><span>Satu"
         "</span></p><p dir='ltr'><span>Dua</span></p></b>",
         R"(P(b"Satu" "\n" b"Dua"))"},
        {"<html><body><h1>Judul</h1><table border=1><tr><td><p>a</p></td></tr></table></body></html>",
         R"(H1("Judul") ; T("a"))"},
    });
}

// The parser's repairs show through: a <b> left open at the end of a paragraph goes on in the text
// after it, a new <li> ends the one before, and a tag cut off by the end of the input is dropped.
TEST(HtmlToBlocks, MalformedInputStillGivesBlocks) {
    expect_blocks({
        {"<p>a<b>b</p>c", R"(P("a" b"b") ; P(b"c"))"},
        {"<ul><li>a<li>b</ul>", R"(UL("a" | "b"))"},
        {"5 < 6 dan <", R"(P("5 < 6 dan <"))"},
        {"</p></div>x", R"(P("x"))"},
        {"<p", ""},
    });
}

// Runs `fn` on a thread with a small stack, where a walk that recursed once
// per nesting level would overflow long before the parser's own limits.
void on_small_stack(void (*fn)(void*), void* arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256 KiB over 1500 levels leaves about 174 bytes a level, too little for a recursive walk's
    // stack frames.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    // `call` lives on this function's stack and the thread reads it by address, so this function
    // must not return before the join.
    struct Call {
        void (*fn)(void*);
        void* arg;
    } call{fn, arg};
    pthread_t t;
    // A failed ASSERT returns from this function, so the join below is reached only with a thread
    // that was really started.
    ASSERT_EQ(pthread_create(
                  &t, &attr, [](void* c) -> void* {
                      auto* call = static_cast<Call*>(c);
                      call->fn(call->arg);
                      return nullptr;
                  },
                  &call),
              0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(HtmlToBlocks, DeepNestingDoesNotExhaustTheStack) {
    // The thread reads `html` and writes `got`; the caller looks at `got` only after the join, so
    // no lock is needed.
    struct Case {
        std::string html;
        std::string got;
    } cases[4];
    // The tags in three of the cases are never closed, so each round nests one level deeper and
    // the parser closes them all at the end of the input.
    for (int i = 0; i < 1500; ++i) {
        cases[3].html += "<ul><li>x";
        cases[0].html += "<div><span>";  // one paragraph, walked inline
        cases[1].html += "<div><p>x</p>";  // divisions of blocks inside each other
        cases[2].html += "<table><tr><td><img src='a.jpg'>";
    }
    cases[0].html += "dalam";
    for (auto& c : cases)
        on_small_stack([](void* p) {
            auto* c = static_cast<Case*>(p);
            c->got = describe(html_to_blocks(c->html));
        }, &c);
    EXPECT_EQ(cases[0].got, R"(P("dalam"))");
    // Converted again on the normal stack to count the blocks, one paragraph for each division.
    // The run on the small stack only had to finish.
    EXPECT_EQ(html_to_blocks(cases[1].html).size(), 1500u);
    EXPECT_TRUE(cases[2].got.starts_with("T(")) << cases[2].got.substr(0, 100);
    const auto lists = html_to_blocks(cases[3].html);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].places.size(), 1500u);
    // All 1500 lists flatten into a single block. Depth starts at 0, so the innermost item is at
    // 1499.
    EXPECT_EQ(lists[0].places.back().depth, 1499);
}

TEST(HtmlToBlocks, JsonFormNamesKindAndFields) {
    auto blocks = html_to_blocks("<h2>a</h2><ol><li><a href='#x'>b</a></li></ol><img src='c.jpg'><hr>");
    ASSERT_EQ(blocks.size(), 4u);
    // The text is compared whole, so the order of the keys matters as well. A missing link is
    // written as null rather than left out.
    EXPECT_EQ(json_dump(html_block_to_json(blocks[0])),
              R"({"kind":"heading","level":2,"runs":[{"text":"a","link":null,"bold":false,"italic":false,)"
              R"("underline":false,"superscript":false,"subscript":false}]})");
    // `items` is a list of run lists, and `places` has one entry for each item in the same order.
    EXPECT_EQ(json_dump(html_block_to_json(blocks[1])),
              R"({"kind":"list","ordered":true,"items":[[{"text":"b","link":"#x","bold":false,"italic":false,)"
              R"("underline":false,"superscript":false,"subscript":false}]],"places":[{"depth":0,"ordered":true}]})");
    // An image or a rule carries only the fields of its own kind, with no empty runs or items.
    EXPECT_EQ(json_dump(html_block_to_json(blocks[2])), R"({"kind":"image","src":"c.jpg"})");
    EXPECT_EQ(json_dump(html_block_to_json(blocks[3])), R"({"kind":"rule"})");
}

}  // namespace
}  // namespace tk
