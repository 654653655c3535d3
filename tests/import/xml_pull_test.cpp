// The lenient pull reader the XML imports share: what it forgives (a file
// that ends inside elements, references it cannot decode) and what it
// refuses (a broken tag structure), with the place named.
#include <gtest/gtest.h>

#include "import/xml_pull.h"

namespace tk {
namespace {

// Every event up to the end or the first failure, as short words.
struct Walk {
    // One word per event, its kind shown by the marks around it: "<a" for a start, "<b/" for a
    // one-tag element, "/a" for an end, "t:" and "c:" before text and CDATA.
    std::vector<std::string> events;
    std::optional<std::string> error;
    // Set only when the reader reports the end of the document; after a failure it stays 0 and
    // says nothing about the nesting.
    size_t open_at_end = 0;
};

// Pulls until the reader reports eof or fails. A failure returns at once, so the events told
// before it are still in the result beside the error text.
Walk walk(std::string_view doc) {
    Walk w;
    XmlPull r(doc);
    for (;;) {
        auto ev = r.next();
        if (!ev) {
            w.error = ev.error().text();
            return w;
        }
        switch (ev->kind) {
            case XmlEventKind::start: w.events.push_back("<" + std::string(ev->name)); break;
            case XmlEventKind::empty: w.events.push_back("<" + std::string(ev->name) + "/"); break;
            case XmlEventKind::end: w.events.push_back("/" + std::string(ev->name)); break;
            case XmlEventKind::text: w.events.push_back("t:" + std::string(ev->text)); break;
            case XmlEventKind::cdata: w.events.push_back("c:" + std::string(ev->text)); break;
            case XmlEventKind::eof: w.open_at_end = r.open().size(); return w;
        }
    }
}

TEST(XmlPull, SkipsDeclarationsCommentsAndDoctype) {
    // The quoted ">" inside the entity declaration must not end the DOCTYPE early, and the "<b>"
    // in the comment must not read as a tag. The expected text still says "&amp;", because this
    // reader hands references on as written.
    auto w = walk("\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"y>\">]><!-- <b> -->"
                  "<a k='v'><b/>x &amp; y<![CDATA[<i>&nbsp;</i>]]></a>");
    ASSERT_FALSE(w.error) << *w.error;
    EXPECT_EQ(w.events, (std::vector<std::string>{"<a", "<b/", "t:x &amp; y", "c:<i>&nbsp;</i>", "/a"}));
    EXPECT_EQ(w.open_at_end, 0u);
}

TEST(XmlPull, AFileCutShortEndsQuietlyWithWhatItHeld) {
    struct Case {
        const char* doc;
        std::vector<std::string> events;
        size_t open;
    };
    // In the first document <b> is closed while <a> and <c> are not, so two elements stay open,
    // and the trailing "tail" still counts as text. In the others the unfinished piece at the end
    // yields no event, which leaves "<a" alone and one open element.
    const Case cases[] = {
        {"<a><b>x</b><c>tail", {"<a", "<b", "t:x", "/b", "<c", "t:tail"}, 2},
        {"<a><b attr=\"unterminated", {"<a"}, 1},
        {"<a></b", {"<a"}, 1},
        {"<a><!-- never closed", {"<a"}, 1},
        {"<a><![CDATA[never", {"<a"}, 1},
        {"<a><", {"<a"}, 1},
    };
    for (const auto& c : cases) {
        auto w = walk(c.doc);
        EXPECT_FALSE(w.error) << c.doc << ": " << w.error.value_or("");
        EXPECT_EQ(w.events, c.events) << c.doc;
        EXPECT_EQ(w.open_at_end, c.open) << c.doc;
    }
}

TEST(XmlPull, ABrokenStructureFailsNamingThePlace) {
    struct Case {
        const char* doc;
        const char* error;
    };
    const Case cases[] = {
        {"<a>\n  <b></a>", "XML tidak valid pada baris 2 kolom 6: tag penutup </a> tidak cocok dengan tag pembuka <b>"},
        {"<a/></a>", "XML tidak valid pada baris 1 kolom 5: tag penutup </a> tanpa tag pembuka"},
        {"<a>1 < 2</a>", "XML tidak valid pada baris 1 kolom 6: nama tag tidak valid setelah \"<\""},
        {"<a></a x>", "XML tidak valid pada baris 1 kolom 8: tag penutup </a> tidak ditutup"},
        {"<a b=\"1\" <c>", "XML tidak valid pada baris 1 kolom 10: tag <a> tidak ditutup"},
        {"<a\"x\">", "XML tidak valid pada baris 1 kolom 3: karakter tak terduga dalam tag <a>"},
        {"<p:a></q:a>", "XML tidak valid pada baris 1 kolom 6: tag penutup </q:a> tidak cocok dengan tag pembuka <p:a>"},
    };
    for (const auto& c : cases) {
        auto w = walk(c.doc);
        ASSERT_TRUE(w.error) << c.doc;
        EXPECT_EQ(*w.error, c.error) << c.doc;
    }
}

TEST(XmlPull, AttributesSkipMalformedPiecesAndDropPrefixes) {
    // Of the pieces here, "broken" has no value, "=odd" no name and "noquote=v" no quotes, so four
    // remain: x:name, bad, the second name and k.
    std::string_view attrs = R"( broken x:name="Ficus &amp; co" =odd noquote=v  bad="&nbsp;" name="second" k='sq')";
    auto all = xml_attrs(attrs);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].name, "x:name");
    EXPECT_EQ(xml_attr_find(attrs, "name"), "Ficus & co");  // the first with that local name
    EXPECT_EQ(xml_attr_find(attrs, "bad"), "");               // undecodable reads as empty
    EXPECT_EQ(xml_attr_find(attrs, "k"), "sq");
    // An unquoted value makes the attribute absent, which is not the same as the empty value that
    // "bad" gives.
    EXPECT_FALSE(xml_attr_find(attrs, "noquote"));
    EXPECT_EQ(xml_local("dc:type"), "type");
}

}  // namespace
}  // namespace tk
