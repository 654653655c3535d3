/*
 * Fills in the ranks above each requested taxon from one GBIF match, then passes the same match up
 * to its ancestors. A taxon of one of the six levels is looked up by its own name, a lower one by
 * its genus, so species of one genus share a remembered answer. For each taxon the order is
 * look-up, fill, parent, save, ancestors; the ancestors are read last so that a parent just
 * assigned is among them. Saves are not grouped in a transaction, and the checkpoints stop the run
 * between taxa or before a match is written.
 */
#include "taxa/classify_fill.h"

#include <array>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "db/change_log.h"
#include "lib/id_list.h"
#include "lib/unicode.h"
#include "names/rank_sets.h"
#include "names/scientific_name.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_writes.h"
#include "services/http_cancel.h"

namespace tk {

namespace {

// Ordered from highest to lowest; a position here is also the position in taxon_levels and
// match_levels, so the three must keep the same order.
constexpr std::array<const char*, 6> kLevels{"kingdom", "phylum", "class", "order", "family", "genus"};

size_t level_of(std::string_view rank) {
    for (size_t i = 0; i < kLevels.size(); ++i)
        if (rank == kLevels[i]) return i;
    // Six, one past the last level, for species and unknown ranks alike: callers then treat all
    // six levels as lying above the taxon.
    return kLevels.size();
}

// The pointers refer into `t` itself, so writing through them edits the taxon and they must not
// outlive it.
std::array<std::string*, 6> taxon_levels(Taxon& t) {
    return {&t.kingdom, &t.phylum, &t.class_, &t.order, &t.family, &t.genus};
}

std::array<const std::string*, 6> match_levels(const BackboneMatch& m) {
    return {&m.kingdom, &m.phylum, &m.class_, &m.order, &m.family, &m.genus};
}

bool is_hung_rank(std::string_view rank) {
    return rank == "genus" || rank_is_species_level(rank);
}

// A failed look-up counts as no match: the taxon then lands in "notFound".
std::optional<BackboneMatch> strict_or_none(db::Connection& conn, std::string_view name, std::string_view rank,
                                            std::string_view kingdom, ClassifyFillFailures* failures) {
    auto r = gbif_strict_match(&conn, name, rank, kingdom);
    if (!r && failures) {
        ++failures->count;
        // Only the first error is kept; later ones just raise the count.
        if (!failures->first) failures->first = r.error();
    }
    return r ? *r : std::nullopt;
}

// A query that fails is treated like a project with no kingdom at all: the caller simply goes
// without the second look-up.
std::optional<std::string> dominant_kingdom(db::Connection& conn) {
    auto st = conn.prepare("SELECT kingdom FROM taxon WHERE kingdom <> '' AND deleted_at IS NULL "
                           "GROUP BY kingdom ORDER BY COUNT(*) DESC LIMIT 1");
    if (!st) return std::nullopt;
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    auto k = st->text(0);
    return k ? std::optional(*k) : std::nullopt;
}

Status taxon_save(db::Connection& conn, const Taxon& t) { return taxon_record_update(conn, t, false); }

}  // namespace

bool classification_fill_fields(bool overwrite, Taxon& taxon, const BackboneMatch& match) {
    const size_t own = level_of(taxon.rank);
    auto fields = taxon_levels(taxon);
    auto values = match_levels(match);
    bool changed = false;
    // Stops before the taxon's own level: a family has position 4, so kingdom to order may be
    // filled and family and genus are untouched. A kingdom has position 0 and is never changed.
    for (size_t i = 0; i < own; ++i) {
        const std::string& value = *values[i];
        std::string& field = *fields[i];
        // An empty value never erases a field, even on overwrite, and an equal one does not count
        // as a change, which spares a needless save.
        if (value.empty() || value == field) continue;
        // A field holding only white space counts as empty and may be filled.
        if (!overwrite && !utf8_trim(field).empty()) continue;
        field = value;
        changed = true;
    }
    return changed;
}

Result<OrderedJson> classify_fill_run(db::Connection& conn, const std::vector<int64_t>& requested, bool overwrite,
                                      JobCtx& ctx, ClassifyFillFailures* failures) {
    const std::vector<int64_t> ids = ids_distinct(requested);
    HttpCancelScope cancel_requests(ctx.cancel);
    // A miss is remembered too, as an empty optional, so further taxa with the same key do not
    // repeat the request.
    std::map<std::string, std::optional<BackboneMatch>> memo;
    int64_t filled = 0;
    int64_t unchanged = 0;
    std::vector<std::string> not_found;

    // Taxa saved before a cancel stay saved; the cancel says how many.
    auto checkpoint = [&] {
        return job_checkpoint(ctx, {{static_cast<uint64_t>(filled), "takson dilengkapi klasifikasinya"}});
    };
    for (size_t n = 0; n < ids.size(); ++n) {
        TK_TRY(checkpoint());
        TK_ASSIGN(Taxon t, taxon_load(conn, ids[n]));
        job_progress(ctx, n, ids.size(), t.scientific_name);

        std::string query_name;
        std::string query_rank;
        // A species "Panthera tigris" asks for genus "Panthera"; the genus parsed from its name
        // stands in when the field is blank. A family asks for itself.
        if (level_of(t.rank) < kLevels.size()) {
            query_name = t.scientific_name;
            query_rank = t.rank;
        } else {
            query_rank = "genus";
            query_name = utf8_trim(t.genus);
            if (query_name.empty()) query_name = scientific_name_parse(t.scientific_name).genus;
        }
        query_name = utf8_trim(query_name);
        // A kingdom has no rank above it to fill, so no request is made.
        if (query_name.empty() || query_rank == "kingdom") {
            ++unchanged;
            continue;
        }

        // The taxon's kingdom is part of the key because the same genus name can exist in two
        // kingdoms, as in "genus|panthera|animalia".
        const std::string key = fmt::format("{}|{}|{}", query_rank, utf8_lower(query_name), utf8_lower(t.kingdom));
        auto memo_it = memo.find(key);
        if (memo_it == memo.end()) {
            auto outcome = strict_or_none(conn, query_name, query_rank, t.kingdom, failures);
            // A taxon without a kingdom is most likely of the project's usual one.
            if (!outcome && t.kingdom.empty())
                if (auto kingdom = dominant_kingdom(conn)) outcome = strict_or_none(conn, query_name, query_rank, *kingdom, failures);
            memo_it = memo.emplace(key, std::move(outcome)).first;
        }
        std::optional<BackboneMatch> match = memo_it->second;
        // The second try uses the full name without a rank. Its answer belongs to this taxon
        // alone, so it is not put in the memo under the shared genus key.
        if (!match && query_name != t.scientific_name) match = strict_or_none(conn, t.scientific_name, "", t.kingdom, failures);
        // A cancel during the look-ups: what they brought is not written.
        TK_TRY(checkpoint());
        if (!match) {
            not_found.push_back(fmt::format("{} ({})", t.scientific_name, query_name));
            continue;
        }

        bool changed = classification_fill_fields(overwrite, t, *match);
        // An existing parent is never replaced, and ranks such as family are not hung. For a genus
        // the genus argument is empty, so that it is not asked to be placed under itself.
        if (!t.parent_id && is_hung_rank(t.rank)) {
            const bool species_level = t.rank != "genus";
            TK_ASSIGN(auto parent, taxon_hierarchy_ensure(conn, match->family, species_level ? query_name : ""));
            // Keeps a taxon from becoming its own parent.
            if (parent && *parent != t.id) {
                t.parent_id = parent;
                changed = true;
            }
        }
        if (changed) {
            TK_TRY(taxon_save(conn, t));
            TK_ASSIGN(t, taxon_load(conn, t.id));
            ++filled;
        } else {
            ++unchanged;
        }

        // Each ancestor takes only the levels above its own rank, so the genus of the match does
        // not reach a family. These saves do not add to `filled`.
        TK_ASSIGN(auto lineage, lineage_load(conn, t.id));
        for (const auto& entry : lineage) {
            TK_ASSIGN(Taxon ancestor, taxon_load(conn, entry.id));
            if (classification_fill_fields(overwrite, ancestor, *match)) TK_TRY(taxon_save(conn, ancestor));
        }
    }

    TK_TRY(search_index_rebuild(conn));
    OrderedJson out = OrderedJson::object();
    out["filled"] = filled;
    out["notFound"] = not_found;
    out["unchanged"] = unchanged;
    return out;
}

}  // namespace tk
