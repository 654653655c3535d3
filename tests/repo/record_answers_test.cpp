// Answers the interface and the assistant read, pinned byte for byte: a key
// renamed or moved in a field list changes what a screen or a stored
// conversation finds, which no type checker on the other side would see.
#include <gtest/gtest.h>

#include <string>

#include "ai/providers/models.h"
#include "lib/json.h"
#include "names/scientific_name.h"
#include "repo/change_log_query.h"
#include "repo/content_history.h"
#include "repo/taxon_lookup.h"
#include "repo/taxon_trash.h"
#include "services/wiki_vernacular.h"
#include "status/status_match.h"
#include "taxa/content_find.h"

namespace tk {
namespace {

// Structs are filled by position, so swapping two fields of the same type would show in the text
// just as a renamed key does. The samples include a negative topicId, a missing entityId that must
// be written as null and not left out, and an empty log that must be [] and not null.
TEST(RecordAnswers, KeysAndValuesInTheirOrder) {
    struct Case {
        const char* what;
        // OrderedJson keeps keys in the order they were added; a type that sorts them would hide a
        // moved key.
        OrderedJson got;
        const char* want;
    } cases[] = {
        {"content version", content_version_to_json({3, -2, "Habitat", "<p>a</p>", "2026-01-02 03:04:05", true}),
         R"({"id":3,"topicId":-2,"topicTitle":"Habitat","html":"<p>a</p>","savedAt":"2026-01-02 03:04:05","topicDeleted":true})"},
        {"change log",
         change_log_to_json({{1, "2026-01-02 03:04:05", "ubah", "entitas", 7, "Nama"},
                             {2, "2026-01-03 00:00:00", "hapus", "media", std::nullopt, ""}}),
         R"([{"id":1,"at":"2026-01-02 03:04:05","action":"ubah","entity":"entitas","entityId":7,"summary":"Nama"},)"
         R"({"id":2,"at":"2026-01-03 00:00:00","action":"hapus","entity":"media","entityId":null,"summary":""}])"},
        {"empty change log", change_log_to_json({}), "[]"},
        {"trash entry", trash_entry_to_json({5, "Ficus lyrata", "2026-01-02 03:04:05"}),
         R"({"id":5,"name":"Ficus lyrata","deletedAt":"2026-01-02 03:04:05"})"},
        {"taxon pick", taxon_pick_to_json({9, "Ficus", "genus"}), R"({"id":9,"name":"Ficus","rank":"genus"})"},
        {"content hit", content_hit_to_json({1, 2, "Ficus", "Habitat", 3, "…ficus…"}),
         R"({"taxonId":1,"topicId":2,"taxonName":"Ficus","topicTitle":"Habitat","matches":3,"snippet":"…ficus…"})"},
        {"wiki summary", to_json(WikiSummary{"id", "Harimau", "Kucing besar", "<p>Kucing</p>", "https://x/y", ""}),
         R"({"lang":"id","title":"Harimau","extract":"Kucing besar","extractHtml":"<p>Kucing</p>","url":"https://x/y","thumbnail":""})"},
        {"model", ai_model_to_json({"gpt-5", "", 30}), R"({"id":"gpt-5","name":""})"},
        {"parsed name", OrderedJson(ParsedName{"Rafflesia arnoldii", "Rafflesia", "arnoldii", "", "R.Br.", "species"}),
         R"({"canonical":"Rafflesia arnoldii","genus":"Rafflesia","specificEpithet":"arnoldii",)"
         R"("infraspecificEpithet":"","authorship":"R.Br.","rank":"species"})"},
    };
    // The model's third field, 30, has no key in the expected text, so a change that starts
    // sending it fails here.
    for (const auto& c : cases) EXPECT_EQ(json_dump(c.got), c.want) << c.what;

    // A failed lookup and a missing category are separate facts: iucnCategory is null until a
    // category is set, and lookupFailed stays true even once "EN" is there.
    StatusMatchResult match;
    match.status.cites_appendix = "II";
    match.lookup_failed = true;
    // The inner status is taken from its own writer, so this part pins only the wrapper: that the
    // status is embedded unchanged and comes first. New keys in the status won't break it.
    const std::string status = json_dump(taxon_status_to_json(match.status));
    EXPECT_EQ(json_dump(status_match_to_json(match)), R"({"status":)" + status + R"(,"iucnCategory":null,"lookupFailed":true})");
    match.iucn_category = "EN";
    EXPECT_EQ(json_dump(status_match_to_json(match)), R"({"status":)" + status + R"(,"iucnCategory":"EN","lookupFailed":true})");
}

}  // namespace
}  // namespace tk
