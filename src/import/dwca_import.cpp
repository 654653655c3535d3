#include "import/dwca_import.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "db/change_log.h"
#include "db/kept_counts.h"
#include "html/html_text.h"
#include "import/delimited_stream.h"
#include "import/glossary_import.h"
#include "import/sheet_read.h"
#include "import/table_import.h"
#include "import/xml_stream.h"
#include "import/xml_text.h"
#include "lib/text_decode.h"
#include "lib/unicode.h"
#include "lib/user_file.h"
#include "lib/utf8_lines.h"
#include "names/scientific_name.h"
#include "repo/contents.h"
#include "repo/import_writes.h"
#include "repo/taxon_canonical.h"
#include "repo/taxon_extras.h"
#include "repo/taxon_writes.h"
#include "repo/topics.h"

namespace tk {

namespace {

// An unsigned decimal with at most one leading "+"; none for anything else.
std::optional<size_t> unsigned_index(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    size_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        size_t d = static_cast<size_t>(c - '0');
        if (v > (SIZE_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

char delimiter_of(const std::optional<std::string>& v) {
    // An XML parser must read a tab written as itself in an attribute as a
    // space; archives written by hand put one there meaning a tab, and no
    // archive separates its fields by spaces.
    if (!v || v->empty() || *v == "\\t" || *v == " ") return '\t';
    return (*v)[0];
}

bool header_of(const std::optional<std::string>& v) {
    if (!v) return false;
    if (v->size() == 1) return (*v)[0] != '0';
    return true;
}

std::string lower(std::string_view s) { return utf8_lower(s); }

}  // namespace

std::string dwca_term_name(std::string_view uri) {
    size_t cut = uri.find_last_of("/#");
    return std::string(cut == std::string_view::npos ? uri : uri.substr(cut + 1));
}

Result<DwcaMeta> dwca_meta_parse_any(std::string_view xml) {
    // A descriptor that names another encoding is read in it.
    const std::string declared = ascii_lower(xml_declared_encoding(xml));
    const bool other_encoding = (!declared.empty() && declared != "utf-8" && declared != "utf8") ||
                                xml.starts_with("\xFF\xFE") || xml.starts_with("\xFE\xFF");
    if (!other_encoding && !utf8_valid(xml)) return fail("meta.xml bukan teks UTF-8 yang sah");
    XmlStream reader(xml, "", XmlStreamOptions{.html_entities = true});
    std::optional<DwcaFileSpec> current;
    bool current_is_core = false;
    std::optional<DwcaFileSpec> core;
    std::vector<DwcaFileSpec> extensions;
    bool in_location = false;
    // One run of text between two tags, which the reader may hand out in
    // pieces.
    std::string run;
    auto attr = [&](std::string_view local) -> std::optional<std::string> {
        auto v = reader.attr(local);
        return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
    };
    for (;;) {
        auto node = reader.next();
        if (!node) return fail(std::move(node).error().wrap("meta.xml tidak bisa dibaca"));
        if (*node == XmlNode::text) {
            run += reader.text();
            continue;
        }
        if (in_location && current) {
            std::string text = utf8_trim(run);
            if (!text.empty()) current->location = std::move(text);
        }
        run.clear();
        if (*node == XmlNode::eof) break;
        const std::string_view name = reader.local();
        if (*node == XmlNode::start) {
            if (name == "core" || name == "extension") {
                DwcaFileSpec spec;
                spec.row_type = attr("rowType").value_or("");
                spec.delimiter = delimiter_of(attr("fieldsTerminatedBy"));
                std::string enclosure = attr("fieldsEnclosedBy").value_or("");
                if (!enclosure.empty()) spec.enclosure = enclosure[0];
                spec.header_line = header_of(attr("ignoreHeaderLines"));
                spec.encoding = attr("encoding").value_or("");
                current = std::move(spec);
                current_is_core = name == "core";
            } else if ((name == "id" || name == "coreid") && current) {
                current->id_column = unsigned_index(attr("index").value_or("")).value_or(0);
            } else if (name == "field" && current && !reader.attrs().empty()) {
                std::string term = dwca_term_name(attr("term").value_or(""));
                // A default stands for every row where the column is empty,
                // as well as where there is no column at all.
                if (auto index = unsigned_index(attr("index").value_or(""))) current->term_columns[term] = *index;
                if (auto def = attr("default")) current->term_defaults[term] = *def;
            } else if (name == "location") {
                in_location = true;
            }
        } else if (name == "location") {
            in_location = false;
        } else if ((name == "core" || name == "extension") && current) {
            if (current_is_core) core = std::move(*current);
            else extensions.push_back(std::move(*current));
            current.reset();
        }
    }
    if (!core) return fail("meta.xml tidak memiliki elemen <core>");
    return DwcaMeta{std::move(*core), std::move(extensions)};
}

Result<DwcaMeta> dwca_meta_parse(std::string_view xml) {
    TK_ASSIGN(DwcaMeta meta, dwca_meta_parse_any(xml));
    if (!meta.core.row_type.ends_with("Taxon")) return fail(dwca_core_refusal(meta.core.row_type));
    return meta;
}

std::string dwca_core_refusal(std::string_view row_type) {
    if (row_type.ends_with("Occurrence"))
        return "Arsip ini berisi catatan okurensi (inti Occurrence), bukan daftar takson: impor arsip ini lewat "
               "\"Okurensi (Excel / CSV)\" di layar Impor data, yang membacanya menurut meta.xml";
    const std::string kind = dwca_term_name(row_type);
    return fmt::format("Arsip ini berinti {}, bukan Taxon: saat ini hanya arsip berinti Taxon (checklist) yang "
                       "didukung, dan arsip berinti Occurrence lewat impor okurensi",
                       kind.empty() ? std::string("tanpa jenis") : kind);
}

Result<DwcaOpened> dwca_archive_open(const std::string& path) {
    // The archive is read member by member, never whole: no size cap here.
    if (auto usable = user_file_check(path, UINT64_MAX); !usable)
        return fail(std::move(usable).error().wrap(fmt::format("Gagal membuka {}", path)));
    auto zip = ZipArchive::open(path);
    if (!zip) return fail(std::move(zip).error().wrap("Bukan berkas ZIP yang valid"));
    // Archives zipped by hand often hold the folder their files were in:
    // one folder around everything is read as the archive's root.
    std::string base;
    if (!zip->has("meta.xml")) {
        std::vector<std::string> found;
        for (const auto& name : zip->names()) {
            const size_t slash = name.find('/');
            if (slash != std::string::npos && slash > 0 && name.substr(slash + 1) == "meta.xml") found.push_back(name);
        }
        if (found.size() != 1) {
            Error e("meta.xml tidak ditemukan dalam arsip");
            if (found.size() > 1)
                e.caused_by(fmt::format("ada {} folder yang masing-masing berisi meta.xml ({}, {}, …); satu arsip "
                                        "hanya boleh memuat satu",
                                        found.size(), found[0], found[1]));
            return fail(std::move(e));
        }
        base = found[0].substr(0, found[0].size() - std::string_view("meta.xml").size());
    }
    const std::string meta_name = base + "meta.xml";
    auto meta_text = zip->read(meta_name, kDwcaMetaMaxBytes);
    if (!meta_text) return fail(std::move(meta_text).error().wrap(fmt::format("{} tidak bisa dibaca", meta_name)));
    TK_ASSIGN(DwcaMeta meta, dwca_meta_parse_any(*meta_text));
    if (!base.empty()) {
        if (!meta.core.location.empty()) meta.core.location = base + meta.core.location;
        for (auto& ext : meta.extensions)
            if (!ext.location.empty()) ext.location = base + ext.location;
    }
    return DwcaOpened{std::move(*zip), std::move(meta)};
}

Result<DwcaTable> dwca_file_table(const DwcaOpened& archive, const DwcaFileSpec& core) {
    DwcaTable table;
    size_t width = core.id_column + 1;
    for (const auto& [term, column] : core.term_columns) width = std::max(width, column + 1);
    table.headers.assign(width, std::string());
    table.headers[core.id_column] = "id";
    for (const auto& [term, column] : core.term_columns) table.headers[column] = term;
    // A term given once for every row becomes a column of its own; one that
    // also has a column fills the cells left empty there.
    std::vector<const std::pair<const std::string, std::string>*> defaults;
    std::vector<std::pair<size_t, const std::string*>> fills;
    for (const auto& d : core.term_defaults) {
        if (auto at = core.term_columns.find(d.first); at != core.term_columns.end()) {
            if (!d.second.empty()) fills.emplace_back(at->second, &d.second);
        } else {
            defaults.push_back(&d);
        }
    }
    for (const auto* d : defaults) table.headers.push_back(d->first);
    TK_ASSIGN(const DwcaFileCount count, dwca_member_count(archive.zip, core));
    TK_TRY(dwca_descriptor_fits(core, count));
    table.rows.reserve(count.rows);
    TK_TRY(dwca_member_each(archive.zip, core, kDwcaMemberMaxBytes, [&](std::vector<std::string>& row) -> Status {
        if (!fills.empty() && row.size() < width) row.resize(width);
        for (const auto& [column, value] : fills)
            if (row[column].empty()) row[column] = *value;
        if (!defaults.empty()) {
            // Fields past the last named column have no header to stand under.
            row.resize(width);
            for (const auto* d : defaults) row.push_back(d->second);
        }
        table.rows.push_back(std::move(row));
        return {};
    }));
    return table;
}

namespace {

DelimitedDialect dialect_of(const DwcaFileSpec& spec) {
    DelimitedDialect dialect;
    dialect.delimiter = spec.delimiter;
    dialect.quote = spec.enclosure;
    dialect.trim = false;
    dialect.unclosed_quote_fails = true;
    return dialect;
}

// The member's text handed on in UTF-8 pieces as it inflates, decoded from
// the encoding the descriptor declares; UTF-8 is checked line by line.
Status member_text(const ZipArchive& zip, const DwcaFileSpec& spec, size_t limit,
                   const std::function<Status(std::string_view)>& take) {
    // A location that is empty (or was written with an entity that cannot be
    // read) names no file; saying so beats "Berkas  tidak ada di arsip".
    if (spec.location.empty())
        return fail(Error(fmt::format("meta.xml tidak menyebut berkas data untuk {}", dwca_term_name(spec.row_type)))
                        .caused_by("elemen <location> kosong atau tidak terbaca"));
    if (!zip.has(spec.location)) return fail(fmt::format("Berkas {} tidak ada di arsip", spec.location));
    const std::string failed = fmt::format("Gagal membaca {} dari arsip", spec.location);
    std::optional<TextDecoder> decoder;
    if (!encoding_is_utf8(spec.encoding)) {
        auto opened = TextDecoder::open(spec.encoding);
        if (!opened) return fail(std::move(opened).error().wrap(failed));
        decoder = std::move(*opened);
    }
    Utf8LineCheck utf8;
    std::string decoded;
    bool bom_checked = false;
    auto pass = [&](std::string_view text) -> Status {
        if (!bom_checked && !text.empty()) {
            bom_checked = true;
            if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        }
        if (!decoder) {
            utf8.add(text);
            if (utf8.bad_line() != 0) return fail(fmt::format("baris {} bukan teks UTF-8 yang sah", utf8.bad_line()));
        }
        return take(text);
    };
    auto read = zip.read_pieces(spec.location, limit, [&](std::string_view piece) -> Status {
        if (!decoder) return pass(piece);
        decoded.clear();
        TK_TRY(decoder->feed(piece, decoded));
        return pass(decoded);
    });
    if (read && decoder) {
        decoded.clear();
        read = decoder->finish(decoded);
        if (read) read = pass(decoded);
    }
    if (read && !decoder && !utf8.finish())
        read = fail(fmt::format("baris {} bukan teks UTF-8 yang sah", utf8.bad_line()));
    if (!read) return fail(std::move(read).error().wrap(failed));
    return {};
}

}  // namespace

Result<DwcaFileCount> dwca_member_count(const ZipArchive& zip, const DwcaFileSpec& spec, size_t limit) {
    // Nothing is kept: the inflated bytes, each line's length and the
    // encoding are checked as the member inflates, so a small archive that
    // inflates to gigabytes, or to one endless line, is refused before
    // anything is held.
    DelimitedStream counter(dialect_of(spec), true);
    size_t need = spec.id_column + 1;
    for (const auto& [term, column] : spec.term_columns) need = std::max(need, column + 1);
    counter.count_narrower_than(need);
    TK_TRY(member_text(zip, spec, limit, [&](std::string_view text) { return counter.feed(text); }));
    if (auto ended = counter.finish(); !ended)
        return fail(std::move(ended).error().wrap(fmt::format("Gagal membaca {} dari arsip", spec.location)));
    DwcaFileCount count;
    count.rows = counter.row_count();
    count.widest = counter.widest();
    count.narrower = counter.narrower();
    if (spec.header_line && count.rows > 0) {
        --count.rows;
        if (counter.first_narrower()) --count.narrower;
    }
    return count;
}

Status dwca_member_each(const ZipArchive& zip, const DwcaFileSpec& spec, size_t limit,
                        const std::function<Status(std::vector<std::string>&)>& row) {
    DelimitedStream parser(dialect_of(spec));
    bool header = spec.header_line;
    // What stops the caller (a cancel, a refused write) is not a failure to
    // read the member, and reaches it as it was given.
    std::optional<Error> stopped;
    auto take = [&]() -> Status {
        for (auto& r : parser.rows()) {
            if (std::exchange(header, false)) continue;
            if (auto done = row(r); !done) {
                stopped = done.error();
                return done;
            }
        }
        parser.rows().clear();
        return {};
    };
    const std::string failed = fmt::format("Gagal membaca {} dari arsip", spec.location);
    auto read = member_text(zip, spec, limit, [&](std::string_view text) -> Status {
        TK_TRY(parser.feed(text));
        return take();
    });
    if (stopped) return fail(std::move(*stopped));
    TK_TRY(std::move(read));
    if (auto ended = parser.finish(); !ended) return fail(std::move(ended).error().wrap(failed));
    return take();
}

Status dwca_descriptor_fits(const DwcaFileSpec& spec, const DwcaFileCount& count) {
    if (count.rows == 0) return {};
    auto beyond = [&](std::string_view term, size_t column) -> Status {
        if (column < count.widest) return {};
        return fail(Error(fmt::format("meta.xml tidak cocok dengan {}: istilah {} ditaruh di kolom {}, padahal baris "
                                      "berkas itu paling banyak {} kolom",
                                      spec.location, term, column + 1, count.widest))
                        .caused_by("deskriptor arsip rusak; perbaiki indeks kolom di meta.xml"));
    };
    TK_TRY(beyond("id", spec.id_column));
    for (const auto& [term, column] : spec.term_columns) TK_TRY(beyond(term, column));
    return {};
}

Result<std::vector<std::vector<std::string>>> dwca_member_rows(const ZipArchive& zip, const DwcaFileSpec& spec,
                                                               size_t limit) {
    // A first reading keeps nothing, so a bomb is refused before rows are
    // made by the second.
    TK_TRY(dwca_member_count(zip, spec, limit));
    std::vector<std::vector<std::string>> rows;
    TK_TRY(dwca_member_each(zip, spec, limit, [&](std::vector<std::string>& r) -> Status {
        rows.push_back(std::move(r));
        return {};
    }));
    return rows;
}

std::string dwca_row_value(const std::vector<std::string>& row, const DwcaFileSpec& spec, std::string_view term) {
    const std::string key(term);
    if (auto at = spec.term_columns.find(key); at != spec.term_columns.end())
        if (at->second < row.size() && !row[at->second].empty()) return row[at->second];
    if (auto d = spec.term_defaults.find(key); d != spec.term_defaults.end() && !d->second.empty()) return d->second;
    return {};
}

namespace {

struct Counts {
    int64_t created = 0, skipped = 0, synonyms = 0, vernacular = 0, descriptions = 0;
    // Rows left behind: of extensions not read, and linked to no core row.
    int64_t occurrences = 0, multimedia = 0, references = 0, distribution = 0, other = 0, unmatched = 0;
    // Rows with fewer fields than meta.xml names: their missing cells read empty.
    int64_t short_rows = 0;
};

struct PendingSynonym {
    std::string accepted, name, authorship;
};

class DwcaRun {
public:
    DwcaRun(db::Connection& conn, const ZipArchive& zip, const DwcaMeta& meta, JobCtx& ctx)
        : conn_(conn), zip_(zip), meta_(meta), ctx_(ctx) {}

    // The core is read row by row as it inflates, never held: its rows
    // cost the memory of one, whatever their number.
    Result<Counts> run(uint64_t total) {
        const DwcaFileSpec& core = meta_.core;
        uint64_t i = 0;
        TK_TRY(dwca_member_each(zip_, core, kDwcaMemberMaxBytes, [&](std::vector<std::string>& row) -> Status {
            if (i % 200 == 0) {
                TK_TRY(job_checkpoint(ctx_));
                job_progress(ctx_, i, total, "Takson");
            }
            ++i;
            return core_row(row, core);
        }));
        for (const auto& [taxon, parent_key] : parents_) {
            auto parent = ids_.find(parent_key);
            if (parent == ids_.end()) continue;
            // A link that would close a loop is left out: the taxon stays at
            // the root rather than vanish from every walk down the tree.
            TK_TRY(taxon_parent_link_set(conn_, taxon, parent->second));
        }
        for (const auto& s : synonyms_) {
            auto taxon = ids_.find(s.accepted);
            if (taxon == ids_.end()) {
                ++counts_.unmatched;
                continue;
            }
            AltName a;
            a.taxon_id = taxon->second;
            a.name = s.name;
            a.name_type = "synonym";
            a.authorship = s.authorship;
            a.source = "DwC-A";
            TK_TRY(alt_name_upsert(conn_, a));
            ++counts_.synonyms;
        }
        for (const auto& ext : meta_.extensions) {
            TK_TRY(job_checkpoint(ctx_));
            const std::string kind = dwca_term_name(ext.row_type);
            if (kind != "VernacularName" && kind != "Description") {
                unread(ext, kind);
                continue;
            }
            TK_ASSIGN(const DwcaFileCount count, dwca_member_count(zip_, ext));
            TK_TRY(dwca_descriptor_fits(ext, count));
            counts_.short_rows += static_cast<int64_t>(count.narrower);
            TK_TRY(dwca_member_each(zip_, ext, kDwcaMemberMaxBytes, [&](std::vector<std::string>& row) -> Status {
                const std::string_view key =
                    ext.id_column < row.size() ? std::string_view(row[ext.id_column]) : std::string_view();
                auto taxon = ids_.find(std::string(key));
                if (taxon == ids_.end()) {
                    ++counts_.unmatched;
                    return {};
                }
                if (kind == "VernacularName") return vernacular(row, ext, taxon->second);
                return description(row, ext, taxon->second);
            }));
        }
        return counts_;
    }

private:
    // The rows of an extension this import has no place for are counted, so
    // the report says what stayed behind; counting keeps no row. Its file
    // is only counted: one that is missing or damaged holds nothing to
    // count and stops nothing.
    void unread(const DwcaFileSpec& ext, const std::string& kind) {
        auto count = dwca_member_count(zip_, ext);
        if (!count || count->rows == 0) return;
        const auto n = static_cast<int64_t>(count->rows);
        if (kind == "Occurrence") counts_.occurrences += n;
        else if (kind == "Multimedia" || kind == "Audubon" || kind == "Image") counts_.multimedia += n;
        else if (kind == "Reference") counts_.references += n;
        else if (kind == "Distribution") counts_.distribution += n;
        else counts_.other += n;
    }

    Status core_row(const std::vector<std::string>& row, const DwcaFileSpec& core) {
        std::string key = core.id_column < row.size() ? row[core.id_column] : std::string();
        std::string accepted = dwca_row_value(row, core, "acceptedNameUsageID");
        std::string status = lower(dwca_row_value(row, core, "taxonomicStatus"));
        std::string name = dwca_row_value(row, core, "scientificName");
        std::string authorship = dwca_row_value(row, core, "scientificNameAuthorship");
        if (!authorship.empty() && name.ends_with(authorship))
            name = utf8_trim(std::string_view(name).substr(0, name.size() - authorship.size()));
        if (name.empty()) name = name_from_parts(row, core);
        if (name.empty()) {
            ++counts_.skipped;
            return {};
        }
        const NameKey named = scientific_name_key(name);
        std::string stored = named.name;
        std::string stored_authorship = authorship.empty() ? named.authorship : authorship;
        if ((!accepted.empty() && accepted != key) || status.find("synonym") != std::string::npos) {
            synonyms_.push_back({accepted, stored, stored_authorship});
            return {};
        }
        TK_ASSIGN(auto found, taxon_find_by_name(conn_, stored));
        if (!found && !named.informal) {
            // A taxon the project holds with its subgenus, say, under this name.
            TK_ASSIGN(found, canonical_.find(stored));
        }
        if (found) {
            ids_[key] = *found;
            ++counts_.skipped;
            return {};
        }
        Taxon t;
        t.rank = lower(dwca_row_value(row, core, "taxonRank"));
        // A morphospecies is a species of its genus, not a genus of its own.
        if (t.rank.empty() && named.informal) t.rank = "species";
        t.scientific_name = stored;
        t.authorship = stored_authorship;
        t.genus = dwca_row_value(row, core, "genus");
        t.specific_epithet = dwca_row_value(row, core, "specificEpithet");
        t.infraspecific_epithet = dwca_row_value(row, core, "infraspecificEpithet");
        t.kingdom = dwca_row_value(row, core, "kingdom");
        t.phylum = dwca_row_value(row, core, "phylum");
        t.class_ = dwca_row_value(row, core, "class");
        t.order = dwca_row_value(row, core, "order");
        t.family = dwca_row_value(row, core, "family");
        t.taxonomic_status = status.empty() ? std::string("accepted") : status;
        t.description = dwca_row_value(row, core, "taxonRemarks");
        TK_ASSIGN(int64_t id, taxon_record_insert(conn_, t, true));
        ++counts_.created;
        if (std::string parent = dwca_row_value(row, core, "parentNameUsageID"); !parent.empty())
            parents_.emplace_back(id, std::move(parent));
        ids_[key] = id;
        return {};
    }

    // A core row without scientificName, named the Darwin Core way by its
    // parts: genus, specificEpithet, and infraspecificEpithet with the
    // marker of its taxonRank.
    static std::string name_from_parts(const std::vector<std::string>& row, const DwcaFileSpec& core) {
        const std::string genus = utf8_trim(dwca_row_value(row, core, "genus"));
        const std::string epithet = utf8_trim(dwca_row_value(row, core, "specificEpithet"));
        if (genus.empty() || epithet.empty()) return {};
        std::string name = fmt::format("{} {}", genus, epithet);
        if (std::string infra = utf8_trim(dwca_row_value(row, core, "infraspecificEpithet")); !infra.empty()) {
            if (auto marker = infraspecific_marker(dwca_row_value(row, core, "taxonRank")); !marker.empty())
                name += fmt::format(" {}", marker);
            name += " " + infra;
        }
        return name;
    }

    Status vernacular(const std::vector<std::string>& row, const DwcaFileSpec& ext, int64_t taxon) {
        std::string name = dwca_row_value(row, ext, "vernacularName");
        if (name.empty()) return {};
        AltName a;
        a.taxon_id = taxon;
        a.name = name;
        a.name_type = "vernacular";
        a.language = dwca_row_value(row, ext, "language");
        a.region = dwca_row_value(row, ext, "locality");
        a.source = dwca_row_value(row, ext, "source");
        TK_TRY(alt_name_upsert(conn_, a));
        ++counts_.vernacular;
        return {};
    }

    Status description(const std::vector<std::string>& row, const DwcaFileSpec& ext, int64_t taxon) {
        std::string text = dwca_row_value(row, ext, "description");
        if (text.empty()) return {};
        std::string type = dwca_row_value(row, ext, "type");
        if (type.empty()) type = "general";
        std::optional<int64_t> topic;
        if (auto by_term = topic_find_by_dwc_term(conn_, type)) topic = *by_term;
        if (!topic) {
            TK_ASSIGN(topic, topic_find_by_title(conn_, type));
        }
        if (!topic) {
            Topic t;
            t.title = type;
            t.dwc_term = type;
            TK_ASSIGN(int64_t id, topic_upsert(conn_, t));
            topic = id;
        }
        std::string fragment = html_markup_parses(text) ? content_html_clean(text) : text_paragraphs_html(text);
        std::string current;
        if (auto stored = content_html_current(conn_, taxon, *topic); stored && *stored) current = **stored;
        TK_TRY(content_write(conn_, taxon, *topic, current + fragment, false));
        ++counts_.descriptions;
        return {};
    }

    db::Connection& conn_;
    const ZipArchive& zip_;
    const DwcaMeta& meta_;
    JobCtx& ctx_;
    TaxonCanonicalIndex canonical_{conn_};
    std::unordered_map<std::string, int64_t> ids_;
    std::vector<std::pair<int64_t, std::string>> parents_;
    std::vector<PendingSynonym> synonyms_;
    Counts counts_;
};

}  // namespace

Result<OrderedJson> dwca_import_run(db::Connection& conn, const std::string& path, JobCtx& ctx) {
    TK_ASSIGN(DwcaOpened archive, dwca_archive_open(path));
    if (!archive.meta.core.row_type.ends_with("Taxon")) return fail(dwca_core_refusal(archive.meta.core.row_type));
    const DwcaMeta& meta = archive.meta;
    const ZipArchive* zip = &archive.zip;
    // Without a name every core row would be skipped and the run end in a
    // "success" that imported nothing.
    if (!meta.core.term_columns.contains("scientificName") && !meta.core.term_defaults.contains("scientificName"))
        return fail(Error("Inti arsip tidak memiliki kolom scientificName, jadi tidak ada takson yang bisa diimpor")
                        .caused_by("meta.xml tidak memetakan istilah http://rs.tdwg.org/dwc/terms/scientificName "
                                   "ke kolom mana pun"));
    // A first reading keeps nothing and finds what the second would fail
    // on, so a bomb or a broken file changes nothing; it also counts the
    // rows for the progress.
    TK_ASSIGN(const DwcaFileCount core_count, dwca_member_count(*zip, meta.core));
    TK_TRY(dwca_descriptor_fits(meta.core, core_count));
    // A cancel given while the rows were counted ends the run before it writes.
    if (is_cancelled(ctx)) return fail(job_cancelled());

    TK_ASSIGN(db::Tx tx, db::Tx::begin(conn));
    const bool began = tx.owns();
    auto outcome = [&]() -> Result<Counts> {
        if (began) TK_TRY(db::kept_counts_pause(conn));
        DwcaRun importer(conn, *zip, meta, ctx);
        TK_ASSIGN(Counts counts, importer.run(core_count.rows));
        counts.short_rows += static_cast<int64_t>(core_count.narrower);
        const uint64_t total = core_count.rows;
        job_progress(ctx, total, total, "Membangun indeks pencarian…");
        TK_TRY(search_index_rebuild(conn));
        if (began) TK_TRY(db::kept_counts_repair(conn));
        (void)change_log_add(conn, log_action::kImport, log_entity::kTaxon, std::nullopt,
                             fmt::format("Impor DwC-A: {} entitas baru", counts.created));
        TK_TRY(tx.commit());
        return counts;
    }();
    if (!outcome) {
        tx.rollback();
        return fail(std::move(outcome).error());
    }
    // The rows left behind are named only when there are any: those of
    // extensions the import has no place for under one key that says so,
    // each kind by itself inside it.
    const Counts& c = *outcome;
    OrderedJson report;
    report["created"] = c.created;
    report["descriptions"] = c.descriptions;
    OrderedJson left = OrderedJson::object();
    auto kind = [&](const char* key, int64_t n) {
        if (n > 0) left[key] = n;
    };
    kind("distribution", c.distribution);
    kind("multimedia", c.multimedia);
    kind("occurrences", c.occurrences);
    kind("otherRows", c.other);
    kind("references", c.references);
    if (!left.empty()) report["notImported"] = std::move(left);
    if (c.short_rows > 0) report["shortRows"] = c.short_rows;
    report["skipped"] = c.skipped;
    report["synonyms"] = c.synonyms;
    if (c.unmatched > 0) report["unmatchedRows"] = c.unmatched;
    report["vernacular"] = c.vernacular;
    return report;
}

std::string dwca_report_words(const OrderedJson& report) {
    static constexpr std::pair<const char*, const char*> kKinds[] = {
        {"occurrences", "baris okurensi"}, {"multimedia", "baris media"},        {"references", "baris referensi"},
        {"distribution", "baris sebaran"}, {"otherRows", "baris ekstensi lain"},
    };
    std::vector<std::string> lines;
    if (auto left = report.find("notImported"); left != report.end() && left->is_object()) {
        std::string parts;
        for (const auto& [key, label] : kKinds) {
            if (!left->contains(key)) continue;
            if (!parts.empty()) parts += ", ";
            parts += fmt::format("{} {}", (*left)[key].get<int64_t>(), label);
        }
        lines.push_back(
            fmt::format("Tidak diimpor: {}; impor ini hanya membaca takson, nama umum dan deskripsi "
                        "(okurensi lewat impor okurensi)",
                        parts));
    }
    if (auto n = report.find("unmatchedRows"); n != report.end())
        lines.push_back(
            fmt::format("{} baris ekstensi tidak diimpor karena tidak merujuk takson mana pun di inti "
                        "arsip",
                        n->get<int64_t>()));
    if (auto n = report.find("shortRows"); n != report.end())
        lines.push_back(
            fmt::format("{} baris lebih pendek daripada kolom yang disebut meta.xml; kolom yang tidak "
                        "ada dibaca kosong",
                        n->get<int64_t>()));
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace tk
