/*
 * Builds the table with one row per taxon, in two ways meant to give the same cells.
 * flat_table_row works from a loaded bundle, while FlatRowReader reads the database directly with
 * three statements that open prepares once and row binds anew for each taxon. Either way the fixed
 * cells come first, followed by one cell per topic in the order of the topic list. The header and
 * the rows must therefore be given the same list, or cells land under the wrong title.
 */
#include "export/flat_table.h"

#include <fmt/format.h>

#include "db/record_row.h"
#include "html/html_text.h"
#include "repo/record_lists.h"
#include "repo/taxon_reads.h"

namespace tk {

namespace {
// These names go into the header as they stand. Two of them are easily confused: author_nama holds
// the authorship of the scientific name, penulis the taxon's author field.
constexpr const char* kFixedColumns[] = {
    "id",       "nama_ilmiah", "author_nama",      "rank",      "kingdom",    "filum",
    "kelas",    "ordo",        "famili",           "genus",     "epitet",     "infraspesies",
    "status_taksonomi", "nama_umum", "nama_daerah", "sinonim", "iucn",      "dilindungi_p106",
    "cites",    "powo_id",     "gbif_key",         "penulis",   "jumlah_media",
};

// The fixed columns in the header's order; both the bundle path and the row
// reader fill them here so the two cannot drift apart.
FlatRow fixed_columns(const Taxon& t, std::string vernacular, std::string local, std::string synonym,
                      std::string p106, std::string cites, size_t media, size_t topic_count) {
    // The pushes below have to match kFixedColumns one for one, 23 names and 23 values. A value
    // added or moved in only one of the two places shifts the cells after it. export_frame_run
    // also relies on the scientific name being cell 1.
    FlatRow row;
    row.reserve(std::size(kFixedColumns) + topic_count);
    row.push_back(fmt::format("{}", t.id));
    row.push_back(t.scientific_name);
    row.push_back(t.authorship);
    row.push_back(t.rank);
    row.push_back(t.kingdom);
    row.push_back(t.phylum);
    row.push_back(t.class_);
    row.push_back(t.order);
    row.push_back(t.family);
    const GenusParts g = export_genus_parts(t);
    row.emplace_back(g.genus);
    row.emplace_back(g.specific_epithet);
    row.emplace_back(g.infraspecific_epithet);
    row.push_back(t.taxonomic_status);
    row.push_back(std::move(vernacular));
    row.push_back(std::move(local));
    row.push_back(std::move(synonym));
    row.push_back(t.iucn_category);
    row.push_back(std::move(p106));
    row.push_back(std::move(cites));
    row.push_back(t.powo_id);
    row.push_back(t.gbif_key);
    row.push_back(t.author);
    row.push_back(fmt::format("{}", media));
    return row;
}
}  // namespace

FlatRow flat_table_header(const std::vector<Topic>& topics) {
    FlatRow row(std::begin(kFixedColumns), std::end(kFixedColumns));
    for (const auto& t : topics) row.push_back(t.title);
    return row;
}

std::string alt_names_join(const std::vector<AltName>& names, std::string_view type) {
    std::string out;
    // A flag, not a test for empty output, decides on the separator, so an empty first name still
    // counts: "" and "Jati" give "; Jati".
    bool first = true;
    for (const auto& n : names) {
        if (n.name_type != type) continue;
        if (!first) out += "; ";
        out += n.name;
        first = false;
    }
    return out;
}

// Adds the media of the sections to those of the taxon itself. The subquery in flat_taxon_sql has
// to count by the same rule.
size_t export_media_count(const ExportEntity& e) {
    size_t n = e.media.size();
    for (const auto& s : e.sections) n += s.media.size();
    return n;
}

// The p106 cell needs a number: 5 with the name "X" gives "5. X", but a name without a number
// leaves the cell empty. A taxon without a status gets empty p106 and cites cells.
FlatRow flat_table_row(const ExportEntity& e, const std::vector<Topic>& topics) {
    const Taxon& t = e.taxon;
    FlatRow row = fixed_columns(
        t, alt_names_join(e.alt_names, "vernacular"), alt_names_join(e.alt_names, "local"),
        alt_names_join(e.alt_names, "synonym"),
        e.status && e.status->p106_no ? fmt::format("{}. {}", *e.status->p106_no, e.status->p106_name) : std::string(),
        e.status ? e.status->cites_appendix : std::string(), export_media_count(e), topics.size());
    for (const auto& topic : topics) {
        // A topic for which the taxon has no section still gets an empty cell, which keeps the
        // later topics under their own titles.
        std::string cell;
        for (const auto& s : e.sections) {
            if (s.topic_id == topic.id) {
                cell = s.plain;
                break;
            }
        }
        row.push_back(std::move(cell));
    }
    return row;
}

namespace {

// The names kept in the table, of the types it shows, in the order the
// bundle lists them within a type.
constexpr const char* kFlatNamesSql =
    "SELECT name, name_type FROM alt_name WHERE taxon_id = ?1 AND name_type IN ('vernacular', 'local', 'synonym') "
    "ORDER BY sort_order, id";
// No order is asked for, because row places each text by its topic id.
constexpr const char* kFlatContentsSql = "SELECT topic_id, html FROM taxon_topic WHERE taxon_id = ?1";

// The taxon, its status and the count of the media its bundle would hold:
// those of the taxon itself and of the shown topics, the excluded ones
// only when asked for.
std::string flat_taxon_sql(const std::vector<Topic>& topics, const ExportOptions& options) {
    // Without media the count is the literal 0, so the statement keeps the same number of columns
    // and no subquery runs.
    std::string media = "0";
    if (options.include_media) {
        std::string ids;
        // Topics 3 and 7 give "3, 7". With no topics the list is empty, which SQLite accepts in IN
        // () and which matches nothing, so only media linked to the taxon itself are counted.
        for (const auto& t : topics) ids += fmt::format("{}{}", ids.empty() ? "" : ", ", t.id);
        media = fmt::format("(SELECT COUNT(*) FROM media_link l JOIN media m ON m.id = l.media_id "
                            "WHERE l.taxon_id = taxon.id AND (l.topic_id IS NULL OR l.topic_id IN ({})){})",
                            ids, options.include_excluded ? "" : " AND m.excluded = 0");
    }
    // The left join keeps a taxon that has no status row; the IS NOT NULL column then tells a
    // missing row from one whose fields are null. The order of the extra columns must match
    // kExtrasColumns.
    return fmt::format("SELECT {}, s.taxon_id IS NOT NULL, s.p106_no, s.p106_name, s.cites_appendix, {} "
                       "FROM taxon LEFT JOIN taxon_status s ON s.taxon_id = taxon.id WHERE taxon.id = ?1",
                       TAXON_COLUMNS, media);
}

// Where the columns after the taxon's begin.
constexpr int kTaxonColumnCount = [] {
    // One more than the commas: "a, b, c" gives 3, which is also the index, from 0, of the first
    // extra column. This holds only while no entry of TAXON_COLUMNS contains a comma itself.
    int n = 1;
    for (char c : TAXON_COLUMNS) n += c == ',' ? 1 : 0;
    return n;
}();

// What the taxon's statement selects after the taxon: the status, absent
// without a status row, and the count of media.
struct FlatExtras {
    // Comes from the IS NOT NULL test and is false when the left join found no status row.
    bool has_status = false;
    std::optional<int64_t> p106_no;
    std::optional<std::string> p106_name;
    std::optional<std::string> cites;
    int64_t media = 0;
};

// Members are matched to result columns by position, so this list follows the tail of the SELECT
// in flat_taxon_sql.
constexpr auto kExtrasColumns = row_columns(&FlatExtras::has_status, &FlatExtras::p106_no, &FlatExtras::p106_name,
                                            &FlatExtras::cites, &FlatExtras::media);
// The name and its type; the topic and its HTML.
constexpr auto kNameColumns = fields_part<2, 2>(record_fields(std::type_identity<AltName>{}));
// Fields are picked by their place in the record's field list and must meet the SELECT order of
// kFlatContentsSql, so reordering that list affects this line.
constexpr auto kContentColumns = fields_part<0, 2>(record_fields(std::type_identity<TopicContent>{}));

}  // namespace

// Keeps the address of the topic list, not a copy, so the caller's vector has to outlive the
// reader. cells_ gets one slot per topic here, and the list must not grow or shrink afterwards.
FlatRowReader::FlatRowReader(const std::vector<Topic>& topics, db::Stmt taxon, db::Stmt names, db::Stmt contents)
    : topics_(&topics), taxon_(std::move(taxon)), names_(std::move(names)), contents_(std::move(contents)),
      cells_(topics.size()) {}

// The ids of the topics and the media options become part of the statement's text, so a reader
// serves just the topics and options it was opened with.
Result<FlatRowReader> FlatRowReader::open(db::Connection& conn, const std::vector<Topic>& topics,
                                          const ExportOptions& options) {
    TK_ASSIGN(auto taxon, conn.prepare(flat_taxon_sql(topics, options)));
    TK_ASSIGN(auto names, conn.prepare(kFlatNamesSql));
    TK_ASSIGN(auto contents, conn.prepare(kFlatContentsSql));
    return FlatRowReader(topics, std::move(taxon), std::move(names), std::move(contents));
}

Result<FlatRow> FlatRowReader::row(int64_t id) {
    // The statement may still stand on the row of the previous taxon, and SQLite refuses a new
    // binding until it is reset.
    TK_TRY(taxon_.reset());
    taxon_.bind(1, id);
    TK_ASSIGN(bool found, taxon_.step());
    // An id without a taxon row is a failure and not an empty row, so it ends the export.
    if (!found) return fail(kTaxonNotFound);
    TK_ASSIGN(const Taxon t, taxon_from_row(taxon_));
    TK_ASSIGN(auto extras, record_from_row<FlatExtras>(taxon_, kTaxonColumnCount, kExtrasColumns));
    std::string p106, cites;
    if (extras.has_status) {
        cites = extras.cites.value_or("");
        // The same rule as in flat_table_row: without a number the cell stays empty, whatever the
        // name holds.
        if (extras.p106_no) p106 = fmt::format("{}. {}", *extras.p106_no, extras.p106_name.value_or(""));
    }

    // Joined as `alt_names_join` joins them: "; " between names, empty
    // ones included.
    struct Joined {
        std::string text;
        bool any = false;
        void add(const std::string& name) {
            if (any) text += "; ";
            text += name;
            any = true;
        }
    } vernacular, local, synonym;
    TK_TRY(names_.reset());
    names_.bind(1, id);
    TK_TRY(names_.each_row([&](const db::Stmt& q) -> Status {
        // The last branch needs no test of its own, because the query returns only the three
        // types.
        TK_ASSIGN(const auto n, record_from_row<AltName>(q, 0, kNameColumns));
        (n.name_type == "vernacular" ? vernacular : n.name_type == "local" ? local : synonym).add(n.name);
        return {};
    }));
    // Removes the texts of the previous taxon and puts strings that were moved from back into a
    // known state, so a topic without content yields an empty cell.
    for (auto& c : cells_) c.clear();
    TK_TRY(contents_.reset());
    contents_.bind(1, id);
    TK_TRY(contents_.each_row([&](const db::Stmt& q) -> Status {
        TK_ASSIGN(const auto c, record_from_row<TopicContent>(q, 0, kContentColumns));
        // Content of a topic that is not in the list, such as one dropped as excluded, finds no
        // match and is skipped before any HTML is converted.
        for (size_t i = 0; i < topics_->size(); ++i) {
            if ((*topics_)[i].id == c.topic_id) {
                cells_[i] = html_to_text(c.html);
                break;
            }
        }
        return {};
    }));

    FlatRow row = fixed_columns(t, std::move(vernacular.text), std::move(local.text), std::move(synonym.text),
                                std::move(p106), std::move(cites), static_cast<size_t>(extras.media), topics_->size());
    // Moves the texts out but keeps the slots, so cells_ has its full size for the next taxon.
    for (auto& c : cells_) row.push_back(std::move(c));
    return row;
}

}  // namespace tk
