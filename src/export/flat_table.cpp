#include "export/flat_table.h"

#include <fmt/format.h>

namespace tk {

namespace {
constexpr const char* kFixedColumns[] = {
    "id",       "nama_ilmiah", "author_nama",      "rank",      "kingdom",    "filum",
    "kelas",    "ordo",        "famili",           "genus",     "epitet",     "infraspesies",
    "status_taksonomi", "nama_umum", "nama_daerah", "sinonim", "iucn",      "dilindungi_p106",
    "cites",    "powo_id",     "gbif_key",         "penulis",   "jumlah_media",
};
}  // namespace

FlatRow flat_table_header(const std::vector<Topic>& topics) {
    FlatRow row(std::begin(kFixedColumns), std::end(kFixedColumns));
    for (const auto& t : topics) row.push_back(t.title);
    return row;
}

std::string alt_names_join(const std::vector<AltName>& names, std::string_view type) {
    std::string out;
    bool first = true;
    for (const auto& n : names) {
        if (n.name_type != type) continue;
        if (!first) out += "; ";
        out += n.name;
        first = false;
    }
    return out;
}

size_t export_media_count(const ExportEntity& e) {
    size_t n = e.media.size();
    for (const auto& s : e.sections) n += s.media.size();
    return n;
}

FlatRow flat_table_row(const ExportEntity& e, const std::vector<Topic>& topics) {
    const Taxon& t = e.taxon;
    FlatRow row;
    row.reserve(std::size(kFixedColumns) + topics.size());
    row.push_back(fmt::format("{}", t.id));
    row.push_back(t.scientific_name);
    row.push_back(t.authorship);
    row.push_back(t.rank);
    row.push_back(t.kingdom);
    row.push_back(t.phylum);
    row.push_back(t.class_);
    row.push_back(t.order);
    row.push_back(t.family);
    row.push_back(t.genus);
    row.push_back(t.specific_epithet);
    row.push_back(t.infraspecific_epithet);
    row.push_back(t.taxonomic_status);
    row.push_back(alt_names_join(e.alt_names, "vernacular"));
    row.push_back(alt_names_join(e.alt_names, "local"));
    row.push_back(alt_names_join(e.alt_names, "synonym"));
    row.push_back(t.iucn_category);
    row.push_back(e.status && e.status->p106_no ? fmt::format("{}. {}", *e.status->p106_no, e.status->p106_name)
                                                : std::string());
    row.push_back(e.status ? e.status->cites_appendix : std::string());
    row.push_back(t.powo_id);
    row.push_back(t.gbif_key);
    row.push_back(t.author);
    row.push_back(fmt::format("{}", export_media_count(e)));
    for (const auto& topic : topics) {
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

}  // namespace tk
