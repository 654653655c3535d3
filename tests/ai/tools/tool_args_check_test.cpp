// Arguments a model gets wrong are refused before a tool runs: the message
// names the argument and what it takes, and the project, the services and
// the home folder are left exactly as they were.
#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ai/tools/tool_args_check.h"
#include "support/fake_web.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"
#include "tools_fixture.h"

namespace fs = std::filesystem;

namespace tk {
namespace {

// Rows share one schema, and each refused row breaks it in one place, so the expected text does
// not depend on the order in which the checker visits arguments. The comparison is on the complete
// message, so a change of wording in the checker has to be made here too.
TEST(ToolArgsCheck, SaysWhichArgumentIsWrongAndWhatItTakes) {
    // Only `id` and `jenis` are required, and `batas` alone has limits. The schema does not set
    // additionalProperties, which is why the unknown key `lain` passes in the second row. The
    // empty string in the `status` enum is a legal value and shows up in the message as a quoted
    // pair, since unquoted it would be invisible.
    const Json schema = Json::parse(R"({
        "type": "object",
        "required": ["id", "jenis"],
        "properties": {
            "id": {"type": "integer"},
            "jenis": {"type": "string", "enum": ["umum", "daerah"]},
            "mode": {"type": "string", "enum": ["ganti", "tambah"]},
            "status": {"type": "string", "enum": ["", "p106"]},
            "ids": {"type": "array", "items": {"type": "integer"}},
            "sumber": {"type": "array", "items": {"type": "string", "enum": ["inat", "gbif"]}},
            "timpa": {"type": "boolean"},
            "km": {"type": "number"},
            "teks": {"type": "string"},
            "batas": {"type": "integer", "minimum": 1, "maximum": 30}
        }})");
    // 9223372036854775808 is 2^63, one more than int64 holds. The JSON parser still reads it as an
    // unsigned integer, so the message has to give the range; "must be an integer" would mislead.
    // 1.0 and 1e3 are parsed as floating point and get the plain message, although their values
    // are whole.
    const std::string int64_range = "bilangan bulat antara -9223372036854775808 dan 9223372036854775807";
    // Element positions in the messages count from 1: in [3, "4"] the text is element 2. A value
    // that is no list at all, such as 7, gets the same message without the element part.
    // 18446744073709551615 is 2^64 - 1, an integer to the parser but too big for int64, so it is
    // refused as an element.
    struct Case {
        const char* args;
        std::string want;  // empty: accepted
    } cases[] = {
        {R"({"id": 1, "jenis": "umum"})", ""},
        {R"({"id": -5, "jenis": "daerah", "mode": "tambah", "status": "", "ids": [], "sumber": ["gbif"],
             "timpa": false, "km": 2.5, "teks": "", "batas": 30, "lain": {"x": 1}})",
         ""},
        {R"({"jenis": "umum"})", "Argumen `id` (bilangan bulat) wajib diisi"},
        {R"({"id": 1})", "Argumen `jenis` (salah satu dari: umum, daerah) wajib diisi"},
        {R"({"id": "1", "jenis": "umum"})", "Argumen `id` harus bilangan bulat"},
        {R"({"id": 1.0, "jenis": "umum"})", "Argumen `id` harus bilangan bulat"},
        {R"({"id": 1e3, "jenis": "umum"})", "Argumen `id` harus bilangan bulat"},
        {R"({"id": null, "jenis": "umum"})", "Argumen `id` harus bilangan bulat"},
        {R"({"id": 9223372036854775808, "jenis": "umum"})", "Argumen `id` harus " + int64_range},
        {R"({"id": 1, "jenis": "Umum"})", "Argumen `jenis` harus salah satu dari: umum, daerah"},
        {R"({"id": 1, "jenis": "umum", "mode": "Tambah"})", "Argumen `mode` harus salah satu dari: ganti, tambah"},
        {R"({"id": 1, "jenis": "umum", "mode": 1})", "Argumen `mode` harus salah satu dari: ganti, tambah"},
        {R"({"id": 1, "jenis": "umum", "status": "bogus"})", R"(Argumen `status` harus salah satu dari: "", p106)"},
        {R"({"id": 1, "jenis": "umum", "ids": 7})", "Argumen `ids` harus daftar bilangan bulat"},
        {R"({"id": 1, "jenis": "umum", "ids": [3, "4"]})",
         "Argumen `ids` harus daftar bilangan bulat (elemen ke-2 tidak sesuai)"},
        {R"({"id": 1, "jenis": "umum", "ids": [1, 18446744073709551615]})",
         "Argumen `ids` harus daftar bilangan bulat (elemen ke-2 tidak sesuai)"},
        {R"({"id": 1, "jenis": "umum", "sumber": ["inat", "flickr"]})",
         "Argumen `sumber` harus daftar yang tiap elemennya salah satu dari: inat, gbif (elemen ke-2 tidak sesuai)"},
        {R"({"id": 1, "jenis": "umum", "sumber": "inat"})",
         "Argumen `sumber` harus daftar yang tiap elemennya salah satu dari: inat, gbif"},
        {R"({"id": 1, "jenis": "umum", "timpa": "true"})", "Argumen `timpa` harus true atau false"},
        {R"({"id": 1, "jenis": "umum", "km": "10"})", "Argumen `km` harus angka"},
        {R"({"id": 1, "jenis": "umum", "teks": ["a"]})", "Argumen `teks` harus teks"},
        {R"({"id": 1, "jenis": "umum", "batas": 0})", "Argumen `batas` harus bilangan bulat antara 1 dan 30"},
        {R"({"id": 1, "jenis": "umum", "batas": 31})", "Argumen `batas` harus bilangan bulat antara 1 dan 30"},
        {"[1, 2]", "Argumen tool harus berupa objek JSON yang berkunci nama argumen, bukan larik"},
        {R"("id")", "Argumen tool harus berupa objek JSON yang berkunci nama argumen, bukan teks"},
    };
    for (const auto& c : cases) {
        // Arguments are kept as JSON text and parsed here, so the checker sees the number kinds a
        // real parse produces: 1 as an integer, 1.0 as a float.
        auto r = tool_args_check(schema, Json::parse(c.args));
        if (c.want.empty()) {
            // The streamed part is evaluated only when the expectation fails, so error() is not
            // called on an accepted result.
            EXPECT_TRUE(r) << c.args << ": " << r.error().text();
        } else {
            // This has to be an ASSERT: the next line reads error(), which exists only on a
            // refused result.
            ASSERT_FALSE(r) << c.args;
            EXPECT_EQ(r.error().text(), c.want) << c.args;
        }
    }
}

TEST(ToolArgsCheck, NullArgumentsAreNoArgumentsAndUnknownKeysFollowTheSchema) {
    const Json open = Json::parse(R"({"type": "object", "properties": {"a": {"type": "integer"}}})");
    // nullptr turns into a JSON null. It counts as an empty object and passes because this schema
    // requires nothing; an array or a string in the same place is refused in the test above.
    EXPECT_TRUE(tool_args_check(open, nullptr));
    // `b` is not among the properties, but a schema that says nothing about additional properties
    // lets it through unchecked.
    EXPECT_TRUE(tool_args_check(open, Json::parse(R"({"b": "x"})")));
    const Json closed = Json::parse(
        R"({"type": "object", "properties": {"a": {"type": "integer"}, "b": {"type": "string"}},
            "additionalProperties": false})");
    // With additionalProperties false the unknown key is refused, and the message lists the known
    // ones so that the model can correct itself.
    EXPECT_EQ(tool_args_check(closed, Json::parse(R"({"c": 1})")).error().text(),
              "Argumen `c` tidak dikenal; yang dikenal: a, b");
    // With no properties there are no known names to list, so the message takes its second form
    // and says that the tool has no arguments.
    const Json none = Json::parse(R"({"type": "object", "properties": {}, "additionalProperties": false})");
    EXPECT_EQ(tool_args_check(none, Json::parse(R"({"c": 1})")).error().text(),
              "Argumen `c` tidak dikenal: tool ini tanpa argumen");
    // Closing the schema refuses unknown keys, not the empty object: the result equals a default
    // Status, which is success.
    EXPECT_EQ(tool_args_check(none, Json::parse("{}")), Status{});
}

// Every tool of the catalogue through the one executor, on the sample
// project, with the online services and the home folder watched.
class ToolArgsRefused : public testing::ToolsTest {
protected:
    void SetUp() override {
        sample();
        // The folder has to exist before the calls run, because fs::is_empty throws on a missing
        // path. Starting it empty lets a single file written there give away an export or download
        // that should have been refused.
        fs::create_directories(home.home() / "Downloads");
    }
    // data.sqlite as it is on disk once the journal is folded back into it.
    std::string database_bytes() {
        // In WAL mode a committed change may still sit in the journal file beside the database.
        // Without the checkpoint a write by a tool could be missed, and two reads of the main file
        // would compare equal although the data differs.
        exec("PRAGMA wal_checkpoint(TRUNCATE)");
        return testing::read_file(proj().path / kDatabaseFileName);
    }
    // The failure text of a call that must be refused.
    std::string refused(const std::string& tool, const Json& args) {
        // The call goes through the executor, not straight to tool_args_check, so the tests also
        // prove that the check comes before the tool's own code.
        auto r = ai_tool_execute(proj(), tool, args);
        if (r) {
            // ADD_FAILURE records the failure and goes on, so one tool that runs by mistake does
            // not hide the others. The empty string returned next matches none of the expected
            // messages, and error() is not read from a success.
            ADD_FAILURE() << tool << " " << args.dump() << " ran: " << *r;
            return "";
        }
        return r.error().text();
    }

    testing::ScopedHome home;
    testing::FakeWeb web;
    // Members are initialised in declaration order, so `web` must stay above this line. They are
    // destroyed in reverse, so the client goes before the fake service it was made from.
    std::unique_ptr<ScopedHttpClient> routed = web.route_here();
};

// A valid call of each tool: the mutations below each break exactly one
// argument of it.
const std::map<std::string, Json>& valid_calls() {
    // Built once and returned by reference. The calls are checked against the schemas but never
    // run as they stand; the tests run only broken copies, so the ids need not exist in the
    // project. A tool added to the catalogue needs an entry here, or the test below stops at its
    // name.
    static const std::map<std::string, Json> calls = {
        {"panduan_aplikasi", Json::object()},
        {"info_proyek", Json::object()},
        {"cari", {{"teks", "Ficus"}}},
        {"daftar_entitas", Json::object()},
        {"baca_entitas", {{"id", 1}}},
        {"daftar_topik", Json::object()},
        {"cek_status_konservasi", {{"id", 1}}},
        {"cek_nama", {{"entitas_ids", {1}}}},
        {"terapkan_cek_nama", {{"entitas_ids", {1}}}},
        {"lengkapi_klasifikasi", {{"entitas_ids", {1}}}},
        {"unduh_foto_okurensi", {{"entitas_ids", {1}}}},
        {"ekspor", {{"format", "csv"}}},
        {"tulis_isi_topik", {{"entitas_id", 1}, {"topik_id", 1}, {"isi", "Teks."}}},
        {"tambah_nama_lain", {{"entitas_id", 1}, {"nama", "Nama"}, {"jenis", "umum"}}},
        {"periksa_kualitas_okurensi", Json::object()},
        {"laporan_penggunaan_media", Json::object()},
        {"media_entitas", {{"entitas_id", 1}}},
        {"lepas_media", {{"entitas_id", 1}, {"semua", true}}},
        {"hapus_media", {{"media_ids", {1}}}},
        {"buat_entitas", {{"nama_ilmiah", "Ficus baru"}}},
    };
    return calls;
}

// Values the schema of one argument refuses: another type, a fraction or a
// number beyond 64 bits for an integer, a spelling outside an enum, a list
// element of the wrong kind.
std::vector<Json> wrong_values(const Json& schema) {
    // A schema without a type gives an empty string, matches none of the branches and yields only
    // the enum cases, if it has an enum.
    const std::string type = schema.value("type", "");
    std::vector<Json> out;
    if (type == "string") out = {12, true, nullptr, Json::array({"a"})};
    // The two large numbers are one step outside int64 at either end. They are parsed from text
    // because neither fits a signed 64-bit literal. The positive one arrives as an unsigned
    // integer and the negative one as a float, so two different paths of the check are exercised.
    if (type == "integer") out = {"12", 2.5, Json::parse("9223372036854775808"), Json::parse("-9223372036854775809")};
    if (type == "number") out = {"10", false};
    // The text "true" and the number 1 are the near misses for a flag, and neither may be taken
    // for true.
    if (type == "boolean") out = {"true", 1, nullptr};
    if (type == "array") {
        out = {7, "1", Json::object()};
        const std::string item = schema["items"].value("type", "");
        // The list itself is well formed and only its element is wrong: integer items get the text
        // "1", other items get the number 5.
        out.push_back(Json::array({item == "integer" ? Json("1") : Json(5)}));
        if (schema["items"].contains("enum")) out.push_back(Json::array({"bogus"}));
    }
    if (schema.contains("enum")) {
        out.push_back("bogus");
        // Despite its name the variable takes the last enum value. An enum may begin with the
        // empty string, as `status` does, and upper-casing that would give back a valid value. The
        // last value needs a lower-case letter for the result to be wrong: "tambah" becomes
        // "TAMBAH", p106 becomes P106.
        std::string first = schema["enum"].back();
        // std::toupper is undefined for negative values other than EOF, which a plain char can
        // hold, hence the cast to unsigned char first.
        for (char& ch : first) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        out.push_back(first);
    }
    return out;
}

TEST_F(ToolArgsRefused, EveryToolRefusesWhatItsSchemaRefusesAndChangesNothing) {
    // Taken before the first call and compared once after the last, so a write by any of the
    // refused calls shows up at the end.
    const std::string before = database_bytes();
    size_t calls = 0;
    for (const ToolDef& def : ai_tool_catalogue()) {
        ASSERT_TRUE(valid_calls().contains(def.name)) << def.name;
        const Json& valid = valid_calls().at(def.name);
        // The unbroken call must pass first. Otherwise a refusal below could come from a fault in
        // the sample call and not from the argument that was changed.
        EXPECT_TRUE(tool_args_check(def.schema, valid)) << def.name;
        // A tool without required arguments has no such key in its schema; the empty default then
        // makes this loop do nothing.
        for (const Json& key : def.schema.value("required", Json::array())) {
            Json args = valid;
            args.erase(key.get<std::string>());
            const std::string text = refused(def.name, args);
            // Only the two ends of the message are compared, because the part in brackets depends
            // on the type or enum of the argument.
            EXPECT_TRUE(text.starts_with(fmt::format("Argumen `{}` (", key.get<std::string>())) &&
                        text.ends_with(") wajib diisi"))
                << def.name << ": " << text;
            ++calls;
        }
        for (const auto& [key, schema] : def.schema["properties"].items()) {
            for (const Json& bad : wrong_values(schema)) {
                Json args = valid;
                // This replaces the argument when the valid call has it and adds it when it is
                // optional and absent, so optional arguments are tested as strictly as required
                // ones.
                args[key] = bad;
                const std::string text = refused(def.name, args);
                EXPECT_TRUE(text.starts_with(fmt::format("Argumen `{}` harus ", key))) << def.name << " " << args.dump()
                                                                                       << ": " << text;
                ++calls;
            }
        }
    }
    // The checks sit inside loops and would pass if the loops ran over nothing. This floor makes
    // an emptied catalogue or a schema that lost its properties fail.
    EXPECT_GT(calls, 150u);
    EXPECT_EQ(database_bytes(), before) << "a refused call wrote to the project";
    EXPECT_TRUE(web.requests().empty()) << web.requests().front().target;
    EXPECT_TRUE(fs::is_empty(home.home() / "Downloads"));
}

// What models were seen sending, each of which used to run with a default in
// place of the value it could not read.
TEST_F(ToolArgsRefused, TheCallsModelsGetWrongNameTheArgument) {
    const std::string mode = "Argumen `mode` harus salah satu dari: ganti, tambah";
    const std::string sources = "Argumen `sumber` harus salah satu dari: auto, powo, gbif, worms, col";
    // Most rows send only the wrong argument and expect its complete message. In the last row
    // 99999999999999999999 is beyond even unsigned 64 bits, so it is parsed as a float and gets
    // the plain integer message without a range.
    struct Case {
        const char* tool;
        Json args;
        std::string want;
    } cases[] = {
        {"cari", Json::object(), "Argumen `teks` (teks) wajib diisi"},
        {"daftar_entitas", {{"status", "bogus"}},
         R"(Argumen `status` harus salah satu dari: "", incomplete, nomedia, p106, cites, threatened, nostatus, review)"},
        {"laporan_penggunaan_media", {{"masalah", "bogus"}},
         "Argumen `masalah` harus salah satu dari: unused, trash, missing, nolicense, nocreator, restricted, "
         "duplicate"},
        {"cek_nama", {{"sumber", "bogus"}}, sources},
        {"terapkan_cek_nama", {{"entitas_ids", {1}}, {"sumber", "bogus"}}, sources},
        {"periksa_kualitas_okurensi", {{"entitas_id", "abc"}}, "Argumen `entitas_id` harus bilangan bulat"},
        {"baca_entitas", {{"id", "12"}}, "Argumen `id` harus bilangan bulat"},
        {"hapus_media", {{"media_ids", {"3"}}}, "Argumen `media_ids` harus daftar bilangan bulat (elemen ke-1 tidak sesuai)"},
        {"cari", {{"teks", "Ficus"}, {"batas", Json::parse("99999999999999999999")}}, "Argumen `batas` harus bilangan bulat"},
    };
    for (const auto& c : cases) EXPECT_EQ(refused(c.tool, c.args), c.want) << c.tool << " " << c.args.dump();
    const std::string format = refused("ekspor", Json::object());
    EXPECT_TRUE(format.starts_with("Argumen `format` (salah satu dari: pdf, ")) << format;
    // Enum values match exactly: a capital letter, another language's word and a number are
    // refused alike, with the same text.
    for (const Json& m : {Json("Tambah"), Json("append"), Json("TAMBAH"), Json(1), Json("bogus")})
        EXPECT_EQ(refused("tulis_isi_topik", {{"entitas_id", 1}, {"topik_id", 1}, {"isi", "x"}, {"mode", m}}), mode);
}

// The three calls that changed far more than was asked: every taxon's
// classification, every unchecked name, a topic's whole text.
TEST_F(ToolArgsRefused, AWrongTypeNeverReachesADefaultOfEveryTaxon) {
    // Giving all taxa the same marker makes damage countable: a taxon that was reclassified drops
    // out of the 'Lama' count, which must still equal `taxa` at the end.
    exec("UPDATE taxon SET kingdom = 'Lama', family = 'Lama'");
    const int64_t taxa = count("SELECT COUNT(*) FROM taxon");
    const int64_t species = count("SELECT MIN(id) FROM taxon WHERE rank = 'species'");
    const int64_t topic = count("SELECT MIN(id) FROM topic");
    const std::string text = "<p>Teks lama yang panjang dan tidak boleh hilang begitu saja.</p>";
    // OR REPLACE makes this work whether or not the sample already has a text for the pair. The
    // text is pasted into the SQL between single quotes, so it must not contain one.
    exec(fmt::format("INSERT OR REPLACE INTO taxon_topic(taxon_id, topic_id, html) VALUES({}, {}, '{}')", species,
                     topic, text));
    // Taken after the updates above, so the test's own writes are not counted as changes.
    const std::string before = database_bytes();

    // A bare 7 where [7] was meant. It must be refused, not read as "no list given", which would
    // leave the choice of taxa to the default.
    EXPECT_EQ(refused("lengkapi_klasifikasi", {{"entitas_ids", 7}, {"timpa", true}}),
              "Argumen `entitas_ids` harus daftar bilangan bulat");
    EXPECT_EQ(refused("cek_nama", {{"entitas_ids", 5}}), "Argumen `entitas_ids` harus daftar bilangan bulat");
    EXPECT_EQ(refused("tulis_isi_topik", {{"entitas_id", species}, {"topik_id", topic}, {"isi", "Baru."},
                                          {"mode", "Tambah"}}),
              "Argumen `mode` harus salah satu dari: ganti, tambah");

    EXPECT_EQ(database_bytes(), before);
    // Equal bytes already rule out a write; these counts tell which data was lost if that check
    // fails.
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon WHERE kingdom = 'Lama' AND family = 'Lama'"), taxa);
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM taxon_topic WHERE taxon_id = {} AND topic_id = {} AND html = '{}'",
                                species, topic, text)),
              1);
    EXPECT_TRUE(web.requests().empty());

    // Said right, the same append keeps the old text.
    run("tulis_isi_topik", {{"entitas_id", species}, {"topik_id", topic}, {"isi", "Baru."}, {"mode", "tambah"}});
    // The plain text "Baru." is stored as a paragraph after the old HTML. That the corrected call
    // succeeds shows that the spelling of `mode` was the only reason for the refusal above.
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM taxon_topic WHERE taxon_id = {} AND topic_id = {} AND html = '{}'",
                                species, topic, text + "<p>Baru.</p>")),
              1)
        << last_text;
}

}  // namespace
}  // namespace tk
