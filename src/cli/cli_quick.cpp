/*
 * Implements five command-line verbs over the project store: making a sample project, printing
 * statistics, filling a project with synthetic taxa, timing searches and printing the version. The
 * table at the end pairs each verb's text with a wrapper that takes its arguments from CliArgs
 * and, for three of them, passes them to a public cli_ function. Those functions open the project,
 * run repository calls on its connection and print the outcome, while a failed step returns early
 * as a Status. The synthetic fill has the strictest order: pause counts and indexes, insert rows,
 * rebuild the search index, then restore and repair.
 */
#include "cli/cli_quick.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>

#include "cli/cli.h"
#include "db/bulk_fill.h"
#include "db/change_log.h"
#include "db/kept_counts.h"
#include "db/project_create.h"
#include "db/project_folder.h"
#include "html/html_text.h"
#include "app/sample_project.h"
#include "repo/dashboard.h"
#include "repo/global_search.h"
#include "repo/records.h"
#include "repo/taxon_query.h"
#include "repo/taxon_writes.h"
#include "repo/topics.h"

namespace tk {

namespace {

using Clock = std::chrono::steady_clock;

// Object keys in ascending byte order at every depth, so the printed
// statistics compare line by line between runs and versions.
OrderedJson keys_sorted(const OrderedJson& value) {
    if (value.is_array()) {
        OrderedJson out = OrderedJson::array();
        for (const auto& item : value) out.push_back(keys_sorted(item));
        return out;
    }
    // Scalars and null end the recursion here; arrays above keep their element order, since only
    // object keys may move.
    if (!value.is_object()) return value;
    std::vector<std::string> keys;
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    // Comparison is by byte, so "Z" comes before "a". OrderedJson keeps insertion order, which is
    // why adding the keys in this order is enough to sort the output.
    std::sort(keys.begin(), keys.end());
    OrderedJson out = OrderedJson::object();
    for (const auto& key : keys) out[key] = keys_sorted(value.at(key));
    return out;
}

struct GenusRow {
    const char* genus;
    const char* family;
};

// The row count must match the `% 10` that picks a row in isi_uji_rows.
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

// The entries act as the digits of a base-15 number in epithet_for. They must stay distinct and of
// equal length, or two indexes could spell the same epithet.
constexpr std::array<const char*, 15> kSyllables{"ba", "ci", "du", "ke", "lo", "ma", "ni", "pu",
                                                 "ra", "se", "ti", "wa", "ya", "ga", "ho"};

// The same sequence on every run, whatever the project holds, so that two
// generated projects of one size can be compared.
struct XorShift {
    // The state must not be zero: shifts and XORs of zero give zero, and the sequence would stay
    // there.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    uint64_t next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
};

// Two syllables from the random draws vary the start, then i is spelled in base 15, lowest digit
// first. For i = 17, s2 = 0 and s3 = 1 that is "ba" + "ci" + "du" + "ci" = "baciduci". The prefix
// has a fixed length, so different i always give different epithets.
std::string epithet_for(uint64_t i, uint64_t s2, uint64_t s3) {
    std::string out = kSyllables[s2 % 15];
    out += kSyllables[s3 % 15];
    // A do-while, so that i = 0 still adds one syllable.
    do {
        out += kSyllables[i % 15];
        i /= 15;
    } while (i > 0);
    return out;
}

// Expects the caller to hold the transaction and to have paused the counts and indexes; it opens
// and restores nothing itself.
Status isi_uji_rows(db::Connection& conn, const std::vector<Topic>& topics, uint64_t count) {
    TK_ASSIGN(auto alt, conn.prepare("INSERT INTO alt_name(taxon_id, name, name_type, language) "
                                     "VALUES(?1, ?2, 'vernacular', 'id')"));
    TK_ASSIGN(auto content, conn.prepare("INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) "
                                         "VALUES(?1, ?2, ?3, ?4)"));
    // At most four topics get text; a project without topics gets taxa and common names only.
    const size_t topic_count = std::min<size_t>(topics.size(), 4);
    XorShift rng;
    for (uint64_t i = 0; i < count; ++i) {
        // Three draws per taxon, in this order. Adding or reordering a draw changes the names
        // generated for a given count.
        const uint64_t s1 = rng.next(), s2 = rng.next(), s3 = rng.next();
        const GenusRow& row = kGenera[s1 % 10];
        Taxon t;
        t.scientific_name = fmt::format("{} {}", row.genus, epithet_for(i, s2, s3));
        t.authorship = "Uji";
        t.kingdom = "Plantae";
        t.family = row.family;
        // The returned id ties the common name and topic rows below to this taxon, so the taxon
        // has to be inserted first.
        TK_ASSIGN(int64_t id, taxon_record_insert(conn, std::move(t), true));

        // The statement is reused for each taxon, and SQLite refuses new bindings on one that has
        // run until it is reset.
        TK_TRY(alt.reset());
        alt.bind(1, id).bind(2, fmt::format("Tumbuhan {} {}", kSyllables[i % 15], i));
        TK_TRY(alt.run());

        for (size_t k = 0; k < topic_count; ++k) {
            // The text varies with i alone: i = 10 gives the syllable "ti" and 10 % 7 + 3 = 6
            // petals, within a range of 3 to 9.
            const std::string html = fmt::format(
                "<p>Deskripsi sintetis nomor {} untuk topik {}. Daun lanset, bunga {} dengan {} kelopak.</p>", i,
                topics[k].title, kSyllables[i % 15], (i % 7) + 3);
            TK_TRY(content.reset());
            content.bind(1, id).bind(2, topics[k].id).bind(3, html).bind(4, html_to_text(html));
            TK_TRY(content.run());
        }
        // The carriage return redraws one progress line. Zero is excluded because 0 % 10000 is
        // also 0.
        if (i != 0 && i % 10000 == 0) cli_err(fmt::format("\r{} takson…", i));
    }
    cli_err("\rMembangun indeks pencarian…\n");
    // Its own time beside the whole run's: the build is the part that can be
    // set against one plain build of the same index.
    const auto start = Clock::now();
    // Runs once after the loop, also for a count of 0, and still inside the caller's transaction.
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

Status cli_isi_uji(const std::string& project, uint64_t count) {
    TK_ASSIGN(auto open, project_folder_open(project));
    auto& conn = open.connection;
    TK_ASSIGN(auto topics, topics_load(conn));
    const auto start = Clock::now();

    // A failing step returns from the lambda, not from cli_isi_uji, so with_transaction receives
    // the error before TK_TRY passes it on.
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        // Counting once at the end beats a trigger per generated row.
        TK_TRY(db::kept_counts_pause(conn));
        // `paused` carries what was set aside and must reach bulk_indexes_restore below, after the
        // rows are in.
        TK_ASSIGN(auto paused, db::taxa_fill_indexes_pause(conn));
        TK_TRY(isi_uji_rows(conn, topics, count));
        TK_TRY(db::bulk_indexes_restore(conn, paused));
        return db::kept_counts_repair(conn);
    }));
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
    // One clock covers both the count and the first page; opening the project is left out.
    auto start = Clock::now();
    TK_ASSIGN(int64_t total, taxa_count_query(conn, first));
    TK_ASSIGN(auto rows, taxa_list_query(conn, first));
    cli_out(fmt::format("{} hasil ({} ditampilkan) dalam {:.1f} ms\n", total, rows.size(), cli_millis_since(start)));
    // The timing covers up to 100 rows, but five are enough to show what matched.
    for (size_t i = 0; i < rows.size() && i < 5; ++i)
        cli_out(fmt::format("  {} — {}\n", rows[i].scientific_name, rows[i].common_name));

    TaxonQuery middle;
    // Half of the matches, capped: 1200 hits give offset 600, while 300000 give 50000 rather than
    // 150000. The search text is not set on this query.
    middle.offset = std::min<int64_t>(total / 2, 50000);
    middle.limit = 200;
    start = Clock::now();
    // Only the time matters, so the rows are dropped; a failure still ends the verb.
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

namespace {

Status verb_contoh(const CliArgs& a) {
    TK_ASSIGN(auto project, project_folder_create(a.positional.at(0), "Contoh"));
    TK_TRY(project_sample_fill(project.connection));
    cli_out(fmt::format("Proyek contoh dibuat: {}\n", project.path.string()));
    return {};
}

Status verb_info(const CliArgs& a) { return cli_info(a.positional.at(0)); }

// A typo must not fill a real project with the default number of taxa.
Status verb_isi_uji(const CliArgs& a) {
    const std::string& text = a.positional.at(1);
    auto count = count_arg_parse(text);
    // Refused before cli_isi_uji opens the project, so a bad number leaves it untouched.
    if (!count) return fail(fmt::format("jumlah harus bilangan bulat 0 atau lebih, bukan \"{}\"", text));
    return cli_isi_uji(a.positional.at(0), *count);
}

Status verb_cari(const CliArgs& a) { return cli_cari(a.positional.at(0), a.positional.at(1)); }

Status verb_version(const CliArgs&) {
    cli_out(cli_version_text() + "\n");
    return {};
}

constexpr CliBody kQuickBodies[] = {
    {"contoh", verb_contoh}, {"info", verb_info}, {"isi-uji", verb_isi_uji},
    {"cari", verb_cari},     {"--version", verb_version},
};

}  // namespace

// The span views an array with static lifetime, so it stays valid after the call; cli_all_bodies
// copies these entries behind its own.
std::span<const CliBody> cli_quick_bodies() { return kQuickBodies; }

}  // namespace tk
