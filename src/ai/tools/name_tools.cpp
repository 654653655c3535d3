// The four tools over the online reference services: the arms choose the
// taxa and read the arguments; the online work is the services'. Each
// service call sits in one function below, so a feature that lands in the
// services plugs in there and nowhere else.
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "ai/tools/tool_arms.h"
#include "lib/record_fields.h"
#include "repo/contents.h"
#include "repo/name_check.h"
#include "repo/name_check_apply.h"
#include "repo/records.h"
#include "repo/taxon_query.h"
#include "repo/taxon_reads.h"
#include "services/http_cancel.h"
#include "services/iucn_lookup.h"
#include "status/status_match.h"
#include "taxa/classify_fill.h"
#include "taxa/name_checks.h"

namespace tk {

namespace {

// ---- Calls into the services (one per feature) -----------------------------

// Checks the names of the taxa under the job "Cek nama", one result per id.
Result<std::vector<NameCheck>> names_check_for_tool(OpenProject& p, const std::vector<int64_t>& ids,
                                                    const std::string& source) {
    // The job is finished by whoever started it (the ai_tool command).
    JobCtx ctx = ai_job_start("Cek nama");
    return names_check_run(p, ids, source, ctx);
}

// Fills classifications under the job "Klasifikasi".
Result<Json> classify_fill_for_tool(OpenProject& p, const std::vector<int64_t>& ids, bool overwrite) {
    JobCtx ctx = ai_job_start("Klasifikasi");
    TK_ASSIGN(OrderedJson result, classify_fill_run(p.connection, ids, overwrite, ctx));
    return Json::parse(result.dump());
}

// Asks the IUCN category, matches the P.106 and CITES lists and stores the
// status; answers whether the IUCN lookup failed.
Result<bool> status_match_for_tool(OpenProject& p, const Taxon& taxon) {
    IucnOutcome looked = iucn_category_lookup(taxon);
    // Cancelled while the service was asked: nothing is stored.
    if (http_cancel_requested()) return fail(kHttpCancelledText);
    TK_ASSIGN(StatusMatchResult r, taxon_status_match(p.connection, taxon, looked));
    return r.lookup_failed;
}

// ---------------------------------------------------------------------------

std::string source_of(const Json& args) {
    std::string s = arg_text(args, "sumber");
    return s.empty() ? "auto" : s;
}

// What the assistant is told of a check: the synonyms only by their number,
// the rest under Indonesian keys.
size_t synonym_count(const std::vector<Syn>& synonyms) { return synonyms.size(); }

constexpr auto assistant_check_fields() {
    using C = NameCheck;
    return std::make_tuple(
        field("author", &C::query_authorship), field("author_diterima", &C::accepted_authorship),
        field("entitas_id", &C::taxon_id), field("famili", &C::family), field("galat", &C::error),
        field("jumlah_sinonim_di_sumber", &C::synonyms, synonym_count), field("nama", &C::query),
        field("nama_diterima", &C::accepted_name), field("perbedaan", &C::differences),
        field("status_di_sumber", &C::status), field("sumber", &C::source), field("tautan", &C::url),
        field("verdict", &C::verdict));
}

Json check_row(const NameCheck& c) { return json_sorted(record_to_json(c, assistant_check_fields())); }

}  // namespace

Result<Json> tool_cek_status_konservasi(OpenProject& p, const Json& args) {
    TK_ASSIGN(int64_t id, arg_int_required(args, "id"));
    TK_ASSIGN(Taxon taxon, taxon_load(p.connection, id));
    TK_ASSIGN(bool iucn_failed, status_match_for_tool(p, taxon));
    TK_ASSIGN(Taxon stored, taxon_load(p.connection, id));
    TK_ASSIGN(Json out, conservation_status_text(p.connection, stored));
    out["catatan"] = iucn_failed ? "GBIF tidak terjangkau: kategori IUCN tidak diperbarui" : "";
    out["nama_ilmiah"] = stored.scientific_name;
    return out;
}

Result<Json> tool_cek_nama(OpenProject& p, const Json& args) {
    std::optional<int64_t> given = arg_int_optional(args, "batas");
    int64_t limit = given ? std::clamp<int64_t>(*given, 1, 100) : 50;
    std::vector<int64_t> ids = arg_entity_ids(args);
    if (ids.empty()) {
        TaxonQuery q;
        q.status = "unchecked";
        q.species_only = true;
        q.limit = limit;
        TK_ASSIGN(std::vector<TaxonListRow> rows, taxa_list_query(p.connection, q));
        for (const TaxonListRow& r : rows) ids.push_back(r.id);
    }
    int64_t left_out = 0;
    if (static_cast<int64_t>(ids.size()) > limit) {
        left_out = static_cast<int64_t>(ids.size()) - limit;
        ids.resize(static_cast<size_t>(limit));
    }
    TK_ASSIGN(std::vector<NameCheck> results, names_check_for_tool(p, ids, source_of(args)));
    std::map<std::string, int64_t> summary;
    Json rows = Json::array();
    for (const NameCheck& c : results) {
        ++summary[c.verdict];
        rows.push_back(check_row(c));
    }
    return Json{{"belum_dicek_karena_batas", left_out},
                {"dicek", results.size()},
                {"hasil", std::move(rows)},
                {"ringkasan", Json(summary)}};
}

Result<Json> tool_terapkan_cek_nama(OpenProject& p, const Json& args) {
    std::vector<int64_t> ids = arg_entity_ids(args);
    if (ids.empty()) return fail("entitas_ids wajib diisi");
    TK_ASSIGN(std::vector<NameCheck> results, names_check_for_tool(p, ids, source_of(args)));
    ApplyOptions options;
    options.rename = arg_flag(args, "ganti_nama", false);
    options.fix_authorship = arg_flag(args, "perbaiki_author", true);
    options.add_synonyms = arg_flag(args, "tambah_sinonim", true);
    options.fill_classification = arg_flag(args, "lengkapi_klasifikasi", true);
    options.overwrite_classification = false;

    db::Connection& conn = p.connection;
    Json applied = Json::array(), unchanged = Json::array();
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        for (const NameCheck& c : results) {
            if (c.verdict != "synonym" && c.verdict != "update") {
                unchanged.push_back(Json{{"entitas_id", c.taxon_id}, {"verdict", c.verdict}});
                continue;
            }
            TK_TRY(name_check_apply(conn, c, options));
            applied.push_back(Json{{"entitas_id", c.taxon_id},
                                   {"nama", c.query},
                                   {"nama_diterima", c.accepted_name},
                                   {"verdict", c.verdict}});
        }
        return {};
    }));
    return Json{{"diterapkan", applied.size()}, {"entitas", std::move(applied)}, {"tidak_berubah", std::move(unchanged)}};
}

Result<Json> tool_lengkapi_klasifikasi(OpenProject& p, const Json& args) {
    std::vector<int64_t> ids = arg_entity_ids(args);
    if (ids.empty()) {
        TK_ASSIGN(ids, taxon_ids_search(p.connection, TaxonQuery{}));
    }
    return classify_fill_for_tool(p, ids, arg_flag(args, "timpa", false));
}

}  // namespace tk
