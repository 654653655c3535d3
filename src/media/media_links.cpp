/*
 * Reads and writes the place a media item is linked to, and links unlinked items to taxa by name.
 * A place arrives as an object or a positional array and leaves as an object with all three keys.
 * Auto-linking reads candidates and items first, picks one taxon per item in memory, and adds the
 * links in one transaction.
 */
#include "media/media_links.h"

#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

// Clears the target first, so ids missing from the input end up unset: [null, 7] sets only the
// topic.
Status read_json(const Json& j, LinkTarget& out) {
    out = LinkTarget{};
    if (j.is_array()) {
        // The positional form [taxonId, topicId, termId].
        std::optional<int64_t>* slots[3] = {&out.taxon_id, &out.topic_id, &out.term_id};
        // Must precede the loop, since slots has just three entries to index.
        if (j.size() > 3)
            return fail(fmt::format("larik dengan {} elemen, diharapkan struct LinkTarget dengan 3 elemen", j.size()));
        for (size_t i = 0; i < j.size(); ++i) {
            auto id = json_value_as<std::optional<int64_t>>(j[i]);
            if (!id) return fail(std::move(id).error().wrap(fmt::format("struct LinkTarget: elemen {}", i)));
            *slots[i] = *id;
        }
        return {};
    }
    JsonFields f(j, "LinkTarget");
    f.read("taxonId", out.taxon_id).read("topicId", out.topic_id).read("termId", out.term_id);
    return f.status();
}

Result<LinkTarget> link_target_deserialize(const Json& j) {
    LinkTarget t;
    TK_TRY(read_json(j, t));
    return t;
}

OrderedJson link_target_to_json(const LinkTarget& t) {
    OrderedJson j;
    j["taxonId"] = t.taxon_id ? OrderedJson(*t.taxon_id) : OrderedJson(nullptr);
    j["topicId"] = t.topic_id ? OrderedJson(*t.topic_id) : OrderedJson(nullptr);
    j["termId"] = t.term_id ? OrderedJson(*t.term_id) : OrderedJson(nullptr);
    return j;
}

// Trimming serves only the blank test; surrounding spaces in other captions are kept.
std::optional<std::string> link_caption_normalize(const std::optional<std::string>& caption) {
    if (!caption || utf8_trim(*caption).empty()) return std::nullopt;
    return caption;
}

Result<int64_t> media_auto_link(db::Connection& conn) {
    TK_ASSIGN(auto taxa, auto_link_candidates(conn));
    TK_ASSIGN(auto items, auto_link_unlinked_media(conn));
    // Lower-cased once and kept parallel to taxa: names[i] belongs to taxa[i]. The item's text is
    // searched as the query returned it.
    std::vector<std::string> names;
    names.reserve(taxa.size());
    for (const auto& t : taxa) names.push_back(utf8_lower(t.text));

    int64_t count = 0;
    TK_ASSIGN(auto tx, db::Tx::begin(conn));
    for (const auto& item : items) {
        const IdText* best = nullptr;
        for (size_t i = 0; i < taxa.size(); ++i) {
            // An empty name would be found in every text, so it is skipped.
            if (names[i].empty() || item.text.find(names[i]) == std::string::npos) continue;
            // The longest name wins; among equals the later candidate.
            if (!best || taxa[i].text.size() >= best->text.size()) best = &taxa[i];
        }
        if (!best) continue;
        TK_TRY(media_link_add(conn, item.id, best->id, std::nullopt, std::nullopt));
        ++count;
    }
    TK_TRY(tx.commit());
    return count;
}

}  // namespace tk
