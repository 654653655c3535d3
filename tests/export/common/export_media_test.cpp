/*
 * Checks how a media item is serialised for the page templates: the order of its keys, text passed
 * through unchanged, and refusal of text that is not UTF-8. Both tests start from one fully filled
 * item, and the second spoils a single field of a fresh copy for each case.
 */
#include "export/common/export_media.h"

#include <gtest/gtest.h>

#include <string>

namespace tk {
namespace {

ExportMedia item() {
    ExportMedia m;
    m.id = 7;
    m.rel = "2024/bunga.jpg";
    m.abs = "/proyek/media/2024/bunga.jpg";
    m.file_name = "bunga.jpg";
    m.media_type = "image";
    m.mime = "image/jpeg";
    m.caption = "Bunga <i>Rafflesia</i>";
    m.creator = "Ani";
    m.license = "CC BY 4.0";
    m.rights = "Kebun Raya";
    m.source_url = "https://contoh.id/b";
    m.width = 640;
    m.height = 480;
    m.watermark = "© Ani";
    m.credit = "Foto: Ani";
    return m;
}

TEST(ExportMediaJson, EveryMemberInTheTemplatesOrder) {
    auto j = media_export_to_json(item());
    ASSERT_TRUE(j) << j.error().text();
    // The dumped text is compared, which pins the key order as well as the values. Markup in the
    // caption and the © sign come out unescaped.
    EXPECT_EQ(json_dump(*j),
              R"({"id":7,"rel":"2024/bunga.jpg","abs":"/proyek/media/2024/bunga.jpg","file_name":"bunga.jpg",)"
              R"("media_type":"image","mime":"image/jpeg","caption":"Bunga <i>Rafflesia</i>","creator":"Ani",)"
              R"("license":"CC BY 4.0","rights":"Kebun Raya","source_url":"https://contoh.id/b","width":640,)"
              R"("height":480,"watermark":"© Ani","credit":"Foto: Ani"})");
}

TEST(ExportMediaJson, TextThatIsNotUtf8FailsWhereverItSits) {
    // The byte FF cannot occur in UTF-8. The literal is split because the following letter a is a
    // hex digit and would otherwise be read as part of the escape.
    const std::string bad =
        "ru\xff"
        "ak";
    struct Case {
        const char* where;
        void (*spoil)(ExportMedia&, const std::string&);
    } cases[] = {
        {"rel", [](ExportMedia& m, const std::string& b) { m.rel = b; }},
        {"abs", [](ExportMedia& m, const std::string& b) { m.abs = "/proyek/" + b; }},
        {"caption", [](ExportMedia& m, const std::string& b) { m.caption = b; }},
        {"credit", [](ExportMedia& m, const std::string& b) { m.credit = b; }},
    };
    for (const auto& c : cases) {
        ExportMedia m = item();
        c.spoil(m, bad);
        auto j = media_export_to_json(m);
        ASSERT_FALSE(j) << c.where;
        // The message identifies the item by its id, 7, and is the same whichever field is bad.
        EXPECT_EQ(j.error().text(), "Teks media 7 bukan UTF-8 yang sah") << c.where;
    }
}

}  // namespace
}  // namespace tk
