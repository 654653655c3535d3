// The assistant's twenty tools, as every front end sees them: the catalogue
// (names, labels, the descriptions models read, argument schemas, kinds) and
// the executor that runs one tool by name with a JSON argument object
// against one open project. The interface (through `ai_tool`), the provider
// exchange and the MCP server all go through this header and nothing else.
//
// The descriptions steer the models, so they are kept word for word; every
// consumer lists the tools in catalogue order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/project_folder.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

// What a tool does to the project.
enum class ToolKind {
    baca = 0,     // reads the project only
    periksa = 1,  // asks an online service and records what it learns
    tulis = 2,    // changes the project or writes files
};

// "baca", "periksa" or "tulis".
const char* tool_kind_word(ToolKind kind);

struct ToolDef {
    std::string name;
    std::string label;        // shown in the conversation and the approval prompt
    std::string description;  // what the model is told
    Json schema;              // JSON Schema of the argument object (keys sorted)
    ToolKind kind = ToolKind::baca;
    bool always_ask = false;  // asked before every call, even with automatic approval
};

// The twenty tools in catalogue order, built anew on every call.
std::vector<ToolDef> ai_tool_catalogue();

// The entry of one tool, or none for a name outside the catalogue.
std::optional<ToolDef> ai_tool_find(std::string_view name);

// The sorted schema is copied key by key, so its written order stays sorted.
inline OrderedJson tool_schema_to_json(const Json& schema) { return OrderedJson::parse(schema.dump()); }
inline OrderedJson tool_kind_to_json(ToolKind kind) { return tool_kind_word(kind); }

// One element of `ai_tools_list`.
constexpr auto record_fields(std::type_identity<ToolDef>) {
    using D = ToolDef;
    return std::make_tuple(field("name", &D::name), field("label", &D::label), field("description", &D::description),
                           field("schema", &D::schema, tool_schema_to_json), field("jenis", &D::kind, tool_kind_to_json),
                           field("selaluTanya", &D::always_ask));
}

OrderedJson tool_def_to_json(const ToolDef& def);

// ---- The executor -------------------------------------------------------

struct ToolExecOptions {
    // Only tools of kind baca run; the others fail without touching anything
    // (the MCP server's read-only mode).
    bool read_only = false;
};

// Runs one tool: its output as compact JSON text (object keys in ascending
// byte order, non-ASCII as UTF-8), or its failure. A name outside the
// catalogue fails with "Tool tidak dikenal: {}". The project's connection and
// folder are used; it is never opened or closed here. Work a tool does is
// committed before it answers.
Result<std::string> ai_tool_execute(OpenProject& project, std::string_view name, const Json& args,
                                    const ToolExecOptions& options = {});

// What `ai_tool` answers for one call. A failure's output is "Galat: " and
// its text.
struct ToolResult {
    std::string id;
    std::string name;
    std::string output;
    bool is_error = false;
};

constexpr auto record_fields(std::type_identity<ToolResult>) {
    using R = ToolResult;
    return std::make_tuple(field("id", &R::id), field("name", &R::name), field("output", &R::output),
                           field("isError", &R::is_error));
}
ToolResult tool_result_of(std::string_view name, const Result<std::string>& outcome);
OrderedJson tool_result_to_json(const ToolResult& r);

// ---- Tool jobs ----------------------------------------------------------

// Makes the visible job a long tool reports through, from the job label.
using JobStarter = std::function<JobCtx(std::string_view label)>;

// While it lives, tools run on this thread start their jobs through the
// starter; the jobs started are kept, in start order, for the caller to
// finish. Without a scope (the MCP server, tests) tools get silent jobs of
// id 0 whose flag no one can set.
class ToolJobScope {
public:
    explicit ToolJobScope(JobStarter starter);
    ~ToolJobScope();
    ToolJobScope(const ToolJobScope&) = delete;
    ToolJobScope& operator=(const ToolJobScope&) = delete;
    // The jobs started so far; the scope forgets them.
    std::vector<JobCtx> take_started();
};

// The job a long tool runs under: labelled and visible under a scope,
// silent otherwise.
JobCtx ai_job_start(std::string_view label);

// ---- Argument readers (shared by every tool) ----------------------------

// A JSON integer fitting int64, or a text that is one after trimming;
// otherwise "Argumen `{}` (bilangan bulat) wajib diisi".
Result<int64_t> arg_int_required(const Json& args, std::string_view key);
// The JSON integers of an array, in order, duplicates kept; anything else
// is skipped or gives the empty list.
std::vector<int64_t> arg_id_list(const Json& array);
// `arg_id_list` of "entitas_ids".
std::vector<int64_t> arg_entity_ids(const Json& args);
// A JSON string trimmed; anything else is the empty text.
std::string arg_text(const Json& args, std::string_view key);
// The string elements of an array, untrimmed; the default when not an array.
std::vector<std::string> arg_text_list(const Json& args, std::string_view key, std::vector<std::string> dflt);
// A JSON boolean, else the default ("true" and 1 are not booleans).
bool arg_flag(const Json& args, std::string_view key, bool dflt);
// A JSON integer fitting int64 (not 5.0, not "5"), else none.
std::optional<int64_t> arg_int_optional(const Json& args, std::string_view key);
// Any JSON number, else none.
std::optional<double> arg_number(const Json& args, std::string_view key);

}  // namespace tk
