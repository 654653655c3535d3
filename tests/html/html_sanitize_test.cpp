/*
 * Cleans HTML fragments with html_sanitize and compares the exact output. The first test sets a
 * page depth, which turns on the address rules for a published site, and then checks a few inputs
 * without it. The second covers table rows that hold no cell.
 */
#include "html/html_sanitize.h"

#include <gtest/gtest.h>

#include <string>

namespace tk {
namespace {

// A fragment published in a site: the core's rules, and addresses that stay
// inside the site's folder for a page `depth` folders below its root.
TEST(HtmlSanitizeForSites, AddressesStayInsideTheSite) {
    // `depth` decides how far ".." may climb. From depth 1, "../glosarium.html" reaches the root
    // and stays; from depth 0 it would leave the site, so the href goes while the element and its
    // text remain. "spesies/../../x.html" goes one down and two up, and encoded dots count the
    // same.
    struct Case {
        const char* in;
        int depth;
        const char* want;
    } cases[] = {
        {R"h(<a href="https://gbif.org/x">a</a>)h", 1, R"h(<a href="https://gbif.org/x">a</a>)h"},
        {R"h(<a href="mailto:a@b.id">a</a>)h", 1, R"h(<a href="mailto:a@b.id">a</a>)h"},
        {R"h(<a href="lain.html#x">a</a>)h", 1, R"h(<a href="lain.html#x">a</a>)h"},
        {R"h(<a href="../glosarium.html#g1-a">a</a>)h", 1, R"h(<a href="../glosarium.html#g1-a">a</a>)h"},
        {R"h(<a href="../glosarium.html#g1-a">a</a>)h", 0, "<a>a</a>"},
        {R"h(<a href="spesies/../../x.html">a</a>)h", 0, "<a>a</a>"},
        {R"h(<a href="//contoh.invalid/">a</a>)h", 1, "<a>a</a>"},
        {R"h(<a href="/etc/passwd">a</a>)h", 1, "<a>a</a>"},
        {R"h(<a href="\\contoh.invalid\x">a</a>)h", 1, "<a>a</a>"},
        {R"h(<a href="%2e%2e/%2E%2E/x">a</a>)h", 1, "<a>a</a>"},
        {R"h(<a href="javascript:x()">a</a>)h", 1, "<a>a</a>"},
        {R"h(<img src="../media/a.jpg">)h", 1, R"h(<img src="../media/a.jpg">)h"},
        {R"h(<img src="../media/a.jpg">)h", 0, "<img>"},
        {R"h(<img src="https://contoh.invalid/a.png" alt="x">)h", 1, R"h(<img alt="x">)h"},
        {R"h(<img srcset="https://contoh.invalid/a.png 1x" src="a.jpg">)h", 0, R"h(<img src="a.jpg">)h"},
        {R"h(<p style="background:url(https://contoh.invalid/a.png)">x</p>)h", 0, "<p>x</p>"},
        {R"h(<style>@import url(https://contoh.invalid/a.css);</style>x)h", 0, "x"},
        {R"h(<svg><image href="https://contoh.invalid/a.png"/><script>x()</script></svg>y)h", 0, "y"},
        {R"h(<base href="https://contoh.invalid/"><meta http-equiv="refresh" content="0;url=javascript:x()">z)h", 0, "z"},
    };
    for (const auto& c : cases) {
        HtmlCleanRules rules;
        // Setting the depth is what makes the address rules apply. Web addresses then stay on
        // links but not on images, which would load from outside when the page opens.
        rules.site_depth = c.depth;
        EXPECT_EQ(html_sanitize(c.in, rules), c.want) << c.in << " at depth " << c.depth;
    }
    // Outside a site, relative addresses are the editor's business.
    EXPECT_EQ(html_sanitize(R"h(<img src="/x/a.jpg">)h"), R"h(<img src="/x/a.jpg">)h");
    // Text is escaped again on the way out, so a bare "<" or "&" becomes a reference.
    EXPECT_EQ(html_sanitize("5 < 6 & 7"), "5 &lt; 6 &amp; 7");
    EXPECT_EQ(html_sanitize("Daun \"lebar\""), "Daun \"lebar\"") << "plain text comes back as it is";
}

// A table row without a cell shows nothing and HTML checkers refuse it.
TEST(HtmlSanitize, RowsWithoutCellsAreDropped) {
    // The parser adds the <tbody>. A row holding only white space counts as empty, while a header
    // cell is enough to keep one.
    EXPECT_EQ(html_sanitize("<table><tr></tr><tr> </tr><tr><td>a</td></tr></table>"),
              "<table><tbody><tr><td>a</td></tr></tbody></table>");
    EXPECT_EQ(html_sanitize("<table><tr><th>h</th></tr></table>"), "<table><tbody><tr><th>h</th></tr></tbody></table>");
}

}  // namespace
}  // namespace tk
