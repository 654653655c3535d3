/*
 * Writes a checklist as a Darwin Core Archive: a zip holding tab-separated data files, media
 * files, a meta.xml that describes the columns and an eml.xml with the dataset's metadata. The
 * taxa to export are selected first, and their order in that list gives the position by which the
 * later statements refer back to a taxon. One walk object then runs a pass per data file, turning
 * database rows into lines that are buffered and streamed into the zip. The passes share state, so
 * order matters: the media pass fixes the member names that the multimedia rows quote, and
 * meta.xml is made after the passes because it depends on their row counts. The table of files and
 * terms near the end must agree with the rows the passes write, value for value.
 */
#include "export/dwca_export.h"

#include <cmath>
#include <ctime>
#include <iterator>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "db/connection.h"
#include "export/common/export_bundle.h"
#include "export/export_time.h"
#include "export/xml_export.h"
#include "export/zip_stream.h"
#include "html/html_text.h"
#include "lib/atomic_write.h"
#include "lib/unicode.h"
#include "names/scientific_name.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_set_reads.h"
#include "repo/topics.h"
#include "services/service_hosts.h"

namespace tk {

namespace {

// Places in the list that dwca_export_files() returns, and in the row counts kept beside it. The
// order here must be the order of the push_back calls there.
enum FileIndex : size_t { kTaxon, kVernacular, kDescription, kMultimedia, kReference, kDistribution, kOccurrence };

// Joins each pair with nothing between, so the namespace has to bring its own closing slash. The
// header line is later cut from what follows the last slash.
std::vector<std::string> terms_of(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& [ns, name] : list) out.push_back(std::string(ns) + name);
    return out;
}

// Trimmed: a name without authorship is the bare name. The common case, a
// name and an authorship without white space at either end, needs no trim.
void name_with_authorship(std::string& out, std::string_view name, std::string_view authorship) {
    out.assign(name);
    out += ' ';
    out.append(authorship);
    // These are the ASCII blanks only. A first or last byte with the high bit set may belong to a
    // wider Unicode space, so such text takes the slower trim below.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    if (out.size() > 1 && !blank(out.front()) && !blank(out.back()) &&
        !(static_cast<unsigned char>(out.back()) & 0x80) && !(static_cast<unsigned char>(out.front()) & 0x80))
        return;
    // An empty authorship ends up here: "Ficus" and "" make "Ficus ", whose last character is
    // blank, and the trim gives "Ficus".
    out = utf8_trim(out);
}

// A missing, infinite or NaN coordinate becomes an empty field, so no "nan" or "inf" reaches the
// data file.
std::string coordinate(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? xml_coordinate_text(*v) : std::string();
}

// A type other than the three known ones, an empty one included, falls through to "Text".
std::string_view media_kind(std::string_view media_type) {
    if (media_type == "image") return "StillImage";
    if (media_type == "video") return "MovingImage";
    if (media_type == "audio") return "Sound";
    return "Text";
}

// The POWO page wins when both keys are present, and with neither the text stays empty. The clear
// comes first because the caller reuses one string for all rows, and a taxon without keys would
// otherwise keep the link of the one before.
void taxon_page(std::string& out, std::string_view powo_id, std::string_view gbif_key) {
    out.clear();
    if (!powo_id.empty()) {
        fmt::format_to(std::back_inserter(out), "{}/taxon/{}", kPowoWeb, powo_id);
    } else if (!gbif_key.empty()) {
        fmt::format_to(std::back_inserter(out), "{}/species/{}", kGbifWeb, gbif_key);
    }
}

// Gives the time in the local zone of the process. strftime returns 0 when the result does not fit
// the 64 bytes, which would make the text empty, so formats passed here must stay short.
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
    // The name is split at its last space: "Maria van Dam" gives the given name "Maria van" and
    // the surname "Dam". A single word is all surname and gets no givenName element, and an empty
    // author is replaced by the program's name.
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

// The values already settled by dwca_export_write, with defaults applied. The subtitle, publisher
// and license are still read from the options.
struct EmlValues {
    std::string title;
    std::string author;
    std::string language;
    ExportClock::time_point at;
};

std::string eml_text(const ExportOptions& options, const EmlValues& v) {
    const std::string party = eml_party(v.author, options.publisher);
    // A subtitle given by the user replaces the standard sentence as the abstract, so the abstract
    // is not left empty for want of one.
    const std::string abstract =
        !options.subtitle.empty() ? options.subtitle : fmt::format("Daftar periksa (checklist) takson: {}", v.title);
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += fmt::format("<eml:eml xmlns:eml=\"{}\" xmlns:dc=\"{}\"\n", kEmlNamespace, kDcTerms);
    out += fmt::format("  xmlns:xsi=\"{}\"\n", kXsiNamespace);
    out += fmt::format("  xsi:schemaLocation=\"{} {}\"\n", kEmlNamespace, kGbifEmlSchema);
    // The package id carries the time to the second, and pubDate below is made from the same v.at,
    // so the two cannot fall on different days even when the export runs over midnight.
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

// One data file of the archive, its lines made into a buffer and handed to
// the archive in blocks. The member starts with its first row, so a file
// without rows is no member at all (the core excepted).
class DwcaMemberOut {
public:
    // The size in bytes, 65536, at which the buffer is passed on. It is tested after a row has
    // been added, so the buffer may run past it by the length of that row.
    static constexpr size_t kFlushAt = 1 << 16;

    DwcaMemberOut(ZipStreamWriter& zip, const DwcaExportFile& file) : zip_(zip), name_(file.name) {
        // The extra 4096 bytes leave room for the row that crosses the mark, so that an ordinary
        // row does not make the buffer grow.
        buffer_.reserve(kFlushAt + 4096);
        // The header waits in the buffer and reaches the zip with the first flush. That is what
        // lets a file without rows vanish without trace.
        dwca_header_append(buffer_, file);
    }

    // The values are copied into the buffer before this returns, so the views need to live no
    // longer than the call. Callers rely on this when they pass temporaries and strings they reuse
    // for the next row.
    Status row(std::initializer_list<std::string_view> values) {
        dwca_line_append(buffer_, std::span<const std::string_view>(values.begin(), values.size()));
        ++rows_;
        if (buffer_.size() >= kFlushAt) return flush();
        return {};
    }
    size_t rows() const { return rows_; }

    // Ends the member; one without rows is written only when `always`.
    Status close(bool always) {
        // Without rows no flush has happened yet, so the member was not begun and must not be
        // ended. The header in the buffer is simply dropped.
        if (rows_ == 0 && !always) return {};
        // This flush also begins the member when the rows stayed below the mark, or when the core
        // has a header alone, so end() has a begin() before it.
        TK_TRY(flush());
        return zip_.end();
    }

private:
    Status flush() {
        // The first flush opens the member. The zip's write() and end() take no name and act on
        // the member that is open, so another must not be begun between this and close().
        if (!started_) {
            TK_TRY(zip_.begin(name_));
            started_ = true;
        }
        TK_TRY(zip_.write(buffer_));
        buffer_.clear();
        return {};
    }

    ZipStreamWriter& zip_;
    std::string name_;
    std::string buffer_;
    size_t rows_ = 0;
    bool started_ = false;
};

// Where a topic stands among the exported ones, and what its rows carry.
struct TopicPlace {
    // Stays false for a topic that is excluded, unless the export was asked to include excluded
    // ones.
    bool exported = false;
    // Goes into the type column of a description. When it is empty the row says "general" instead.
    std::string dwc_term;
};

// Everything one export fixes before its first row and keeps to its end.
// Each file is one walk over its statement, the cancel flag read as often as
// before and progress reported over all the walks together.
class DwcaWalk {
public:
    // The project, options, ids and job are held by reference and must outlive the walk. The
    // topics are copied into a map and need not.
    DwcaWalk(OpenProject& project, const ExportOptions& options, const std::vector<Topic>& topics, std::string language,
             std::string author, const std::vector<int64_t>& ids, JobCtx& job)
        : project_(project),
          options_(options),
          language_(std::move(language)),
          author_(std::move(author)),
          ids_(ids),
          exported_(ids.begin(), ids.end()),
          n_(ids.size()),
          job_(job),
          files_(dwca_export_files()) {
        for (const Topic& t : topics) {
            topics_[t.id] = TopicPlace{!t.excluded || options.include_excluded, t.dwc_term};
        }
        // Counts start at zero and are set when a pass ends, so rows() tells nothing useful about
        // a pass that has not run.
        counts_.assign(files_.size(), 0);
    }

    const std::vector<DwcaExportFile>& files() const { return files_; }
    size_t rows(size_t file) const { return counts_[file]; }

    // The progress line opens at nought before the first walk: a walk
    // with no rows (no media) says nothing of its own.
    void start() { progress(kPassMedia, 0, ""); }

    // The media files, in the order their rows first meet them.
    Status media_files(TaxonIdSet& set, ZipStreamWriter& zip) {
        if (!options_.include_media) return {};
        TK_ASSIGN(auto st, set.media());
        return each(st, kPassMedia, [&](db::Stmt& q, int64_t) -> Status {
            // The same test as in multimedia(), so the files stored here and the rows written
            // there cover the same media.
            TK_ASSIGN(auto wanted, media_wanted(q));
            if (!wanted) return {};
            TK_ASSIGN(const int64_t media_id, q.int64(2));
            // One media item can be linked to several taxa. The first link makes the entry and
            // stores the file, and later links find the entry and stop, so the file goes into the
            // archive once.
            auto [it, first_use] = media_members_.try_emplace(media_id);
            if (!first_use) return {};
            TK_ASSIGN(auto file_path, text_view(q, 3));
            // Folders are dropped from the member name, so files from different folders can clash.
            // "a/leaf.jpg" and "b/leaf.jpg" become "media/leaf.jpg" and "media/leaf_2.jpg", with
            // taken_ remembering the names used.
            const auto slash = file_path.rfind('/');
            const std::string_view file_name =
                slash == std::string_view::npos ? file_path : file_path.substr(slash + 1);
            it->second = "media/" + dwca_media_member_name(file_name, taken_);
            // An unreadable file is left out; its row still names it.
            TK_ASSIGN(bool stored, zip.add_file(it->second, project_.path / "media" / std::string(file_path)));
            (void)stored;
            return {};
        });
    }

    // Merges two statements, taxa and synonyms, that both run in order of position. The synonym
    // statement is kept one row ahead, and its waiting row is written once the taxon it belongs to
    // has been.
    Status taxa(TaxonIdSet& set, ZipStreamWriter& zip) {
        DwcaMemberOut out(zip, files_[kTaxon]);
        TK_ASSIGN(auto st, set.taxa());
        TK_ASSIGN(auto syn, set.synonyms());
        TK_ASSIGN(bool syn_row, syn.step());
        std::string id, parent, name, page, syn_id, syn_name;
        // The counter doubles as the position of the taxon in the selected list, and synonym rows
        // are matched against it. The taxa statement must therefore yield one row per selected id,
        // in list order.
        for (size_t i = 0;; ++i) {
            TK_ASSIGN(bool more, st.step());
            if (!more) break;
            TK_TRY(job_checkpoint(job_));
            // A selected id without a taxon behind it ends the export with an error. Skipping it
            // would leave later extension rows pointing at a taxonID the core does not have.
            if (st.is_null(1)) return fail(kTaxonNotFound);
            TK_ASSIGN(const int64_t taxon_id, st.int64(1));
            TK_ASSIGN(const auto parent_id, st.opt_int64(2));
            TK_ASSIGN(auto rank, text_view(st, 3));
            TK_ASSIGN(auto scientific_name, text_view(st, 4));
            TK_ASSIGN(auto authorship, text_view(st, 5));
            TK_ASSIGN(auto status, text_view(st, 6));
            TK_ASSIGN(auto kingdom, text_view(st, 7));
            TK_ASSIGN(auto phylum, text_view(st, 8));
            TK_ASSIGN(auto class_, text_view(st, 9));
            TK_ASSIGN(auto order, text_view(st, 10));
            TK_ASSIGN(auto family, text_view(st, 11));
            TK_ASSIGN(auto genus, text_view(st, 12));
            TK_ASSIGN(auto specific, text_view(st, 13));
            TK_ASSIGN(auto infraspecific, text_view(st, 14));
            TK_ASSIGN(auto description, text_view(st, 15));
            TK_ASSIGN(auto powo_id, text_view(st, 16));
            TK_ASSIGN(auto gbif_key, text_view(st, 17));
            progress(kPassTaxa, i, scientific_name);

            id.clear();
            fmt::format_to(std::back_inserter(id), "{}", taxon_id);
            parent.clear();
            // A parent outside the export is left blank, since its id would lead to no row in the
            // core file.
            if (parent_id && exported_.contains(*parent_id))
                fmt::format_to(std::back_inserter(parent), "{}", *parent_id);
            name_with_authorship(name, scientific_name, authorship);
            taxon_page(page, powo_id, gbif_key);
            const GenusParts g = export_genus_parts(rank, genus, specific, infraspecific);
            // The empty third value is acceptedNameUsageID, which is filled for synonyms alone. A
            // taxon without a status counts as accepted.
            TK_TRY(out.row({id, parent, "", name, authorship, rank, status.empty() ? "accepted" : status, kingdom,
                            phylum, class_, order, family, g.genus, g.specific_epithet, g.infraspecific_epithet,
                            description, page}));

            // The synonyms of this position follow its row.
            while (syn_row) {
                TK_ASSIGN(const int64_t seq, syn.int64(0));
                // A synonym of a later position waits for its taxon. With synonyms at positions 0,
                // 0 and 2, two are written after taxon 0, none after taxon 1 and the last after
                // taxon 2. A row that came out of order, behind i, would never match and would
                // hold back all that follow.
                if (seq != static_cast<int64_t>(i)) break;
                TK_ASSIGN(const int64_t alt_id, syn.int64(1));
                TK_ASSIGN(auto syn_text, text_view(syn, 2));
                TK_ASSIGN(auto syn_authorship, text_view(syn, 3));
                const ParsedName parsed = scientific_name_parse(syn_text);
                // The rank read from the synonym's own name comes first, and the accepted taxon's
                // rank stands in when the name shows none. The view may point into parsed, which
                // lives to the end of this round.
                const std::string_view syn_rank = parsed.rank.empty() ? rank : std::string_view(parsed.rank);
                const GenusParts sg =
                    export_genus_parts(syn_rank, parsed.genus, parsed.specific_epithet, parsed.infraspecific_epithet);
                syn_id.clear();
                // The prefix keeps synonym ids apart from taxon ids, as both share the taxonID
                // column: synonym 12 becomes "syn-12" beside taxon "12".
                fmt::format_to(std::back_inserter(syn_id), "syn-{}", alt_id);
                name_with_authorship(syn_name, syn_text, syn_authorship);
                // A synonym has no parent and points to its accepted taxon through the third
                // value. It borrows kingdom to family from that taxon, whose statement is not
                // stepped inside this loop. Remarks and page stay empty, being given on the
                // accepted row.
                TK_TRY(out.row({syn_id, "", id, syn_name, syn_authorship, syn_rank, "synonym", kingdom, phylum, class_,
                                order, family, sg.genus, sg.specific_epithet, sg.infraspecific_epithet, "", ""}));
                // Stepped after the row is written, since the texts above belong to the current
                // synonym. False at the end of the statement ends this loop for the remaining taxa
                // too.
                TK_ASSIGN(syn_row, syn.step());
            }
        }
        counts_[kTaxon] = out.rows();
        // The core file is written even with no taxa, because meta.xml names it in any case.
        return out.close(true);
    }

    Status vernacular(TaxonIdSet& set, ZipStreamWriter& zip) {
        DwcaMemberOut out(zip, files_[kVernacular]);
        TK_ASSIGN(auto st, set.vernacular());
        TK_TRY(each(st, kPassVernacular, [&](db::Stmt& q, int64_t seq) -> Status {
            TK_ASSIGN(auto name, text_view(q, 1));
            TK_ASSIGN(auto lang, text_view(q, 2));
            TK_ASSIGN(auto region, text_view(q, 3));
            TK_ASSIGN(auto source, text_view(q, 4));
            // A name without a language of its own is given the language of the export.
            return out.row({id_of(seq), name, lang.empty() ? std::string_view(language_) : lang, region, source});
        }));
        counts_[kVernacular] = out.rows();
        return out.close(false);
    }

    Status descriptions(TaxonIdSet& set, ZipStreamWriter& zip) {
        DwcaMemberOut out(zip, files_[kDescription]);
        TK_ASSIGN(auto st, set.contents());
        TK_TRY(each(st, kPassDescription, [&](db::Stmt& q, int64_t seq) -> Status {
            TK_ASSIGN(const int64_t topic, q.int64(1));
            const auto place = topics_.find(topic);
            // A text whose topic is unknown or not exported is skipped without an error, and is
            // not counted as a row.
            if (place == topics_.end() || !place->second.exported) return {};
            TK_ASSIGN(auto html, text_view(q, 2));
            const std::string plain = html_to_text(html);
            // Markup can hold no words at all, as "<p> </p>" does, and would give an empty
            // description. The test looks at the text after the tags are gone.
            if (utf8_trim(plain).empty()) return {};
            TK_ASSIGN(auto own, text_view(q, 3));
            // The text's own creator goes before the author of the whole export.
            const std::string_view creator = own.empty() ? std::string_view(author_) : own;
            const std::string& term = place->second.dwc_term;
            return out.row({id_of(seq), dwca_description_value(plain),
                            term.empty() ? std::string_view("general") : std::string_view(term), language_, creator,
                            options_.license});
        }));
        counts_[kDescription] = out.rows();
        return out.close(false);
    }

    Status multimedia(TaxonIdSet& set, ZipStreamWriter& zip) {
        DwcaMemberOut out(zip, files_[kMultimedia]);
        // With media switched off no row is made, so the file is left out of both the archive and
        // meta.xml.
        if (options_.include_media) {
            TK_ASSIGN(auto st, set.media());
            TK_TRY(each(st, kPassMultimedia, [&](db::Stmt& q, int64_t seq) -> Status {
                TK_ASSIGN(auto wanted, media_wanted(q));
                if (!wanted) return {};
                TK_ASSIGN(const int64_t media_id, q.int64(2));
                TK_ASSIGN(auto media_type, text_view(q, 4));
                TK_ASSIGN(auto mime, text_view(q, 5));
                TK_ASSIGN(auto caption, text_view(q, 6));
                TK_ASSIGN(auto creator, text_view(q, 7));
                TK_ASSIGN(auto license, text_view(q, 8));
                TK_ASSIGN(auto rights, text_view(q, 9));
                TK_ASSIGN(auto source_url, text_view(q, 10));
                // The identifier is the member name that media_files() recorded, so that pass must
                // have run first: the lookup would otherwise insert an empty name. Here there is a
                // row per link, so a picture shared by two taxa gives two rows naming one file.
                return out.row({id_of(seq), media_kind(media_type), mime, media_members_[media_id],
                                html_to_text(caption), "", creator, license, rights, source_url});
            }));
        }
        counts_[kMultimedia] = out.rows();
        return out.close(false);
    }

    Status references(TaxonIdSet& set, ZipStreamWriter& zip) {
        DwcaMemberOut out(zip, files_[kReference]);
        TK_ASSIGN(auto st, set.references());
        std::string identifier;
        TK_TRY(each(st, kPassReference, [&](db::Stmt& q, int64_t seq) -> Status {
            TK_ASSIGN(auto citation, text_view(q, 1));
            TK_ASSIGN(auto doi, text_view(q, 2));
            TK_ASSIGN(auto url, text_view(q, 3));
            TK_ASSIGN(auto year, text_view(q, 4));
            identifier.clear();
            // A DOI is preferred over the web address and marked with "doi:". With neither, the
            // identifier is empty and the citation still gets its row.
            if (doi.empty()) {
                identifier.assign(url);
            } else {
                identifier = "doi:";
                identifier.append(doi);
            }
            return out.row({id_of(seq), citation, identifier, year});
        }));
        counts_[kReference] = out.rows();
        return out.close(false);
    }

    Status distribution(TaxonIdSet& set, ZipStreamWriter& zip) {
        DwcaMemberOut out(zip, files_[kDistribution]);
        TK_ASSIGN(auto st, set.iucn_categories());
        TK_TRY(each(st, kPassDistribution, [&](db::Stmt& q, int64_t seq) -> Status {
            TK_ASSIGN(auto category, text_view(q, 2));
            // The category is given as a worldwide one, so the locality is fixed and the country
            // code is left empty.
            return out.row({id_of(seq), "Global", "", category});
        }));
        counts_[kDistribution] = out.rows();
        return out.close(false);
    }

    Status occurrences(TaxonIdSet& set, ZipStreamWriter& zip) {
        DwcaMemberOut out(zip, files_[kOccurrence]);
        TK_ASSIGN(auto st, set.occurrences());
        std::string occ_id;
        TK_TRY(each(st, kPassOccurrence, [&](db::Stmt& q, int64_t seq) -> Status {
            TK_ASSIGN(const int64_t occ, q.int64(1));
            TK_ASSIGN(auto basis, text_view(q, 2));
            TK_ASSIGN(auto date, text_view(q, 3));
            TK_ASSIGN(auto locality, text_view(q, 4));
            TK_ASSIGN(auto province, text_view(q, 5));
            TK_ASSIGN(auto country, text_view(q, 6));
            TK_ASSIGN(auto lat, q.opt_real(7));
            TK_ASSIGN(auto lon, q.opt_real(8));
            TK_ASSIGN(auto recorded_by, text_view(q, 9));
            TK_ASSIGN(auto catalog, text_view(q, 10));
            TK_ASSIGN(auto remarks, text_view(q, 11));
            TK_ASSIGN(auto name, text_view(q, 12));
            occ_id.clear();
            // The prefix marks the record's number as an occurrence id, so record 7 reads
            // "tk:occ:7" and cannot be mistaken for a taxonID.
            fmt::format_to(std::back_inserter(occ_id), "tk:occ:{}", occ);
            return out.row({id_of(seq), occ_id, basis, date, locality, province, country, coordinate(lat),
                            coordinate(lon), recorded_by, catalog, remarks, name});
        }));
        counts_[kOccurrence] = out.rows();
        return out.close(false);
    }

private:
    // The walks in the order they run, for one progress over them all.
    enum Pass : uint64_t {
        // The media pass has no data file of its own. From kPassTaxa on, a pass is one more than
        // its FileIndex, and each() relies on that when it looks up the file name, so a new pass
        // must keep both lists in step.
        kPassMedia,
        kPassTaxa,
        kPassVernacular,
        kPassDescription,
        kPassMultimedia,
        kPassReference,
        kPassDistribution,
        kPassOccurrence,
        kPassCount
    };

    // The taxon id text of a position: every extension row starts with it.
    std::string_view id_of(int64_t seq) {
        // Rows of one taxon come together, so the text is made once and reused. The view returned
        // points into id_text_ and holds until a call with another position.
        if (seq != id_seq_) {
            id_seq_ = seq;
            id_text_.clear();
            fmt::format_to(std::back_inserter(id_text_), "{}", ids_at(seq));
        }
        return id_text_;
    }
    // There is no range check: seq must be a position within the selected ids, as the statements
    // of the TaxonIdSet give it.
    int64_t ids_at(int64_t seq) const { return ids_[static_cast<size_t>(seq)]; }

    void progress(Pass pass, size_t i, std::string_view message) {
        // Each pass takes an equal share of n_ steps, however many rows it has. With 200 taxa,
        // position 50 of the description pass (number 3) reports 3 * 200 + 50 = 650 of 8 * 200 =
        // 1600.
        job_progress(job_, pass * n_ + i, kPassCount * n_, message);
    }

    // Every row of `st`, given its position; the cancel flag is read once a
    // position, as the walk over the taxa reads it.
    template <class Row>
    Status each(db::Stmt& st, Pass pass, Row row) {
        // No position is negative, so the first row, even at position 0, counts as a new one.
        int64_t last = -1;
        for (;;) {
            TK_ASSIGN(bool more, st.step());
            if (!more) return {};
            TK_ASSIGN(const int64_t seq, st.int64(0));
            if (seq != last) {
                TK_TRY(job_checkpoint(job_));
                // The media pass reports under the multimedia file's name, and the others under
                // the file one below their own number: kPassOccurrence is 7 and its file is 6.
                // Positions without rows are passed over, so the progress may jump.
                progress(
                    pass, static_cast<size_t>(seq),
                    files_[pass == kPassMedia ? static_cast<size_t>(kMultimedia) : static_cast<size_t>(pass) - 1].name);
                last = seq;
            }
            // The callback may leave a row out by returning success without writing it. A failure
            // from it ends the pass at once.
            TK_TRY(row(st, seq));
        }
    }

    // Whether a media row belongs in the archive: the link without a topic
    // or of an exported topic, the media not excluded unless asked for.
    Result<bool> media_wanted(db::Stmt& q) {
        // A null topic means the link belongs to no topic, and then the media's own flag below
        // decides alone.
        if (!q.is_null(1)) {
            TK_ASSIGN(const int64_t topic, q.int64(1));
            const auto place = topics_.find(topic);
            if (place == topics_.end() || !place->second.exported) return false;
        }
        TK_ASSIGN(const bool excluded, q.boolean(11));
        return options_.include_excluded || !excluded;
    }

    OpenProject& project_;
    const ExportOptions& options_;
    std::string language_;
    std::string author_;
    // Position to taxon id, as a reference to the caller's list, which must not change while the
    // passes run.
    const std::vector<int64_t>& ids_;
    // The same ids as a set, for the quick test of whether a parent is in the export.
    std::unordered_set<int64_t> exported_;
    uint64_t n_;
    JobCtx& job_;
    std::vector<DwcaExportFile> files_;
    // Data rows by FileIndex, without the header line. In the taxon file synonyms count as rows
    // too.
    std::vector<size_t> counts_;
    std::unordered_map<int64_t, TopicPlace> topics_;
    std::unordered_map<int64_t, std::string> media_members_;  // media id to member name
    std::unordered_set<std::string> taken_;                   // file names used below media/
    int64_t id_seq_ = -1;
    std::string id_text_;
};

// Call this after the passes have run. An extension is listed when it has rows, the same condition
// under which close(false) writes its member, so meta.xml does not name a file that is absent.
std::string meta_text(const DwcaWalk& walk) {
    const auto& files = walk.files();
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += fmt::format("<archive xmlns=\"{}\" metadata=\"eml.xml\">\n", kDwcText);
    out += dwca_meta_section_write(files[kTaxon], true);
    for (size_t i = 1; i < files.size(); ++i) {
        if (walk.rows(i) > 0) out += dwca_meta_section_write(files[i], false);
    }
    out += "</archive>\n";
    return out;
}
}  // namespace

// The one description of the data files: name, row type and columns. The order of terms must match
// the order of values in the pass that writes the file, since nothing checks the two against each
// other. Column 0 is the taxonID throughout, which meta.xml relies on. The rows are left empty
// here because the passes stream theirs.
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
    // The identifier column holds the path of a member inside this archive, while the web address
    // the media came from goes into source.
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
    // The date column receives the year of the reference.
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
    // Here too the first column is the taxon's id, which ties the record to the core. The record's
    // own id comes second.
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
        // A column is headed by the last part of its term, so a term ending in "/taxonID" gives
        // "taxonID". For a term without a slash rfind gives npos, and adding 1 wraps to 0, so the
        // whole term is used.
        out += std::string_view(term).substr(term.rfind('/') + 1);
    }
    out += '\n';
}

void dwca_line_append(std::string& out, std::span<const std::string_view> values) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += '\t';
        const std::string_view v = values[i];
        // One record, one line: most readers of archives split the file at
        // line ends and the line at TABs, quotes or no quotes.
        if (v.find_first_of("\t\r\n") == std::string_view::npos) {
            out.append(v);
            continue;
        }
        // Each such character becomes one space, so a Windows line end leaves two. The change
        // cannot be undone on reading, which is why descriptions with several paragraphs are
        // turned into markup beforehand.
        for (char c : v) out += c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
    }
    out += '\n';
}

std::string dwca_description_value(std::string_view plain) {
    // One paragraph of plain text goes as it is. Several, or text a reader
    // could take for markup, go as escaped paragraphs on one line: the
    // paragraphs stay apart, and the import reads them back as written.
    if (plain.find_first_of("\n<") == std::string_view::npos) return std::string(plain);
    std::string out;
    size_t from = 0;
    // from becomes one past the end after the last line, which stops the loop. When the text ends
    // in a line break, the final round sees an empty piece and skips it, as it does blank lines in
    // between.
    while (from <= plain.size()) {
        size_t nl = plain.find('\n', from);
        if (nl == std::string_view::npos) nl = plain.size();
        const std::string line = utf8_trim(plain.substr(from, nl - from));
        from = nl + 1;
        if (line.empty()) continue;
        // Quotes stay quotes: a reader that shows the value as text shows
        // them as they were.
        out += "<p>";
        for (char c : line) {
            if (c == '&') out += "&amp;";
            else if (c == '<') out += "&lt;";
            else if (c == '>') out += "&gt;";
            else out += c;
        }
        out += "</p>";
    }
    return out;
}

// Builds a whole file in memory from the rows stored in it, with the same header and line
// functions as the streamed export, so both give the same format.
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
    // The core names its key column with "id" and an extension with "coreid", which refers to that
    // key.
    const char* tag = is_core ? "core" : "extension";
    // These attributes must match what the line functions write: TAB between fields, one line feed
    // per record, no quotes and one header line. The doubled backslashes put the two characters \t
    // and \n into the XML, not a real TAB or line end.
    std::string out = fmt::format(
        "  <{} encoding=\"UTF-8\" fieldsTerminatedBy=\"\\t\" linesTerminatedBy=\"\\n\" fieldsEnclosedBy=\"\" "
        "ignoreHeaderLines=\"1\" rowType=\"{}\">\n",
        tag, file.row_type);
    out += fmt::format("    <files><location>{}</location></files>\n", file.name);
    out += is_core ? "    <id index=\"0\"/>\n" : "    <coreid index=\"0\"/>\n";
    // An extension starts at 1, since its column 0 is already declared as coreid. The core lists
    // column 0 as a field as well, so its taxonID is also known by its term.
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
        // A dot in first place does not start an extension, so a second ".cover" becomes
        // ".cover_2". Only the last dot counts: "a.tar.gz" becomes "a.tar_2.gz".
        const bool has_ext = dot != std::string_view::npos && dot > 0;
        const std::string_view stem = has_ext ? file_name.substr(0, dot) : file_name;
        const std::string_view ext = has_ext ? file_name.substr(dot) : std::string_view();
        // The second "leaf.jpg" becomes "leaf_2.jpg" and the third "leaf_3.jpg". A number is
        // passed over when a file already had that name by itself. Some number is free, since
        // taken is finite.
        for (int n = 2;; ++n) {
            name = fmt::format("{}_{}{}", stem, n, ext);
            if (!used(name)) break;
        }
    }
    // The name is reserved here, so callers must pass the same set for all files of an archive and
    // need not add to it themselves.
    taken.insert(name);
    return name;
}

Result<OrderedJson> dwca_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    // The archive carries the higher taxa a search finds, with the parent
    // links between them, and always the occurrence records (read below
    // whatever the options say).
    ExportOptions select_options = options;
    // Changed on a copy, so the caller's options stay as they were and the walk below still reads
    // the originals.
    select_options.species_only = false;
    // Held to the end of the function, so that the selection, the topics and the passes read under
    // one snapshot. Positions in the list would lose their meaning if taxa changed between passes.
    TK_ASSIGN(auto snapshot, db::ReadSnapshot::begin(project.connection));
    TK_ASSIGN(auto ids, export_taxa_select(project, select_options));
    TK_ASSIGN(auto topics, topics_load(project.connection));

    // The archive is made under a temporary name beside the destination
    // and takes its name only when it is complete. Reserved first, so a
    // destination that cannot be written fails with the system's own words
    // before any taxon is read.
    TK_ASSIGN(auto archive, ReplacingFile::create(options.dest));
    // Writes into the file that archive holds open, so archive is declared first and outlives it.
    ZipStreamWriter zip(archive.fd(), options.dest);
    TK_ASSIGN(auto set, TaxonIdSet::create(project.connection, ids));

    // Settled once and given to both the data rows and eml.xml, so the two agree on language and
    // author.
    const std::string language = options.language.empty() ? "id" : options.language;
    const std::string author = export_author(project, options.author);
    DwcaWalk walk(project, options, topics, language, author, ids, job);
    // Media first, in the order their rows meet them, then the data files
    // in their fixed order, each written whole before the next begins.
    walk.start();
    // A failure in any pass returns from here before the commit, so an incomplete archive does not
    // take the destination's name.
    TK_TRY(walk.media_files(set, zip));
    TK_TRY(walk.taxa(set, zip));
    TK_TRY(walk.vernacular(set, zip));
    TK_TRY(walk.descriptions(set, zip));
    TK_TRY(walk.multimedia(set, zip));
    TK_TRY(walk.references(set, zip));
    TK_TRY(walk.distribution(set, zip));
    TK_TRY(walk.occurrences(set, zip));
    // Added once the row counts are final and no data file is open in the zip.
    TK_TRY(zip.add("meta.xml", meta_text(walk)));
    const EmlValues eml{export_title(project, options.title), author, language, export_clock_now()};
    TK_TRY(zip.add("eml.xml", eml_text(options, eml)));
    // A zip has its directory at the end, so it must be finished before the file is given its
    // final name.
    TK_TRY(zip.finish());
    TK_TRY(archive.commit(false));

    OrderedJson j = OrderedJson::object();
    // The number of selected taxa. "taxa" below counts the lines of the taxon file, synonyms
    // included: 10 taxa with 4 synonyms give a count of 10 and taxa of 14.
    j["count"] = ids.size();
    j["descriptions"] = walk.rows(kDescription);
    j["multimedia"] = walk.rows(kMultimedia);
    j["occurrences"] = walk.rows(kOccurrence);
    j["path"] = options.dest;
    j["taxa"] = walk.rows(kTaxon);
    j["vernacular"] = walk.rows(kVernacular);
    return j;
}

}  // namespace tk
