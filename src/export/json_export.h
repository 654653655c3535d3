// The JSON export: the selected taxa with everything their bundles hold, as
// one compact JSON document streamed to the file one taxon at a time, so
// memory holds one bundle whatever the size of the selection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/project_folder.h"
#include "export/common/export_bundle.h"
#include "export/common/export_file.h"
#include "export/common/export_options.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// Compact JSON written straight to a buffered file. Commas between members
// and elements are the writer's business; callers say key, value, open and
// close. A failed write is kept and answered by `status()`, so a record is
// written as a plain list of calls.
class JsonStreamWriter {
public:
    explicit JsonStreamWriter(ExportFile& file) : file_(file) {}

    JsonStreamWriter& begin_object();
    JsonStreamWriter& end_object();
    JsonStreamWriter& begin_array();
    JsonStreamWriter& end_array();
    JsonStreamWriter& key(std::string_view k);
    JsonStreamWriter& string(std::string_view s);
    JsonStreamWriter& integer(int64_t v);
    JsonStreamWriter& real(std::optional<double> v);
    JsonStreamWriter& boolean(bool v);
    JsonStreamWriter& null();
    JsonStreamWriter& opt_int(const std::optional<int64_t>& v);
    JsonStreamWriter& opt_string(const std::optional<std::string>& v);
    // A member in one call.
    template <class F>
    JsonStreamWriter& member(std::string_view k, F&& write_value) {
        key(k);
        write_value(*this);
        return *this;
    }
    // Raw text known to be one valid JSON value.
    JsonStreamWriter& raw_value(std::string_view json);
    Status status() const;

private:
    void separate();
    void put(std::string_view bytes);
    ExportFile& file_;
    std::vector<bool> first_;  // per open container: no member written yet
    bool after_key_ = false;
    std::optional<Error> error_;
    std::string scratch_;  // one value's text, reused
};

// The escaping of every string of the document: quote and backslash escaped,
// control characters as \b \t \n \f \r or \u00xx, everything else as it is.
void json_string_append(std::string& out, std::string_view s);
// The shortest text that reads back to the same double, always with a point
// or an exponent ("106.0"); null when there is no value or it is not finite.
std::string json_real_text(std::optional<double> v);

// Writes the key and the array of alternative-name objects.
void alt_name_json_write(JsonStreamWriter& w, std::string_view key, const std::vector<AltName>& names);
// Writes the key "media" and its array of media item objects.
void export_media_json_write(JsonStreamWriter& w, const std::vector<ExportMedia>& items);

// Writes the document at `dest` and answers {"count": n, "path": dest}. A
// failure after the file was created leaves what was written so far.
Result<OrderedJson> json_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job);

}  // namespace tk
