// The catalogue as its three consumers read it: order, kinds, approval
// flags, and schemas written with sorted keys and nothing but the
// keywords every provider accepts.
#include <gtest/gtest.h>

#include <set>

#include "ai/tools/tools.h"
#include "lib/json.h"
#include "support/test_project.h"

namespace tk {
namespace {

// The order is part of the contract: other tests in this file reach tools by position, so
// inserting one in the middle shifts them.
TEST(ToolCatalogue, TwentyToolsInOrderWithTheirKinds) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"panduan_aplikasi", "baca"},    {"info_proyek", "baca"},          {"cari", "baca"},
        {"daftar_entitas", "baca"},      {"baca_entitas", "baca"},         {"daftar_topik", "baca"},
        {"cek_status_konservasi", "periksa"}, {"cek_nama", "periksa"},     {"terapkan_cek_nama", "tulis"},
        {"lengkapi_klasifikasi", "tulis"}, {"unduh_foto_okurensi", "tulis"}, {"ekspor", "tulis"},
        {"tulis_isi_topik", "tulis"},    {"tambah_nama_lain", "tulis"},    {"periksa_kualitas_okurensi", "baca"},
        {"laporan_penggunaan_media", "baca"}, {"media_entitas", "baca"},   {"lepas_media", "tulis"},
        {"hapus_media", "tulis"},        {"buat_entitas", "tulis"},
    };
    auto list = ai_tool_catalogue();
    // An ASSERT, because the loop indexes both lists by the same i and would run past the end of
    // the shorter one.
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, expected[i].first);
        EXPECT_EQ(tool_kind_word(list[i].kind), expected[i].second) << list[i].name;
        // Compares two booleans, so it fails both when hapus_media loses the flag and when another
        // tool gains it.
        EXPECT_EQ(list[i].always_ask, list[i].name == "hapus_media") << list[i].name;
        EXPECT_FALSE(list[i].label.empty());
    }
}

TEST(ToolCatalogue, SchemasUseOnlyTheAgreedKeywordsInSortedOrder) {
    auto list = ai_tool_catalogue();
    // Keywords allowed on a single argument. A limit such as minimum, which tool_args_check
    // understands, would fail here if a catalogue schema used it.
    const std::set<std::string> arg_keys = {"description", "enum", "items", "type"};
    for (const ToolDef& d : list) {
        ASSERT_TRUE(d.schema.is_object()) << d.name;
        EXPECT_EQ(d.schema["type"], "object");
        for (auto& [key, prop] : d.schema["properties"].items()) {
            for (auto& [k, _] : prop.items()) EXPECT_TRUE(arg_keys.count(k)) << d.name << "." << key << ": " << k;
        }
        // A tool without required arguments leaves the key out; an empty list is not accepted.
        if (d.schema.contains("required")) EXPECT_FALSE(d.schema["required"].empty()) << d.name;
    }
    auto find = [&](const std::string& n) {
        for (const ToolDef& d : list)
            if (d.name == n) return d;
        // An unknown name gives a default ToolDef, so a misspelt name fails the comparison that
        // follows instead of stopping the search.
        return ToolDef{};
    };
    EXPECT_EQ(json_dump(find("info_proyek").schema), R"({"properties":{},"type":"object"})");
    EXPECT_EQ(json_dump(find("daftar_topik").schema), R"({"properties":{},"type":"object"})");
    Json daftar = find("daftar_entitas").schema;
    EXPECT_FALSE(daftar.contains("required"));
    // The empty string is a listed value of `status`, so a model may send it and pass the check.
    EXPECT_EQ(daftar["properties"]["status"]["enum"][0], "");
    EXPECT_EQ(json_dump(find("hapus_media").schema),
              R"({"properties":{"media_ids":{"items":{"type":"integer"},"type":"array"}},"required":["media_ids"],"type":"object"})");
    // Sorting applies to object keys only. Arrays keep their written order, so `jenis` stays after
    // `nama`.
    EXPECT_EQ(json_dump(find("tambah_nama_lain").schema["required"]), R"(["entitas_id","nama","jenis"])");
    EXPECT_EQ(json_dump(find("unduh_foto_okurensi").schema["properties"]["sumber_foto"]),
              R"({"items":{"enum":["inat","gbif","commons"],"type":"string"},"type":"array"})");
}

TEST(ToolCatalogue, ListEntryKeepsDeclaredKeyOrderAndTheTextsModelsRead) {
    auto list = ai_tool_catalogue();
    OrderedJson j = tool_def_to_json(list[0]);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The entry is an OrderedJson and keeps the order in which keys were added; sorted keys would
    // put description first.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "label", "description", "schema", "jenis", "selaluTanya"}));
    EXPECT_EQ(j["label"], "Membaca panduan aplikasi");
    EXPECT_NE(j["description"].get<std::string>().find("pertanyaan \"bagaimana cara…\" dan jawab"), std::string::npos);
    // Position 18, counted from 0, is hapus_media, the one tool that has to ask each time;
    // position 11 on the next line is ekspor.
    EXPECT_EQ(tool_def_to_json(list[18])["selaluTanya"], true);
    EXPECT_EQ(list[11].description.find("(atau `folder` di dalam folder pengguna)") != std::string::npos, true);
}

// Both orders meet in one text: the outer keys stay as declared, while the schema, written as
// type, required, properties, comes out sorted.
TEST(ToolCatalogue, ListEntryBytes) {
    ToolDef def{"hapus_x", "Menghapus \"x\"", "Hapus x.",
                Json::parse(R"({"type":"object","required":["ids"],"properties":{"ids":{"type":"array"}}})"),
                ToolKind::tulis, true};
    EXPECT_EQ(json_dump(tool_def_to_json(def)),
              R"({"name":"hapus_x","label":"Menghapus \"x\"","description":"Hapus x.",)"
              R"("schema":{"properties":{"ids":{"type":"array"}},"required":["ids"],"type":"object"},)"
              R"("jenis":"tulis","selaluTanya":true})");
    def.kind = ToolKind::periksa;
    def.always_ask = false;
    EXPECT_TRUE(json_dump(tool_def_to_json(def)).ends_with(R"("jenis":"periksa","selaluTanya":false})"));
}

TEST(ToolCatalogue, CallsReturnEqualListsThatCallersOwn) {
    auto a = ai_tool_catalogue();
    // The change is made to this caller's copy. If the catalogue handed out shared storage, the
    // next call would return "diubah".
    a[0].name = "diubah";
    auto b = ai_tool_catalogue();
    EXPECT_EQ(b[0].name, "panduan_aplikasi");
}

// Every catalogue name reaches an arm: none answers the unknown-tool text.
TEST(ToolCatalogue, EveryNameIsKnownToTheExecutor) {
    testing::TestProject tp;
    for (const ToolDef& d : ai_tool_catalogue()) {
        // Empty arguments are enough, since a refusal for a missing argument also proves that the
        // name was recognised. Tools that require nothing may really run, hence the throwaway
        // project.
        auto r = ai_tool_execute(tp.project(), d.name, Json::object());
        if (!r) {
            EXPECT_EQ(r.error().text().find("Tool tidak dikenal"), std::string::npos) << d.name;
        }
    }
    // Names match exactly: "Cari" with a capital is unknown although "cari" exists.
    auto r = ai_tool_execute(tp.project(), "Cari", Json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Tool tidak dikenal: Cari");
}

TEST(ToolCatalogue, ReadOnlyModeRunsOnlyReadingTools) {
    testing::TestProject tp;
    ToolExecOptions ro{.read_only = true};
    EXPECT_TRUE(ai_tool_execute(tp.project(), "daftar_topik", Json::object(), ro));
    // The arguments are valid, so the refusal comes from read-only mode, and the count after it
    // shows that no taxon was created before the refusal.
    auto r = ai_tool_execute(tp.project(), "buat_entitas", Json{{"nama_ilmiah", "Ficus elastica"}}, ro);
    ASSERT_FALSE(r);
    EXPECT_EQ(tp.count("SELECT COUNT(*) FROM taxon"), 0);
    // cek_nama is of kind periksa, not tulis. Read-only mode therefore lets through only the kind
    // baca and is stricter than just blocking writers.
    EXPECT_FALSE(ai_tool_execute(tp.project(), "cek_nama", Json::object(), ro));
}

}  // namespace
}  // namespace tk
