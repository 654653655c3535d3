#include "media/media_links.h"

#include <fmt/format.h>

#include "commands/args.h"
#include "lib/unicode.h"

namespace tk {

namespace {

Status id_or_null(const Json& v, std::string_view what, std::optional<int64_t>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    auto r = json_value_as<int64_t>(v);
    if (!r) return fail(std::move(r).error().wrap(fmt::format("{} dari struct LinkTarget", what)));
    out = *r;
    return {};
}

}  // namespace

Status read_json(const Json& j, LinkTarget& out) {
    out = LinkTarget{};
    static constexpr const char* keys[3] = {"taxonId", "topicId", "termId"};
    std::optional<int64_t>* slots[3] = {&out.taxon_id, &out.topic_id, &out.term_id};
    if (j.is_object()) {
        for (int i = 0; i < 3; ++i) {
            auto it = j.find(keys[i]);
            if (it != j.end()) TK_TRY(id_or_null(*it, fmt::format("kolom `{}`", keys[i]), *slots[i]));
        }
        return {};
    }
    if (j.is_array()) {
        if (j.size() > 3) return fail(fmt::format("larik dengan {} elemen, diharapkan struct LinkTarget dengan 3 elemen", j.size()));
        for (size_t i = 0; i < j.size(); ++i) TK_TRY(id_or_null(j[i], fmt::format("elemen {}", i), *slots[i]));
        return {};
    }
    return fail(fmt::format("tipe tidak valid: {}, diharapkan struct LinkTarget", j.type_name()));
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

std::optional<std::string> link_caption_normalize(const std::optional<std::string>& caption) {
    if (!caption || utf8_trim(*caption).empty()) return std::nullopt;
    return caption;
}

Result<int64_t> media_auto_link(db::Connection& conn) {
    TK_ASSIGN(auto taxa, auto_link_candidates(conn));
    TK_ASSIGN(auto items, auto_link_unlinked_media(conn));
    std::vector<std::string> names;
    names.reserve(taxa.size());
    for (const auto& t : taxa) names.push_back(utf8_lower(t.text));

    int64_t count = 0;
    TK_ASSIGN(auto tx, db::Tx::begin(conn));
    for (const auto& item : items) {
        const IdText* best = nullptr;
        for (size_t i = 0; i < taxa.size(); ++i) {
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
