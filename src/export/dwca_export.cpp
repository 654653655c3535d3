#include "export/dwca_export.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <ctime>
#include <fcntl.h>
#include <list>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <zip.h>

#include "db/connection.h"
#include "export/common/export_bundle.h"
#include "export/common/export_file.h"
#include "export/export_time.h"
#include "export/xml_export.h"
#include "html/html_text.h"
#include "lib/atomic_write.h"
#include "lib/unicode.h"
#include "names/scientific_name.h"
#include "repo/topics.h"
#include "services/service_hosts.h"

namespace tk {

namespace {

enum FileIndex : size_t { kTaxon, kVernacular, kDescription, kMultimedia, kReference, kDistribution, kOccurrence };

std::vector<std::string> terms_of(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& [ns, name] : list) out.push_back(std::string(ns) + name);
    return out;
}

// 1980-01-01 00:00 in the DOS form of ZIP headers: the earliest date a ZIP
// can carry, so two exports of the same data give the same bytes.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint32_t kRegularFile0644 = (S_IFREG | 0644u) << 16;

std::string zip_cause(zip_t* z) { return zip_strerror(z); }

// The archive being written. libzip writes everything at `close`, reading
// media files from disk then, so no media file sits in memory meanwhile.
class DwcaZip {
public:
    ~DwcaZip() {
        if (zip_) zip_discard(zip_);
    }

    // `path` is the temporary name the archive is made under; `dest` the
    // name the user reads in a failure.
    Status open(const std::filesystem::path& path, const std::string& dest) {
        dest_ = dest;
        int code = 0;
        zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (zip_) return {};
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        Error e(fmt::format("Arsip {} tidak bisa dibuat", dest));
        e.caused_by(zip_error_strerror(&err));
        zip_error_fini(&err);
        return fail(std::move(e));
    }

    Status add_text(const std::string& name, std::string text) {
        const std::string& kept = texts_.emplace_back(std::move(text));
        zip_source_t* src = zip_source_buffer(zip_, kept.data(), kept.size(), 0);
        return add(name, src);
    }

    Status add_file(const std::string& name, const std::filesystem::path& path) {
        zip_source_t* src = zip_source_file(zip_, path.c_str(), 0, -1);
        return add(name, src);
    }

    // The member's bytes are read from `file` at close; the archive owns it.
    Status add_stream(const std::string& name, std::FILE* file) {
        zip_source_t* src = zip_source_filep(zip_, file, 0, -1);
        if (!src) std::fclose(file);
        return add(name, src);
    }

    Status close() {
        if (zip_close(zip_) != 0) {
            const int sys = zip_error_code_system(zip_get_error(zip_));
            // A refusal of the system is worded with the archive's name.
            if (zip_error_system_type(zip_get_error(zip_)) == ZIP_ET_SYS && sys != 0)
                return fail(file_write_error(dest_, sys));
            Error e("Arsip DwC-A tidak bisa ditulis");
            e.caused_by(zip_cause(zip_));
            return fail(std::move(e));
        }
        zip_ = nullptr;
        return {};
    }

private:
    Status add(const std::string& name, zip_source_t* src) {
        auto failed = [&] {
            Error e(fmt::format("Bagian \"{}\" tidak bisa ditambahkan ke arsip", name));
            e.caused_by(zip_cause(zip_));
            return fail(std::move(e));
        };
        if (!src) return failed();
        const zip_int64_t idx = zip_file_add(zip_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            zip_source_free(src);
            return failed();
        }
        const auto i = static_cast<zip_uint64_t>(idx);
        if (zip_set_file_compression(zip_, i, ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_dostime(zip_, i, kDosTime, kDosDate, 0) != 0 ||
            zip_file_set_external_attributes(zip_, i, 0, ZIP_OPSYS_UNIX, kRegularFile0644) != 0)
            return failed();
        return {};
    }

    zip_t* zip_ = nullptr;
    std::string dest_;
    std::list<std::string> texts_;  // the buffers libzip reads at close
};

// One data file of the archive, its lines written out as they are made into
// a file without a name beside the archive, so that memory stays flat
// however many rows there are and nothing is left behind.
class DwcaMember {
public:
    static constexpr size_t kFlushAt = 1 << 16;

    DwcaMember(const DwcaExportFile& file, int fd, std::string dest) : fd_(fd), dest_(std::move(dest)) {
        buffer_.reserve(kFlushAt + 4096);
        dwca_header_append(buffer_, file);
    }
    ~DwcaMember() {
        if (fd_ >= 0) ::close(fd_);
    }
    DwcaMember(const DwcaMember&) = delete;
    DwcaMember& operator=(const DwcaMember&) = delete;

    Status row(std::initializer_list<std::string_view> values) {
        dwca_line_append(buffer_, std::span<const std::string_view>(values.begin(), values.size()));
        ++rows_;
        if (buffer_.size() >= kFlushAt) return flush();
        return {};
    }
    size_t rows() const { return rows_; }

    // The written file, read from its start, for the archive.
    Result<std::FILE*> finish() {
        TK_TRY(flush());
        if (::lseek(fd_, 0, SEEK_SET) != 0) return fail(file_write_error(dest_, errno));
        std::FILE* f = ::fdopen(fd_, "rb");
        if (!f) return fail(file_write_error(dest_, errno));
        fd_ = -1;
        return f;
    }

private:
    Status flush() {
        TK_TRY(fd_write_all(fd_, buffer_, dest_));
        buffer_.clear();
        return {};
    }

    int fd_ = -1;
    std::string dest_;
    std::string buffer_;
    size_t rows_ = 0;
};

std::string name_with_authorship(const std::string& name, const std::string& authorship) {
    return utf8_trim(name + " " + authorship);
}

std::string coordinate(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? xml_coordinate_text(*v) : std::string();
}

std::string media_kind(const std::string& media_type) {
    if (media_type == "image") return "StillImage";
    if (media_type == "video") return "MovingImage";
    if (media_type == "audio") return "Sound";
    return "Text";
}

std::string taxon_page(const Taxon& t) {
    if (!t.powo_id.empty()) return fmt::format("{}/taxon/{}", kPowoWeb, t.powo_id);
    if (!t.gbif_key.empty()) return fmt::format("{}/species/{}", kGbifWeb, t.gbif_key);
    return {};
}

bool readable_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return ok;
}

std::string local_time_text(ExportClock::time_point at, const char* format) {
    const std::time_t t = ExportClock::to_time_t(at);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

// The creator, provider and contact of eml.xml.
std::string eml_party(const std::string& author, const std::string& publisher) {
    std::string given;
    std::string surname = author;
    if (author.empty()) {
        surname = "Tanakora";
    } else if (const auto space = author.rfind(' '); space != std::string::npos) {
        given = author.substr(0, space);
        surname = author.substr(space + 1);
    }
    std::string out;
    out += "<individualName>";
    if (!given.empty()) out += fmt::format("<givenName>{}</givenName>", xml_escape(given));
    out += fmt::format("<surName>{}</surName></individualName>", xml_escape(surname));
    if (!publisher.empty()) out += fmt::format("<organizationName>{}</organizationName>", xml_escape(publisher));
    return out;
}

struct EmlValues {
    std::string title;
    std::string author;
    std::string language;
    ExportClock::time_point at;
};

std::string eml_text(const ExportOptions& options, const EmlValues& v) {
    const std::string party = eml_party(v.author, options.publisher);
    const std::string abstract =
        !options.subtitle.empty() ? options.subtitle : fmt::format("Daftar periksa (checklist) takson: {}", v.title);
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += fmt::format("<eml:eml xmlns:eml=\"{}\" xmlns:dc=\"{}\"\n", kEmlNamespace, kDcTerms);
    out += fmt::format("  xmlns:xsi=\"{}\"\n", kXsiNamespace);
    out += fmt::format("  xsi:schemaLocation=\"{} {}\"\n", kEmlNamespace, kGbifEmlSchema);
    out += fmt::format("  packageId=\"tanakora-{}\" system=\"{}\" scope=\"system\" xml:lang=\"{}\">\n",
                       local_time_text(v.at, "%Y%m%d%H%M%S"), kGbifMetadataSystem, xml_escape(v.language));
    out += "  <dataset>\n";
    out += fmt::format("    <title xml:lang=\"{}\">{}</title>\n", xml_escape(v.language), xml_escape(v.title));
    out += fmt::format("    <creator>{}</creator>\n", party);
    out += fmt::format("    <metadataProvider>{}</metadataProvider>\n", party);
    out += fmt::format("    <pubDate>{}</pubDate>\n", local_time_text(v.at, "%Y-%m-%d"));
    out += fmt::format("    <language>{}</language>\n", v.language == "id" ? "ind" : "eng");
    out += fmt::format("    <abstract><para>{}</para></abstract>\n", xml_escape(abstract));
    out += fmt::format("    <intellectualRights><para>{}</para></intellectualRights>\n", xml_escape(options.license));
    out += fmt::format("    <contact>{}</contact>\n", party);
    out += "  </dataset>\n";
    out += "</eml:eml>\n";
    return out;
}

// Everything one export fixes before its first taxon and keeps to its end.
class DwcaRows {
public:
    DwcaRows(const ExportOptions& options, std::string language, std::string author, std::vector<int64_t> ids)
        : options_(options), language_(std::move(language)), author_(std::move(author)),
          exported_(ids.begin(), ids.end()), files_(dwca_export_files()) {}

    // Opens the data files, unnamed, in `folder`.
    Status open(const std::filesystem::path& folder, const std::string& dest) {
        for (const auto& f : files_) {
            TK_ASSIGN(int fd, unnamed_file_open(folder));
            members_.push_back(std::make_unique<DwcaMember>(f, fd, dest));
        }
        return {};
    }

    const std::vector<DwcaExportFile>& files() const { return files_; }
    DwcaMember& member(size_t i) { return *members_[i]; }

    // The taxon's rows of every file; its media files not stored yet go into
    // the archive.
    Status add(const ExportEntity& e, DwcaZip& zip) {
        const Taxon& t = e.taxon;
        const std::string id = fmt::format("{}", t.id);
        const std::string parent =
            t.parent_id && exported_.contains(*t.parent_id) ? fmt::format("{}", *t.parent_id) : std::string();
        const GenusParts g = export_genus_parts(t);
        TK_TRY(member(kTaxon).row({id, parent, "", name_with_authorship(t.scientific_name, t.authorship),
                                   t.authorship, t.rank, t.taxonomic_status.empty() ? "accepted" : t.taxonomic_status,
                                   t.kingdom, t.phylum, t.class_, t.order, t.family, g.genus, g.specific_epithet,
                                   g.infraspecific_epithet, t.description, taxon_page(t)}));
        for (const auto& s : e.synonyms) {
            const ParsedName parsed = scientific_name_parse(s.name);
            const std::string& rank = parsed.rank.empty() ? t.rank : parsed.rank;
            const GenusParts sg =
                export_genus_parts(rank, parsed.genus, parsed.specific_epithet, parsed.infraspecific_epithet);
            TK_TRY(member(kTaxon).row({fmt::format("syn-{}", s.id), "", id, name_with_authorship(s.name, s.authorship),
                                       s.authorship, rank, "synonym", t.kingdom, t.phylum, t.class_, t.order,
                                       t.family, sg.genus, sg.specific_epithet, sg.infraspecific_epithet, "", ""}));
        }
        for (const auto& v : e.vernacular) {
            TK_TRY(member(kVernacular)
                       .row({id, v.name, v.language.empty() ? language_ : v.language, v.region, v.source}));
        }
        for (const auto& s : e.sections) {
            if (utf8_trim(s.plain).empty()) continue;
            // Its lines stay lines: the value is quoted when it is written.
            TK_TRY(member(kDescription)
                       .row({id, s.plain, s.dwc_term.empty() ? "general" : s.dwc_term, language_,
                             t.author.empty() ? author_ : t.author, options_.license}));
        }
        TK_TRY(add_media(id, e.media, zip));
        for (const auto& s : e.sections) TK_TRY(add_media(id, s.media, zip));
        for (const auto& r : e.references) {
            TK_TRY(member(kReference)
                       .row({id, r.citation, r.doi.empty() ? r.url : fmt::format("doi:{}", r.doi), r.year}));
        }
        if (!t.iucn_category.empty()) TK_TRY(member(kDistribution).row({id, "Global", "", t.iucn_category}));
        for (const auto& o : e.occurrences) {
            TK_TRY(member(kOccurrence)
                       .row({id, fmt::format("tk:occ:{}", o.id), o.basis_of_record, o.event_date, o.locality,
                             o.province, o.country_code, coordinate(o.latitude), coordinate(o.longitude),
                             o.recorded_by, o.catalog_number, o.remarks, t.scientific_name}));
        }
        return {};
    }

private:
    Status add_media(const std::string& id, const std::vector<ExportMedia>& items, DwcaZip& zip) {
        for (const auto& m : items) {
            auto [it, first_use] = media_members_.try_emplace(m.id);
            if (first_use) {
                it->second = "media/" + dwca_media_member_name(m.file_name, taken_);
                // An unreadable file is left out; its row still names it.
                if (readable_file(m.abs)) TK_TRY(zip.add_file(it->second, m.abs));
            }
            TK_TRY(member(kMultimedia)
                       .row({id, media_kind(m.media_type), m.mime, it->second, html_to_text(m.caption), "",
                             m.creator, m.license, m.rights, m.source_url}));
        }
        return {};
    }

    const ExportOptions& options_;
    std::string language_;
    std::string author_;
    std::unordered_set<int64_t> exported_;
    std::vector<DwcaExportFile> files_;
    std::vector<std::unique_ptr<DwcaMember>> members_;        // one per file, in the same order
    std::unordered_map<int64_t, std::string> media_members_;  // media id to member name
    std::unordered_set<std::string> taken_;                   // file names used below media/
};

std::string meta_text(DwcaRows& rows) {
    const auto& files = rows.files();
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += fmt::format("<archive xmlns=\"{}\" metadata=\"eml.xml\">\n", kDwcText);
    out += dwca_meta_section_write(files[kTaxon], true);
    for (size_t i = 1; i < files.size(); ++i) {
        if (rows.member(i).rows() > 0) out += dwca_meta_section_write(files[i], false);
    }
    out += "</archive>\n";
    return out;
}

}  // namespace

std::vector<DwcaExportFile> dwca_export_files() {
    std::vector<DwcaExportFile> files;
    files.push_back({"taxon.txt", std::string(kDwcTerms) + "Taxon",
                     terms_of({{kDwcTerms, "taxonID"},
                               {kDwcTerms, "parentNameUsageID"},
                               {kDwcTerms, "acceptedNameUsageID"},
                               {kDwcTerms, "scientificName"},
                               {kDwcTerms, "scientificNameAuthorship"},
                               {kDwcTerms, "taxonRank"},
                               {kDwcTerms, "taxonomicStatus"},
                               {kDwcTerms, "kingdom"},
                               {kDwcTerms, "phylum"},
                               {kDwcTerms, "class"},
                               {kDwcTerms, "order"},
                               {kDwcTerms, "family"},
                               {kDwcTerms, "genus"},
                               {kDwcTerms, "specificEpithet"},
                               {kDwcTerms, "infraspecificEpithet"},
                               {kDwcTerms, "taxonRemarks"},
                               {kDcTerms, "references"}}),
                     {}});
    files.push_back({"vernacularname.txt", std::string(kGbifTerms) + "VernacularName",
                     terms_of({{kDwcTerms, "taxonID"},
                               {kDwcTerms, "vernacularName"},
                               {kDcTerms, "language"},
                               {kDwcTerms, "locality"},
                               {kDcTerms, "source"}}),
                     {}});
    files.push_back({"description.txt", std::string(kGbifTerms) + "Description",
                     terms_of({{kDwcTerms, "taxonID"},
                               {kDcTerms, "description"},
                               {kDcTerms, "type"},
                               {kDcTerms, "language"},
                               {kDcTerms, "creator"},
                               {kDcTerms, "license"}}),
                     {}});
    files.push_back({"multimedia.txt", std::string(kGbifTerms) + "Multimedia",
                     terms_of({{kDwcTerms, "taxonID"},
                               {kDcTerms, "type"},
                               {kDcTerms, "format"},
                               {kDcTerms, "identifier"},
                               {kDcTerms, "title"},
                               {kDcTerms, "description"},
                               {kDcTerms, "creator"},
                               {kDcTerms, "license"},
                               {kDcTerms, "rightsHolder"},
                               {kDcTerms, "source"}}),
                     {}});
    files.push_back({"reference.txt", std::string(kGbifTerms) + "Reference",
                     terms_of({{kDwcTerms, "taxonID"},
                               {kDcTerms, "bibliographicCitation"},
                               {kDcTerms, "identifier"},
                               {kDcTerms, "date"}}),
                     {}});
    files.push_back({"distribution.txt", std::string(kGbifTerms) + "Distribution",
                     terms_of({{kDwcTerms, "taxonID"},
                               {kDwcTerms, "locality"},
                               {kDwcTerms, "countryCode"},
                               {kIucnTerms, "threatStatus"}}),
                     {}});
    files.push_back({"occurrence.txt", std::string(kDwcTerms) + "Occurrence",
                     terms_of({{kDwcTerms, "taxonID"},
                               {kDwcTerms, "occurrenceID"},
                               {kDwcTerms, "basisOfRecord"},
                               {kDwcTerms, "eventDate"},
                               {kDwcTerms, "locality"},
                               {kDwcTerms, "stateProvince"},
                               {kDwcTerms, "countryCode"},
                               {kDwcTerms, "decimalLatitude"},
                               {kDwcTerms, "decimalLongitude"},
                               {kDwcTerms, "recordedBy"},
                               {kDwcTerms, "catalogNumber"},
                               {kDwcTerms, "occurrenceRemarks"},
                               {kDwcTerms, "scientificName"}}),
                     {}});
    return files;
}

void dwca_header_append(std::string& out, const DwcaExportFile& file) {
    for (size_t i = 0; i < file.terms.size(); ++i) {
        if (i) out += '\t';
        const auto& term = file.terms[i];
        out += std::string_view(term).substr(term.rfind('/') + 1);
    }
    out += '\n';
}

void dwca_line_append(std::string& out, std::span<const std::string_view> values) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += '\t';
        const std::string_view v = values[i];
        // A value with a line end, a TAB or a quote goes in quotes, its
        // quotes doubled, so the paragraphs of a description stay lines and
        // nothing of a value is changed; meta.xml names the quote.
        if (v.find_first_of("\t\r\n\"") == std::string_view::npos) {
            out.append(v);
            continue;
        }
        out += '"';
        size_t from = 0;
        for (size_t at = v.find('"'); at != std::string_view::npos; at = v.find('"', from)) {
            out.append(v.substr(from, at + 1 - from));
            out += '"';
            from = at + 1;
        }
        out.append(v.substr(from));
        out += '"';
    }
    out += '\n';
}

std::string dwca_file_text(const DwcaExportFile& file) {
    std::string out;
    dwca_header_append(out, file);
    std::vector<std::string_view> values;
    for (const auto& row : file.rows) {
        values.assign(row.begin(), row.end());
        dwca_line_append(out, values);
    }
    return out;
}

std::string dwca_meta_section_write(const DwcaExportFile& file, bool is_core) {
    const char* tag = is_core ? "core" : "extension";
    std::string out = fmt::format(
        "  <{} encoding=\"UTF-8\" fieldsTerminatedBy=\"\\t\" linesTerminatedBy=\"\\n\" fieldsEnclosedBy=\"&quot;\" "
        "ignoreHeaderLines=\"1\" rowType=\"{}\">\n",
        tag, file.row_type);
    out += fmt::format("    <files><location>{}</location></files>\n", file.name);
    out += is_core ? "    <id index=\"0\"/>\n" : "    <coreid index=\"0\"/>\n";
    for (size_t i = is_core ? 0 : 1; i < file.terms.size(); ++i) {
        out += fmt::format("    <field index=\"{}\" term=\"{}\"/>\n", i, file.terms[i]);
    }
    out += fmt::format("  </{}>\n", tag);
    return out;
}

std::string dwca_media_member_name(std::string_view file_name, std::unordered_set<std::string>& taken) {
    auto used = [&](const std::string& name) { return taken.contains(name); };
    std::string name(file_name);
    if (used(name)) {
        const auto dot = file_name.rfind('.');
        const bool has_ext = dot != std::string_view::npos && dot > 0;
        const std::string_view stem = has_ext ? file_name.substr(0, dot) : file_name;
        const std::string_view ext = has_ext ? file_name.substr(dot) : std::string_view();
        for (int n = 2;; ++n) {
            name = fmt::format("{}_{}{}", stem, n, ext);
            if (!used(name)) break;
        }
    }
    taken.insert(name);
    return name;
}

Result<OrderedJson> dwca_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    // The archive carries the higher taxa a search finds, with the parent
    // links between them, and always the occurrence records (loaded below
    // whatever the options say).
    ExportOptions select_options = options;
    select_options.species_only = false;
    TK_ASSIGN(auto snapshot, db::ReadSnapshot::begin(project.connection));
    TK_ASSIGN(auto ids, export_taxa_select(project, select_options));
    TK_ASSIGN(auto topics, topics_load(project.connection));

    // The archive is made under a temporary name beside the destination
    // and takes its name only when it is complete. Reserved first, so a
    // destination that cannot be written fails with the system's own words
    // before any taxon is read.
    TK_ASSIGN(auto archive, ReplacingFile::create(options.dest));
    TK_TRY(archive.close_descriptor());
    DwcaZip zip;
    TK_TRY(zip.open(archive.temp_path(), options.dest));

    const std::string language = options.language.empty() ? "id" : options.language;
    const std::string author = export_author(project, options.author);
    const size_t n = ids.size();
    DwcaRows rows(options, language, author, ids);
    TK_TRY(rows.open(archive.temp_path().parent_path(), options.dest));
    for (size_t i = 0; i < n; ++i) {
        TK_TRY(job_checkpoint(job));
        // An archive row names no children and no lineage: the bundle is
        // loaded without them.
        TK_ASSIGN(auto entity, export_entity_load_flat(project, ids[i], options, topics));
        TK_ASSIGN(entity.references, references_load(project.connection, ids[i]));
        TK_ASSIGN(entity.occurrences, occurrences_load(project.connection, ids[i]));
        job_progress(job, i, n, entity.taxon.scientific_name);
        TK_TRY(rows.add(entity, zip));
    }

    const auto& files = rows.files();
    for (size_t i = 0; i < files.size(); ++i) {
        if (i != kTaxon && rows.member(i).rows() == 0) continue;
        TK_ASSIGN(std::FILE * data, rows.member(i).finish());
        TK_TRY(zip.add_stream(files[i].name, data));
    }
    TK_TRY(zip.add_text("meta.xml", meta_text(rows)));
    const EmlValues eml{export_title(project, options.title), author, language, export_clock_now()};
    TK_TRY(zip.add_text("eml.xml", eml_text(options, eml)));
    TK_TRY(zip.close());
    TK_TRY(archive.commit(false));

    OrderedJson j = OrderedJson::object();
    j["count"] = n;
    j["descriptions"] = rows.member(kDescription).rows();
    j["multimedia"] = rows.member(kMultimedia).rows();
    j["occurrences"] = rows.member(kOccurrence).rows();
    j["path"] = options.dest;
    j["taxa"] = rows.member(kTaxon).rows();
    j["vernacular"] = rows.member(kVernacular).rows();
    return j;
}

}  // namespace tk
