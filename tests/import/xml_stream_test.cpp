// The streaming XML reader of the imports: what it decodes (the declared
// encoding, references, CDATA as written), what it refuses (entities a
// document declares, broken or cut documents) and how it names the fault.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "import/xml_stream.h"

namespace tk {
namespace {

// Every node up to the end, as short words ("<a", "/a", "t:text"; "<a/"
// for a self-closing tag, "@k=v" for its attributes), or the fault.
struct Walk {
    // Attributes are entries of their own here, right after their tag, so an element with two
    // attributes adds three entries.
    std::vector<std::string> nodes;
    std::optional<std::string> error;
};

// The part name is handed to the reader, which puts it into its fault texts. On a fault the nodes
// read so far are returned with it, so a test can check how far the reader came.
Walk walk(std::string_view doc, XmlStreamOptions options = {}, std::string part = "") {
    Walk w;
    XmlStream r(doc, std::move(part), options);
    for (;;) {
        auto node = r.next();
        if (!node) {
            w.error = node.error().text();
            return w;
        }
        switch (*node) {
            case XmlNode::start:
                w.nodes.push_back(fmt::format("<{}{}", r.local(), r.self_closing() ? "/" : ""));
                // Namespace declarations do not show up among these attributes: for xmlns:x='u' no
                // case expects an entry, while x:k keeps its prefix.
                for (const auto& a : r.attrs())
                    w.nodes.push_back(fmt::format("@{}{}{}={}", a.prefix, a.prefix.empty() ? "" : ":", a.local, a.value));
                break;
            case XmlNode::end: w.nodes.push_back(fmt::format("/{}", r.local())); break;
            // Pieces are joined for as long as no other node comes between them, so the expected
            // lists do not depend on where the reader cuts a run. Text and a CDATA section next to
            // it also become one entry this way.
            case XmlNode::text:
                // One run may come in pieces; the walk joins them.
                if (!w.nodes.empty() && w.nodes.back().starts_with("t:")) w.nodes.back() += r.text();
                else w.nodes.push_back("t:" + std::string(r.text()));
                break;
            case XmlNode::eof: return w;
        }
    }
}

using Nodes = std::vector<std::string>;

TEST(XmlStream, DecodesWhatTheDocumentSaysAndKeepsCdataAsWritten) {
    struct Case {
        const char* what;
        std::string doc;
        Nodes nodes;
    };
    // Expected values are UTF-8 whatever the document declares: the single byte FC of ISO-8859-1
    // is U+00FC and comes out as C3 BC, and 93 in windows-1252 is the opening quote U+201C, which
    // comes out as E2 80 9C. In the CDATA case "&#252;" stays six characters, while the same
    // reference in the attribute is decoded.
    const std::vector<Case> cases = {
        {"ISO-8859-1 declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a k=\"M\xfcll.\">b\xe9njamina</a>",
         {"<a", "@k=M\xc3\xbcll.", "t:b\xc3\xa9njamina", "/a"}},
        {"windows-1252 declared", "<?xml version='1.0' encoding='windows-1252'?><a>\x93kutip\x94</a>",
         {"<a", "t:\xe2\x80\x9ckutip\xe2\x80\x9d", "/a"}},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF<a>\xc3\xbc</a>", {"<a", "t:\xc3\xbc", "/a"}},
        {"references decoded, CDATA as written",
         "<a x:k='&lt;&#252;&amp;' xmlns:x='u'>1 &lt; 2 &#x41;<![CDATA[<p>&#252; &amp;</p>]]></a>",
         {"<a", "@x:k=<\xc3\xbc&", "t:1 < 2 A<p>&#252; &amp;</p>", "/a"}},
        {"line ends read as LF", "<a>x\r\ny\rz</a>", {"<a", "t:x\ny\nz", "/a"}},
        {"self-closing tags, comments and instructions",
         "<?xml version=\"1.0\"?><!-- <b> --><a><b/><c></c><?pi x?></a>",
         {"<a", "<b/", "/b", "<c", "/c", "/a"}},
        // Far longer than one piece the parser is fed at a time.
        {"a text across pieces", "<a>" + std::string(200000, 'x') + "</a>",
         {"<a", "t:" + std::string(200000, 'x'), "/a"}},
    };
    for (const auto& c : cases) {
        auto w = walk(c.doc);
        ASSERT_FALSE(w.error) << c.what << ": " << *w.error;
        EXPECT_EQ(w.nodes, c.nodes) << c.what;
    }
}

TEST(XmlStream, EntitiesADocumentDeclaresAreRefusedUnexpanded) {
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    // Each entity holds ten references to the one before it: lol1 names lol ten times, lol2 names
    // lol1 ten times, and so on. Expanded, lol9 would be 10^9 copies of "lol", about 3 GB from a
    // document of a few hundred bytes.
    for (int i = 1; i <= 9; ++i)
        laughs += fmt::format(" <!ENTITY lol{} \"{}\">\n", i, [&] {
            std::string ten;
            for (int k = 0; k < 10; ++k) ten += fmt::format("&lol{};", i == 1 ? std::string() : std::to_string(i - 1));
            return ten;
        }());
    // Only lol9 is used in the content, yet the fault is expected to name lol, the first entity
    // declared.
    laughs += "]>\n<lolz>&lol9;</lolz>";
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><a>&xxe;</a>";
    // The element itself uses no entity, so the refusal has to come from the declaration in the
    // document type and not from a reference in the content.
    const std::string parameter =
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/x.dtd\"> %p;]><a/>";
    struct Case {
        std::string doc;
        const char* name;
    };
    for (const auto& c : {Case{laughs, "lol"}, Case{external, "xxe"}, Case{parameter, "p"}}) {
        // Accepting HTML names must not loosen this rule, so each document is refused with the
        // same words under both settings.
        for (bool html : {false, true}) {
            auto w = walk(c.doc, XmlStreamOptions{.html_entities = html}, "meta.xml");
            ASSERT_TRUE(w.error) << c.name;
            EXPECT_EQ(*w.error, fmt::format("bagian \"meta.xml\" bukan XML yang sah: dokumen "
                                            "mendeklarasikan entitas sendiri (<!ENTITY {}>); entitas seperti itu "
                                            "tidak dibaca, karena bisa membaca berkas lain atau membengkak tanpa batas",
                                            c.name));
            // Entries of a Unix passwd file begin with a user name and a colon, usually with root
            // first, so "root:" in a node would mean the external entity had been read.
            for (const auto& n : w.nodes) EXPECT_EQ(n.find("root:"), std::string::npos) << n;
        }
    }
    // A document type that declares nothing is no fault.
    auto plain = walk("<!DOCTYPE a><a>x</a>");
    EXPECT_FALSE(plain.error) << *plain.error;
}

TEST(XmlStream, HtmlNamesAreReadOnlyWhereAskedFor) {
    // With HTML names on, "&eacute;" is decoded in text but the attribute holding it reads as
    // empty, and the attribute after it is still told. An unknown name such as "&bogus;" stays in
    // the text as written. Without the option the same document fails on "&eacute;".
    const std::string doc = "<a k=\"&eacute;\" j=\"ok\">&eacute;l&nbsp;x &bogus; &amp;</a>";
    auto html = walk(doc, XmlStreamOptions{.html_entities = true});
    ASSERT_FALSE(html.error) << *html.error;
    EXPECT_EQ(html.nodes, (Nodes{"<a", "@k=", "@j=ok", "t:\xc3\xa9l\xc2\xa0x &bogus; &", "/a"}));
    auto strict = walk(doc);
    ASSERT_TRUE(strict.error);
    EXPECT_NE(strict.error->find("entitas &eacute; tidak dikenal"), std::string::npos) << *strict.error;
}

TEST(XmlStream, AFaultNamesThePartAndThePlaceAfterTheNodesBeforeIt) {
    struct Case {
        const char* doc;
        std::string error;  // after the part's name
        size_t nodes_before;
    };
    // The counts follow the walk's entries. The first document gives <a, <b, t:x, /b, <c and
    // t:tail, which is 6. In the one with the wrong end tag the line break and spaces before <b>
    // are a text entry too, so it gives 3. "<a/>" counts twice, as "<a/" and "/a". A start tag
    // that is cut off, like <b attr=..., adds nothing.
    const std::vector<Case> cases = {
        {"<a><b>x</b><c>tail", "dokumen XML terpotong: elemen <c> tidak ditutup", 6},
        {"<p:a xmlns:p=\"u\"><b attr=\"unterminated", "dokumen XML terpotong: elemen <p:a> tidak ditutup", 1},
        {"<a><![CDATA[never", "dokumen XML terpotong: elemen <a> tidak ditutup", 1},
        {"", "berkas tidak memuat elemen XML", 0},
        {"Nama,Famili\nFicus,Moraceae\n", "berkas tidak memuat elemen XML", 0},
        {"<a>\n  <b></a>", "XML tidak valid pada baris 2 kolom 6: tag penutup </a> tidak cocok dengan tag pembuka <b>", 3},
        {"<a>1 < 2</a>", "XML tidak valid pada baris 1 kolom 7: nama tag atau entitas tidak valid", 2},
        {"<a>\xFF</a>", "XML tidak valid pada baris 1 kolom 4: teks bukan UTF-8 yang sah", 1},
        {"<a/><b/>", "XML tidak valid pada baris 1 kolom 5: ada isi setelah elemen akar", 2},
    };
    for (const auto& c : cases) {
        auto w = walk(c.doc, {}, "content.xml");
        ASSERT_TRUE(w.error) << c.doc;
        // Only the beginning is compared, so a fault may carry further detail after the expected
        // sentence.
        EXPECT_TRUE(w.error->starts_with("bagian \"content.xml\" bukan XML yang sah: " + c.error))
            << c.doc << ": " << *w.error;
        EXPECT_EQ(w.nodes.size(), c.nodes_before) << c.doc;
    }
}

}  // namespace
}  // namespace tk
