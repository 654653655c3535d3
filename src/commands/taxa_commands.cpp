/*
 * Answers requests that list, edit, trash and look up taxa, and those for alternative names,
 * subsets and references. Arguments are decoded before the project is taken; reads then go through
 * with_project and changes through with_project_write, a split that new handlers here should keep.
 * The repository call inside does the work, and its first failure becomes the handler's answer.
 * Successful changes answer with an id, a count, the stored record or null.
 */
#include "commands/taxa_commands.h"

#include "names/scientific_name.h"
#include "repo/records.h"
#include "repo/taxon_extras.h"
#include "repo/taxon_lookup.h"
#include "repo/taxon_query.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_trash.h"
#include "repo/taxon_writes.h"
#include "taxa/taxa_edit.h"

namespace tk {

// ---- list and editing ----

CommandResult cmd_taxa_list(AppState& st, const Args& a) {
    // The same TaxonQuery record drives cmd_taxa_ids, so one set of search terms can give both the
    // visible rows and the ids.
    TK_ASSIGN(TaxonQuery q, a.record<TaxonQuery>("q"));
    // A list scrolled deep asks for pages of a query whose count it already
    // has; counting a million taxa again for each page would be most of its
    // time. Without `withTotal: false` the count is always there.
    TK_ASSIGN(auto with_total, a.opt_bool("withTotal"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto rows, taxa_list_query(p.connection, q));
        OrderedJson out = OrderedJson::object();
        out["rows"] = taxa_rows_to_json(rows);
        if (with_total.value_or(true)) {
            // Counted with the same query and connection as the rows, so the total belongs to the
            // list it is sent with.
            TK_ASSIGN(int64_t total, taxa_count_query(p.connection, q));
            out["total"] = total;
        } else {
            // The key stays and holds null, which tells "not counted" apart from a count of 0.
            out["total"] = nullptr;
        }
        return out;
    });
}

CommandResult cmd_taxa_ids(AppState& st, const Args& a) {
    TK_ASSIGN(TaxonQuery q, a.record<TaxonQuery>("q"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto ids, taxon_ids_search(p.connection, q));
        return OrderedJson(ids);
    });
}

CommandResult cmd_taxon_create(AppState& st, const Args& a) {
    TK_ASSIGN(Taxon t, a.record<Taxon>("t"));
    TK_ASSIGN(auto hierarchy, a.opt_bool("hierarchy"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        // The record is moved out of the handler's variable, so this body may run only once; a
        // second run would see a moved-from taxon. A missing hierarchy counts as false.
        TK_ASSIGN(int64_t id, taxon_create(p.connection, std::move(t), hierarchy.value_or(false)));
        return OrderedJson(id);
    });
}

CommandResult cmd_taxa_create_bulk(AppState& st, const Args& a) {
    TK_ASSIGN(auto names, a.req_string_array("names"));
    TK_ASSIGN(std::string family, a.req_string("family"));
    TK_ASSIGN(bool hierarchy, a.req_bool("hierarchy"));
    // Optional: without a subset the empty value is passed on to taxa_create_bulk, and no number
    // is made up to stand for "none".
    TK_ASSIGN(auto subset_id, a.opt_int("subsetId"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(BulkCreated r, taxa_create_bulk(p.connection, names, family, hierarchy, subset_id));
        OrderedJson out = OrderedJson::object();
        // Both figures are answered, so the caller can tell names that were added from names that
        // were passed over.
        out["created"] = r.created;
        out["skipped"] = r.skipped;
        return out;
    });
}

CommandResult cmd_taxon_update(AppState& st, const Args& a) {
    TK_ASSIGN(Taxon t, a.record<Taxon>("t"));
    // A request without a base is accepted, and taxon_edit_save then receives an empty optional.
    TK_ASSIGN(auto base, a.opt_record<Taxon>("base"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        // The answer is the record as taxon_edit_save returns it, not the one that was sent, so
        // the caller should replace its own copy with it. As in cmd_taxon_create, the move allows
        // only one run of this body.
        TK_ASSIGN(Taxon stored, taxon_edit_save(p.connection, std::move(t), base));
        return taxon_to_json(stored);
    });
}

// ---- trash, flags and moves ----

CommandResult cmd_taxa_delete(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("ids"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        // Goes to the trash functions, whose counterpart is cmd_taxa_restore; purging is left to
        // cmd_trash_empty. The count is the one taxa_trash reports.
        TK_ASSIGN(int64_t n, taxa_trash(p.connection, ids));
        return OrderedJson(n);
    });
}

CommandResult cmd_taxa_restore(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("ids"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t n, taxa_untrash(p.connection, ids));
        return OrderedJson(n);
    });
}

CommandResult cmd_trash_list(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        // Reads only, so it takes the project with with_project, unlike its neighbours that change
        // the trash.
        TK_ASSIGN(auto entries, trash_list_load(p.connection));
        return json_array_of(entries, trash_entry_to_json);
    });
}

CommandResult cmd_trash_empty(AppState& st, const Args&) {
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        // Takes no ids: the purge is not limited to the entries a caller has on screen.
        TK_ASSIGN(int64_t n, trash_purge(p.connection));
        return OrderedJson(n);
    });
}

CommandResult cmd_taxa_set_flag(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("ids"));
    TK_ASSIGN(std::string flag, a.req_string("flag"));
    TK_ASSIGN(bool value, a.req_bool("value"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        // The flag is chosen by its name as text, and one value is applied to all the ids in a
        // single call. A failure reported by taxa_flag_set becomes the answer.
        TK_TRY(taxa_flag_set(p.connection, ids, flag, value));
        return null_answer();
    });
}

CommandResult cmd_taxa_set_parent(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("ids"));
    // A missing or null parentId stays an empty optional, which is passed on as "no parent" and is
    // not the same as an id of 0.
    TK_ASSIGN(auto parent_id, a.opt_int("parentId"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(taxa_parent_set(p.connection, ids, parent_id));
        return null_answer();
    });
}

// ---- look-ups ----

CommandResult cmd_taxon_lookup(AppState& st, const Args& a) {
    TK_ASSIGN(std::string text, a.req_string("text"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto picks, taxon_lookup_query(p.connection, text));
        // An empty list of picks gives an empty array, not null or an error.
        return json_array_of(picks, taxon_pick_to_json);
    });
}

CommandResult cmd_families_list(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto families, families_load(p.connection));
        return json_array_of(families, named_count_to_json);
    });
}

CommandResult cmd_parse_name(AppState&, const Args& a) {
    // Works on the text alone and takes no project, so a name can be parsed while none is open.
    TK_ASSIGN(std::string text, a.req_string("text"));
    OrderedJson out = scientific_name_parse(text);
    return out;
}

// ---- alternative names, subsets, references ----

CommandResult cmd_alt_name_save(AppState& st, const Args& a) {
    // The record's key in the request is "a", which has nothing to do with the parameter a that
    // holds the arguments.
    TK_ASSIGN(AltName name, a.record<AltName>("a"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        // Adding and changing share this one call. The id in the answer is the one alt_name_upsert
        // returns, so a caller that has just added a name takes its number from here.
        TK_ASSIGN(int64_t id, alt_name_upsert(p.connection, std::move(name)));
        return OrderedJson(id);
    });
}

CommandResult cmd_alt_name_delete(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("id"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(alt_name_delete(p.connection, id));
        return null_answer();
    });
}

CommandResult cmd_subsets_list(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto subsets, subsets_load(p.connection));
        return json_array_of(subsets, named_count_to_json);
    });
}

CommandResult cmd_subset_save(AppState& st, const Args& a) {
    // The id is required for new subsets too, because one handler serves both adding and changing;
    // the id to go on with is the one in the answer.
    TK_ASSIGN(int64_t id, a.req_int("id"));
    TK_ASSIGN(std::string name, a.req_string("name"));
    TK_ASSIGN(std::string color, a.req_string("color"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        // Name and color are both plain strings, so swapping them would still compile; keep this
        // order.
        TK_ASSIGN(int64_t saved, subset_upsert(p.connection, id, name, color));
        return OrderedJson(saved);
    });
}

CommandResult cmd_subset_delete(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("id"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(subset_delete(p.connection, id));
        return null_answer();
    });
}

CommandResult cmd_subset_members(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t subset_id, a.req_int("subsetId"));
    TK_ASSIGN(auto taxon_ids, a.req_int_array("taxonIds"));
    // One handler serves both directions, and this flag is required so that a request cannot leave
    // the direction open.
    TK_ASSIGN(bool add, a.req_bool("add"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(subset_members_set(p.connection, subset_id, taxon_ids, add));
        return null_answer();
    });
}

CommandResult cmd_reference_save(AppState& st, const Args& a) {
    TK_ASSIGN(Reference r, a.record<Reference>("r"));
    // Optional, so a reference can be saved without naming a taxon; when an id is given it goes to
    // the same reference_upsert call as the record.
    TK_ASSIGN(auto taxon_id, a.opt_int("taxonId"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t id, reference_upsert(p.connection, r, taxon_id));
        return OrderedJson(id);
    });
}

CommandResult cmd_reference_unlink(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t taxon_id, a.req_int("taxonId"));
    TK_ASSIGN(int64_t reference_id, a.req_int("referenceId"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        // Both ids have the same integer type, so the compiler would not notice a swap: the taxon
        // comes first, then the reference.
        TK_TRY(reference_unlink(p.connection, taxon_id, reference_id));
        return null_answer();
    });
}

}  // namespace tk
