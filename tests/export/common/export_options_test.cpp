/*
 * Checks how export options are read from JSON, written back and refused when malformed. Most
 * tests send text through a small parse-and-deserialise helper, while the duplicate key test goes
 * through the command arguments. Dumping the options again as JSON pins defaults, key names and
 * key order in one comparison.
 */
#include <gtest/gtest.h>

#include "commands/args.h"
#include "export/common/export_options.h"

namespace tk {
namespace {

// Syntax errors and shape errors leave through the same Result, so a test can check either by its
// message.
Result<ExportOptions> read(std::string_view text) {
    auto j = json_parse(text);
    if (!j) return fail(j.error());
    return export_options_deserialize(*j);
}

TEST(ExportOptions, EmptyObjectGivesEveryDefault) {
    auto o = read("{}");
    ASSERT_TRUE(o) << o.error().text();
    // Optional query fields that were not given are written as null, while absent strings are
    // written empty.
    EXPECT_EQ(json_dump(export_options_to_json(*o)),
              R"({"format":"html","dest":"","query":{"text":"","rank":"","family":"","subsetId":null,"status":"",)"
              R"("ids":null},"includeExcluded":false,"skipReview":false,"speciesOnly":true,"includeMedia":true,)"
              R"("includeGlossary":true,"includeOccurrences":true,"template":"modern","title":"","subtitle":"",)"
              R"("author":"","combine":true,"single":false,"imageMax":1600,"watermark":"","compressAudio":true,)"
              R"("autoLink":true,"accent":"#c85a12","paper":"a4","publisher":"","license":"CC-BY 4.0",)"
              R"("language":"id"})");
}

TEST(ExportOptions, ReadsEveryKeyAndIgnoresUnknownOnes) {
    // The ids are out of order and hold 7 twice, and must stay so. An imageMax of 0 is a real
    // value and must not be replaced by the default of 1600.
    auto o = read(R"({"format":"csv","dest":"/t/x.csv","query":{"text":"raf","subsetId":3,"ids":[7,3,7]},
                      "imageMax":0,"single":true,"combine":false,"template":"rimbara","bogus":[1,2]})");
    ASSERT_TRUE(o) << o.error().text();
    EXPECT_EQ(o->format, "csv");
    EXPECT_EQ(o->dest, "/t/x.csv");
    EXPECT_EQ(o->query.text, "raf");
    EXPECT_EQ(o->query.subset_id, 3);
    EXPECT_EQ(o->query.ids, (std::vector<int64_t>{7, 3, 7}));
    EXPECT_EQ(o->image_max, 0u);
    EXPECT_TRUE(o->single);
    EXPECT_FALSE(o->combine);
    EXPECT_EQ(o->template_id, "rimbara");
    EXPECT_EQ(o->license, "CC-BY 4.0");
    // Read back as it was given, with the rest at its defaults.
    EXPECT_EQ(json_dump(export_options_to_json(*o)),
              R"({"format":"csv","dest":"/t/x.csv","query":{"text":"raf","rank":"","family":"","subsetId":3,)"
              R"("status":"","ids":[7,3,7]},"includeExcluded":false,"skipReview":false,"speciesOnly":true,)"
              R"("includeMedia":true,"includeGlossary":true,"includeOccurrences":true,"template":"rimbara",)"
              R"("title":"","subtitle":"","author":"","combine":false,"single":true,"imageMax":0,"watermark":"",)"
              R"("compressAudio":true,"autoLink":true,"accent":"#c85a12","paper":"a4","publisher":"",)"
              R"("license":"CC-BY 4.0","language":"id"})");

    // For these two fields null means the same as leaving the key out. The next test shows that
    // null is refused for title and for query itself.
    auto nulls = read(R"({"query":{"subsetId":null,"ids":null}})");
    ASSERT_TRUE(nulls) << nulls.error().text();
    EXPECT_FALSE(nulls->query.ids);
    EXPECT_FALSE(nulls->query.subset_id);
}

TEST(ExportOptions, RefusesValuesOfTheWrongShapeNamingTheRecordAndKey) {
    // The numbers sit just outside their types: 4294967296 is 2^32, one more than a uint32_t
    // holds, and 9223372036854775808 is 2^63, one more than an int64_t holds. A fault inside query
    // is reported under the inner record's name, so the fragment differs from that of the outer
    // fields.
    struct Case {
        const char* json;
        const char* fragment;
    } cases[] = {
        {R"({"imageMax":-1})", "struct ExportOptions: kolom `imageMax`"},
        {R"({"imageMax":4294967296})", "struct ExportOptions: kolom `imageMax`"},
        {R"({"imageMax":1.5})", "struct ExportOptions: kolom `imageMax`"},
        {R"({"title":null})", "struct ExportOptions: kolom `title`"},
        {R"({"includeMedia":"ya"})", "struct ExportOptions: kolom `includeMedia`"},
        {R"({"query":null})", "struct TaxonQueryOpt"},
        {R"({"query":{"ids":[1.5]}})", "struct TaxonQueryOpt: kolom `ids`"},
        {R"({"query":{"subsetId":9223372036854775808}})", "struct TaxonQueryOpt: kolom `subsetId`"},
        {R"([])", "struct ExportOptions"},
    };
    for (const auto& c : cases) {
        auto o = read(c.json);
        ASSERT_FALSE(o) << c.json;
        EXPECT_NE(o.error().text().find(c.fragment), std::string::npos) << c.json << " -> " << o.error().text();
    }
}

TEST(ExportOptions, AKeyGivenTwiceInTheArgumentIsRefused) {
    // Parsing the arguments succeeds even with the repeated key. The refusal comes only when the
    // options record is read from them.
    auto args = Args::parse("export_run", R"({"options":{"title":"a","title":"b"}})");
    ASSERT_TRUE(args);
    auto o = args->record<ExportOptions>("options");
    ASSERT_FALSE(o);
    EXPECT_NE(o.error().text().find("kunci `title` muncul lebih dari sekali"), std::string::npos) << o.error().text();
}

TEST(ExportOptions, JobLabelUpperCasesTheFormatFully) {
    EXPECT_EQ(export_job_label("pdf"), "Ekspor PDF");
    EXPECT_EQ(export_job_label("PDF"), "Ekspor PDF");
    // The letter ß becomes two letters in upper case, so the label can grow and a conversion
    // letter for letter would not do.
    EXPECT_EQ(export_job_label("straße"), "Ekspor STRASSE");
}

}  // namespace
}  // namespace tk
