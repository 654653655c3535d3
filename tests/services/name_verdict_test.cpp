/*
 * Checks how name_check_verdict turns a filled NameCheck into a verdict and an ordered list of
 * findings, without any web access. A table pairs inputs with expected results, and one loop runs
 * them all. The texts are compared exactly, so a change of wording, order or blanks shows up here.
 */
#include "services/name_verdict.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

// Builds a NameCheck as a successful look-up would leave it, with just the fields that these cases
// vary.
NameCheck found(std::string query, std::string query_auth, std::string accepted, std::string accepted_auth,
                std::string status = "accepted") {
    NameCheck c;
    c.found = true;
    c.query = std::move(query);
    c.query_authorship = std::move(query_auth);
    c.accepted_name = std::move(accepted);
    c.accepted_authorship = std::move(accepted_auth);
    c.status = std::move(status);
    return c;
}

TEST(NameVerdict, FindingsInOrderAndTheVerdictTheyGive) {
    struct Case {
        NameCheck in;
        const char* verdict;
        std::vector<std::string> differences;
    };
    // Its found flag is left at the default, which gives "notfound".
    NameCheck missing;
    missing.query = "Ficus zzz";
    NameCheck earlier = found("Ficus benjamina", "L.", "Ficus benjamina", "L.");
    // Without this earlier note the input would be "ok"; the note alone raises it to "update".
    earlier.differences = {"catatan sebelumnya"};
    // "Ficus benyamina" with "Linn." gives two findings, spelling before author. A synonym gives a
    // single one even where name and author both differ, because the comparison is dropped for it.
    const Case cases[] = {
        {missing, "notfound", {"Nama tidak ditemukan di sumber rujukan"}},
        {found("ficus  BENJAMINA ", "L.", "Ficus benjamina", "L."), "ok", {}},
        // Abbreviations with or without the blank, case and doubled blanks compare equal.
        {found("Ficus elastica", "roxb.  ex Hornem.", "Ficus elastica", "Roxb.ex Hornem."), "ok", {}},
        {found("Ficus benjamina", "", "Ficus benjamina", "L."), "update", {"Author belum diisi: L."}},
        {found("Ficus benjamina", "L.", "Ficus benjamina", ""), "ok", {}},
        {found("Ficus benyamina", "Linn.", "Ficus benjamina", "L."),
         "update",
         {"Ejaan nama diterima: Ficus benjamina", "Author berbeda: Linn. → L."}},
        {found("Ficus benjamina", "L.", "Ficus benjamina", "L.", "doubtful"),
         "update",
         {"Status nama diragukan/belum ditempatkan"}},
        {found("Ficus benjamina", "L.", "", "", "unplaced"), "update", {"Status nama diragukan/belum ditempatkan"}},
        {found("Ficus nitida", "Thunb.", "Ficus benjamina", "L.", "synonym"),
         "synonym",
         {"Nama ini sinonim dari Ficus benjamina L."}},
        {found("Ficus nitida", "", "Ficus benjamina", "", "synonym"), "synonym", {"Nama ini sinonim dari Ficus benjamina"}},
        {found("Ficus nitida", "", "", "", "synonym"), "synonym", {"Nama ini sinonim dari"}},
        // Findings already there stay first and count.
        {earlier, "update", {"catatan sebelumnya"}},
    };
    for (const auto& c : cases) {
        // The input is const and stays as it was, so the failure messages can still name the case
        // by its query.
        NameCheck out = name_check_verdict(c.in);
        EXPECT_EQ(out.verdict, c.verdict) << c.in.query << " / " << c.in.query_authorship;
        EXPECT_EQ(out.differences, c.differences) << c.in.query << " / " << c.in.query_authorship;
    }
}

}  // namespace
}  // namespace tk
