/*
 * Checks what is left of HTML once it is reduced to plain text, to cleaner HTML or to a
 * single-line name, by comparing exact strings, often from a table of input and wanted output. The
 * text conversion has a short way for plain paragraphs and a full way through patterns; one test
 * runs both on the same input and wants equal results. The cleaning tests fix what may be removed
 * and what must stay. The name tests cover tidying a name and then dividing it from its
 * authorship.
 */
#include "html/html_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tk {
namespace {

// `want` is plain text or HTML, depending on the function a test calls.
struct TextCase {
    std::string html;
    std::string want;
};

// Line breaks in the source split lines just as block tags do, so "Daun" and "lebar" end up apart
// although one paragraph holds both. A lone carriage return is only a blank: "a\r\nb\rc" gives
// "a", then "b c". Cells of a row are joined by a blank, and empty lines are dropped.
TEST(HtmlToText, OneLinePerBlock) {
    const TextCase cases[] = {
        {"", ""},
        {"<p>Daun <b>hijau</b></p><p>Bunga</p>", "Daun hijau\nBunga"},
        {"a<br>b<BR/>c<br />d", "a\nb\nc\nd"},
        {"<p>a</P >b", "a\nb"},
        {"<ul><li>a</li><li>b</li></ul>", "a\nb"},
        {"<ol><li>a<ul><li>b</li><li>c</li></ul></li><li>d</li></ol>", "a\nb\nc\nd"},
        {"<p>a<p>b", "a\nb"},
        {"<tr><td>a</td><td>b</td></tr><tr><td>c</td></tr>", "a b\nc"},
        {"<h2>Judul</h2><div>isi</div >", "Judul\nisi"},
        {"a<br class=x>b<hr>c", "a\nb\nc"},
        {"<p>\n  Daun\n\n  lebar </p>\n\n<p> </p>", "Daun\nlebar"},
        {"a\r\n\r\n  b  ", "a\nb"},
        {"a\r\nb\rc", "a\nb c"},
        {"<p><img src='a.jpg'></p><p>&nbsp;</p>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.want) << c.html;
}

// Inline markup sits inside words and before punctuation: it leaves no
// blank the page does not show. Blocks begin new lines wherever they open.
TEST(HtmlToText, InlineMarkupAddsNoBlank) {
    // Known inline tags vanish without a trace, so "Raff" and "lesia" join. Other tags that open
    // no line, such as <img>, leave one blank. Tag names must match whole: <param> is not <p>, nor
    // <bdx> <b>.
    const TextCase cases[] = {
        {"liana <i>Tetrastigma</i>.", "liana Tetrastigma."},
        {"<p>Inang: <em>Tetrastigma</em>, <b>Vitis</b>; <a href=\"x\">lihat</a>!</p>", "Inang: Tetrastigma, Vitis; lihat!"},
        {"luas 2 m<sup>2</sup>, H<sub>2</sub>O", "luas 2 m2, H2O"},
        {"<span class=\"x\">Raff</span><I>lesia</I>", "Rafflesia"},
        {"<b>Daun</b> <i>hijau</i>", "Daun hijau"},
        {"Pengantar:<ul><li>satu</li><li>dua</li></ul>Penutup", "Pengantar:\nsatu\ndua\nPenutup"},
        {"<h3>Habitat</h3>Hutan<blockquote>kutipan</blockquote>", "Habitat\nHutan\nkutipan"},
        {"<table><tr><td>a</td><td>b</td></tr></table>", "a b"},
        {"a<img src=\"x.jpg\">b", "a b"},
        // Tags whose names only begin like a block or inline tag.
        {"a<param>b<bdx>c", "a b c"},
    };
    for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.want) << c.html;
}

TEST(HtmlToText, EntitiesDecodedOnceAfterTags) {
    // The order matters. Decoding before the tags are removed would turn &lt;b&gt; into a tag and
    // lose it, and decoding twice would turn &amp;lt; into "<" instead of "&lt;".
    const TextCase cases[] = {
        {"a&nbsp;&nbsp;b", "a b"},
        {"x &amp;lt; y", "x &lt; y"},
        {"&lt;b&gt;tebal&lt;/b&gt;", "<b>tebal</b>"},
        {"&quot;a&quot; &#39;b&#39; &apos;c&apos; &amp;", "\"a\" 'b' 'c' &"},
    };
    for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.want) << c.html;
}

TEST(HtmlToText, EveryReferenceHtmlDefinesBecomesItsCharacter) {
    // A reference may stand for two characters, as the long name here does, and a number too large
    // for 32 bits must give the replacement mark rather than wrap round to some other character.
    // No-break spaces given by number fold into a plain blank.
    const TextCase cases[] = {
        {"Caf&eacute; &ndash; r&eacute;sum&eacute;", "Caf\u00e9 \u2013 r\u00e9sum\u00e9"},
        {"1990&#8211;2000 &#x2014; &#X2014;", "1990\u20132000 \u2014 \u2014"},
        {"&AMP; &LT;b&GT; &frac12; &alpha;&beta; &hellip;", "& <b> \u00bd \u03b1\u03b2 \u2026"},
        {"&#128512; &NotNestedGreaterGreater;", "\U0001F600 \u2AA2\u0338"},
        {"a&#160;b&#xA0;c", "a b c"},
        // Word processors' Windows-1252 numbers read as browsers read them.
        {"1990&#150;2000 &#147;x&#148; &#128;", "1990\u20132000 \u201cx\u201d \u20ac"},
        // What HTML reads as no character shows as the replacement mark.
        {"&#0; &#xD800; &#x110000; &#99999999999;", "\uFFFD \uFFFD \uFFFD \uFFFD"},
        // Unknown names, a missing ";" and a name read only in part stay.
        {"&bukan; &eacute &#; &#x; &notit; AT&T", "&bukan; &eacute &#; &#x; &notit; AT&T"},
        {"&amp;eacute;", "&eacute;"},
    };
    for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.want) << c.html;
}

TEST(HtmlToText, AngleBracketsInProse) {
    // Everything from a "<" to the next ">" is taken for a tag, so "< 6 dan 7 >" disappears and "5
    // 2" is left. Without a partner either sign stays, as the next two lines show.
    EXPECT_EQ(html_to_text("5 < 6 dan 7 > 2"), "5 2");
    EXPECT_EQ(html_to_text("5 < 6"), "5 < 6");
    EXPECT_EQ(html_to_text("a > b"), "a > b");
}

// Plain ASCII paragraphs take a short way; it must give the very bytes the
// patterns give, and leave everything it does not know to them.
TEST(HtmlToText, ShortWayForPlainParagraphsMatchesThePatterns) {
    // These mix input the short way can handle with input it must hand over: attributes, other
    // tags, references, bytes beyond ASCII, broken UTF-8 and tags cut off at the end.
    std::vector<std::string> cases = {
        "",
        "<p>Daun tunggal, berseling.</p>",
        "<p>a</p><p>b</p>",
        "<p></p><p>  </p><p>x</p>",
        "<P>Daun</P><p>bunga</P>",
        "<p>a<p>b</p>c",
        "a<br>b<BR>c<br/>d<Br />e<br  />f<br/ >g",
        "<p>\n  a \t b\r\n\n c  </p>\n",
        "  lead and trail  \n\n",
        "<p>5 > 2</p>",
        "<p>5 < 6 dan 7 > 2</p>",
        "<p>5 < 6</p>",
        "<p>x</p >y</p  >",
        "<p class=x>a</p>",
        "<pre>a</pre><b>c</b>",
        "a&amp;b &nbsp;&#10;c",
        "<p>Caf\xc3\xa9\xc2\xa0"
        "au\xe2\x80\x83"
        "lait</p>",
        "<p>bad \xff byte</p>",
        "<",
        "<p",
        "</p",
        "<br /",
        "x<br/>",
        "\n\n",
    };
    // Every ASCII character, alone and between two words, in a paragraph.
    for (int c = 0; c < 0x80; ++c) {
        const std::string ch(1, static_cast<char>(c));
        cases.push_back("<p>" + ch + "</p>");
        cases.push_back("<p>a" + ch + "b</p><p>" + ch + ch + "c</p>");
    }
    // This shows only that the two ways agree; whether the result is right is left to the tests
    // with written answers.
    for (const auto& html : cases) EXPECT_EQ(html_to_text(html), html_to_text_full(html)) << html;
}

TEST(ContentHtmlClean, StripsWordProcessorClutter) {
    // The order of removal shows in the styled paragraph: its style and its span must go before it
    // can be seen as blank. A paragraph that still has an attribute, such as an id, is kept even
    // when blank. Tags with a prefix, such as w:Sdt, lose only the tags, while <style> and
    // <script> go with their content. What stays keeps its own quotes and spelling.
    const TextCase cases[] = {
        {"<!-- x --><p class='MsoNormal' style='margin:0'><span lang=EN>Teks</span><o:p></o:p></p>", "<p>Teks</p>"},
        {"<p>&nbsp;</p><p><br></p><P> </P><p>x</p>", "<p>x</p>"},
        {"<p id='a'> </p>", "<p id='a'> </p>"},
        {"<p class = x>a</p><p hidden>b</p>", "<p class = x>a</p><p hidden>b</p>"},
        {"<p CLASS=x>a</p>", "<p>a</p>"},
        {"<b>a</b><i>b</i><sup>2</sup><a href='b.html'>c</a>", "<b>a</b><i>b</i><sup>2</sup><a href='b.html'>c</a>"},
        {"<img src='a.jpg' width='200'>", "<img src='a.jpg'>"},
        {"<td colspan=2 bgcolor=\"#fff\" valign=top>x</td>", "<td colspan=2>x</td>"},
        {"<?xml version='1.0'?><meta charset=utf-8><link rel=x><p>a</p>", "<p>a</p>"},
        {"<style>p{color:red}</style><p>a</p><script type='x'>alert(1)</script>", "<p>a</p>"},
        {"<!--[if gte mso 9]><xml><w:WordDocument></w:WordDocument></xml><![endif]--><p>a</p>", "<p>a</p>"},
        {"<w:Sdt>isi</w:Sdt> <st1:place>Bogor</st1:place>", "isi Bogor"},
        {"<font face=Arial size=2>a</font>", "a"},
        {"<p style='x'><span>&nbsp;</span></p><p>b</p>", "<p>b</p>"},
        {"  \n<p>a</p>\u00a0", "<p>a</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_html_clean(c.html), c.want) << c.html;
}

// The limits of the removal: attributes go only inside a tag, and content goes only between an
// opener and its own end tag.
TEST(ContentHtmlClean, NeverDeletesProse) {
    // Attribute-like prose outside tags stays.
    EXPECT_EQ(content_html_clean("<p>Ukuran size=3 cm, color=hijau</p>"), "<p>Ukuran size=3 cm, color=hijau</p>");
    // A meta tag does not take everything up to a later style end tag with it.
    EXPECT_EQ(content_html_clean("<meta name=a><p>Habitat hutan</p><style>x</style><p>b</p>"),
              "<p>Habitat hutan</p><p>b</p>");
    // A style opener without an end tag goes alone.
    EXPECT_EQ(content_html_clean("<style><p>a</p>"), "<p>a</p>");
    // Not a head tag at all.
    EXPECT_EQ(content_html_clean("<p>Metana</p>"), "<p>Metana</p>");
}

// Only the order of the two signs counts, so "a < b > c" passes as markup although it is prose.
// Escaped signs do not count.
TEST(HtmlMarkupDetect, NeedsALessThanFollowedByAGreaterThan) {
    EXPECT_FALSE(html_markup_detect("a < b"));
    EXPECT_FALSE(html_markup_detect("a > b < c"));
    EXPECT_TRUE(html_markup_detect("a < b > c"));
    EXPECT_TRUE(html_markup_detect("<i>Ficus</i>"));
    EXPECT_FALSE(html_markup_detect("&lt;i&gt;"));
    EXPECT_FALSE(html_markup_detect(""));
}

TEST(NameTextClean, OneCleanLine) {
    // Builds on the same difference between tags: an inline tag inside a word closes up, so "Fi"
    // and "cus" join, while a <br>, a paragraph or a line break in the source becomes one blank.
    // Lone angle signs and decoded ones stay.
    const TextCase cases[] = {
        {"", ""},
        {"<i>Fi</i>cus <em>benjamina</em>", "Ficus benjamina"},
        {"<b>Ficus</b>&nbsp;benjamina", "Ficus benjamina"},
        {"<p>Ficus</p><p>benjamina</p>", "Ficus benjamina"},
        {"  Ficus   benjamina  ", "Ficus benjamina"},
        {"Wall. &amp; Griff.", "Wall. & Griff."},
        {"Fi<br>cus", "Fi cus"},
        {"Ficus\r\nbenjamina", "Ficus benjamina"},
        {"a < b", "a < b"},
        {"Miq. &lt;1859&gt;", "Miq. <1859>"},
    };
    for (const auto& c : cases) EXPECT_EQ(name_text_clean(c.html), c.want) << c.html;
}

TEST(NameAuthorshipSplit, NameAndCitation) {
    struct Case {
        const char* text;
        const char* name;
        const char* authorship;
    };
    // Markup goes first, and a comma between name and author belongs to neither, so "Ficus," gives
    // just "Ficus". The rank "ssp." is rewritten as "subsp.". Text that starts with a small letter
    // is not split: all of it, comma included, stays in the name.
    const Case cases[] = {
        {"Ficus benjamina, L.", "Ficus benjamina", "L."},
        {"Ficus benjamina L.", "Ficus benjamina", "L."},
        {"<i>Ficus benjamina</i> (Miq.) King, 1887", "Ficus benjamina", "(Miq.) King, 1887"},
        {"Panthera tigris ssp. sondaica Temminck, 1844", "Panthera tigris subsp. sondaica", "Temminck, 1844"},
        {"Ficus,", "Ficus", ""},
        {"ficus benjamina, L.", "ficus benjamina, L.", ""},
        {"  ", "", ""},
    };
    for (const auto& c : cases) {
        auto [name, authorship] = name_authorship_split(c.text);
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(authorship, c.authorship) << c.text;
    }
}

}  // namespace
}  // namespace tk
