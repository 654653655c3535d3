#include "import/import_preview.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "import/header_row.h"
#include "import/sheet_cursor.h"
#include "import/sheet_read.h"
#include "import/table_import.h"
#include "lib/unicode.h"
#include "names/scientific_name.h"
#include "repo/topics.h"

namespace tk {

namespace {

constexpr const char* kNameTarget = "field:scientific_name";
// An interim mark for headers that may name the taxon when no header says
// "scientific name" outright; never leaves this file.
constexpr const char* kNameCandidate = "\x01name";

struct Alias {
    const char* target;
    std::vector<std::string_view> words;
};

const std::vector<Alias>& alias_table() {
    static const std::vector<Alias> table = {
        {kNameTarget, {"nama ilmiah", "scientificname", "scientific name", "nama latin", "latin name"}},
        {kNameCandidate,
         {"spesies", "species", "species name", "nama spesies", "nama jenis", "jenis", "taxon", "taxon name", "takson",
          "nama takson", "entity", "entitas", "nama entitas", "nama"}},
        {"field:authorship", {"author", "authorship", "scientificnameauthorship", "auteur", "author nama"}},
        {"field:family", {"famili", "family", "suku"}},
        {"field:genus", {"genus", "marga"}},
        {"field:specific_epithet",
         {"specificepithet", "specific epithet", "epitet", "epithet", "epitet spesies", "species epithet"}},
        {"field:infraspecific_epithet",
         {"infraspecificepithet", "infraspecific epithet", "epitet infraspesifik", "infraspecies epithet"}},
        {"field:order", {"ordo", "order", "bangsa"}},
        {"field:class", {"kelas", "class"}},
        {"field:phylum", {"filum", "phylum", "divisi", "division"}},
        {"field:kingdom", {"kingdom", "kerajaan"}},
        {"field:rank", {"rank", "taxonrank", "peringkat", "tingkat"}},
        {"alt:vernacular",
         {"nama umum", "common name", "vernacularname", "vernacular name", "nama indonesia", "nama lokal indonesia"}},
        {"alt:local", {"nama daerah", "nama lokal", "local name"}},
        {"alt:synonym", {"sinonim", "synonym", "synonyms"}},
        {"field:iucn_category", {"iucn", "status iucn", "iucn category", "threatstatus"}},
        {"field:author", {"penulis", "author name", "penulis halaman"}},
        {"field:description", {"ringkasan", "summary", "meta description"}},
        {"field:notes", {"catatan internal", "notes", "author notes"}},
        {"subset", {"subset", "kelompok"}},
        {"ref", {"referensi", "reference", "references", "bibliographiccitation"}},
    };
    return table;
}

std::string header_normalize(std::string_view header) {
    std::string s = utf8_lower(utf8_trim(header));
    std::replace(s.begin(), s.end(), '_', ' ');
    std::replace(s.begin(), s.end(), '-', ' ');
    return s;
}

std::string suggest_one(const std::string& header, const std::vector<Topic>& topics) {
    const std::string norm = header_normalize(header);
    for (const auto& alias : alias_table())
        if (std::find(alias.words.begin(), alias.words.end(), norm) != alias.words.end()) return alias.target;
    for (const auto& t : topics)
        if (utf8_lower(t.title) == norm) return "topic:" + std::to_string(t.id);
    if (!norm.empty()) return "newtopic:" + utf8_trim(header);
    return "ignore";
}

// Counts, row by row, what the import will make of the names: the rows
// that take their genus, those it skips for a bare epithet without one,
// and those that land on a name seen before (names
// compared as the import finds them, ASCII case folded).
class NameCounter {
public:
    explicit NameCounter(const std::vector<std::string>& mapping) : columns_(mapping) {}

    void add(const std::vector<std::string>& cells, ImportPreview& out) {
        RowName row = row_name_make(cells, columns_);
        if (row.bare) ++out.bare_epithets;
        if (row.name.empty()) return;
        if (row.joined) ++out.names_joined;
        if (row.lowered) ++out.epithets_lowered;
        if (!seen_.insert(ascii_lower(scientific_name_key(row.name).name)).second) ++out.name_repeats;
    }

private:
    NameColumns columns_;
    std::unordered_set<std::string> seen_;
};

// A column the table says holds something else is never taken for the
// names: a family or genus column would make every row of it one taxon.
bool column_is_free(const std::string& suggestion) {
    return suggestion == "ignore" || suggestion.starts_with("newtopic:");
}

}  // namespace

OrderedJson to_json(const ImportPreview& p) { return record_to_json(p); }

Result<ImportPreview> import_mapping_suggest(db::Connection& conn, const std::string& path, const std::string& sheet,
                                             const std::vector<std::string>& mapping) {
    // Row by row: the preview keeps its first rows, and the column types
    // are told every cell without the table being held.
    TK_ASSIGN(SheetCursor table, SheetCursor::open(path, sheet));
    TK_ASSIGN(auto topics, topics_load(conn));

    ImportPreview out;
    out.sheets = table.sheets();
    out.sheet = table.sheet();
    out.encoding_notice = table.encoding_notice();
    std::vector<std::string> header;
    TK_ASSIGN(bool any, table.next(header));
    if (any && !header.empty()) {
        out.headers = header;
        for (const auto& h : out.headers) out.suggestions.push_back(suggest_one(h, topics));

        std::optional<size_t> name_col;
        for (size_t i = 0; i < out.suggestions.size() && !name_col; ++i)
            if (out.suggestions[i] == kNameTarget) name_col = i;
        for (size_t i = 0; i < out.suggestions.size() && !name_col; ++i)
            if (out.suggestions[i] == kNameCandidate) name_col = i;
        if (name_col) {
            for (size_t i = 0; i < out.suggestions.size(); ++i) {
                auto& s = out.suggestions[i];
                if (i == *name_col) s = kNameTarget;
                else if (s == kNameTarget || s == kNameCandidate) s = "ignore";
            }
        } else {
            // No header was known: a first row of names or numbers is a
            // record, and the table has no header row at all.
            const bool known = std::any_of(out.suggestions.begin(), out.suggestions.end(), [](const std::string& s) {
                return s != "ignore" && !s.starts_with("newtopic:");
            });
            if (!known && header_row_is_data(out.headers)) out.notice = kHeaderRowIsData;
            // Without a name column, a checklist that keeps its epithets in
            // columns of their own is named by its genus and epithets.
            const bool epithets = std::find(out.suggestions.begin(), out.suggestions.end(), "field:specific_epithet") !=
                                  out.suggestions.end();
            auto free = std::find_if(out.suggestions.begin(), out.suggestions.end(), column_is_free);
            if (!epithets && free != out.suggestions.end()) *free = kNameTarget;
        }
    }
    std::vector<ColumnTypeGuess> guesses(out.headers.size());
    NameCounter names(mapping.size() == out.headers.size() ? mapping : out.suggestions);
    std::vector<std::string> cells;
    for (size_t r = 1;; ++r) {
        TK_ASSIGN(bool more, table.next(cells));
        if (!more) break;
        for (size_t c = 0; c < guesses.size() && c < cells.size(); ++c) guesses[c].add(cells[c]);
        names.add(cells, out);
        if (r <= 25) out.rows.push_back(cells);
    }
    for (const auto& g : guesses) out.types.push_back(g.type());
    out.total_rows = table.rows() == 0 ? 0 : static_cast<int64_t>(table.rows()) - 1;
    return out;
}

}  // namespace tk
