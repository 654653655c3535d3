// What the speed benchmarks share: a fresh empty project, generated names,
// the clock; and the large generated project: a realistic taxon tree with
// names, contents, statuses and media, generated once per size into the
// temporary folder and reused by later runs (TK_BENCH_TAXA=1000000 chooses
// the size; 20,000 by default).
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/project_folder.h"

namespace tk_bench {

using Clock = std::chrono::steady_clock;

// The duration keeps a double of milliseconds, so a span of 1.5 ms comes back as 1.5 and not cut
// to 1.
inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// "a" to "z", then "ba", "ca", ...: letters only, so a name made of them
// parses as the word it is, and every number has its own.
inline std::string letters(size_t i) {
    // Digits in base 26, lowest first: 27 is 1 + 1 * 26 and gives "bb", 28 gives "cb". The last
    // letter is 'a' for zero alone, which is why no two numbers share a name.
    std::string out;
    // The body has to run once even for zero, or zero would give an empty name.
    do {
        out.push_back(static_cast<char>('a' + i % 26));
        i /= 26;
    } while (i);
    return out;
}

// A new project at `dir`, whatever was there before: the schema alone.
inline tk::Result<tk::OpenProject> project_fresh(const std::filesystem::path& dir) {
    // Everything under `dir` is deleted, so a caller must pass a folder that holds nothing but
    // benchmark data.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The empty file must be there before the open; SQLite takes a file of zero bytes as an empty
    // database.
    std::ofstream(dir / "data.sqlite").close();
    return tk::project_folder_open(dir);
}

// A xorshift generator: the same seed gives the same draws, so adding, dropping or moving one draw
// changes all data generated after it. The state must not start at zero, since shifts and xors
// would keep it there.
struct Rng {
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // Gives 0 to n - 1. `n` must not be zero, as the remainder would then divide by zero; callers
    // that index a list need it filled first.
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
};

// Each syllable starts with a lowercase ASCII letter, which capital() relies on. Two of the 36 and
// one of the eight genus endings make at most 36 * 36 * 8 = 10,368 genus names, so a project of a
// million taxa, with its 76,500 genera, repeats names. Nothing may look a genus up by name.
inline const char* const kSyllables[] = {"ba", "ca",  "da",  "fi",  "go",  "ha",  "ki",  "la",  "ma",  "na",  "pa", "ra",
                                  "sa", "ta",  "va",  "xo",  "lu",  "mi",  "ne",  "po",  "ru",  "si",  "te", "vo",
                                  "zu", "bre", "cla", "dro", "fla", "gri", "pho", "thy", "sty", "cho", "qui", "mor"};
inline const char* const kGenusEnd[] = {"us", "a", "ia", "um", "is", "ella", "odon", "anthus"};
inline const char* const kEpithetEnd[] = {"ensis", "ii", "a", "us", "um", "ata", "ifolia", "oides", "ica", "iana"};
inline const char* const kWords[] = {
    "daun",   "batang", "bunga",  "buah",  "akar",    "hutan",   "pantai",  "gunung", "sungai", "rawa",
    "lebat",  "kecil",  "besar",  "hijau", "merah",   "kuning",  "putih",   "tinggi", "rendah", "lembab",
    "kering", "tumbuh", "hidup",  "musim", "hujan",   "kemarau", "dataran", "lereng", "tepi",   "jalan",
    "kebun",  "ladang", "sawah",  "pohon", "semak",   "liana",   "epifit",  "tajuk",  "biji",   "getah",
    "kulit",  "serat",  "tangkai", "helai", "menyirip", "bergerigi", "berbulu", "licin", "tebal", "tipis"};
// generate() inserts these five in this order and spells the number five out again in its loop and
// in its draw of contents per species; a change here must be made there too.
inline const char* const kTopics[] = {"Deskripsi", "Habitat", "Persebaran", "Manfaat", "Status"};

inline std::string pick_syllables(Rng& r, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += kSyllables[r.below(std::size(kSyllables))];
    return s;
}
// Shifts the letter by its distance from 'a', so 'b' becomes 'B'. The first character must be a
// lowercase ASCII letter; an empty string comes back as it is.
inline std::string capital(std::string s) {
    if (!s.empty()) s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}
inline std::string sentence(Rng& r, int words) {
    std::string s;
    for (int i = 0; i < words; ++i) {
        if (i) s += ' ';
        s += kWords[r.below(std::size(kWords))];
    }
    return s;
}

// Runs statements that return nothing of interest. A failure prints SQLite's message and ends the
// process, so callers check nothing.
struct Sql {
    sqlite3* db;
    void exec(const char* text) {
        char* err = nullptr;
        if (sqlite3_exec(db, text, nullptr, nullptr, &err) != SQLITE_OK) {
            std::fprintf(stderr, "bench setup: %s\n", err ? err : "?");
            std::abort();
        }
    }
};

// One prepared insert, run again for each row: the setters bind a parameter by its number from 1
// and return the same object for chaining, and go() inserts the row. The object owns the statement
// and finalizes it, so it is passed on by reference and not copied.
struct Ins {
    sqlite3_stmt* st = nullptr;
    // The result is not looked at here: a statement that fails to prepare stays null, and the
    // first go() then stops the process because the step does not end in SQLITE_DONE.
    Ins(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
    ~Ins() { sqlite3_finalize(st); }
    Ins& i(int k, int64_t v) {
        sqlite3_bind_int64(st, k, v);
        return *this;
    }
    Ins& t(int k, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once. Callers pass temporaries that are
        // gone by the time a later statement calls go().
        sqlite3_bind_text(st, k, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Ins& null(int k) {
        sqlite3_bind_null(st, k);
        return *this;
    }
    void go() {
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "bench insert: %s\n", sqlite3_errmsg(sqlite3_db_handle(st)));
            std::abort();
        }
        // The reset readies the statement for the next row but keeps its bindings. Each row must
        // therefore bind every parameter, with null() where it has no value, or it inherits the
        // value of the row before.
        sqlite3_reset(st);
    }
};

// A realistic tree: two kingdoms down to species, the levels shrinking by
// the usual ratios; three alternative names and three topic contents per
// species on average; a little of every status the filters look for.
inline void generate(sqlite3* db, int64_t total) {
    Sql s{db};
    // With the seed fixed, repeated runs of one build generate the same project for a given size.
    Rng r{0x9E3779B97F4A7C15ull};
    // One transaction spans everything up to the COMMIT, the ready mark included, so an
    // interrupted run leaves no half-filled project that passes for a finished one.
    s.exec("BEGIN");
    for (int k = 0; k < 5; ++k)
        s.exec(fmt::format("INSERT INTO topic(title, sort_order) VALUES('{}', {})", kTopics[k], k).c_str());
    // Parameter 1 is used twice: the id also serves as the sort order.
    Ins taxon(db,
              "INSERT INTO taxon(id, parent_id, rank, scientific_name, authorship, genus, specific_epithet, kingdom, "
              "family, name_check_status, iucn_category, needs_review, sort_order, deleted_at) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?1, ?13)");
    Ins alt(db, "INSERT INTO alt_name(taxon_id, name, name_type, sort_order) VALUES(?1, ?2, ?3, ?4)");
    Ins content(db, "INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES(?1, ?2, ?3, ?4)");
    Ins status(db, "INSERT INTO taxon_status(taxon_id, p106_no, cites_appendix) VALUES(?1, ?2, ?3)");
    Ins media(db, "INSERT INTO media(id, file_path, original_name, media_type, caption, license, sha256) "
                  "VALUES(?1, ?2, ?2, 'image', ?3, ?4, ?5)");
    Ins link(db, "INSERT INTO media_link(media_id, taxon_id, is_primary) VALUES(?1, ?2, ?3)");

    // species ~ 91.5%, genera ~ species/12, families ~ genera/15, ...
    const double shares[] = {0, 0.0000135, 0.000065, 0.0005, 0.005, 0.0765};
    const char* ranks[] = {"kingdom", "phylum", "class", "order", "family", "genus"};
    // The ids of each level, from kingdom at 0 to genus at 5. A level is finished before the next
    // one starts, so its children can draw parents from a filled list.
    std::vector<int64_t> level_ids[6];
    std::vector<std::string> family_of_level;  // family name per family id index
    // These two run parallel to level_ids[5]: one index gives a genus's id, name and family.
    std::vector<std::string> genus_names;
    std::vector<std::string> genus_family;
    int64_t next_id = 1;
    const char* kingdoms[] = {"Plantae", "Animalia"};
    for (int lvl = 0; lvl < 6; ++lvl) {
        // At least two per level, however small the share. For 20,000 taxa the phyla come to 0.27
        // and the classes to 1.3, both raised to 2; then follow 10 orders, 100 families and 1,530
        // genera, which leaves 18,354 ids for the species.
        int64_t n = lvl == 0 ? 2 : std::max<int64_t>(2, static_cast<int64_t>(total * shares[lvl]));
        for (int64_t i = 0; i < n; ++i) {
            int64_t id = next_id++;
            std::optional<int64_t> parent;
            std::string kingdom, family, name;
            if (lvl > 0) parent = level_ids[lvl - 1][r.below(level_ids[lvl - 1].size())];
            if (lvl == 0) name = kingdoms[i];
            else if (lvl == 4) name = capital(pick_syllables(r, 2)) + (r.below(2) ? "aceae" : "idae");
            else if (lvl == 5) name = capital(pick_syllables(r, 2)) + kGenusEnd[r.below(std::size(kGenusEnd))];
            else name = capital(pick_syllables(r, 3)) + (lvl == 1 ? "phyta" : lvl == 2 ? "opsida" : "ales");
            if (lvl == 4) family = name;
            if (lvl == 5) {
                // Family ids are consecutive, so the distance from the first one is the index of
                // the name. With 20,000 taxa the families start at id 17, and parent 20 gives
                // index 3. Inserting other rows between families would break this.
                family = family_of_level[static_cast<size_t>(*parent - level_ids[4].front())];
                genus_names.push_back(name);
                genus_family.push_back(family);
            }
            taxon.i(1, id);
            parent ? taxon.i(2, *parent) : taxon.null(2);
            taxon.t(3, ranks[lvl]).t(4, name).t(5, "").t(6, lvl == 5 ? name : "").t(7, "").t(8, kingdom).t(9, family);
            taxon.t(10, "").t(11, "").i(12, 0).null(13).go();
            level_ids[lvl].push_back(id);
            if (lvl == 4) family_of_level.push_back(name);
        }
    }
    // Repeated entries are weights: three draws in eight leave the check status empty and two give
    // "valid". In the list below, three in nine leave the category empty.
    const char* check[] = {"", "", "", "valid", "valid", "synonym", "unknown", "changed"};
    const char* iucn[] = {"", "", "", "LC", "NT", "VU", "EN", "CR", "DD"};
    int64_t media_id = 1;
    // Species take the ids that remain, so the table ends with exactly `total` taxa, trashed ones
    // included. That needs a total above the upper levels' count; at the minimum of bench_size(),
    // 1,000, those take 89.
    while (next_id <= total) {
        int64_t id = next_id++;
        size_t g = r.below(genus_names.size());
        std::string epithet = pick_syllables(r, 2) + kEpithetEnd[r.below(std::size(kEpithetEnd))];
        std::string name = genus_names[g] + " " + epithet;
        bool trashed = r.below(200) == 0;
        // One in twenty is a subspecies, though its name still has two parts like a species name.
        taxon.i(1, id).i(2, level_ids[5][g]).t(3, r.below(20) ? "species" : "subspecies").t(4, name);
        taxon.t(5, capital(pick_syllables(r, 2)) + ".").t(6, genus_names[g]).t(7, epithet).t(8, "");
        taxon.t(9, genus_family[g]).t(10, check[r.below(std::size(check))]).t(11, iucn[r.below(std::size(iucn))]);
        taxon.i(12, r.below(50) == 0 ? 1 : 0);
        trashed ? taxon.t(13, "2024-01-01 00:00:00") : taxon.null(13);
        taxon.go();
        int alts = 1 + static_cast<int>(r.below(5));  // 1..5, three on average
        for (int a = 0; a < alts; ++a) {
            const char* type = a == 0 ? "vernacular" : a == 1 ? "local" : "synonym";
            // The first two names are word pairs; from the third on, a synonym joins the species's
            // own epithet to a genus drawn at random.
            std::string an = a < 2 ? sentence(r, 2) : genus_names[r.below(genus_names.size())] + " " + epithet;
            alt.i(1, id).t(2, an).t(3, type).i(4, a).go();
        }
        // A species gets the first one to five topics, not a random choice: all have the first
        // topic, about a fifth have the last.
        int contents = 1 + static_cast<int>(r.below(5));
        for (int k = 0; k < contents; ++k) {
            std::string plain = capital(sentence(r, 8 + static_cast<int>(r.below(14))));
            // The topic id k + 1 relies on the topics inserted at the start having received the
            // ids 1 to 5 in order.
            content.i(1, id).i(2, k + 1).t(3, "<p>" + plain + "</p>").t(4, plain).go();
        }
        if (r.below(10) == 0) {
            // A nonzero draw means no number, so about two status rows in three have null here and
            // the rest a number from 0 to 899.
            r.below(3) ? status.null(2) : status.i(2, static_cast<int64_t>(r.below(900)));
            status.t(3, r.below(4) == 0 ? "II" : "").i(1, id).go();
        }
        if (r.below(20) == 0) {  // one species in twenty has a photo
            media.i(1, media_id).t(2, fmt::format("{}.jpg", media_id)).t(3, name).t(4, r.below(3) ? "CC BY 4.0" : "");
            // No image is written, so this is no real hash: a number below 2^30 in hexadecimal,
            // padded with zeros to the 64 digits of a SHA-256.
            media.t(5, fmt::format("{:064x}", r.below(1u << 30))).go();
            link.i(1, media_id).i(2, id).i(3, 1).go();
            ++media_id;
        }
    }
    // Runs after the names and contents are in, since it gathers them per taxon. The upper levels
    // have neither: group_concat gives NULL for them, and COALESCE turns it into an empty text.
    // Trashed taxa stay out of the index.
    s.exec("DELETE FROM search_index;"
           "INSERT INTO search_index(rowid, names, content) SELECT t.id, "
           "t.scientific_name || ' ' || t.authorship || ' ' || t.family || ' ' || t.genus || ' ' || "
           "COALESCE((SELECT group_concat(name, ' ') FROM alt_name WHERE taxon_id = t.id), ''), "
           "COALESCE((SELECT group_concat(plain, ' ') FROM taxon_topic WHERE taxon_id = t.id), '') "
           "FROM taxon t WHERE t.deleted_at IS NULL");
    // The mark BenchProject looks for before it reuses a folder; it must be written inside the
    // transaction, as the last row.
    s.exec("INSERT INTO setting(key, value) VALUES('bench.taxa', 'ready')");
    s.exec("COMMIT");
}

inline int64_t bench_size() {
    // Text that is not a number reads as 0 and, like any smaller size, is raised to 1,000, which
    // keeps enough genera for the query texts BenchProject picks.
    if (const char* env = std::getenv("TK_BENCH_TAXA")) return std::max<long long>(1000, std::atoll(env));
    return 20000;
}

// The project of the chosen size, generated on first use and then reused.
struct BenchProject {
    std::filesystem::path folder;
    std::optional<tk::OpenProject> project;
    sqlite3* bare = nullptr;
    std::string family, text4, text5;

    BenchProject() {
        const int64_t n = bench_size();
        // The size is part of the name, so projects of different sizes stand side by side.
        folder = std::filesystem::temp_directory_path() / fmt::format("tk-bench-taxa-{}", n);
        auto file = folder / "data.sqlite";
        bool ready = false;
        if (std::filesystem::exists(file)) {
            sqlite3* probe = nullptr;
            if (sqlite3_open_v2(file.c_str(), &probe, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                sqlite3_stmt* st = nullptr;
                // A file without the setting table fails to prepare and one without the mark gives
                // no row; both count as not ready and are generated anew. The mark says nothing of
                // how the data was made: after a change to generate() the old folder must be
                // deleted by hand.
                if (sqlite3_prepare_v2(probe, "SELECT value FROM setting WHERE key = 'bench.taxa'", -1, &st, nullptr) ==
                        SQLITE_OK &&
                    sqlite3_step(st) == SQLITE_ROW)
                    ready = true;
                sqlite3_finalize(st);
            }
            sqlite3_close(probe);
        }
        if (!ready) {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            std::ofstream(file).close();
            auto p = tk::project_folder_open(folder);
            if (!p) {
                std::fprintf(stderr, "%s\n", p.error().text().c_str());
                std::abort();
            }
            auto t0 = Clock::now();
            std::fprintf(stderr, "generating %lld taxa in %s ...\n", static_cast<long long>(n), folder.c_str());
            generate(p->connection.handle(), n);
            std::fprintf(stderr, "generated in %.1f s\n",
                         std::chrono::duration<double>(Clock::now() - t0).count());
        }
        // Opened here in both cases: the connection that generated the data is gone with its
        // block, so a first run measures on a newly opened project just as later runs do.
        auto p = tk::project_folder_open(folder);
        if (!p) {
            std::fprintf(stderr, "%s\n", p.error().text().c_str());
            std::abort();
        }
        project.emplace(std::move(*p));
        // A second, plain connection to the same file, for reads that bypass the project's own
        // code. The negative cache size counts KiB, about 32 MB, and the mapped part is 64 MiB.
        sqlite3_open_v2(file.c_str(), &bare, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(bare, "PRAGMA cache_size = -32000; PRAGMA mmap_size = 67108864", nullptr, nullptr, nullptr);
        // Query texts taken from the data itself: a mid-sized family, and
        // four and five letters from inside a genus name.
        // (A small project has fewer than twenty families: its last one.)
        family = scalar("SELECT family FROM taxon WHERE rank = 'species' AND family <> '' "
                        "GROUP BY family ORDER BY COUNT(*) DESC LIMIT 1 OFFSET MIN(20, (SELECT COUNT(DISTINCT "
                        "family) - 1 FROM taxon WHERE rank = 'species' AND family <> ''))");
        std::string genus = scalar("SELECT lower(scientific_name) FROM taxon WHERE rank = 'genus' "
                                   "ORDER BY id LIMIT 1 OFFSET 7");
        // Both skip the first letter: "bacaus" would give "acau" and "acaus". An empty genus would
        // make substr throw, so the query above has to find a row.
        text4 = genus.substr(1, 4);
        text5 = genus.substr(1, 5);
    }
    // The first column of the first row as text, or an empty string for no row or a NULL. It reads
    // through `project`, so the constructor may call it only once that is set.
    std::string scalar(const char* sql) {
        sqlite3_stmt* st = nullptr;
        std::string out;
        sqlite3_prepare_v2(project->connection.handle(), sql, -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) {
            auto* t = sqlite3_column_text(st, 0);
            out = t ? reinterpret_cast<const char*>(t) : "";
        }
        sqlite3_finalize(st);
        return out;
    }
};

// Built on the first call, so a run whose benchmarks do not ask for it generates nothing. All
// callers share the one project, and its folder outlives the process: whatever a benchmark writes
// there, later ones and later runs will find.
inline BenchProject& bench() {
    static BenchProject p;
    return p;
}

}  // namespace tk_bench
