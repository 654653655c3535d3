/*
 * Converts export requests between JSON and their records. Each reader hands record_from_json the
 * field tuple that record_fields builds for its type, and each read_json overload passes through
 * the matching deserialize function, so a field takes part in the reading by its entry in
 * record_fields.
 */
#include "export/common/export_options.h"

#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

ExportOptions export_options_default() { return ExportOptions{}; }

Status read_json(const Json& value, TaxonQueryOpt& out) {
    TK_ASSIGN(out, taxon_query_opt_deserialize(value));
    return {};
}

Result<TaxonQueryOpt> taxon_query_opt_deserialize(const Json& value) {
    return record_from_json<TaxonQueryOpt>(value, "TaxonQueryOpt", record_fields(std::type_identity<TaxonQueryOpt>{}));
}

Status read_json(const Json& value, ExportOptions& out) {
    TK_ASSIGN(out, export_options_deserialize(value));
    return {};
}

Result<ExportOptions> export_options_deserialize(const Json& value) {
    return record_from_json<ExportOptions>(value, "ExportOptions", record_fields(std::type_identity<ExportOptions>{}));
}

OrderedJson export_options_to_json(const ExportOptions& o) { return record_to_json(o); }

std::string export_job_label(const std::string& format) { return fmt::format("Ekspor {}", utf8_upper(format)); }

}  // namespace tk
