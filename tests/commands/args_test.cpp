/*
 * Checks how the JSON text behind a command becomes typed values. A text that is malformed, nested
 * too deeply or no object fails in Args::parse, before there is an Args to read from. A missing
 * key, a wrong shape or a repeated key fails only when the argument concerned is read, with a
 * message naming key and command. Records are decoded by the read_json overload of their type,
 * shown here with Point. A probe runs the same readers without any input and notes what they ask
 * for.
 */
#include "commands/args.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

struct Point {
    double x = 0;
    std::optional<int64_t> tag;
};

// Lives in the same namespace as Point, so the decoder finds it through the argument type. The
// reads are chained without checks, and a failure in one of them comes out through the status at
// the end.
Status read_json(const Json& j, Point& p) {
    JsonFields f(j, "Point");
    f.read("x", p.x).read("tag", p.tag);
    return f.status();
}

// For texts that have to parse. EXPECT is used because ASSERT cannot return from a function that
// has a return value.
Args parse(std::string_view text) {
    auto a = Args::parse("cmd_x", text);
    EXPECT_TRUE(a) << a.error().text();
    return std::move(*a);
}

// Success becomes "<ok>", so an unexpected success shows up as a readable mismatch in the
// comparisons.
std::string err(const auto& r) { return r ? std::string("<ok>") : r.error().text(); }

TEST(Args, RequiredAndOptionalScalars) {
    Args a = parse(R"({"n": 5, "neg": -2, "f": 1.5, "s": "teks", "b": true, "nul": null, "big": 18446744073709551615})");
    EXPECT_EQ(*a.req_int("n"), 5);
    EXPECT_EQ(*a.req_uint("n"), 5u);
    EXPECT_EQ(*a.req_double("n"), 5.0);  // an integer serves where a decimal is asked
    EXPECT_EQ(*a.req_double("f"), 1.5);
    EXPECT_EQ(*a.req_string("s"), "teks");
    EXPECT_TRUE(*a.req_bool("b"));
    // 18446744073709551615 is the largest unsigned 64-bit number. It fits here, but the signed
    // reader in the next test must call it out of range.
    EXPECT_EQ(*a.req_uint("big"), UINT64_MAX);
    EXPECT_EQ(*a.opt_int("absent"), std::nullopt);
    // For an optional argument, null and a missing key mean the same.
    EXPECT_EQ(*a.opt_int("nul"), std::nullopt);
    EXPECT_EQ(*a.opt_int("n"), 5);
}

TEST(Args, FailuresNameKeyAndCommand) {
    Args a = parse(R"({"n": 5, "neg": -2, "f": 1.5, "s": "7", "nul": null, "big": 18446744073709551615,
                       "ids": [1, "2"], "h": 70000})");
    // No value is converted to make it fit: 1.5 is not cut to 1, the text "7" is not read as a
    // number, and an optional argument of the wrong shape is an error rather than absent. Array
    // elements are counted from 0, so "elemen 1" is the second one.
    struct Case {
        std::string got;
        std::string want;
    } cases[] = {
        {err(a.req_int("missing")), "command cmd_x missing required key missing"},
        {err(a.req_uint("neg")), "invalid args `neg` for command `cmd_x`: diharapkan bilangan bulat tak negatif, bukan -2"},
        {err(a.req_int("f")), "invalid args `f` for command `cmd_x`: diharapkan bilangan bulat, bukan bilangan desimal"},
        {err(a.req_int("s")), "invalid args `s` for command `cmd_x`: diharapkan bilangan bulat, bukan teks"},
        {err(a.req_int("big")), "invalid args `big` for command `cmd_x`: bilangan 18446744073709551615 di luar jangkauan"},
        {err(a.req<int>("big")), "invalid args `big` for command `cmd_x`: bilangan 18446744073709551615 di luar jangkauan"},
        // A required argument sent as null is a value of the wrong shape, not a missing key.
        {err(a.req_string("nul")), "invalid args `nul` for command `cmd_x`: diharapkan teks, bukan null"},
        {err(a.opt_bool("n")), "invalid args `n` for command `cmd_x`: diharapkan boolean, bukan bilangan bulat"},
        {err(a.req_int_array("ids")), "invalid args `ids` for command `cmd_x`: elemen 1: diharapkan bilangan bulat, bukan teks"},
        {err(a.req_int_array("n")), "invalid args `n` for command `cmd_x`: diharapkan larik, bukan bilangan bulat"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Args, RecordsDecodeThroughTheirOwner) {
    Args a = parse(R"({"p": {"x": 2, "tag": 7, "other": "ignored"}, "q": {"x": "a"}, "e": {}})");
    auto p = a.record<Point>("p");
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->x, 2.0);
    EXPECT_EQ(p->tag, 7);
    // The fields keep their initial values when the object is empty.
    auto e = a.record<Point>("e");  // every field may be missing
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tag, std::nullopt);
    EXPECT_EQ(err(a.record<Point>("q")),
              "invalid args `q` for command `cmd_x`: struct Point: kolom `x`: diharapkan bilangan, bukan teks");
    EXPECT_EQ(*a.opt_record<Point>("none"), std::nullopt);
}

TEST(Args, DuplicateKeysFailTheArgumentThatHoldsThem) {
    Args a = parse(R"({"opts": {"bufferKm": 5, "bufferKm": 6}, "id": 1, "id": 2, "deep": [{"a": {"b": 1, "b": 2}}],
                       "fine": {"a": 1}})");
    // Point has no field bufferKm and would ignore it as it ignores "other" above. The repeat is
    // still refused, so the check does not depend on the fields a record knows.
    EXPECT_EQ(err(a.record<Point>("opts")),
              "invalid args `opts` for command `cmd_x`: kunci `bufferKm` muncul lebih dari sekali");
    EXPECT_EQ(err(a.req_int("id")), "invalid args `id` for command `cmd_x`: kunci `id` muncul lebih dari sekali");
    // The repeat sits two levels down, inside an array, and still fails the whole argument.
    EXPECT_EQ(err(a.req<Json>("deep")), "invalid args `deep` for command `cmd_x`: kunci `b` muncul lebih dari sekali");
    // Repeats in neighbouring arguments do not spoil this one.
    EXPECT_TRUE(a.req<Json>("fine"));
}

TEST(Args, WithRepeatsNamesOnlyTheKeysRepeatedDirectlyInside) {
    Args a = parse(R"({"p": {"x": 1, "y": {"z": 1, "z": 2}, "x": 2, "w": [{"v": 1, "v": 1}], "x": 3, "u": 0, "u": 0},
                       "id": 1, "id": 2, "fine": {"a": 1}})");
    auto p = a.req_with_repeats("p");
    ASSERT_TRUE(p) << p.error().text();
    // A key is listed once for every appearance after its first: x comes three times and gives two
    // entries, u comes twice and gives one. The repeats of z and v lie deeper and are left out.
    EXPECT_EQ(p->repeated, (std::vector<std::string>{"x", "x", "u"}));
    EXPECT_EQ(p->value["x"], 3);  // the last one given
    // The plain reader refuses the same argument. It names z because the second z comes before the
    // second x in the text.
    EXPECT_EQ(err(a.req<Json>("p")), "invalid args `p` for command `cmd_x`: kunci `z` muncul lebih dari sekali");
    // Repeats are tolerated inside the argument, not for the argument's own key.
    EXPECT_EQ(err(a.req_with_repeats("id")), "invalid args `id` for command `cmd_x`: kunci `id` muncul lebih dari sekali");
    EXPECT_EQ(err(a.req_with_repeats("none")), "command cmd_x missing required key none");
    auto fine = a.req_with_repeats("fine");
    ASSERT_TRUE(fine);
    EXPECT_TRUE(fine->repeated.empty());
}

TEST(Args, RefusesDeepNestingBeforeAnyHandlerCopiesIt) {
    // Brackets 200000 deep form valid JSON, but code that walks such a value recursively could run
    // out of stack. The refusal must therefore come from parsing itself.
    const std::string deep = "{\"p\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    auto r = Args::parse("prefs_set", deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), fmt::format("Argumen perintah `prefs_set` bukan JSON yang valid: JSON bersarang terlalu "
                                            "dalam (lebih dari {} tingkat)",
                                            kJsonMaxDepth));
}

TEST(Args, TheJsonLibrarysFailuresReadAsOneIndonesianSentence) {
    struct Case {
        const char* text;
        const char* want;
    };
    // Positions count characters from 1. The second text has 12 characters, so it breaks off at
    // 13. In the third, the escape fills positions 11 to 16, and the closing quote at 17 stands
    // where the second half of the pair should begin.
    const Case cases[] = {
        {R"({"limit": 1e999})",
         "Argumen perintah `taxa_list` bukan JSON yang valid: Angka 1e999 dalam JSON terlalu besar untuk disimpan"},
        {R"({"text": "a")",
         "Argumen perintah `taxa_list` bukan JSON yang valid: JSON tidak valid pada posisi 13: teksnya berhenti "
         "sebelum JSON selesai (seharusnya `}`)"},
        {R"({"text": "\ud800"})",
         "Argumen perintah `taxa_list` bukan JSON yang valid: JSON tidak valid pada posisi 17: ada pasangan "
         "surrogate \\u yang tidak lengkap"},
    };
    for (const auto& c : cases) {
        auto r = Args::parse("taxa_list", c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.want) << c.text;
        // The library's own wording must not show through to the user.
        EXPECT_EQ(r.error().text().find("[json.exception"), std::string::npos);
    }
}

TEST(Args, PathsRefuseANulByte) {
    Args a = parse(R"({"p": "/a/data.sqlite\u0000x", "ok": "/a/B.tanakora", "n": 3, "list": ["/a", "/b\u0000"]})");
    EXPECT_EQ(err(a.req_path("p")), "invalid args `p` for command `cmd_x`: jalur tidak boleh berisi karakter NUL");
    EXPECT_EQ(err(a.opt_path("p")), "invalid args `p` for command `cmd_x`: jalur tidak boleh berisi karakter NUL");
    EXPECT_EQ(err(a.req_path("n")), "invalid args `n` for command `cmd_x`: diharapkan teks, bukan bilangan bulat");
    EXPECT_EQ(err(a.req_path_array("list")),
              "invalid args `list` for command `cmd_x`: elemen 1: jalur tidak boleh berisi karakter NUL");
    EXPECT_EQ(a.req_path("ok").value(), std::filesystem::path("/a/B.tanakora"));
    EXPECT_FALSE(a.opt_path("absent").value());
}

TEST(Args, TextThatIsNoObject) {
    // Empty or blank text stands for a command without arguments.
    EXPECT_TRUE(Args::parse("c", ""));
    EXPECT_TRUE(Args::parse("c", "  \n"));
    for (const char* bad : {"[1]", "\"x\"", "{\"a\":", "nul"}) EXPECT_FALSE(Args::parse("c", bad)) << bad;
}

// A probed handler reads on past every required key, so each of its keys
// is noted, not only the first one a real call would miss.
TEST(Args, AProbeNotesEveryReadAndGoesOnWithEmptyValues) {
    // Filled by the reads made through the probe, so it must live as long as the probe is used.
    std::vector<ArgRead> reads;
    const Args a = Args::probe("cmd_x", reads);
    // No key exists, yet a required read succeeds with the empty value of its type: 0, an empty
    // object or an empty list. Optional reads give nothing, as in a real call.
    EXPECT_EQ(a.req_int("id").value(), 0);
    EXPECT_EQ(a.opt_string("q").value(), std::nullopt);
    EXPECT_EQ(a.record<Point>("p").value().x, 0);
    EXPECT_EQ(a.req<Json>("raw").value(), Json::object());
    EXPECT_TRUE(a.req_path_array("paths").value().empty());
    EXPECT_EQ(a.opt_bool("all").value(), std::nullopt);
    EXPECT_TRUE(a.req_with_repeats("w").value().value.is_object());
    EXPECT_EQ(a.req_string_array("names").value(), std::vector<std::string>{});

    std::vector<std::string> noted;
    // Writes a read as key, a question mark if optional, and shape, so the optional text q becomes
    // "q?:string". The order is that of the reads above.
    for (const ArgRead& r : reads) noted.push_back(fmt::format("{}{}:{}", r.key, r.required ? "" : "?", r.shape));
    EXPECT_EQ(noted, (std::vector<std::string>{"id:number", "q?:string", "p:record", "raw:unknown", "paths:string[]",
                                               "all?:boolean", "w:record", "names:string[]"}));
}

}  // namespace
}  // namespace tk
