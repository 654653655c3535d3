// Build-time tool: makes the conservation status document the program
// carries from the shipped source lists, and packs it into one C++ source
// (Brotli-compressed) for the core.
//
//  * The protected-species list: every row marked protected, in the list's
//    order, numbered 1…N (the list carries no numbers of its own); a name
//    listed twice keeps its first place. Each entry is indexed by its own
//    name, by the name without a trailing authorship, and by the synonym
//    column, a synonym never taking the key of an entry's own name.
//  * The CITES checklist: accepted taxa with a current listing. Species and
//    infraspecific names are keyed by their name, genera, families and
//    orders by "{name} spp.". "NC" (not listed) is dropped from a species'
//    split listing; a higher taxon whose listing leaves any member unlisted
//    is not keyed at all, as "spp." would claim the whole group.
//
// Usage: tk-make-status-data P106.csv CITES.csv VERSION OUTPUT.cpp [OUTPUT.json]
// The output is rewritten only when its content changes.
#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/unicode.h"

namespace fs = std::filesystem;
using OrderedJson = nlohmann::ordered_json;

namespace {

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "tk-make-status-data: %s\n", why.c_str());
    std::exit(1);
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) die("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// RFC 4180 rows: quoted fields may hold commas, quotes ("") and line breaks.
std::vector<std::vector<std::string>> csv_rows(std::string text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

struct Table {
    std::map<std::string, size_t> column;
    std::vector<std::vector<std::string>> rows;
    const std::string& at(const std::vector<std::string>& row, const std::string& name) const {
        static const std::string empty;
        auto it = column.find(name);
        if (it == column.end()) die("column missing: " + name);
        return it->second < row.size() ? row[it->second] : empty;
    }
};

Table table_read(const fs::path& p) {
    auto rows = csv_rows(read_all(p));
    if (rows.empty()) die("empty table " + p.string());
    Table t;
    for (size_t i = 0; i < rows[0].size(); ++i) t.column[rows[0][i]] = i;
    t.rows.assign(rows.begin() + 1, rows.end());
    return t;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The same key the program looks names up by: words joined by single
// spaces, lower case.
std::string name_key(const std::string& text) {
    std::string joined;
    for (const auto& w : words_of(text)) {
        if (!joined.empty()) joined += ' ';
        joined += w;
    }
    return tk::utf8_lower(joined);
}

// The name without the authorship some rows carry after it
// ("Nautilus pompilius Linne, 1758"): from the first word after the
// binomial that starts with a capital letter or a parenthesis.
std::string without_authorship(const std::string& name) {
    auto w = words_of(name);
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) {
        if (i >= 2 && (std::isupper(static_cast<unsigned char>(w[i][0])) || w[i][0] == '(')) break;
        if (!out.empty()) out += ' ';
        out += w[i];
    }
    return out;
}

bool usable(const std::string& cell) { return !cell.empty() && cell != "NA"; }

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, sep)) out.push_back(piece);
    return out;
}

std::string compress(const std::string& data) {
    size_t out_size = BrotliEncoderMaxCompressedSize(data.size());
    std::string out(out_size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                               reinterpret_cast<uint8_t*>(out.data())))
        die("compression failed");
    out.resize(out_size);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: tk-make-status-data P106.csv CITES.csv VERSION OUTPUT.cpp [OUTPUT.json]\n");
        return 2;
    }
    const std::string version = argv[3];

    // Protected species.
    const Table p106 = table_read(argv[1]);
    OrderedJson entries = OrderedJson::array();
    OrderedJson index = OrderedJson::object();
    std::set<std::string> own_names;
    std::vector<std::pair<std::string, size_t>> later_keys;
    for (const auto& row : p106.rows) {
        if (p106.at(row, "Protected") != "Y") continue;
        const std::string nama = tk::utf8_trim(p106.at(row, "Species"));
        const std::string key = name_key(nama);
        if (key.empty() || own_names.count(key)) continue;
        own_names.insert(key);
        const size_t pos = entries.size();
        OrderedJson e = OrderedJson::object();
        e["no"] = static_cast<int64_t>(pos + 1);
        e["nama"] = nama;
        entries.push_back(std::move(e));
        index[key] = pos;
        later_keys.emplace_back(name_key(without_authorship(nama)), pos);
        const std::string syn = tk::utf8_trim(p106.at(row, "Species_Syn"));
        if (usable(syn)) later_keys.emplace_back(name_key(syn), pos);
    }
    for (const auto& [key, pos] : later_keys)
        if (!key.empty() && !index.contains(key)) index[key] = pos;

    // CITES listings.
    const Table cites = table_read(argv[2]);
    OrderedJson listed = OrderedJson::object();
    size_t whole_groups = 0;
    for (const auto& row : cites.rows) {
        if (cites.at(row, "CitesAccepted") != "true") continue;
        const std::string rank = cites.at(row, "RankName");
        const bool group = rank == "GENUS" || rank == "FAMILY" || rank == "ORDER";
        if (!group && rank != "SPECIES" && rank != "SUBSPECIES" && rank != "VARIETY") continue;
        std::vector<std::string> appendices;
        bool some_unlisted = false;
        for (const auto& a : split(cites.at(row, "CurrentListing"), '/')) {
            const std::string t = tk::utf8_trim(a);
            if (t == "NC") some_unlisted = true;
            else if (!t.empty()) appendices.push_back(t);
        }
        if (appendices.empty() || (group && some_unlisted)) continue;
        const std::string nama = tk::utf8_trim(cites.at(row, "FullName"));
        std::string key = name_key(nama);
        if (key.empty()) continue;
        if (group) {
            key += " spp.";
            ++whole_groups;
        }
        OrderedJson l = OrderedJson::object();
        l["nama"] = nama;
        l["semua"] = appendices;
        listed[key] = std::move(l);
    }

    OrderedJson meta = OrderedJson::object();
    meta["format"] = 1;
    meta["versi"] = version;
    meta["p106"] = {
        {"sumber",
         "Peraturan Menteri Lingkungan Hidup dan Kehutanan Nomor P.106/MENLHK/SETJEN/KUM.1/12/2018 tentang "
         "Jenis Tumbuhan dan Satwa yang Dilindungi (perubahan kedua atas P.20/2018); daftar nama menurut "
         "GetTaxonCS (R. Avriandy dkk., Fauna & Flora International)"},
        {"jumlah", entries.size()},
        {"aturan",
         "Nama yang ditampilkan adalah tulisan daftar (nama), bukan nama backbone; nomor 1…N mengikuti urutan "
         "daftar sumber, bukan nomor lampiran peraturan"}};
    meta["cites"] = {
        {"berlaku_sejak", "21 April 2017"},
        {"jumlah", listed.size()},
        {"spp", whole_groups},
        {"atribusi",
         "Apendiks CITES menurut Checklist of CITES Species (CITES Secretariat / UNEP-WCMC, checklist.cites.org), "
         "keadaan 21 April 2017. Jangan gunakan logo CITES."}};

    OrderedJson doc = OrderedJson::object();
    doc["meta"] = std::move(meta);
    doc["p106"] = std::move(entries);
    doc["p106Indeks"] = std::move(index);
    doc["cites"] = std::move(listed);
    const std::string text = doc.dump();

    const std::string packed = compress(text);
    std::ostringstream src;
    src << "// Generated by tk-make-status-data from the shipped status lists; do not edit.\n"
           "#include \"status/status_data_builtin.h\"\n\n"
           "namespace tk {\nnamespace {\nconst unsigned char kPacked[] = {";
    for (size_t j = 0; j < packed.size(); ++j) {
        if (j % 24 == 0) src << "\n";
        src << static_cast<unsigned>(static_cast<unsigned char>(packed[j])) << ",";
    }
    // What the settings screen shows of this copy, so that showing it needs
    // no unpacking of the whole document.
    OrderedJson facts = OrderedJson::object();
    facts["versi"] = version;
    facts["p106Jumlah"] = doc["p106"].size();
    facts["p106Sumber"] = doc["meta"]["p106"]["sumber"];
    facts["citesJumlah"] = doc["cites"].size();
    facts["citesBerlaku"] = doc["meta"]["cites"]["berlaku_sejak"];
    src << "\n};\n}  // namespace\n\n"
           "std::span<const unsigned char> status_data_builtin_packed() { return kPacked; }\n"
           "size_t status_data_builtin_size() { return "
        << text.size() << "; }\n"
        << "std::string_view status_data_builtin_facts() { return R\"tkfacts(" << facts.dump()
        << ")tkfacts\"; }\n\n}  // namespace tk\n";

    const fs::path output = argv[4];
    const std::string out_text = src.str();
    fs::create_directories(output.parent_path());
    if (!fs::exists(output) || read_all(output) != out_text) {
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        out << out_text;
        if (!out) die("cannot write " + output.string());
    }
    if (argc == 6) {
        std::ofstream json(argv[5], std::ios::binary | std::ios::trunc);
        json << text;
    }
    return 0;
}
