/*
 * Runs the command-line verbs that work on a project folder or check one name. Each body goes from
 * start to end and hands back its first failure through `TK_TRY`, `TK_ASSIGN` or an explicit
 * return. A verb with a project opens it first and keeps the opened folder in a local, so the
 * connection lives until the verb returns. Results go to standard output; warnings and progress go
 * to standard error. The synthetic generator has two halves: `cli_isi_uji` holds the transaction
 * and pauses counts and indexes, while `isi_uji_rows` inserts the rows and rebuilds the search
 * index inside it.
 */
#include "ai/cli_verbs.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>

#include "ai/cli.h"
#include "db/bulk_fill.h"
#include "db/change_log.h"
#include "db/kept_counts.h"
#include "db/project_folder.h"
#include "html/html_text.h"
#include "import/import_preview.h"
#include "import/table_import.h"
#include "lib/unicode.h"
#include "names/scientific_name.h"
#include "occurrences/occ_import.h"
#include "online/remote_fetch.h"
#include "repo/contents.h"
#include "repo/dashboard.h"
#include "repo/global_search.h"
#include "repo/records.h"
#include "repo/taxon_query.h"
#include "repo/taxon_writes.h"
#include "repo/topics.h"
#include "services/name_check_online.h"
#include "taxa/classify_fill.h"

namespace tk {

namespace {

using Clock = std::chrono::steady_clock;

// Object keys in ascending byte order at every depth, so the printed
// statistics compare line by line between runs and versions.
OrderedJson keys_sorted(const OrderedJson& value) {
    // An array keeps its own order, since position carries meaning there; only the objects inside
    // it are sorted.
    if (value.is_array()) {
        OrderedJson out = OrderedJson::array();
        for (const auto& item : value) out.push_back(keys_sorted(item));
        return out;
    }
    // Numbers, strings, booleans and null end the recursion and are copied as they are.
    if (!value.is_object()) return value;
    std::vector<std::string> keys;
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    OrderedJson out = OrderedJson::object();
    // `OrderedJson` prints keys in insertion order, so inserting them sorted is what sorts the
    // output.
    for (const auto& key : keys) out[key] = keys_sorted(value.at(key));
    return out;
}

struct GenusRow {
    const char* genus;
    const char* family;
};

// `isi_uji_rows` picks a row with `% 10`, so the table's size and that modulus must change
// together.
constexpr std::array<GenusRow, 10> kGenera{{
    {"Ficus", "Moraceae"},
    {"Syzygium", "Myrtaceae"},
    {"Shorea", "Dipterocarpaceae"},
    {"Dendrobium", "Orchidaceae"},
    {"Bulbophyllum", "Orchidaceae"},
    {"Nepenthes", "Nepenthaceae"},
    {"Macaranga", "Euphorbiaceae"},
    {"Diospyros", "Ebenaceae"},
    {"Calamus", "Arecaceae"},
    {"Begonia", "Begoniaceae"},
}};

// Each syllable is two letters long, which lets an epithet be split back into its syllables in
// only one way. The count is repeated as `% 15` and `/= 15` below.
constexpr std::array<const char*, 15> kSyllables{"ba", "ci", "du", "ke", "lo", "ma", "ni", "pu",
                                                 "ra", "se", "ti", "wa", "ya", "ga", "ho"};

// The same sequence on every run, whatever the project holds, so that two
// generated projects of one size can be compared.
struct XorShift {
    // The start must not be zero: shifts and exclusive-ors turn zero into zero, and every draw
    // would be the same.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    uint64_t next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
};

// Two drawn syllables, then `i` written in base 15 with its lowest digit first. The tail alone
// tells the rows apart, so no two rows of a run share an epithet, whatever the draws. With `i` = 0
// the tail is "ba"; with 16 the digits are 1 and 1, giving "cici". The loop tests at its end so
// that 0 still yields one syllable.
std::string epithet_for(uint64_t i, uint64_t s2, uint64_t s3) {
    std::string out = kSyllables[s2 % 15];
    out += kSyllables[s3 % 15];
    do {
        out += kSyllables[i % 15];
        i /= 15;
    } while (i > 0);
    return out;
}

// Opens no transaction of its own and returns at the first failure with the earlier rows still in
// place, so the caller must wrap it and roll back.
Status isi_uji_rows(db::Connection& conn, const std::vector<Topic>& topics, uint64_t count) {
    TK_ASSIGN(auto alt, conn.prepare("INSERT INTO alt_name(taxon_id, name, name_type, language) "
                                     "VALUES(?1, ?2, 'vernacular', 'id')"));
    TK_ASSIGN(auto content, conn.prepare("INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) "
                                         "VALUES(?1, ?2, ?3, ?4)"));
    // At most four topics per taxon get content; a project with fewer uses those it has, and one
    // with none gets taxa and names only.
    const size_t topic_count = std::min<size_t>(topics.size(), 4);
    XorShift rng;
    for (uint64_t i = 0; i < count; ++i) {
        // Three draws per row, in this order. Adding, dropping or swapping one changes every later
        // row and ends comparability with projects generated before.
        const uint64_t s1 = rng.next(), s2 = rng.next(), s3 = rng.next();
        const GenusRow& row = kGenera[s1 % 10];
        Taxon t;
        t.scientific_name = fmt::format("{} {}", row.genus, epithet_for(i, s2, s3));
        t.authorship = "Uji";
        t.kingdom = "Plantae";
        t.family = row.family;
        // The taxon goes in first because the vernacular name and the topic contents below refer
        // to its id.
        TK_ASSIGN(int64_t id, taxon_record_insert(conn, std::move(t), true));

        // Each statement is prepared once for the whole run, and one that has already run must be
        // reset before new values can be bound.
        TK_TRY(alt.reset());
        alt.bind(1, id).bind(2, fmt::format("Tumbuhan {} {}", kSyllables[i % 15], i));
        TK_TRY(alt.run());

        for (size_t k = 0; k < topic_count; ++k) {
            // The numbers vary the text by row: `i` = 10 gives the syllable "ti" and 10 % 7 + 3 =
            // 6 petals, within a range of 3 to 9.
            const std::string html = fmt::format(
                "<p>Deskripsi sintetis nomor {} untuk topik {}. Daun lanset, bunga {} dengan {} kelopak.</p>", i,
                topics[k].title, kSyllables[i % 15], (i % 7) + 3);
            TK_TRY(content.reset());
            // The plain text is derived from the very HTML stored beside it, so the two columns
            // agree.
            content.bind(1, id).bind(2, topics[k].id).bind(3, html).bind(4, html_to_text(html));
            TK_TRY(content.run());
        }
        if (i != 0 && i % 10000 == 0) cli_err(fmt::format("\r{} takson…", i));
    }
    cli_err("\rMembangun indeks pencarian…\n");
    // Its own time beside the whole run's: the build is the part that can be
    // set against one plain build of the same index.
    const auto start = Clock::now();
    TK_TRY(search_index_rebuild(conn));
    cli_err(fmt::format("Indeks pencarian dibangun dalam {:.1f} dtk\n", cli_seconds_since(start)));
    return {};
}

}  // namespace

Status cli_info(const std::string& project) {
    TK_ASSIGN(auto open, project_folder_open(project));
    TK_ASSIGN(auto stats, dashboard_stats_query(open.connection));
    cli_out(json_dump_pretty(keys_sorted(stats)) + "\n");
    return {};
}

Status cli_impor_okurensi(const std::string& project, const std::string& file) {
    TK_ASSIGN(auto open, project_folder_open(project));
    TK_ASSIGN(SheetPreview preview, occ_columns_suggest(file, ""));
    // The mapping is shown before anything is imported, so a wrong guess is
    // on the screen even when the import then fails.
    std::string lines;
    // Headers and suggestions are paired by position; the smaller size bounds the loop should the
    // lists differ in length.
    for (size_t i = 0; i < std::min(preview.headers.size(), preview.suggestions.size()); ++i) {
        if (preview.suggestions[i] == "ignore") continue;
        const std::string& header = preview.headers[i];
        // Width counts characters, not bytes, so accented headers line up too. The comparison
        // before `20 - width` is needed because the subtraction is unsigned and would wrap: 7
        // characters get 13 spaces, 25 get none.
        const size_t width = utf8_length(header);
        lines += fmt::format("  {}{} → {}\n", header, std::string(width < 20 ? 20 - width : 0, ' '),
                             preview.suggestions[i]);
    }
    cli_out(lines);
    // The suggestions go in whole, "ignore" entries included, because dropping one would shift the
    // roles of the columns after it.
    OccImportSpec spec{file, preview.sheet, preview.suggestions, "PreservedSpecimen"};
    JobCtx ctx = cli_job_ctx("Impor okurensi");
    const auto start = Clock::now();
    TK_ASSIGN(OccImportResult result, occ_file_import(open.connection, spec, ctx));
    const double seconds = cli_seconds_since(start);
    OrderedJson shown = to_json(result);
    shown["taxonIds"] = "…";
    cli_err("\n");
    cli_out(fmt::format("{}  ({:.1f} dtk)\n", json_dump(shown), seconds));
    return {};
}

Status cli_isi_uji(const std::string& project, uint64_t count) {
    TK_ASSIGN(auto open, project_folder_open(project));
    auto& conn = open.connection;
    TK_ASSIGN(auto topics, topics_load(conn));
    const auto start = Clock::now();

    // Only a transaction begun here is committed or rolled back here; one already open is left to
    // whoever began it.
    const bool owns = !conn.in_transaction();
    // IMMEDIATE takes the write lock at once, so a competing writer shows up here and not after
    // many rows have been generated.
    if (owns) TK_TRY(conn.exec("BEGIN IMMEDIATE"));
    // Counting once at the end beats a trigger per generated row.
    if (auto paused = db::kept_counts_pause(conn); !paused) {
        // The rollback's own outcome is dropped so that the failure that led to it is the one
        // reported.
        if (owns) (void)conn.exec("ROLLBACK");
        return paused;
    }
    // Holds what `bulk_indexes_restore` needs later. A failure here is carried into `filled`, so
    // that it reaches the same rollback as a failed insert.
    auto paused = db::taxa_fill_indexes_pause(conn);
    Status filled{};
    if (!paused) filled = fail(paused.error());
    else filled = isi_uji_rows(conn, topics, count);
    // Each step runs only if the one before it succeeded: rows, then indexes, then counts. The
    // counts come last because they must cover every row inserted.
    if (filled) filled = db::bulk_indexes_restore(conn, *paused);
    if (filled) filled = db::kept_counts_repair(conn);
    if (!filled) {
        if (owns) (void)conn.exec("ROLLBACK");
        return filled;
    }
    if (owns) {
        // A failed COMMIT can leave the transaction open, so it is rolled back explicitly before
        // the error is returned.
        if (auto committed = conn.exec("COMMIT"); !committed) {
            (void)conn.exec("ROLLBACK");
            return committed;
        }
    }
    cli_out(fmt::format("{} takson dibuat dalam {:.1f} dtk\n", count, cli_seconds_since(start)));
    return {};
}

Status cli_cari(const std::string& project, const std::string& text) {
    TK_ASSIGN(auto open, project_folder_open(project));
    auto& conn = open.connection;

    TaxonQuery first;
    first.text = text;
    first.offset = 0;
    first.limit = 100;
    // The first figure covers the count and the first page together; `start` is taken anew before
    // each later query, so those figures stand alone.
    auto start = Clock::now();
    TK_ASSIGN(int64_t total, taxa_count_query(conn, first));
    TK_ASSIGN(auto rows, taxa_list_query(conn, first));
    cli_out(fmt::format("{} hasil ({} ditampilkan) dalam {:.1f} ms\n", total, rows.size(), cli_millis_since(start)));
    for (size_t i = 0; i < rows.size() && i < 5; ++i)
        cli_out(fmt::format("  {} — {}\n", rows[i].scientific_name, rows[i].common_name));

    TaxonQuery middle;
    // Half the match count, capped: 300 matches give offset 150, 240000 give 50000.
    middle.offset = std::min<int64_t>(total / 2, 50000);
    middle.limit = 200;
    start = Clock::now();
    TK_TRY(taxa_list_query(conn, middle));
    cli_out(fmt::format("Halaman daftar (offset {}) dalam {:.1f} ms\n", middle.offset, cli_millis_since(start)));

    start = Clock::now();
    TK_ASSIGN(auto found, global_search_query(conn, text, 8));
    cli_out(fmt::format("Pencarian global dalam {:.1f} ms: {} entitas, {} isi topik, {} topik, {} media\n",
                        cli_millis_since(start), found.entities.size(), found.contents.size(), found.topics.size(),
                        found.media.size()));
    for (size_t i = 0; i < found.contents.size() && i < 3; ++i) {
        const auto& hit = found.contents[i];
        cli_out(fmt::format("  [{}] {} — {}\n", hit.topic_title, hit.scientific_name, hit.snippet));
    }
    return {};
}

Status cli_cek_nama(const std::string& source, const std::string& name) {
    // Nothing to ask a service about: say so rather than send an empty query.
    if (utf8_trim(name_text_clean(name)).empty()) return fail("Nama ilmiah yang akan dicek kosong");
    const ParsedName parsed = scientific_name_parse(name);
    // The parsed canonical form leaves the authorship out, as that is passed separately. A name
    // the parser gets nothing from is sent as typed.
    const std::string query = parsed.canonical.empty() ? name : parsed.canonical;
    NameCheck result = name_check_online(nullptr, source, query, parsed.authorship, parsed.rank, "");
    const std::string text = json_dump_pretty(name_check_to_json(result)) + "\n";
    // Standard output is buffered, so a full disk may only show when it is flushed; both the byte
    // count and the flush are checked.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return fail("Gagal menulis hasil cek nama ke keluaran standar");
    return {};
}

Status cli_klasifikasi(const std::string& project) {
    TK_ASSIGN(auto p, project_folder_open(project));
    TK_ASSIGN(auto ids, taxon_ids_search(p.connection, TaxonQuery{}));
    JobCtx ctx = cli_job_ctx("Klasifikasi");
    const auto start = Clock::now();
    TK_ASSIGN(OrderedJson result, classify_fill_run(p.connection, ids, false, ctx));
    cli_err("\n");
    // The count is of the ids handed to the run, including taxa it may have left unchanged.
    cli_out(fmt::format("{} takson diproses dalam {:.1f} dtk: {}\n", ids.size(), cli_seconds_since(start),
                        result.dump()));
    return {};
}

Status cli_impor(const std::string& project, const std::string& file, bool remove_unused) {
    TK_ASSIGN(auto open, project_folder_open(project));
    TK_ASSIGN(ImportPreview preview, import_mapping_suggest(open.connection, file, ""));
    // No suggestion is filtered out here, unlike in `cli_impor_okurensi`, and the lines are
    // printed before the import starts, so they stay on screen if it fails.
    for (size_t i = 0; i < std::min(preview.headers.size(), preview.suggestions.size()); ++i) {
        const std::string& header = preview.headers[i];
        size_t width = utf8_length(header);
        cli_out(fmt::format("  {}{} → {}\n", header, std::string(width < 32 ? 32 - width : 0, ' '),
                            preview.suggestions[i]));
    }
    ImportSpec spec;
    spec.path = file;
    spec.sheet = preview.sheet;
    spec.mapping = preview.suggestions;
    spec.mode = "merge";
    spec.remove_unused = remove_unused;
    spec.create_hierarchy = true;
    spec.clean_html = true;
    JobCtx ctx = cli_job_ctx("Impor");
    TK_ASSIGN(OrderedJson report, table_import_run(open.connection, spec, ctx));
    cli_err("\n");
    cli_out(json_dump(report) + "\n");
    return {};
}

Status cli_unduh_daring(const std::string& project, const std::vector<std::string>& names) {
    TK_ASSIGN(auto open, project_folder_open(project));
    std::vector<int64_t> ids;
    for (const auto& name : names) {
        // A failed lookup ends the verb, while a name that matches nothing only warns and the rest
        // go on. Two names for one taxon add its id twice.
        TK_ASSIGN(auto id, taxon_find_by_name(open.connection, name));
        if (id) ids.push_back(*id);
        else cli_err(fmt::format("Tidak ditemukan: {}\n", name));
    }
    RemoteFetchOpts opts;
    opts.photo_sources = {"inat", "gbif", "commons"};
    opts.photos_per_taxon = 6;
    opts.occ_sources = {"gbif"};
    opts.occ_max = 100;
    opts.allow_nc = true;
    JobCtx ctx = cli_job_ctx("Unduh daring");
    TK_ASSIGN(OrderedJson result, remote_fetch_run(open, ids, opts, ctx));
    // Sent to standard error, as the warnings are, so standard output holds nothing but the JSON.
    cli_err("\n");
    cli_out(json_dump(result) + "\n");
    return {};
}

}  // namespace tk
