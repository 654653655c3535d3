/*
 * Checks how the conservation status data is parsed, versioned, chosen, summarised and downloaded.
 * Most tests start from the small document of status_doc(), change one piece of its text with
 * doc_with(), and look at the parsed records or the exact error text. The data in use sits in a
 * shared slot that status_data_current() and status_data_summary() read and status_data_download()
 * replaces. Tests that touch the slot therefore hold a ScopedStatusData, together with a
 * ScopedHome when the file on disk matters. Downloads run against a FakeWeb, and both their result
 * and what they leave on disk are compared.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/prefs.h"
#include "status/status_data.h"
#include "status/status_fixture.h"
#include "support/fake_web.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using namespace tk::testing;

// A document from the fixture with one piece of its text replaced.
std::string doc_with(std::string_view from, std::string_view to) {
    std::string text = status_doc();
    // Only the first match is replaced, so a piece that occurs more than once changes its earliest
    // place: `"semua": ["II"]}` hits the "troides spp." listing and leaves the later ones alone.
    const auto at = text.find(from);
    // ASSERT_NE can't be used in a function that returns a value. When the piece is missing,
    // replace() below throws std::out_of_range, so a test never goes on with an unchanged
    // document.
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(StatusDataParse, AcceptsTheDocumentAndReadsEveryRecord) {
    auto d = status_data_parse(status_doc());
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_EQ(d->meta.format, 1u);
    EXPECT_EQ(d->meta.versi, "2020-01-01");
    ASSERT_EQ(d->p106.size(), 3u);
    EXPECT_EQ(d->p106[0].no, 11);
    EXPECT_EQ(d->p106[0].nama_indonesia, "Harimau");
    EXPECT_EQ(d->p106[0].kelas, "MAMALIA");
    EXPECT_EQ(d->p106[2].nama_indonesia, "");  // optional keys default to empty
    // Index values are zero-based positions in p106, not the `no` of a record. This second name
    // leads to position 1, the record with no 12, whose own name is Cairina scutulata.
    EXPECT_EQ(d->p106_indeks.at("asarcornis scutulata"), 1u);
    EXPECT_EQ(d->cites.at("crocodylus porosus").semua, (std::vector<std::string>{"I", "II"}));
}

TEST(StatusDataParse, RefusesBrokenDocumentsWithTheirReason) {
    constexpr const char* kInvalid = "Berkas status konservasi tidak valid";
    constexpr const char* kDamaged = "Berkas status konservasi rusak (daftar P.106 kosong atau indeks tidak cocok)";
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // the error's own message
        std::string cause;    // a part of the full text; empty: none checked
    };
    // Each edit keeps the rest of the document intact so that one rule alone is broken. The "no
    // cites" pattern starts with the comma and line break before the key, which skips the "cites"
    // inside meta, and renames the key so the JSON still parses. "index past the list" uses 3
    // where three records allow only 0 to 2.
    const Case cases[] = {
        {"not JSON", "{\"meta\": ", kInvalid, "JSON tidak dapat diolah"},
        {"an array", "[]", kInvalid, "struct Data"},
        {"no cites", doc_with(R"(,
  "cites": {)", R"(, "x": {)"), kInvalid, "kolom `cites` wajib ada"},
        {"versi twice in meta", doc_with(R"("versi": "2020-01-01")", R"("versi": "2020-01-01", "versi": "2030-01-01")"),
         kInvalid, "kunci `versi` muncul lebih dari sekali"},
        {"nama twice in an entry", doc_with(R"("nama": "Cairina scutulata")", R"("nama": "A b", "nama": "C d")"),
         kInvalid, "kunci `nama` muncul lebih dari sekali"},
        {"semua twice in a listing", doc_with(R"("semua": ["II"]})", R"("semua": ["II"], "semua": ["I"]})"), kInvalid,
         "kunci `semua` muncul lebih dari sekali"},
        {"meta twice", doc_with(R"({
  "meta")", R"({"meta": {}, "meta")"), kInvalid, "kunci `meta` muncul lebih dari sekali"},
        {"no as a fraction", doc_with(R"("no": 12,)", R"("no": 12.0,)"), kInvalid, "kolom `no`"},
        {"versi a number", doc_with(R"("versi": "2020-01-01")", R"("versi": 2020)"), kInvalid, "kolom `versi`"},
        {"semua not a list", doc_with(R"("semua": ["II"]})", R"("semua": "II"})"), kInvalid, "kolom `semua`"},
        {"index value a text", doc_with(R"("nepenthes rafflesiana": 2})", R"("nepenthes rafflesiana": "2"})"), kInvalid,
         "p106Indeks"},
        {"format 2", doc_with(R"("format": 1)", R"("format": 2)"),
         "Format berkas status konservasi (2) tidak dikenali aplikasi ini — perbarui aplikasi", ""},
        {"index past the list", doc_with(R"("nepenthes rafflesiana": 2})", R"("nepenthes rafflesiana": 3})"), kDamaged, ""},
    };
    for (const auto& c : cases) {
        auto d = status_data_parse(c.text);
        ASSERT_FALSE(d) << c.what;
        // message() must match in full, while the cause is only searched for in the longer text(),
        // so the wording around it may change.
        EXPECT_EQ(d.error().message(), c.message) << c.what << ": " << d.error().text();
        if (!c.cause.empty()) {
            EXPECT_NE(d.error().text().find(c.cause), std::string::npos) << c.what << ": " << d.error().text();
        }
    }
    // An empty list is damaged, not invalid.
    std::string empty = status_doc();
    // The search includes the opening bracket because meta has a "p106" of its own, which opens
    // with a brace. The first "]," after it closes the list, as the records hold no arrays; the
    // length to - from + 1 takes in the bracket and leaves the comma.
    const auto from = empty.find("\"p106\": [");
    const auto to = empty.find("],", from);
    empty.replace(from, to - from + 1, "\"p106\": []");
    // The index is emptied too, so no position points past the empty list and the emptiness alone
    // is refused. The old entries become the value of an unknown key "x", which keeps the braces
    // balanced.
    empty.replace(empty.find("\"p106Indeks\": {"), std::string("\"p106Indeks\": {").size(), "\"p106Indeks\": {}, \"x\": {");
    auto d = status_data_parse(empty);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().text(), kDamaged);
}

TEST(StatusDataParse, LookupObjectsLetTheLaterValueWinAndExtraKeysPass) {
    auto d = status_data_parse(
        doc_with(R"("nepenthes rafflesiana": 2})", R"("nepenthes rafflesiana": 2, "panthera tigris": 2})"));
    ASSERT_TRUE(d) << d.error().text();
    // "panthera tigris" stands in the index twice, first with 0 and then with 2; the later 2 is
    // kept. A repeated key in a record or in meta itself is refused instead.
    EXPECT_EQ(d->p106_indeks.at("panthera tigris"), 2u);
    // A free header may repeat its keys, and so may unknown keys of a record;
    // a negative number is accepted.
    d = status_data_parse(doc_with(R"("no": 12,)", R"("no": -4, "catatan": 1, "catatan": 2,)")
                              .replace(0, 1, R"({"lain": {"a": 1, "a": 2},)"));
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_EQ(d->p106[1].no, -4);
    // The repeated key sits one level below meta, in the free p106 header, so it is accepted where
    // a second "versi" directly in meta is an error.
    d = status_data_parse(doc_with(R"("sumber": "Daftar uji")", R"("sumber": "Daftar uji", "sumber": "Lain")"));
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_EQ(d->meta.p106["sumber"], "Lain");
}

TEST(StatusDataVersion, ComparesBytewiseWithTheLongerTextNewer) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Versions are compared as text, not as dates: "2026-9-01" and "2026-12-01" first differ at
    // the sixth character, where '9' is greater than '1'. A text that merely continues the other
    // counts as newer.
    const Case cases[] = {
        {"2026-10-08", "2026-10-08", 0}, {"2026-10-09", "2026-10-08", 1}, {"2025-12-31", "2026-01-01", -1},
        {"2026-10-08b", "2026-10-08", 1}, {"2026-9-01", "2026-12-01", 1},  // one-digit month sorts after
        {"", "1", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_version_compare(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign. Since the results are checked for equality,
        // the function has to return exactly -1, 0 or 1 and not just some negative or positive
        // number.
        EXPECT_EQ(status_version_compare(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(StatusDataBuiltin, CarriesTheShippedListsWithTheirOwnCounts) {
    auto d = status_data_builtin_parsed();
    EXPECT_EQ(d->meta.versi, "2018-12-28");
    EXPECT_EQ(d->p106.size(), 910u);
    EXPECT_EQ(d->p106.front().no, 1);
    EXPECT_EQ(d->p106.back().no, 910);
    EXPECT_EQ(d->p106_indeks.size(), 911u);  // each name, plus one written with its authorship
    EXPECT_EQ(d->p106[d->p106_indeks.at("nautilus pompilius")].nama, "Nautilus pompilius Linne, 1758");
    EXPECT_EQ(d->cites.size(), 16285u);
    size_t groups = 0;
    // ends_with() yields a bool that adds 0 or 1, so this counts the keys that list a whole group.
    for (const auto& [key, listing] : d->cites) groups += key.ends_with(" spp.");
    EXPECT_EQ(groups, 1925u);
    EXPECT_EQ(d->cites.at("panthera tigris").semua, std::vector<std::string>{"I"});
    EXPECT_EQ(d->cites.at("abeillia spp.").semua, std::vector<std::string>{"II"});
    // A group with unlisted members is not listed as a whole; a split
    // species listing loses only its unlisted part.
    EXPECT_FALSE(d->cites.contains("felidae spp."));
    EXPECT_FALSE(d->cites.contains("psittacula spp."));
    const auto& tigris = d->p106[d->p106_indeks.at("panthera tigris sumatrae")];
    EXPECT_EQ(tigris.nama, "Panthera tigris sumatrae");

    // A newer copy under the home directory could be chosen over the built-in data, so the
    // expected "bawaan" depends on a home that holds none.
    ScopedHome home;
    ScopedStatusData slot(status_data_builtin());
    auto summary = status_data_summary();
    EXPECT_EQ(summary["asal"], "bawaan");
    EXPECT_EQ(summary["versi"], "2018-12-28");
    EXPECT_EQ(summary["p106Jumlah"], 910);
    EXPECT_EQ(summary["citesJumlah"], 16285);
    EXPECT_EQ(summary["citesBerlaku"], "21 April 2017");
    EXPECT_TRUE(summary["p106Sumber"].is_string());

    // Before any match the summary comes from the facts the build wrote;
    // they say what the unpacked document says, in the same order.
    ScopedStatusData unfilled(LoadedStatusData{});
    // `summary` was taken with the built-in data in the slot, while this call runs on an empty
    // one. Comparing the dumped text covers names, values and order at once, so a field added to
    // one route only shows up here.
    EXPECT_EQ(status_data_summary().dump(), summary.dump());
}

TEST(StatusDataSummary, AnUnfilledSlotStillTakesADownloadedCopy) {
    ScopedHome home;
    ScopedStatusData unfilled(LoadedStatusData{});
    const auto file = home.app_dir() / "status-konservasi.json";
    struct Case {
        const char* what;
        std::string text;
        const char* origin;
        const char* versi;
    };
    // The built-in version 2018-12-28 is the one to beat: 2030-01-01 wins over it and 2001-01-01
    // loses. A copy that can't be parsed falls back to the built-in data without an error.
    const Case cases[] = {
        {"newer copy", status_doc("2030-01-01"), "server", "2030-01-01"},
        {"older copy", status_doc("2001-01-01"), "bawaan", "2018-12-28"},
        {"broken copy", "{", "bawaan", "2018-12-28"},
    };
    for (const auto& c : cases) {
        // Every case needs its own empty slot, since asking for the current data may fill it and
        // the next case would then see the earlier choice.
        ScopedStatusData fresh(LoadedStatusData{});
        std::filesystem::create_directories(file.parent_path());
        write_file(file, c.text);
        // The summary is asked for first, while the slot is still unfilled, and must already name
        // the version that status_data_current() then returns.
        auto s = status_data_summary();
        EXPECT_EQ(s["asal"], c.origin) << c.what;
        EXPECT_EQ(s["versi"], c.versi) << c.what;
        EXPECT_EQ(status_data_current()->meta.versi, c.versi) << c.what;
    }
}

TEST(StatusDataChoose, TakesTheFileOnlyWhenValidAndNotOlder) {
    TempDir dir;
    const auto file = dir / "status-konservasi.json";
    auto builtin = status_loaded(status_doc("2020-01-01")).data;
    struct Case {
        const char* what;
        std::optional<std::string> text;
        const char* origin;
        const char* versi;
    };
    // On equal versions the file wins. The "format 2" text carries the same version as the
    // built-in data, so it would be taken if the version alone decided; its format is what rules
    // it out.
    const Case cases[] = {
        {"no file", std::nullopt, "bawaan", "2020-01-01"},
        {"same version", status_doc("2020-01-01"), "server", "2020-01-01"},
        {"newer", status_doc("2021-02-03"), "server", "2021-02-03"},
        {"older", status_doc("2019-12-31"), "bawaan", "2020-01-01"},
        {"format 2", doc_with(R"("format": 1)", R"("format": 2)"), "bawaan", "2020-01-01"},
        {"not JSON", std::string("{"), "bawaan", "2020-01-01"},
    };
    for (const auto& c : cases) {
        // Removing first gives the "no file" case a clean start and keeps the text of one case out
        // of the next; remove() doesn't fail when the file is absent.
        std::filesystem::remove(file);
        if (c.text) write_file(file, *c.text);
        auto got = status_data_choose(builtin, file);
        EXPECT_EQ(got.origin, c.origin) << c.what;
        EXPECT_EQ(got.data->meta.versi, c.versi) << c.what;
    }
}

TEST(StatusDataSummary, NullsAHeaderThatIsNoObject) {
    // One replacement turns the p106 header into a plain text and drops the cites header
    // altogether. Both lead to null in the summary, while the counts still come from the lists
    // themselves.
    ScopedStatusData slot(status_loaded(doc_with(R"("p106": {"sumber": "Daftar uji"}, "cites": {"berlaku_sejak": "1 Januari 2020"})",
                                                 R"("p106": "teks")")));
    auto s = status_data_summary();
    EXPECT_TRUE(s["p106Sumber"].is_null());
    EXPECT_TRUE(s["citesBerlaku"].is_null());
    EXPECT_EQ(s["p106Jumlah"], 3);
    EXPECT_EQ(s["citesJumlah"], 5);
}

// Gives each download test a home, a fake server and a slot filled with version 2020-01-01 marked
// as built-in. Member order matters: `route` is made from `web` and `file` from `home`, so each
// must be declared after its source.
class StatusDownloadTest : public ::testing::Test {
protected:
    ScopedHome home;
    FakeWeb web;
    std::unique_ptr<ScopedHttpClient> route = web.route_here(800);
    ScopedStatusData slot{status_loaded(status_doc("2020-01-01"))};
    const std::filesystem::path file = home.app_dir() / "status-konservasi.json";
    const std::string url = "https://data.contoh.id/status-konservasi.json";
    // The fake server sees the address without its scheme, with the host as the first part of the
    // path. This must stay in step with `url`.
    static constexpr const char* kTarget = "/data.contoh.id/status-konservasi.json";
};

TEST_F(StatusDownloadTest, NewerVersionIsStoredAndUsed) {
    web.json(kTarget, status_doc("2021-05-06"));
    // The blanks and the line break around the address must be trimmed before the request, or the
    // target would not match.
    auto got = status_data_download("  " + url + "\n");
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ((*got)["diperbarui"], true);
    EXPECT_EQ((*got)["asal"], "server");
    EXPECT_EQ((*got)["versi"], "2021-05-06");
    EXPECT_EQ(read_file(file), status_doc("2021-05-06"));  // exactly as received
    EXPECT_EQ(status_data_current()->meta.versi, "2021-05-06");
    // Nothing is left beside the file.
    size_t entries = 0;
    // Counts everything except the preferences file. The stored document makes 1, so a leftover
    // temporary file would make it 2.
    for (const auto& e : std::filesystem::directory_iterator(home.app_dir())) entries += e.path().filename() != "prefs.json";
    EXPECT_EQ(entries, 1u);
    // Downloads are never cached and carry no extra headers of ours.
    auto reqs = web.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_FALSE(reqs[0].headers.contains("accept") && reqs[0].headers.at("accept") == "application/json");
}

TEST_F(StatusDownloadTest, SameVersionRewritesButIsNotNews) {
    // Holding this pointer through the download keeps the old object alive, so the new one can't
    // reuse its address and the pointer comparison below is meaningful.
    const auto reader = status_data_current();
    web.json(kTarget, status_doc("2020-01-01"));
    auto got = status_data_download(url);
    ASSERT_TRUE(got) << got.error().text();
    // "diperbarui" is true only for a newer version. An equal one is still stored and changes the
    // origin to "server".
    EXPECT_EQ((*got)["diperbarui"], false);
    EXPECT_EQ((*got)["asal"], "server");
    EXPECT_TRUE(std::filesystem::exists(file));
    // A reader that took the data before the swap keeps its copy.
    EXPECT_NE(status_data_current().get(), reader.get());
    EXPECT_EQ(reader->meta.versi, "2020-01-01");
}

TEST_F(StatusDownloadTest, OlderVersionChangesNothing) {
    web.json(kTarget, status_doc("2019-01-01"));
    auto got = status_data_download(url);
    // An older document is a successful answer that reports the data still in use, not an error.
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ((*got)["diperbarui"], false);
    EXPECT_EQ((*got)["asal"], "bawaan");
    EXPECT_EQ((*got)["versi"], "2020-01-01");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(StatusDownloadTest, FailuresLeaveFileAndDataAsTheyWere) {
    // This text is no valid document, so a write by a failed download would show, and the file
    // can't pass for data that was chosen.
    write_file(file, "lama");
    struct Case {
        const char* what;
        FakeAnswer answer;
        std::string message;
    };
    const Case cases[] = {
        {"not found", {404, "{}"}, "Server data status mengembalikan 404 Not Found (" + url + ")"},
        {"server error", {503, "x"}, "Server data status mengembalikan 503 Service Unavailable (" + url + ")"},
        {"invalid", {200, "{\"meta\": 1}"}, "Berkas status konservasi tidak valid"},
        {"unknown format", {200, doc_with(R"("format": 1)", R"("format": 7)")},
         "Format berkas status konservasi (7) tidak dikenali aplikasi ini — perbarui aplikasi"},
    };
    for (const auto& c : cases) {
        web.on(kTarget, c.answer);
        auto got = status_data_download(url);
        ASSERT_FALSE(got) << c.what;
        EXPECT_EQ(got.error().message(), c.message) << c.what << ": " << got.error().text();
        EXPECT_EQ(read_file(file), "lama") << c.what;
        EXPECT_EQ(status_data_summary()["asal"], "bawaan") << c.what;
    }
}

TEST_F(StatusDownloadTest, UnreachableServerAndBlankAddress) {
    {
        // Nothing is expected to listen on this port, so the connection fails. The inner block
        // ends the client's scope before the second half, which needs the fixture's route to the
        // fake server again.
        auto closed = HttpClientOptions{http_user_agent(), 500, "http://127.0.0.1:1"};
        ScopedHttpClient nowhere(closed);
        auto got = status_data_download(url);
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().text().starts_with("Tidak dapat mengunduh data status: ")) << got.error().text();
    }
    // Only blanks: the default endpoint.
    web.json(std::string("/") + std::string(kStatusUrlDefault).substr(8), status_doc("2022-01-01"));
    auto got = status_data_download(" \t ");
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ((*got)["versi"], "2022-01-01");
}

}  // namespace
}  // namespace tk
