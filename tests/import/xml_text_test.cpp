// The decoding of references the tree reader leaves as written: XML's own
// strictly, HTML's names as well where files written by hand need them.
#include <gtest/gtest.h>

#include "import/xml_text.h"

namespace tk {
namespace {

TEST(XmlText, UnescapeDecodesOnlyWhatXmlDefines) {
    EXPECT_EQ(xml_unescape("a &lt;b&gt; &amp; &quot;c&quot; &apos;"), "a <b> & \"c\" '");
    EXPECT_EQ(xml_unescape("&#65;&#x42;&#x1F600;"), "AB\xF0\x9F\x98\x80");
    for (std::string_view bad : {"&nbsp;", "a & b", "&amp", "&#0;", "&#xD800;", "&#x110000;", "&#12a;", "\xFF"})
        EXPECT_FALSE(xml_unescape(bad)) << bad;
}

TEST(XmlText, TextDecodeKnowsHtmlNamesAndKeepsTheRest) {
    EXPECT_EQ(xml_text_decode("&eacute;l&nbsp;x &amp; y"), "\xc3\xa9l\xc2\xa0x & y");
    EXPECT_EQ(xml_text_decode("&bogus; & z"), "&bogus; & z");
    EXPECT_FALSE(xml_text_decode("\xFF"));
    EXPECT_EQ(xml_declared_encoding("<?xml version='1.0' encoding = \"ISO-8859-1\"?><a/>"), "ISO-8859-1");
    EXPECT_EQ(xml_declared_encoding("<a encoding=\"x\"/>"), "");
}

}  // namespace
}  // namespace tk
