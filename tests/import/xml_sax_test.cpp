// The push parser under the workbook readers and the XML stream: what a
// handler is told (depths, one-tag elements, attributes by prefix), how a
// handler ends the parse, and the long texts a bounded part may hold.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "import/xml_sax.h"

namespace tk {
namespace {

// Every callback as a short word, up to a start named `stop_at` (ended with
// the handler's own failure) or `finish_at` (ended quietly).
class Recorder final : public XmlSaxHandler {
public:
    explicit Recorder(std::string_view doc, XmlSaxOptions options = {}) : sax(doc, "s.xml", *this, options) {}
    Recorder(XmlSaxSource source, XmlSaxOptions options = {}) : sax(std::move(source), "s.xml", *this, options) {}

    std::vector<std::string> seen;
    std::string stop_at, finish_at;
    size_t text_bytes = 0;
    XmlSax sax;

    void run() {
        while (sax.feed()) {}
    }

private:
    void start(std::string_view local, std::string_view, const XmlSaxAttrs& attrs) override {
        if (local == stop_at) return sax.stop(Error("berhenti di sini"));
        if (local == finish_at) return sax.finish();
        std::string word = fmt::format("{}<{}{}", sax.depth(), local, sax.self_closing() ? "/" : "");
        if (auto i = attrs.find("q", "k")) {
            std::string v;
            attrs.value_append(*i, v);
            word += " q:k=" + v;
        }
        seen.push_back(word);
    }
    void end(std::string_view local, std::string_view) override {
        seen.push_back(fmt::format("{}/{}", sax.depth(), local));
    }
    void text(std::string_view piece) override { text_bytes += piece.size(); }
};

TEST(XmlSax, TellsDepthsOneTagElementsAndAttributesByPrefix) {
    Recorder r("<a xmlns:q='u' xmlns:p='v'><b p:k='no' k='no' q:k='x &amp; &#38; y'/><c/></a>");
    r.run();
    ASSERT_FALSE(r.sax.fault()) << r.sax.fault()->text();
    EXPECT_EQ(r.seen, (std::vector<std::string>{"0<a", "1<b/ q:k=x & & y", "1/b", "1<c/", "1/c", "0/a"}));
}

// A handler's failure is its own, not the document's, and comes after
// what the parser told before it; nothing after it is told.
TEST(XmlSax, AHandlerEndsTheParseWithItsFailureOrQuietly) {
    std::string doc = "<a>";
    for (int i = 0; i < 50000; ++i) doc += "<i/>";  // several pieces
    doc += "<stop/><i/><finish/><i/></a>";
    struct Case {
        const char* stop_at;
        const char* finish_at;
        std::optional<std::string> fault;
        size_t seen;  // before it
    };
    for (const Case& c :
         {Case{"stop", "", "berhenti di sini", 1 + 2 * 50000}, Case{"", "finish", std::nullopt, 1 + 2 * 50002}}) {
        Recorder r(doc);
        r.stop_at = c.stop_at;
        r.finish_at = c.finish_at;
        r.run();
        EXPECT_EQ(r.sax.fault() ? std::optional(r.sax.fault()->text()) : std::nullopt, c.fault) << c.stop_at;
        EXPECT_EQ(r.seen.size(), c.seen) << c.stop_at;
        EXPECT_FALSE(r.sax.feed());
    }
}

// A part whose size its reader bounds holds cells past the parser's own
// bound on one text or CDATA section (10 MB).
// A document pulled piece by piece, as a part inflates, tells what the
// whole document tells, and a fault far into it is placed on the same line
// (and column, unless its tag is cut between pieces); a failure of the
// source ends the parse with it.
TEST(XmlSax, ADocumentFromASourceReadsAsTheWholeDocument) {
    std::string doc = "<a>\n";
    for (int i = 0; i < 3000; ++i) doc += fmt::format("<b n='{}'>teks {}</b>\n", i, i);
    const std::string whole_ok = doc + "</a>";
    const std::string broken = doc + "<c><d></c></a>";
    auto pieces_of = [](const std::string& text, size_t size) {
        return XmlSaxSource([&text, size, at = size_t{0}]() mutable -> Result<std::string_view> {
            const std::string_view piece = std::string_view(text).substr(std::min(at, text.size()), size);
            at += size;
            return piece;
        });
    };
    for (size_t size : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
        Recorder whole(whole_ok), pulled(pieces_of(whole_ok, size));
        whole.run();
        pulled.run();
        ASSERT_FALSE(pulled.sax.fault()) << size << ": " << pulled.sax.fault()->text();
        EXPECT_EQ(pulled.seen, whole.seen) << size;
        EXPECT_EQ(pulled.text_bytes, whole.text_bytes) << size;

        Recorder bad_whole(broken), bad_pulled(pieces_of(broken, size));
        bad_whole.run();
        bad_pulled.run();
        ASSERT_TRUE(bad_whole.sax.fault() && bad_pulled.sax.fault()) << size;
        // An end tag cut between two pieces is placed where the parser
        // stopped, a few columns on; a part's pieces are 64 KiB.
        if (size >= 4096) EXPECT_EQ(bad_pulled.sax.fault()->text(), bad_whole.sax.fault()->text()) << size;
        else EXPECT_NE(bad_pulled.sax.fault()->text().find("baris 3002 kolom"), std::string::npos) << size;
    }
    int calls = 0;
    Recorder failing(XmlSaxSource([&]() -> Result<std::string_view> {
        if (++calls > 2) return fail("bagian \"s.xml\" rusak");
        return std::string_view("<a><b/>");
    }));
    failing.run();
    ASSERT_TRUE(failing.sax.fault());
    EXPECT_EQ(failing.sax.fault()->text(), "bagian \"s.xml\" rusak");
}

TEST(XmlSax, LongTextsReadWhereAskedFor) {
    const std::string body(11u << 20, 'x');
    for (const std::string& doc : {"<a>" + body + "</a>", "<a><![CDATA[" + body + "]]></a>"}) {
        Recorder r(doc, XmlSaxOptions{.long_texts = true});
        r.run();
        ASSERT_FALSE(r.sax.fault()) << r.sax.fault()->text();
        EXPECT_EQ(r.text_bytes, body.size());
    }
}

}  // namespace
}  // namespace tk
