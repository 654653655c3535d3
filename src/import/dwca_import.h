// The Darwin Core Archive import: a ZIP whose meta.xml names a Taxon core
// and its extensions. The core gives taxa, parent links and synonyms; the
// VernacularName and Description extensions give vernacular names and topic
// contents; everything else in the archive is left alone. One transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "import/zip_archive.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// One data file as meta.xml describes it.
struct DwcaFileSpec {
    std::string row_type;
    std::string location;
    char delimiter = '\t';
    std::optional<char> enclosure;
    bool header_line = false;
    std::string encoding;  // as declared; empty or UTF-8 needs no decoding
    size_t id_column = 0;
    std::map<std::string, size_t> term_columns;       // term name -> column
    std::map<std::string, std::string> term_defaults;  // term name -> value, for empty or missing cells
};

struct DwcaMeta {
    DwcaFileSpec core;
    std::vector<DwcaFileSpec> extensions;  // in the order they close
};

// What a member may inflate to, whatever its header states: a few
// megabytes of deflated repetition can claim gigabytes. A data file's rows
// are held in memory, about four times its bytes; a quarter of a gigabyte
// of text is already a checklist of a million taxa.
inline constexpr size_t kDwcaMetaMaxBytes = size_t{16} << 20;
inline constexpr size_t kDwcaMemberMaxBytes = kZipPartMaxBytes;

// The local part of a term URI: after the last "/" or "#".
std::string dwca_term_name(std::string_view uri);

// Reads meta.xml. Fails on any XML syntax error, with "meta.xml tidak
// memiliki elemen <core>", or when the core is not a Taxon core.
Result<DwcaMeta> dwca_meta_parse(std::string_view xml);
// The same, whatever the core holds.
Result<DwcaMeta> dwca_meta_parse_any(std::string_view xml);

// Why an archive of another core is not read as a checklist: what it holds
// and where the program reads it, in one sentence.
std::string dwca_core_refusal(std::string_view row_type);

// An archive opened: its meta.xml read from the root, or from the one folder
// that holds it, the data files' locations then taken inside that folder.
struct DwcaOpened {
    ZipArchive zip;
    DwcaMeta meta;
};
Result<DwcaOpened> dwca_archive_open(const std::string& path);

// A data file as a table: one header per column, the term meta.xml puts
// there ("id" for the id or core id column, empty for a column no term
// names), then a column per term meta.xml gives one value for every row;
// the rows as read, without the header lines meta.xml says to skip.
struct DwcaTable {
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
};
Result<DwcaTable> dwca_file_table(const DwcaOpened& archive, const DwcaFileSpec& file);

// What a reading of a data file that keeps nothing finds: its rows (the
// header line aside), the most fields a row has, and how many rows have
// fewer fields than the descriptor's columns need.
struct DwcaFileCount {
    uint64_t rows = 0;
    size_t widest = 0;
    uint64_t narrower = 0;
};
Result<DwcaFileCount> dwca_member_count(const ZipArchive& zip, const DwcaFileSpec& spec,
                                        size_t limit = kDwcaMemberMaxBytes);
// Each row of the member in file order, the header line aside, made one at
// a time: memory stays that of a row, however many the file holds.
Status dwca_member_each(const ZipArchive& zip, const DwcaFileSpec& spec, size_t limit,
                        const std::function<Status(std::vector<std::string>&)>& row);
// Refuses a descriptor that puts a term in a column no row of the file has.
Status dwca_descriptor_fits(const DwcaFileSpec& spec, const DwcaFileCount& count);

// The rows of the member the spec names ("Berkas {} tidak ada di arsip"),
// decoded from its declared encoding.
Result<std::vector<std::vector<std::string>>> dwca_member_rows(const ZipArchive& zip, const DwcaFileSpec& spec,
                                                               size_t limit = kDwcaMemberMaxBytes);

// The term's text in the row: its column when not empty, else its default.
std::string dwca_row_value(const std::vector<std::string>& row, const DwcaFileSpec& spec, std::string_view term);

// The import; answers {created, descriptions, skipped, synonyms, vernacular},
// with, when there are any, the rows it left behind: under "notImported"
// those of extensions it does not read (distribution, multimedia,
// occurrences, otherRows, references), and those linked to no row of the
// core (unmatchedRows); and the rows narrower than meta.xml (shortRows).
Result<OrderedJson> dwca_import_run(db::Connection& conn, const std::string& path, JobCtx& ctx);

// What a report left behind, in sentences, one a line; empty when nothing.
std::string dwca_report_words(const OrderedJson& report);

}  // namespace tk
