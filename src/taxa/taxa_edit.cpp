#include "taxa/taxa_edit.h"

#include <tuple>

#include "db/change_log.h"
#include "html/html_text.h"
#include "lib/id_list.h"
#include "lib/prefs.h"
#include "lib/text_form.h"
#include "lib/unicode.h"
#include "names/rank_sets.h"
#include "names/scientific_name.h"
#include "repo/record_lists.h"
#include "repo/taxon_extras.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_writes.h"

namespace tk {

namespace {

// The genus (made under the family when needed) a name with a specific
// epithet belongs to; none for genera, families and other one-word names.
Result<std::optional<int64_t>> parent_from_name(db::Connection& conn, const ParsedName& parsed,
                                                const std::string& family) {
    if (parsed.specific_epithet.empty()) return std::optional<int64_t>{};
    return taxon_hierarchy_ensure(conn, family, parsed.genus);
}

// Each name part of `t` that is still the stored one and was what the old
// name gave follows the new name.
void name_parts_follow(Taxon& t, const Taxon& stored) {
    const std::string new_name = name_text_clean(t.scientific_name);
    if (new_name == stored.scientific_name || rank_is_above_genus(stored.rank)) return;
    // The stored parts may have come from the old name read by the parser
    // of the day or by the one before it.
    const ParsedName before = scientific_name_parse(stored.scientific_name);
    const ParsedName before_stored = scientific_name_parse(stored.scientific_name, NameRules::stored);
    const ParsedName after = scientific_name_parse(new_name);
    auto follow = [](std::string& sent, const std::string& kept, const std::string& old_part,
                     const std::string& old_stored_part, const std::string& new_part) {
        if (sent == kept && (kept.empty() || kept == old_part || kept == old_stored_part)) sent = new_part;
    };
    follow(t.genus, stored.genus, before.genus, before_stored.genus, after.genus);
    follow(t.specific_epithet, stored.specific_epithet, before.specific_epithet, before_stored.specific_epithet,
           after.specific_epithet);
    follow(t.infraspecific_epithet, stored.infraspecific_epithet, before.infraspecific_epithet,
           before_stored.infraspecific_epithet, after.infraspecific_epithet);
}

// Each field the edit left as it was when the form was loaded takes what
// is stored now: another program (or window) may have changed it since, and
// the form's old copy must not undo that.
void unedited_fields_keep(Taxon& t, const Taxon& base, const Taxon& stored) {
    std::apply(
        [&](const auto&... f) {
            auto keep = [&](auto member) {
                if (t.*member == base.*member) t.*member = stored.*member;
            };
            (keep(f.member), ...);
        },
        record_fields(std::type_identity<Taxon>{}));
    t.id = stored.id;
}

}  // namespace

Result<Taxon> taxon_edit_save(db::Connection& conn, Taxon t, const std::optional<Taxon>& base) {
    const int64_t id = t.id;
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        // A row that cannot be read is left to the update, which names it.
        if (auto stored = taxon_load(conn, id)) {
            if (base && base->id == id) unedited_fields_keep(t, *base, *stored);
            TK_TRY(taxon_parent_follow_genus(conn, t, *stored));
            name_parts_follow(t, *stored);
        }
        return taxon_record_update(conn, std::move(t), false);
    }));
    return taxon_load(conn, id);
}

Result<int64_t> taxon_create(db::Connection& conn, Taxon t, bool hierarchy) {
    if (t.author.empty()) t.author = prefs_load().defaultAuthor;
    // A family or genus made for a taxon that then fails to be stored would
    // be left behind by a failed call; the whole creation is one transaction.
    int64_t id = 0;
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        if (hierarchy && !t.parent_id) {
            TK_ASSIGN(t.parent_id, parent_from_name(conn, scientific_name_parse(t.scientific_name), t.family));
        }
        TK_ASSIGN(id, taxon_record_insert(conn, std::move(t), false));
        return {};
    }));
    return id;
}

Result<BulkCreated> taxa_create_bulk(db::Connection& conn, const std::vector<std::string>& names,
                                     const std::string& family, bool hierarchy, std::optional<int64_t> subset_id) {
    BulkCreated out;
    // The new taxa are written quietly and get their search rows and log
    // entries in one statement each at the end: the same rows, without two
    // index statements and a log statement per name.
    std::vector<int64_t> made;
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        made.clear();
        for (const std::string& line : names) {
            // Composed before it is parsed: a decomposed accent would split a word.
            const std::string trimmed = text_nfc(utf8_trim(line));
            if (trimmed.empty()) continue;
            const ParsedName parsed = scientific_name_parse(trimmed);
            const std::string name = parsed.canonical.empty() ? trimmed : parsed.canonical;
            TK_ASSIGN(auto existing, taxon_find_by_name(conn, name));
            if (existing) {
                ++out.skipped;
                continue;
            }
            Taxon t;
            if (hierarchy) {
                TK_ASSIGN(t.parent_id, parent_from_name(conn, parsed, family));
            }
            t.scientific_name = name;
            t.authorship = parsed.authorship;
            t.family = family;
            TK_ASSIGN(int64_t id, taxon_record_insert(conn, std::move(t), true));
            made.push_back(id);
            if (subset_id) TK_TRY(subset_members_set(conn, *subset_id, {id}, true));
            ++out.created;
        }
        TK_TRY(search_index_add_taxa(conn, made));
        return change_log_add_taxa(conn, log_action::kAdd, made);
    }));
    return out;
}

Status taxa_parent_set(db::Connection& conn, const std::vector<int64_t>& ids, std::optional<int64_t> parent_id) {
    return db::with_transaction(conn, [&]() -> Status {
        for (int64_t id : ids_distinct(ids)) {
            TK_ASSIGN(Taxon t, taxon_load(conn, id));
            t.parent_id = parent_id;
            TK_TRY(taxon_record_update(conn, std::move(t), false));
        }
        return {};
    });
}

}  // namespace tk
