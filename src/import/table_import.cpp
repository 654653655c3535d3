#include "import/table_import.h"

#include <algorithm>
#include <unordered_map>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include "db/bulk_fill.h"
#include "db/change_log.h"
#include "db/kept_counts.h"
#include "db/search_build.h"
#include "db/wal_checkpoint.h"
#include "html/html_sanitize.h"
#include "html/html_text.h"
#include "import/glossary_import.h"
#include "import/rows_ahead.h"
#include "import/sheet_cursor.h"
#include "import/sheet_read.h"
#include "lib/csv_guard.h"
#include "lib/unicode.h"
#include "names/rank_sets.h"
#include "names/scientific_name.h"
#include "repo/contents.h"
#include "repo/taxon_extras.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_writes.h"
#include "repo/topics.h"

namespace tk {

namespace {

constexpr const char* kNoNameColumn = "Pilih satu kolom sebagai Nama Ilmiah";

constexpr const char* kNameTarget = "field:scientific_name";

enum class Mode { add, merge, overwrite };

std::optional<Mode> mode_parse(std::string_view m) {
    if (m == "add") return Mode::add;
    if (m == "merge") return Mode::merge;
    if (m == "overwrite") return Mode::overwrite;
    return std::nullopt;
}

Error mode_unknown(std::string_view m) {
    return Error(fmt::format("Mode impor tidak dikenal: \"{}\" (pilih add, merge atau overwrite)", m));
}

std::string rank_word(std::string_view cell) {
    static const std::vector<std::pair<std::vector<std::string_view>, const char*>> kWords = {
        {{"sp", "sp.", "spesies", "species"}, "species"},
        {{"ssp", "subsp.", "subspesies", "subspecies"}, "subspecies"},
        {{"var", "var.", "varietas", "variety"}, "variety"},
        {{"form", "forma"}, "form"},
        {{"genus", "marga"}, "genus"},
        {{"famili", "family", "suku"}, "family"},
        {{"ordo", "order", "bangsa"}, "order"},
        {{"kelas", "class"}, "class"},
        {{"filum", "phylum", "divisi", "division"}, "phylum"},
        {{"kingdom", "kerajaan"}, "kingdom"},
    };
    std::string v = utf8_lower(utf8_trim(cell));
    for (const auto& [words, rank] : kWords)
        for (auto w : words)
            if (v == w) return rank;
    return v;
}

std::optional<int64_t> signed_decimal(std::string_view s) {
    std::string_view digits = s;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    int64_t v = 0;
    // from_chars takes "-" but not "+".
    std::string_view body = s[0] == '+' ? s.substr(1) : s;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return v;
}

std::vector<std::string_view> split_any(std::string_view text, std::string_view seps) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || seps.find(text[i]) != std::string_view::npos) {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Leading list marks of a pasted list: "*", "•" and "-".
std::string strip_bullets(std::string piece) {
    static const std::string kBullet = "\xE2\x80\xA2";
    for (;;) {
        if (!piece.empty() && (piece[0] == '*' || piece[0] == '-')) piece.erase(0, 1);
        else if (piece.starts_with(kBullet)) piece.erase(0, kBullet.size());
        else break;
    }
    return piece;
}

std::string utf8_repaired(std::string s) {
    for (size_t at; (at = utf8_invalid_at(s)) != std::string::npos;) s.replace(at, 1, "\xEF\xBF\xBD");
    return s;
}

Result<int64_t> subset_find_or_create(db::Connection& conn, std::string_view name) {
    TK_ASSIGN(auto subsets, subsets_load(conn));
    for (const auto& s : subsets)
        if (ascii_iequals(s.name, name)) return s.id;
    return subset_upsert(conn, 0, name, "");
}

std::string topic_cell_html(const std::string& trimmed, bool clean) {
    if (trimmed.find('<') != std::string::npos && trimmed.find('>') != std::string::npos)
        // Cleaning keeps what the editor itself makes and nothing that runs:
        // an imported sheet is outside input like an assistant's text.
        return clean ? content_html_clean(html_sanitize(trimmed)) : trimmed;
    return text_paragraphs_html(trimmed);
}

struct Merge {
    std::string name;
    size_t first_row = 0;
    // The first row of the record, then those merged onto it; empty until
    // a second row comes (most records have one row, and a list each would
    // be an allocation per row).
    std::vector<size_t> rows;
};

struct Counts {
    int64_t created = 0, updated = 0, skipped = 0, removed = 0, merged_rows = 0;
    int64_t named = 0, letterless = 0;  // rows whose name cell held a name, or held no letter
    int64_t bare = 0;                   // rows whose name was an epithet without its genus
    int64_t lowered = 0;                // rows whose epithet was not in lower case
    std::vector<Merge> merged;  // records more than one row landed on, by first row
};

// A topic the import makes gets the field type its whole column shows,
// every data row counting, skipped or not. The column is seen as its rows
// are made and the type set at the end, inside the same transaction: a
// second reading of the sheet before the first row cost as much as reading
// it.
struct MadeTopic {
    int64_t id = 0;
    size_t column = 0;
    ColumnTypeGuess guess;
};

// What a row of the table needs that depends on nothing the project holds,
// made ahead of the fill (on a thread of its own for a large table) while
// the fill stores the rows before it. A row's room is used again for a
// later row, so every part of it is set for every row.
struct RowMade {
    std::vector<std::string> cells;
    std::string name;  // the name cell cleaned; empty: the row is skipped
    bool letterless = false;  // the cell held something, but no letter
    bool bare = false;        // an epithet without a genus
    bool lowered = false;     // an epithet lowered to its case
    ParsedName parsed;
    NameKey named;
    struct AltPiece {
        std::string name, authorship;
    };
    // One per column the mapping names; a column past the row's last cell
    // is an empty one.
    struct Cell {
        std::string trimmed;  // empty: the fill passes the column by
        std::string value;    // a field column's value as it is stored
        std::vector<AltPiece> alts;  // an alternative-name column's names
        std::string html;            // a topic column's content
        ContentForms forms;          // and what it is stored as
    };
    std::vector<Cell> at;
    // The record the row makes when its name is new: as its cells make it
    // (what the hierarchy is found from), and as it is stored but for its
    // parent, with the outcome of making it so.
    Taxon fresh, fresh_own;
    Status fresh_made;
};

// The row's field columns into the record; `force`: over what it holds.
void row_fields_set(Taxon& t, const std::vector<std::string>& mapping, const RowMade& r, bool force) {
    for (size_t c = 0; c < mapping.size(); ++c) {
        const std::string& entry = mapping[c];
        if (!entry.starts_with("field:") || entry == kNameTarget || r.at[c].trimmed.empty()) continue;
        taxon_field_set(t, std::string_view(entry).substr(6), r.at[c].value, force);
    }
}

enum class ColumnKind { other, field, alt, topic };

// Makes RowMade from the cells; its column type guesses see every data row,
// skipped or not. Used by one thread at a time: the one the rows are made on.
class RowMaker {
public:
    RowMaker(const std::vector<std::string>& mapping, bool clean_html, bool delimited, std::vector<MadeTopic>& made)
        : mapping_(mapping), names_(mapping), clean_html_(clean_html), delimited_(delimited), made_(made) {
        for (const auto& entry : mapping_) {
            ColumnKind kind = ColumnKind::other;
            if (entry.starts_with("field:") && entry != kNameTarget) kind = ColumnKind::field;
            else if (entry.starts_with("alt:")) kind = ColumnKind::alt;
            else if (entry.starts_with("topic:")) kind = ColumnKind::topic;
            kinds_.push_back(kind);
        }
    }

    void make(RowMade& r) const {
        // A CSV file, the program's own among them, guards a cell a
        // spreadsheet would run with an apostrophe; the cell is its text
        // without it.
        if (delimited_)
            for (auto& cell : r.cells)
                if (csv_cell_unguard(cell).size() != cell.size()) cell.erase(0, 1);
        const auto& cells = r.cells;
        for (auto& made : made_)
            if (made.column < cells.size()) made.guess.add(cells[made.column]);
        RowName named = row_name_make(cells, names_);
        r.name = std::move(named.name);
        r.letterless = named.letterless;
        r.bare = named.bare;
        r.lowered = named.lowered;
        if (!r.name.empty()) {
            r.parsed = scientific_name_parse(r.name);
            r.named = scientific_name_key(r.name, r.parsed);
        }
        r.at.resize(mapping_.size());
        for (size_t c = 0; c < mapping_.size(); ++c) {
            RowMade::Cell& cell = r.at[c];
            cell.trimmed = c < cells.size() ? utf8_trim(cells[c]) : std::string();
            cell.value.clear();
            cell.alts.clear();
            cell.html.clear();
            cell.forms = {};
            if (cell.trimmed.empty()) continue;
            switch (kinds_[c]) {
                case ColumnKind::field:
                    cell.value = cell_text_clean(cell.trimmed);
                    if (std::string_view(mapping_[c]).substr(6) == "rank") cell.value = rank_word(cell.value);
                    else if (mapping_[c].ends_with("_epithet")) cell.value = utf8_lower(cell.value);
                    break;
                case ColumnKind::alt:
                    alt_pieces(std::string_view(mapping_[c]).substr(4), cell);
                    break;
                case ColumnKind::topic:
                    cell.html = topic_cell_html(cell.trimmed, clean_html_);
                    cell.forms = content_forms(cell.html);
                    break;
                case ColumnKind::other:
                    break;
            }
        }
        if (r.name.empty()) return;
        Taxon& t = r.fresh;
        t = Taxon{};
        t.scientific_name = r.named.name;
        t.authorship = r.named.authorship;
        row_fields_set(t, mapping_, r, true);
        // A morphospecies is a species of its genus, not a genus of its own.
        if (r.named.informal && t.rank.empty()) t.rank = "species";
        r.fresh_own = t;
        r.fresh_made = taxon_record_normalize_own(r.fresh_own);
    }

private:
    static void alt_pieces(std::string_view type, RowMade::Cell& cell) {
        const std::string clean = cell_text_clean(cell.trimmed);
        for (auto piece : split_any(clean, "\n;|")) {
            std::string p = utf8_trim(strip_bullets(utf8_trim(piece)));
            if (p.empty()) continue;
            RowMade::AltPiece made{std::move(p), {}};
            if (type == "synonym") {
                ParsedName pn = scientific_name_parse(made.name);
                if (!pn.canonical.empty()) made.name = pn.canonical;
                made.authorship = pn.authorship;
            }
            cell.alts.push_back(std::move(made));
        }
    }

    const std::vector<std::string>& mapping_;
    const NameColumns names_;
    const bool clean_html_;
    const bool delimited_;
    std::vector<MadeTopic>& made_;
    std::vector<ColumnKind> kinds_;
};

class Importer {
public:
    Importer(db::Connection& conn, const ImportSpec& spec, JobCtx& ctx, Mode mode, db::SearchIndexBuild* search)
        : conn_(conn), spec_(spec), ctx_(ctx), mode_(mode), search_(search), taxa_(conn) {}

    // The table's rows are taken one at a time as they are stored: a large
    // sheet is never held whole, and it is read once. A table that is a
    // good part of the project reads the project's names first.
    Result<Counts> run(SheetCursor& table, bool names_first) {
        TK_TRY(new_topics());
        if (names_first) TK_TRY(taxa_.live_names_read(table.rows()));
        std::optional<int64_t> global_subset;
        if (!utf8_trim(spec_.subset_name).empty()) {
            TK_ASSIGN(int64_t id, subset_find_or_create(conn_, utf8_trim(spec_.subset_name)));
            global_subset = id;
        }
        const uint64_t total = table.rows() - 1;
        records_.reserve(total);
        {
            std::vector<std::string> header;
            TK_TRY(table.next(header));
        }
        const RowMaker maker(mapping_, spec_.clean_html, sheet_path_delimited(spec_.path), made_topics_);
        auto make = [&](RowMade& r) -> Result<bool> {
            TK_ASSIGN(bool more, table.next(r.cells));
            if (more) maker.make(r);
            return more;
        };
        // Dropped before the maker and the sheet, at any row: its thread
        // uses both.
        std::unique_ptr<RowsAheadOf<RowMade>> ahead;
        if (total > RowsAheadOf<RowMade>::kBatchRows) ahead = RowsAheadOf<RowMade>::start(make);
        RowMade made;
        for (size_t i = 1;; ++i) {
            TK_ASSIGN(bool more, ahead ? ahead->next(made) : make(made));
            if (!more) break;
            if (i % 200 == 0) {
                TK_TRY(job_checkpoint(ctx_));
                job_progress(ctx_, i, total, "");
                if (search_) TK_TRY(search_hand_over());
            }
            // Numbered as the table shows them, the header being row 1.
            TK_TRY(row(made, i + 1, global_subset));
        }
        // Its thread ended with the last row; the guesses are the taker's now.
        ahead.reset();
        // A column of numbers taken for the names (no header said where they
        // are) is refused whole rather than leave a project of taxa "1", "2".
        if (counts_.named == 0 && counts_.letterless > 0)
            return fail(Error(kNoNameColumn).caused_by(
                "kolom yang dipakai sebagai nama ilmiah tidak memuat satu nama pun: tidak ada selnya yang berisi huruf"));
        for (const auto& m : made_topics_) TK_TRY(topic_field_type_set(conn_, m.id, m.guess.type()));
        if (spec_.remove_unused) TK_TRY(remove_unused());
        for (auto& m : merges_)
            if (m.rows.size() > 1) {
                counts_.merged.push_back({first_names_.substr(m.name_at, m.name_size), m.first_row, std::move(m.rows)});
            }
        return counts_;
    }

private:
    // The rows stored so far go to the search index builder while the next
    // ones are read and stored.
    Status search_hand_over() {
        TK_ASSIGN(auto st, conn_.prepare_cached("SELECT COALESCE(MAX(id), 0) FROM taxon"));
        TK_ASSIGN(bool row, st.step());
        TK_ASSIGN(int64_t last, row ? st.int64(0) : Result<int64_t>(0));
        return search_->hand_over(conn_, last);
    }

    // "newtopic:" entries become "topic:<id>" of a found or new topic; a
    // "topic:<id>" whose topic is gone (another window deleted it) is
    // refused by name before any row is written.
    Status new_topics() {
        mapping_ = spec_.mapping;
        for (size_t c = 0; c < mapping_.size(); ++c) {
            if (mapping_[c].starts_with("topic:")) TK_TRY(topic_column_check(c));
            if (!mapping_[c].starts_with("newtopic:")) continue;
            std::string title = mapping_[c].substr(9);
            TK_ASSIGN(auto found, topic_find_by_title(conn_, title));
            int64_t id = 0;
            if (found) {
                id = *found;
            } else {
                Topic t;
                t.title = title;
                TK_ASSIGN(id, topic_upsert(conn_, t));
                made_topics_.push_back({id, c, {}});
            }
            mapping_[c] = "topic:" + std::to_string(id);
        }
        return {};
    }

    Status topic_column_check(size_t c) {
        const std::string_view given = std::string_view(mapping_[c]).substr(6);
        if (auto id = signed_decimal(given)) {
            TK_ASSIGN(auto st, conn_.prepare("SELECT 1 FROM topic WHERE id=?1"));
            st.bind(1, *id);
            TK_ASSIGN(bool found, st.step());
            if (found) return {};
        }
        return fail(
            fmt::format("Topik {} untuk kolom {} tidak ditemukan (mungkin sudah dihapus); muat ulang daftar "
                        "topik lalu pilih lagi topik kolom itu",
                        given, c + 1));
    }

    // Rows of this file that land on a record an earlier row of it made or
    // updated: the first row of each record is noted, every later one is a
    // merge the result reports.
    void note_merge(int64_t id, const std::string& name, size_t row_number) {
        auto [it, first] = records_.try_emplace(id, merges_.size());
        if (first) {
            merges_.push_back({first_names_.size(), name.size(), row_number, {}});
            first_names_ += name;
            return;
        }
        Noted& m = merges_[it->second];
        if (m.rows.empty()) m.rows.push_back(m.first_row);
        m.rows.push_back(row_number);
        ++counts_.merged_rows;
    }

    Status row(RowMade& made, size_t row_number, std::optional<int64_t> global_subset) {
        if (made.name.empty()) {
            if (made.bare) ++counts_.bare;
            else ++counts_.skipped;
            if (made.letterless) ++counts_.letterless;
            return {};
        }
        ++counts_.named;
        if (made.lowered) ++counts_.lowered;
        const ParsedName& parsed = made.parsed;
        const NameKey& named = made.named;
        const std::string& key = named.name;
        TK_ASSIGN(auto found, taxa_.find_by_name(key));
        if (found) note_merge(*found, key, row_number);
        if (mode_ == Mode::add && found) {
            ++counts_.skipped;
            return {};
        }
        const bool is_new = !found;
        if (found && search_) search_->changed(*found);
        // A new record is as the row made it.
        Taxon t;
        if (found) {
            TK_ASSIGN(t, taxon_load(conn_, *found));
            row_fields_set(t, mapping_, made, mode_ == Mode::overwrite);
            // A taxon made as the parent of an earlier row has no authorship
            // but the one its own row's name brings.
            if (t.authorship.empty()) t.authorship = named.authorship;
        } else {
            t = std::move(made.fresh);
        }

        // By the rank the record is stored with: a subfamily or a tribe is
        // not hung under a genus named by its first word.
        if (spec_.create_hierarchy && is_new && !t.parent_id &&
            (made.fresh_own.rank.empty() || rank_is_species_level(made.fresh_own.rank))) {
            std::string genus = !t.genus.empty() ? t.genus : parsed.genus;
            if (genus != key) {
                TK_ASSIGN(auto parent, taxa_.hierarchy_ensure(t.family, genus));
                t.parent_id = parent;
            }
        }

        int64_t id = 0;
        if (found) {
            id = *found;
            TK_TRY(taxa_.update(t));
            ++counts_.updated;
            updated_.push_back(id);
        } else {
            // The fields stored, for the search row below.
            made.fresh_own.parent_id = t.parent_id;
            t = std::move(made.fresh_own);
            TK_ASSIGN(id, taxa_.insert_normalized(t, made.fresh_made));
            ++counts_.created;
        }
        if (!found) note_merge(id, key, row_number);

        // A taxon this row made has no contents yet but those its own
        // earlier columns wrote.
        written_.clear();
        stored_.whole = true;
        stored_.alt.clear();
        stored_.plain.clear();
        for (size_t c = 0; c < mapping_.size(); ++c) {
            const std::string& entry = mapping_[c];
            RowMade::Cell& cell = made.at[c];
            if (cell.trimmed.empty()) continue;
            if (entry == "ref") {
                TK_TRY(references(id, cell.trimmed));
            } else if (entry.starts_with("alt:")) {
                TK_TRY(alt_names(id, entry.substr(4), cell, is_new));
            } else if (entry.starts_with("topic:")) {
                TK_TRY(topic_content(id, entry, cell, is_new));
            } else if (entry == "subset") {
                const std::string clean = cell_text_clean(cell.trimmed);
                for (auto piece : split_any(clean, "\n,;")) {
                    std::string p = utf8_trim(piece);
                    if (p.empty()) continue;
                    TK_ASSIGN(int64_t sid, subset_find_or_create(conn_, p));
                    TK_TRY(subset_members_set(conn_, sid, {id}, true));
                }
            }
        }
        if (global_subset) TK_TRY(subset_members_set(conn_, *global_subset, {id}, true));
        if (search_ && is_new && stored_.whole) search_->composed(id, search_names(t), search_content());
        return {};
    }

    // The search row of a taxon this row made, from what the row stored, as
    // the engine composes it: the taxon's names, then its alternative names
    // in the order written; the contents' texts in topic order.
    std::string search_names(const Taxon& t) const {
        std::string names = t.scientific_name + ' ' + t.authorship + ' ' + t.family + ' ' + t.genus + ' ';
        for (size_t i = 0; i < stored_.alt.size(); ++i) (names += i ? " " : "") += stored_.alt[i].second;
        return names;
    }
    std::string search_content() {
        std::sort(stored_.plain.begin(), stored_.plain.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string content;
        for (size_t i = 0; i < stored_.plain.size(); ++i) (content += i ? " " : "") += stored_.plain[i].second;
        return content;
    }

    Status references(int64_t taxon_id, const std::string& cell) {
        const std::string clean = cell_text_clean(cell);
        for (auto line : split_any(clean, "\n")) {
            std::string citation = utf8_trim(line);
            if (citation.empty()) continue;
            Reference r;
            r.citation = citation;
            TK_TRY(reference_upsert(conn_, r, taxon_id));
        }
        return {};
    }

    // A taxon this row made has no names but those the row wrote.
    Status alt_names(int64_t taxon_id, const std::string& type, RowMade::Cell& cell, bool is_new) {
        for (auto& piece : cell.alts) {
            AltName a;
            a.taxon_id = taxon_id;
            a.name_type = type;
            a.name = std::move(piece.name);
            a.authorship = std::move(piece.authorship);
            if (type == "vernacular") a.language = "id";
            a.source = "Impor";
            TK_ASSIGN(int64_t stored, alt_name_store(conn_, a, false, is_new ? &stored_.alt : nullptr));
            if (stored != 0) stored_.alt.emplace_back(std::move(a.name_type), std::move(a.name));
        }
        return {};
    }

    Status topic_content(int64_t taxon_id, const std::string& entry, RowMade::Cell& cell, bool is_new) {
        int64_t topic_id = signed_decimal(std::string_view(entry).substr(6)).value_or(0);
        const std::string& html = cell.html;
        if (is_new && std::find(written_.begin(), written_.end(), topic_id) == written_.end()) {
            written_.push_back(topic_id);
            TK_ASSIGN(auto plain, content_write_new(conn_, taxon_id, topic_id, std::move(cell.forms)));
            if (plain) stored_.plain.emplace_back(topic_id, std::move(*plain));
            return {};
        }
        // A second column of one topic joins or replaces what the first
        // wrote: the engine composes such a taxon's search row.
        stored_.whole = false;
        TK_ASSIGN(auto current, content_html_current(conn_, taxon_id, topic_id));
        const bool has_current = current && !current->empty();
        if (mode_ == Mode::merge) {
            if (has_current) return {};
            return content_write(conn_, taxon_id, topic_id, html, false);
        }
        size_t same = static_cast<size_t>(std::count(mapping_.begin(), mapping_.end(), entry));
        if (has_current && same >= 2 && current->find(html) == std::string::npos)
            return content_write(conn_, taxon_id, topic_id, *current + html, false);
        return content_write(conn_, taxon_id, topic_id, html, false);
    }

    Status remove_unused() {
        std::vector<int64_t> keep = topic_column_ids(mapping_);
        TK_ASSIGN(auto topics, topics_load(conn_));
        for (const auto& t : topics) {
            if (t.filled_count != 0 || std::find(keep.begin(), keep.end(), t.id) != keep.end()) continue;
            TK_TRY(topic_delete_keep_history(conn_, t.id));
            ++counts_.removed;
        }
        return {};
    }

    db::Connection& conn_;
    const ImportSpec& spec_;
    JobCtx& ctx_;
    Mode mode_;
    db::SearchIndexBuild* search_;
    std::vector<std::string> mapping_;
    Counts counts_;
    std::vector<int64_t> updated_;
    std::unordered_map<int64_t, size_t> records_;  // taxon id -> index in merges_
    // Each record's first row, its name kept in one text for all of them:
    // most records get no second row, and a string each is an allocation a
    // row.
    struct Noted {
        size_t name_at = 0, name_size = 0;
        size_t first_row = 0;
        std::vector<size_t> rows;  // as Merge::rows
    };
    std::vector<Noted> merges_;
    std::string first_names_;
    TaxonBulkWriter taxa_;
    std::vector<int64_t> written_;  // topics the row's new taxon has so far
    // What the row stored for the taxon it made; not whole when the row
    // wrote something the search row cannot be composed from here.
    struct {
        bool whole = true;
        AltNamesWritten alt;  // type, stored name
        std::vector<std::pair<int64_t, std::string>> plain;  // by topic id
    } stored_;
    std::vector<MadeTopic> made_topics_;

public:
    // Taxa that were there before and got new values (maybe more than once).
    std::vector<int64_t>& updated() { return updated_; }
};

}  // namespace

Status read_json(const Json& j, ImportSpec& out) {
    JsonFields f(j, "ImportSpec");
    f.required("path", out.path)
        .required("sheet", out.sheet)
        .required("mapping", out.mapping)
        .required("mode", out.mode)
        .required("subsetName", out.subset_name)
        .read("removeUnused", out.remove_unused)
        .required("createHierarchy", out.create_hierarchy)
        .required("cleanHtml", out.clean_html);
    TK_TRY(f.status());
    if (!mode_parse(out.mode)) return fail(mode_unknown(out.mode));
    return {};
}

std::string cell_text_clean(std::string_view text) {
    std::string t = utf8_trim(text);
    if (html_markup_detect(t) || t.find("&nbsp;") != std::string::npos || t.find("&amp;") != std::string::npos)
        t = utf8_trim(html_to_text(t));
    return t;
}

void taxon_field_set(Taxon& t, std::string_view key, const std::string& value, bool force) {
    std::string* field = nullptr;
    if (key == "rank") field = &t.rank;
    else if (key == "kingdom") field = &t.kingdom;
    else if (key == "phylum") field = &t.phylum;
    else if (key == "class") field = &t.class_;
    else if (key == "order") field = &t.order;
    else if (key == "family") field = &t.family;
    else if (key == "genus") field = &t.genus;
    else if (key == "specific_epithet") field = &t.specific_epithet;
    else if (key == "infraspecific_epithet") field = &t.infraspecific_epithet;
    else if (key == "authorship") field = &t.authorship;
    else if (key == "author") field = &t.author;
    else if (key == "description") field = &t.description;
    else if (key == "notes") field = &t.notes;
    else if (key == "iucn_category") field = &t.iucn_category;
    if (field && (force || field->empty())) *field = value;
}

bool text_has_letter(std::string_view text) {
    auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c >= 0 && u_isalpha(c)) return true;
    }
    return false;
}

namespace {

// A word of capitals only, as some checklists write every cell: an epithet
// in its own column, not a genus. Its lower case, or empty.
// ("Aurea" may be a genus; "AUREA" is not written so as one.)
std::string capitals_lowered(std::string_view word) {
    if (word.size() < 2 || utf8_upper(word) != word) return {};
    std::string low = utf8_lower(word);
    return low != word && epithet_like(low) ? low : std::string();
}

// An epithet cell in lower case; `lowered` tells when it was not.
std::string epithet_lowered(std::string cell, bool& lowered) {
    std::string low = utf8_lower(cell);
    if (low != cell) lowered = true;
    return low;
}

}  // namespace

std::string_view infraspecific_marker(std::string_view rank_cell) {
    const std::string cell = utf8_lower(utf8_trim(rank_cell));
    if (auto marker = rank_marker_find(cell)) {
        if (marker->rank == "subspecies") return "subsp.";
        if (!marker->written.empty()) return marker->written;
    }
    const std::string rank = rank_word(cell);
    if (rank == "variety") return "var.";
    if (rank == "form") return "f.";
    if (rank == "subvariety") return "subvar.";
    return {};
}

std::string row_name_join(std::string name, std::string_view genus, bool* lowered) {
    if (genus.empty() || name.find_first_of(" \t\n") != std::string::npos) return name;
    // A genus column that repeats the name is no genus to add.
    if (ascii_lower(genus) == ascii_lower(name)) return name;
    if (!epithet_like(name)) {
        std::string low = capitals_lowered(name);
        if (low.empty()) return name;
        if (lowered) *lowered = true;
        name = std::move(low);
    }
    return fmt::format("{} {}", genus, name);
}

bool row_name_bare(std::string_view name, std::string_view genus) {
    return genus.empty() && name.find_first_of(" \t\n") == std::string_view::npos && epithet_like(name);
}

NameColumns::NameColumns(const std::vector<std::string>& mapping) {
    auto at = [&](std::string_view target) -> std::optional<size_t> {
        auto it = std::find(mapping.begin(), mapping.end(), target);
        if (it == mapping.end()) return std::nullopt;
        return static_cast<size_t>(it - mapping.begin());
    };
    name = at(kNameTarget);
    genus = at("field:genus");
    specific = at("field:specific_epithet");
    infraspecific = at("field:infraspecific_epithet");
    rank = at("field:rank");
}

RowName row_name_make(const std::vector<std::string>& cells, const NameColumns& columns) {
    auto cell = [&](const std::optional<size_t>& c) {
        return c && *c < cells.size() ? cell_text_clean(cells[*c]) : std::string();
    };
    RowName out;
    out.name = cell(columns.name);
    // A scientific name is written in letters: "1" or "12.5" is the cell
    // of a column that holds something else.
    out.letterless = !out.name.empty() && !text_has_letter(out.name);
    if (out.letterless) out.name.clear();
    const std::string genus = cell(columns.genus);
    if (out.name.empty() && !out.letterless) {
        // A checklist that keeps the parts apart: genus, epithet, and maybe
        // an infraspecific epithet with its rank.
        std::string epithet = cell(columns.specific);
        if (epithet.empty()) return out;
        epithet = epithet_lowered(std::move(epithet), out.lowered);
        if (std::string infra = cell(columns.infraspecific); !infra.empty()) {
            std::string_view marker = infraspecific_marker(cell(columns.rank));
            epithet += marker.empty() ? fmt::format(" {}", epithet_lowered(std::move(infra), out.lowered))
                                      : fmt::format(" {} {}", marker, epithet_lowered(std::move(infra), out.lowered));
        }
        if (genus.empty()) {
            out.bare = true;
            return out;
        }
        out.name = fmt::format("{} {}", genus, epithet);
        out.joined = true;
        return out;
    }
    if (out.name.empty()) return out;
    out.bare = row_name_bare(out.name, genus);
    if (out.bare) {
        out.name.clear();
        return out;
    }
    std::string joined = row_name_join(out.name, genus, &out.lowered);
    out.joined = joined != out.name;
    out.name = std::move(joined);
    return out;
}

std::vector<int64_t> topic_column_ids(const std::vector<std::string>& mapping) {
    std::vector<int64_t> ids;
    for (const auto& m : mapping)
        if (m.starts_with("topic:"))
            if (auto id = signed_decimal(std::string_view(m).substr(6))) ids.push_back(*id);
    return ids;
}

Result<OrderedJson> table_import_run(db::Connection& conn, const ImportSpec& spec, JobCtx& ctx) {
    if (spec.mapping.size() > kImportColumnsMax)
        return fail(fmt::format("Tabel ini memiliki {} kolom, sedangkan paling banyak {} kolom yang bisa diimpor "
                                "sekaligus; periksa berkasnya, atau simpan hanya kolom yang diperlukan",
                                spec.mapping.size(), kImportColumnsMax));
    TK_ASSIGN(SheetCursor table, SheetCursor::open(spec.path, spec.sheet));
    const uint64_t table_rows = table.rows();
    if (table_rows < 2) return fail(kNoDataRows);
    const NameColumns names(spec.mapping);
    if (!names.name && !names.specific) return fail(kNoNameColumn);
    auto mode = mode_parse(spec.mode);
    if (!mode) return fail(mode_unknown(spec.mode));

    TK_ASSIGN(db::Tx tx, db::Tx::begin(conn));
    const bool began = tx.owns();
    auto outcome = [&]() -> Result<Counts> {
        TK_ASSIGN(auto last_before, conn.query_int("SELECT COALESCE(MAX(id), 0) FROM taxon"));
        const int64_t last_id = last_before.value_or(0);
        // A table that is a good part of the project, in a transaction of
        // its own, fills faster with the dashboard counts made once at the
        // end instead of by a trigger per row, and the secondary indexes
        // built once; a few rows into a large project keep both, which
        // costs less than counting and indexing the whole project again. A
        // rollback restores the triggers and indexes with everything else.
        const bool bulk = began && static_cast<int64_t>(table_rows - 1) * 4 >= last_id;
        std::optional<db::PausedIndexes> paused;
        if (bulk) {
            TK_TRY(db::kept_counts_pause(conn));
            // The importer finds taxa by name from the names it reads first.
            TK_ASSIGN(auto p, db::taxa_fill_indexes_pause(conn, true));
            paused = std::move(p);
        }
        // A large fill builds its search index on another thread as it goes,
        // unless unused topics are to be removed: that rewrites search rows
        // after the last row. A small one rewrites only its own rows.
        std::unique_ptr<db::SearchIndexBuild> search;
        if (bulk && !spec.remove_unused) search = db::SearchIndexBuild::start(conn);
        if (search) TK_TRY(search->hand_over(conn, last_id));
        Importer importer(conn, spec, ctx, *mode, search.get());
        TK_ASSIGN(Counts counts, importer.run(table, bulk));
        if (search) TK_TRY(search->close(conn));
        if (paused) TK_TRY(db::bulk_indexes_restore(conn, *paused));
        if (bulk) TK_TRY(db::kept_counts_repair(conn));
        const uint64_t total = table_rows - 1;
        job_progress(ctx, total, total, "Membangun indeks pencarian…");
        // New taxa (with the genera and families made for them) have larger
        // ids than any before. A few rows into a large project rewrite only
        // their own search rows; one build of the whole index is faster once
        // they are a good part of it.
        auto& changed = importer.updated();
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        TK_ASSIGN(auto last_after, conn.query_int("SELECT COALESCE(MAX(id), 0) FROM taxon"));
        const int64_t touched = (last_after.value_or(0) - last_id) + static_cast<int64_t>(changed.size());
        if (touched * 4 >= last_id) {
            bool installed = false;
            if (search) {
                TK_ASSIGN(installed, search->install(conn));
            }
            if (!installed) TK_TRY(search_index_rebuild(conn));
        } else {
            TK_TRY(search_index_refresh_since(conn, last_id, changed));
        }
        std::string file = utf8_repaired(std::filesystem::path(spec.path).filename().string());
        (void)change_log_add(
            conn, log_action::kImport, log_entity::kTaxon, std::nullopt,
            fmt::format("Impor {}: {} baru, {} diperbarui, {} dilewati{}", file, counts.created, counts.updated,
                        counts.skipped, counts.bare ? fmt::format(", {} epitet tanpa genus", counts.bare) : ""));
        // The rows are committed when this returns; the log is copied into
        // the file afterwards, off the import's answer.
        TK_TRY(db::tx_commit_checkpoint_later(tx, conn));
        return counts;
    }();
    if (!outcome) {
        tx.rollback();
        return fail(std::move(outcome).error());
    }
    OrderedJson report;
    report["created"] = outcome->created;
    // Which names more than one row fell onto, with their rows: at most the
    // first 100 names and 20 rows each, `mergedRows` counting them all.
    OrderedJson merged = OrderedJson::array();
    for (size_t i = 0; i < outcome->merged.size() && i < 100; ++i) {
        const auto& m = outcome->merged[i];
        OrderedJson rows = OrderedJson::array();
        for (size_t k = 0; k < m.rows.size() && k < 20; ++k) rows.push_back(m.rows[k]);
        merged.push_back(OrderedJson{{"count", m.rows.size()}, {"name", m.name}, {"rows", std::move(rows)}});
    }
    report["merged"] = std::move(merged);
    report["mergedRows"] = outcome->merged_rows;
    report["removedColumns"] = outcome->removed;
    report["skipped"] = outcome->skipped;
    report["bareEpithets"] = outcome->bare;
    if (outcome->lowered > 0) report["epithetsLowered"] = outcome->lowered;
    report["updated"] = outcome->updated;
    return report;
}

}  // namespace tk
