// The nine reading tools. Each reads through the repository the same way the
// matching screen does and shapes a compact answer for a model: every list
// is bounded and contents and captions go out as plain text. The executor
// has held the arguments against the schema already, so a reader here only
// meets the right type or nothing, and nothing takes its default.
#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "ai/tools/app_guide.h"
#include "ai/tools/tool_arms.h"
#include "db/settings.h"
#include "html/html_text.h"
#include "lib/record_fields.h"
#include "lib/unicode.h"
#include "repo/dashboard.h"
#include "repo/global_search.h"
#include "repo/media_usage.h"
#include "repo/records.h"
#include "repo/taxon_query.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_trash.h"
#include "repo/topics.h"
#include "occurrences/occurrence_qc.h"

namespace tk {

namespace {

// The assistant reads the project's records under Indonesian keys, and only
// the fields a question about them needs; its answers are sorted by key.
constexpr auto assistant_row_fields() {
    using R = TaxonListRow;
    return std::make_tuple(field("author", &R::authorship), field("cites", &R::cites),
                           field("dilindungi_p106", &R::p106), field("famili", &R::family), field("id", &R::id),
                           field("iucn", &R::iucn), field("media", &R::media_count),
                           field("nama_ilmiah", &R::scientific_name), field("nama_umum", &R::common_name),
                           field("peringkat", &R::rank), field("topik_terisi", &R::filled_topics));
}

// A field added here appears in each nama_lain entry of tool_baca_entitas.
constexpr auto assistant_alt_name_fields() {
    return std::make_tuple(field("author", &AltName::authorship), field("bahasa", &AltName::language),
                           field("daerah", &AltName::region), field("jenis", &AltName::name_type),
                           field("nama", &AltName::name));
}

constexpr auto assistant_classification_fields() {
    return std::make_tuple(field("famili", &Taxon::family), field("filum", &Taxon::phylum),
                           field("genus", &Taxon::genus), field("kelas", &Taxon::class_),
                           field("kerajaan", &Taxon::kingdom), field("ordo", &Taxon::order));
}

// Caps the lists of both reports below; the count beside each list is not capped.
constexpr size_t kReportListMax = 60;

// Unlike a missing value, one out of range does not fall back to the default but moves to the
// nearest bound: with 1, 30 and 8, a given 0 becomes 1 and 100 becomes 30. The default itself is
// not clamped, so callers must pass one within the range.
int64_t clamp_int(std::optional<int64_t> v, int64_t lo, int64_t hi, int64_t dflt) {
    return v ? std::clamp(*v, lo, hi) : dflt;
}

// Keeps the elements of report[key] that pass, counts them under count_key
// and cuts the list to its first 60.
template <class Keep>
void report_list_cut(Json& report, const char* key, const char* count_key, Keep keep) {
    // A missing key or a value that is not an array ends as an empty list with count 0, so the
    // answer has the same shape either way.
    Json kept = Json::array();
    if (auto it = report.find(key); it != report.end() && it->is_array())
        for (auto& e : *it)
            if (keep(e)) kept.push_back(std::move(e));
    // Counted before the cut, so the model can tell that entries were left out: 75 matches give a
    // count of 75 and a list of 60.
    report[count_key] = kept.size();
    if (kept.size() > kReportListMax) kept.erase(kept.begin() + kReportListMax, kept.end());
    report[key] = std::move(kept);
}

// Splits on newlines, drops the \r of Windows line ends and skips blank lines: "a\r\n\nb" gives
// "a" and "b", and an empty string gives an empty list.
std::vector<std::string> choice_lines(std::string_view choices) {
    std::vector<std::string> out;
    size_t start = 0;
    // The bound is <= because start may equal the size after a trailing newline, where substr is
    // still valid. After the last piece, start is size + 1 and the loop ends.
    while (start <= choices.size()) {
        size_t end = choices.find('\n', start);
        if (end == std::string_view::npos) end = choices.size();
        std::string_view line = choices.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string t = utf8_trim(line);
        if (!t.empty()) out.push_back(std::move(t));
        start = end + 1;
    }
    return out;
}

// The same check the report screen runs, without a job: the assistant waits
// for its answer, so there is nothing to report progress to.
Result<Json> occurrence_quality_report(db::Connection& conn, double buffer_km, double outlier_km) {
    // The check needs a progress callback; this one reports success each time, so it never stops
    // the run.
    auto quiet = [](uint64_t, uint64_t) -> Status { return {}; };
    TK_ASSIGN(OrderedJson report, occurrence_quality_check(conn, quiet, buffer_km, outlier_km));
    // Going through text turns the ordered report into a plain Json, the type report_list_cut
    // edits.
    return Json::parse(json_dump(report));
}

}  // namespace

// The IUCN category comes from the taxon passed in, the rest from the stored status row. A caller
// that has just changed the status must load the taxon again first, as tool_cek_status_konservasi
// does, or the two halves can disagree.
Result<Json> conservation_status_text(db::Connection& conn, const Taxon& taxon) {
    TK_ASSIGN(std::optional<TaxonStatus> status, taxon_status_load(conn, taxon.id));
    Json out = Json::object();
    out["iucn"] = taxon.iucn_category;
    // A missing row and an empty text both become null, so the model sees one form for "no value".
    out["cites"] = status && !status->cites_appendix.empty() ? Json(status->cites_appendix) : Json(nullptr);
    out["dicek"] = status && !status->checked_at.empty() ? Json(status->checked_at) : Json(nullptr);
    if (status && status->p106_no) {
        std::string local = status->p106_local.empty() ? "" : fmt::format(" ({})", status->p106_local);
        // Reads like "no. 12: Name (Local)"; the brackets are left out when there is no local
        // name.
        out["dilindungi_p106"] = fmt::format("no. {}: {}{}", *status->p106_no, status->p106_name, local);
    } else {
        out["dilindungi_p106"] = nullptr;
    }
    return out;
}

Result<Json> tool_panduan_aplikasi(OpenProject&, const Json& args) {
    return guide_search(arg_text(args, "pertanyaan"));
}

Result<Json> tool_info_proyek(OpenProject& p, const Json&) {
    TK_ASSIGN(std::optional<std::string> title, setting_get(p.connection, "project.title"));
    TK_ASSIGN(OrderedJson stats, dashboard_stats_query(p.connection));
    Json out = json_sorted(stats);
    // Set after the statistics are copied, so it would replace a key of the same name there. An
    // unset title goes out as an empty string, not null.
    out["judul"] = title.value_or("");
    return out;
}

Result<Json> tool_cari(OpenProject& p, const Json& args) {
    // The lower bound of 1 also keeps the cast to uint64_t below from wrapping.
    int64_t limit = clamp_int(arg_int_optional(args, "batas"), 1, 30, 8);
    TK_ASSIGN(GlobalSearchResult found, global_search_query(p.connection, arg_text(args, "teks"),
                                                            static_cast<uint64_t>(limit)));
    return json_sorted(to_json(found));
}

Result<Json> tool_daftar_entitas(OpenProject& p, const Json& args) {
    TaxonQuery q;
    q.text = arg_text(args, "teks");
    q.family = arg_text(args, "famili");
    q.status = arg_text(args, "status");
    q.species_only = arg_flag(args, "hanya_spesies", false);
    q.limit = clamp_int(arg_int_optional(args, "batas"), 1, 200, 50);
    // A negative start becomes 0, and the answer returns this adjusted value as mulai, so the
    // model pages on from the offset really used.
    q.offset = std::max<int64_t>(0, arg_int_optional(args, "mulai").value_or(0));
    TK_ASSIGN(int64_t total, taxa_count_query(p.connection, q));
    TK_ASSIGN(std::vector<TaxonListRow> rows, taxa_list_query(p.connection, q));
    Json list = Json::array();
    for (const TaxonListRow& r : rows) list.push_back(json_sorted(record_to_json(r, assistant_row_fields())));
    return Json{{"entitas", std::move(list)}, {"mulai", q.offset}, {"total", total}};
}

Result<Json> tool_baca_entitas(OpenProject& p, const Json& args) {
    TK_ASSIGN(int64_t id, arg_int_required(args, "id"));
    db::Connection& conn = p.connection;
    TK_ASSIGN(Taxon t, taxon_load(conn, id));
    TK_ASSIGN(bool trashed, taxon_in_trash(conn, id));
    // Stops before topics, contents, names and media are read, so a trashed taxon gives an error
    // instead of a partial record.
    if (trashed) return fail(fmt::format("Entitas {} ada di Sampah", id));
    TK_ASSIGN(std::vector<Topic> topics, topics_load_uncounted(conn));
    TK_ASSIGN(std::vector<TopicContent> contents, topic_contents_load(conn, id));
    TK_ASSIGN(std::vector<AltName> names, alt_names_load(conn, id));
    TK_ASSIGN(std::vector<MediaLink> links, taxon_media_load(conn, id));
    TK_ASSIGN(Json status, conservation_status_text(conn, t));

    Json alt = Json::array();
    for (const AltName& a : names) alt.push_back(json_sorted(record_to_json(a, assistant_alt_name_fields())));
    Json topic_list = Json::array();
    // Goes over the topics, not the contents, so a topic without text is still listed with an
    // empty isi and the model can see the gap. Should two contents carry the same topic id, the
    // later one wins.
    for (const Topic& tp : topics) {
        std::string text;
        for (const TopicContent& c : contents)
            if (c.topic_id == tp.id) text = html_to_text(c.html);
        topic_list.push_back(
            Json{{"isi", text}, {"jenis_isian", tp.field_type}, {"judul", tp.title}, {"topik_id", tp.id}});
    }
    Json out = Json::object();
    out["author"] = t.authorship;
    out["id"] = id;
    // Only the number is given here; tool_media_entitas lists the media themselves.
    out["jumlah_media"] = links.size();
    out["klasifikasi"] = json_sorted(record_to_json(t, assistant_classification_fields()));
    out["nama_ilmiah"] = t.scientific_name;
    out["nama_lain"] = std::move(alt);
    out["peringkat"] = t.rank;
    out["ringkasan"] = t.description;
    out["status_konservasi"] = std::move(status);
    out["status_taksonomi"] = t.taxonomic_status;
    out["topik"] = std::move(topic_list);
    return out;
}

Result<Json> tool_daftar_topik(OpenProject& p, const Json&) {
    // The filled count is part of this answer as terisi, while the tools that call
    // topics_load_uncounted do not use it.
    TK_ASSIGN(std::vector<Topic> topics, topics_load(p.connection));
    Json out = Json::array();
    for (const Topic& t : topics)
        out.push_back(Json{{"id", t.id},
                           {"jenis_isian", t.field_type},
                           {"judul", t.title},
                           {"kelompok", t.group_name},
                           {"pilihan", choice_lines(t.choices)},
                           {"terisi", t.filled_count}});
    return out;
}

Result<Json> tool_periksa_kualitas_okurensi(OpenProject& p, const Json& args) {
    // Both distances have a floor but no upper limit: a buffer of -5 becomes 0 and an outlier
    // distance of 0 becomes 1.
    double buffer_km = std::max(0.0, arg_number(args, "buffer_km").value_or(10.0));
    double outlier_km = std::max(1.0, arg_number(args, "pencilan_km").value_or(1500.0));
    std::optional<int64_t> taxon = arg_int_optional(args, "entitas_id");
    TK_ASSIGN(Json report, occurrence_quality_report(p.connection, buffer_km, outlier_km));
    // The check runs over the project whatever entitas_id says; the id only filters the issue list
    // and its count. Other parts of the report are not narrowed to that taxon.
    report_list_cut(report, "issues", "jumlah_masalah", [&](const Json& issue) {
        if (!taxon) return true;
        auto it = issue.find("taxonId");
        // With a filter set, an issue lacking an integer taxonId is dropped, as it cannot be tied
        // to the taxon.
        return it != issue.end() && it->is_number_integer() && it->get<int64_t>() == *taxon;
    });
    return report;
}

Result<Json> tool_laporan_penggunaan_media(OpenProject& p, const Json& args) {
    std::optional<std::string> problem;
    // Absent and empty differ: without media_id this stays nullopt, while an empty array is passed
    // on as an empty list.
    std::optional<std::vector<int64_t>> ids;
    if (args.is_object()) {
        if (auto it = args.find("masalah"); it != args.end() && it->is_string()) problem = it->get<std::string>();
        if (auto it = args.find("media_id"); it != args.end() && it->is_array()) ids = arg_id_list(*it);
    }
    TK_ASSIGN(MediaUsageReport usage, media_usage_query(p, ids));
    Json report = json_sorted(to_json(usage));
    // The problem must equal one of the item's entries exactly. If 70 of 80 media have it,
    // jumlah_media is 70 and items holds the first 60.
    report_list_cut(report, "items", "jumlah_media", [&](const Json& item) {
        if (!problem) return true;
        auto it = item.find("problems");
        if (it == item.end() || !it->is_array()) return false;
        return std::any_of(it->begin(), it->end(),
                           [&](const Json& w) { return w.is_string() && w.get_ref<const std::string&>() == *problem; });
    });
    return report;
}

Result<Json> tool_media_entitas(OpenProject& p, const Json& args) {
    TK_ASSIGN(int64_t id, arg_int_required(args, "entitas_id"));
    TK_ASSIGN(Taxon t, taxon_load(p.connection, id));
    TK_ASSIGN(std::vector<Topic> topics, topics_load_uncounted(p.connection));
    TK_ASSIGN(std::vector<MediaLink> links, taxon_media_load(p.connection, id));
    Json items = Json::array();
    for (const MediaLink& l : links) {
        // Stays null for a link without a topic, and also when the link's topic id is not in the
        // loaded list.
        Json topic = nullptr;
        if (l.topic_id)
            for (const Topic& tp : topics)
                if (tp.id == *l.topic_id) topic = tp.title;
        // A link whose media record is absent is still listed, with default values and the
        // media_id taken from the link.
        const Media m = l.media.value_or(Media{});
        // utama is true only for a primary link on the taxon itself; a primary link within a topic
        // goes out as false.
        items.push_back(Json{{"berkas", m.original_name},
                             {"jenis", m.media_type},
                             {"keterangan", html_to_text(m.caption)},
                             {"media_id", l.media_id},
                             {"topik", std::move(topic)},
                             {"utama", !l.topic_id && l.is_primary}});
    }
    // Braced lists are evaluated left to right, so the size must stand before the move that
    // empties items.
    return Json{{"entitas", t.scientific_name}, {"jumlah", items.size()}, {"media", std::move(items)}};
}

}  // namespace tk
