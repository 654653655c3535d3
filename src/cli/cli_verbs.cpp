#include "cli/cli_verbs.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "cli/cli.h"
#include "cli/cli_quick.h"
#include "db/project_folder.h"
#include "export/export_dispatch.h"
#include "export/site/template_pack.h"
#include "geo/map_regions.h"
#include "html/html_text.h"
#include "import/dwca_import.h"
#include "import/import_preview.h"
#include "import/table_import.h"
#include "import/xml_project_import.h"
#include "lib/unicode.h"
#include "mcp/mcp_server.h"
#include "names/scientific_name.h"
#include "occurrences/distribution_maps.h"
#include "occurrences/occ_import.h"
#include "online/remote_fetch.h"
#include "online/status_check.h"
#include "repo/contents.h"
#include "repo/records.h"
#include "repo/taxon_query.h"
#include "repo/taxon_writes.h"
#include "repo/topics.h"
#include "services/name_check_online.h"
#include "taxa/classify_fill.h"

namespace tk {

namespace {

using Clock = std::chrono::steady_clock;

// The project a verb works on, with a word when another program (the
// desktop window, the MCP server) has it open as well.
Result<OpenProject> verb_project_open(const std::filesystem::path& folder) {
    TK_ASSIGN(auto project, project_folder_open(folder));
    if (const std::string elsewhere = project_presence_text(project.presence); !elsewhere.empty()) cli_warn(elsewhere);
    return project;
}

}  // namespace

Status cli_impor_okurensi(const std::string& project, const std::string& file) {
    TK_ASSIGN(auto open, verb_project_open(project));
    TK_ASSIGN(SheetPreview preview, occ_columns_suggest(file, ""));
    // The mapping is shown before anything is imported, so a wrong guess is
    // on the screen even when the import then fails.
    std::string lines;
    for (size_t i = 0; i < std::min(preview.headers.size(), preview.suggestions.size()); ++i) {
        if (preview.suggestions[i] == "ignore") continue;
        const std::string& header = preview.headers[i];
        const size_t width = utf8_length(header);
        lines += fmt::format("  {}{} → {}\n", header, std::string(width < 20 ? 20 - width : 0, ' '),
                             preview.suggestions[i]);
    }
    cli_out(lines);
    OccImportSpec spec{file, preview.sheet, preview.suggestions, "PreservedSpecimen"};
    JobCtx ctx = cli_job_ctx(kOccImportLabel);
    const auto start = Clock::now();
    TK_ASSIGN(OccImportResult result, occ_file_import(open.connection, spec, ctx));
    const double seconds = cli_seconds_since(start);
    OrderedJson shown = to_json(result);
    shown["taxonIds"] = "…";
    cli_progress_finish();
    cli_out(fmt::format("{}  ({:.1f} dtk)\n", json_dump(shown), seconds));
    return {};
}

Status cli_cek_nama(const std::string& source, const std::string& name) {
    // Nothing to ask a service about: say so rather than send an empty query.
    if (utf8_trim(name_text_clean(name)).empty()) return fail("Nama ilmiah yang akan dicek kosong");
    const ParsedName parsed = scientific_name_parse(name);
    const std::string query = parsed.canonical.empty() ? name : parsed.canonical;
    NameCheck result = name_check_online(nullptr, source, query, parsed.authorship, parsed.rank, "");
    const std::string text = json_dump_pretty(name_check_to_json(result)) + "\n";
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return fail("Gagal menulis hasil cek nama ke keluaran standar");
    // The record says what went wrong; the exit status tells a script.
    if (result.verdict == "error")
        return fail(result.error.empty() ? std::string("Layanan nama tidak dapat dihubungi") : result.error);
    return {};
}

Status cli_klasifikasi(const std::string& project) {
    TK_ASSIGN(auto p, verb_project_open(project));
    TK_ASSIGN(auto ids, taxon_ids_search(p.connection, TaxonQuery{}));
    JobCtx ctx = cli_job_ctx("Klasifikasi");
    const auto start = Clock::now();
    ClassifyFillFailures failures;
    TK_ASSIGN(OrderedJson result, classify_fill_run(p.connection, ids, false, ctx, &failures));
    cli_progress_finish();
    cli_out(fmt::format("{} takson diproses dalam {:.1f} dtk: {}\n", ids.size(), cli_seconds_since(start),
                        result.dump()));
    // The answer counts a look-up that never reached GBIF as not found; a
    // script must not take an unreachable service for a finished run.
    if (failures.count > 0) {
        Error e(fmt::format("GBIF tidak dapat dihubungi untuk {} pencarian; takson itu belum dilengkapi",
                            failures.count));
        if (failures.first) e.caused_by(failures.first->text());
        return fail(std::move(e));
    }
    return {};
}

// A Darwin Core Archive of taxa, read as the import screen reads it; what it
// left behind is said in words beside the counts.
namespace {
Status cli_impor_dwca(db::Connection& conn, const std::string& file) {
    JobCtx ctx = cli_job_ctx("Impor Darwin Core Archive");
    TK_ASSIGN(OrderedJson report, dwca_import_run(conn, file, ctx));
    cli_progress_finish();
    cli_out(json_dump(report) + "\n");
    if (const std::string words = dwca_report_words(report); !words.empty()) cli_err(words);
    return {};
}
}  // namespace

Status cli_impor(const std::string& project, const std::string& file, bool remove_unused) {
    TK_ASSIGN(auto open, verb_project_open(project));
    if (utf8_lower(std::filesystem::path(file).extension().string()) == ".zip")
        return cli_impor_dwca(open.connection, file);
    TK_ASSIGN(ImportPreview preview, import_mapping_suggest(open.connection, file, ""));
    for (size_t i = 0; i < std::min(preview.headers.size(), preview.suggestions.size()); ++i) {
        const std::string& header = preview.headers[i];
        size_t width = utf8_length(header);
        cli_out(fmt::format("  {}{} → {}\n", header, std::string(width < 32 ? 32 - width : 0, ' '),
                            preview.suggestions[i]));
    }
    // Headers guessed from a record would import the table shifted by one.
    if (!preview.notice.empty()) return fail(preview.notice);
    // Every letter is read as well as it can be; the user still hears why
    // some may look wrong.
    if (!preview.encoding_notice.empty()) cli_err(preview.encoding_notice + "\n");
    ImportSpec spec;
    spec.path = file;
    spec.sheet = preview.sheet;
    spec.mapping = preview.suggestions;
    spec.mode = "merge";
    spec.remove_unused = remove_unused;
    spec.create_hierarchy = true;
    spec.clean_html = true;
    JobCtx ctx = cli_job_ctx("Impor");
    TK_ASSIGN(OrderedJson report, table_import_run(open.connection, spec, ctx));
    cli_progress_finish();
    cli_out(json_dump(report) + "\n");
    // The command line cannot change the mapping, so the user hears what
    // was left out and how a table says it better.
    if (const int64_t bare = report.value("bareEpithets", int64_t{0}); bare > 0)
        cli_err(
            fmt::format("{} baris hanya berisi epitet tanpa genus dan dilewati; tambahkan kolom \"genus\" ke "
                        "tabelnya agar namanya lengkap\n",
                        bare));
    if (const int64_t lowered = report.value("epithetsLowered", int64_t{0}); lowered > 0)
        cli_err(
            fmt::format("{} baris memuat epitet yang tidak ditulis dengan huruf kecil; epitetnya diubah ke huruf "
                        "kecil\n",
                        lowered));
    return {};
}

Status cli_unduh_daring(const std::string& project, const std::vector<std::string>& names) {
    TK_ASSIGN(auto open, verb_project_open(project));
    std::vector<int64_t> ids;
    for (const auto& name : names) {
        TK_ASSIGN(auto id, taxon_find_by_name(open.connection, name));
        if (id) ids.push_back(*id);
        else cli_err(fmt::format("Tidak ditemukan: {}\n", name));
    }
    RemoteFetchOpts opts;
    opts.photo_sources = {"inat", "gbif", "commons"};
    opts.photos_per_taxon = 6;
    opts.occ_sources = {"gbif"};
    opts.occ_max = 100;
    opts.allow_nc = true;
    JobCtx ctx = cli_job_ctx("Unduh daring");
    TK_ASSIGN(OrderedJson result, remote_fetch_run(open, ids, opts, ctx));
    cli_progress_finish();
    cli_out(json_dump(result) + "\n");
    // What was fetched is kept; what a source could not give is a failure
    // a script must see, not a finished run.
    const auto& failed = result["failed"];
    if (!failed.empty()) {
        Error e(fmt::format("Unduh daring tidak lengkap: {} permintaan gagal", failed.size()));
        e.caused_by(failed.front().get<std::string>());
        return fail(std::move(e));
    }
    return {};
}

namespace {

// "a, b dan c"
std::string joined(std::span<const std::string_view> names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " dan " : ", ";
        out += names[i];
    }
    return out;
}

std::vector<std::string_view> template_preset_ids() {
    std::vector<std::string_view> out;
    for (const auto& p : template_presets()) out.push_back(p.id);
    return out;
}

// Lines of accepted values under a verb in the help.
std::vector<std::string> verb_values(std::string_view verb) {
    if (verb == "ekspor")
        return {fmt::format("<format>: {}", joined(export_format_ids())),
                fmt::format("--template: {}, atau id template yang diimpor (bawaan: modern)",
                            joined(template_preset_ids()))};
    if (verb == "cek-nama") return {fmt::format("<sumber>: {} (auto memilih layanan sendiri)", joined(kNameCheckSources))};
    if (verb == "peta") return {fmt::format("<lapisan>: {} (bawaan: {})", joined(kMapLayerNames), kMapLayerNames[0])};
    if (verb == "isi-uji") return {"<jumlah>: bilangan bulat 0 atau lebih"};
    return {};
}

Status verb_ekspor(const CliArgs& a) {
    TK_ASSIGN(ExportOptions options, cli_export_options(a));
    const auto formats = export_format_ids();
    // Refused before the project is opened, so nothing is written.
    if (std::ranges::find(formats, options.format) == formats.end())
        return fail(fmt::format("Format ekspor tidak dikenal: {}; pilihan: {}", options.format, joined(formats)));
    if (!template_preset_known(options.template_id) && !user_template_load(options.template_id))
        cli_warn(fmt::format("template \"{}\" tidak dikenal; dipakai template {}", options.template_id,
                             template_preset(options.template_id).id));
    TK_ASSIGN(auto project, verb_project_open(a.positional.at(0)));
    JobCtx job = cli_job_ctx(export_job_label(options.format));
    const auto start = Clock::now();
    TK_ASSIGN(auto result, export_execute(project, options, job));
    const double seconds = cli_seconds_since(start);
    cli_progress_finish();
    // Keys in ascending byte order, as every object the verbs print.
    cli_out(fmt::format("{}  ({:.1f} dtk)\n", json_dump(Json(result)), seconds));
    return {};
}

// The conservation status of every live species-level taxon, by name.
Status verb_status(const CliArgs& a) {
    TK_ASSIGN(auto project, verb_project_open(a.positional.at(0)));
    TaxonQuery q;
    q.species_only = true;
    TK_ASSIGN(auto ids, taxon_ids_search(project.connection, q));
    JobCtx ctx = cli_job_ctx("Status konservasi");
    const auto start = Clock::now();
    TK_ASSIGN(auto result, status_check_run(project.connection, ids, ctx));
    const double seconds = cli_seconds_since(start);
    cli_progress_finish();
    // As the interface's notice says it: the run went on without IUCN.
    if (result.value("offline", false)) cli_warn("GBIF tidak terjangkau, kategori IUCN dilewati");
    // Keys in ascending byte order, nested objects included.
    const Json sorted = Json::parse(json_dump(result));
    cli_out(fmt::format("{} takson dicek dalam {:.1f} dtk: {}\n", ids.size(), seconds, json_dump(sorted)));
    return {};
}

// The command line takes no backup first: the desktop commands do.
Status verb_impor_xml(const CliArgs& a) {
    TK_ASSIGN(auto project, verb_project_open(a.positional.at(0)));
    JobCtx job = cli_job_ctx("Impor XML");
    const auto start = Clock::now();
    TK_ASSIGN(auto result, xml_import_run(project, a.positional.at(1), job));
    const double seconds = cli_seconds_since(start);
    cli_progress_finish();
    cli_out(fmt::format("{}  ({:.1f} dtk)\n", json_dump(result), seconds));
    return {};
}

// The distribution map of one taxon named by its scientific name; earlier
// automatic maps of it are replaced.
Status verb_peta(const CliArgs& a) {
    std::string layer(kMapLayerNames[0]);
    if (a.positional.size() > 2) {
        layer = a.positional[2];
        if (std::ranges::find(kMapLayerNames, layer) == std::end(kMapLayerNames)) {
            cli_warn(fmt::format("lapisan peta \"{}\" tidak dikenal; dipakai {} (pilihan: {})", layer,
                                 kMapLayerNames[0], joined(kMapLayerNames)));
            layer = kMapLayerNames[0];
        }
    }
    TK_ASSIGN(auto project, verb_project_open(a.positional.at(0)));
    const std::string& name = a.positional.at(1);
    TK_ASSIGN(auto id, taxon_find_by_name(project.connection, name));
    if (!id) return fail(fmt::format("Tidak ditemukan: {}", name));
    MapOpts opts;
    opts.layer = layer;
    opts.labels = true;
    opts.replace = true;
    JobCtx job = cli_job_ctx("Peta");
    TK_ASSIGN(auto result, distribution_maps_make(project, {*id}, opts, job));
    cli_progress_finish();
    cli_out(json_dump(to_json(result)) + "\n");
    return {};
}

// The switch is looked for among all the arguments; the project is always
// the first after the verb, even when that is the switch itself.
Status verb_mcp(const CliArgs& a) { return mcp_serve(a.rest.at(0), cli_has_switch(a.all, "--baca-saja")); }

// The name may come as one argument or as several words.
Status verb_cek_nama(const CliArgs& a) {
    const std::string& source = a.positional.at(0);
    if (std::ranges::find(kNameCheckSources, source) == std::end(kNameCheckSources))
        return fail(fmt::format("Sumber cek nama tidak dikenal: {}; pilihan: {}", source, joined(kNameCheckSources)));
    std::string name;
    for (size_t i = 1; i < a.positional.size(); ++i) {
        if (!name.empty()) name += ' ';
        name += a.positional[i];
    }
    return cli_cek_nama(source, name);
}

// The option may stand anywhere on the command line.
Status verb_impor(const CliArgs& a) {
    return cli_impor(a.positional.at(0), a.positional.at(1), cli_has_switch(a.all, "--hapus-kolom-kosong"));
}

Status verb_impor_okurensi(const CliArgs& a) { return cli_impor_okurensi(a.positional.at(0), a.positional.at(1)); }
Status verb_klasifikasi(const CliArgs& a) { return cli_klasifikasi(a.positional.at(0)); }
Status verb_unduh_daring(const CliArgs& a) {
    return cli_unduh_daring(a.positional.at(0), std::vector<std::string>(a.positional.begin() + 1, a.positional.end()));
}

Status verb_help(const CliArgs&) {
    cli_out(cli_help_text());
    return {};
}

constexpr CliBody kBodies[] = {
    {"ekspor", verb_ekspor},
    {"status", verb_status},
    {"impor-xml", verb_impor_xml},
    {"peta", verb_peta},
    {"mcp", verb_mcp},
    {"cek-nama", verb_cek_nama},
    {"impor", verb_impor},
    {"impor-okurensi", verb_impor_okurensi},
    {"klasifikasi", verb_klasifikasi},
    {"unduh-daring", verb_unduh_daring},
    {"bantuan", verb_help},
    {"--help", verb_help},
    {"-h", verb_help},
};

}  // namespace

std::span<const CliBody> cli_all_bodies() {
    static const std::vector<CliBody> all = [] {
        std::vector<CliBody> out(std::begin(kBodies), std::end(kBodies));
        for (const auto& b : cli_quick_bodies()) out.push_back(b);
        return out;
    }();
    return all;
}

std::string cli_help_text() {
    std::string out = fmt::format("{} — mode baris perintah\n\n", cli_version_text());
    out += "Pemakaian: tanakora <perintah> [argumen…]\n";
    out += "Tanpa perintah, atau dengan sebuah folder proyek, jendela Tanakora dibuka.\n\nPerintah:\n";
    for (const auto& verb : cli_verb_specs()) {
        if (verb.summary.empty()) continue;
        out += fmt::format("  {}\n      {}\n", cli_verb_usage(verb), verb.summary);
        for (const auto& line : verb_values(verb.name)) out += fmt::format("      {}\n", line);
    }
    return out;
}

Result<ExportOptions> cli_export_options(const CliArgs& a) {
    ExportOptions options = export_options_default();
    options.format = a.positional.at(1);
    options.dest = a.positional.at(2);
    // The template is looked for among all process arguments, as typed.
    if (auto t = cli_option_value(a.all, 0, "--template")) options.template_id = *t;
    if (cli_has_switch(a.rest, "--per-takson")) options.combine = false;
    if (auto v = cli_option_value(a.rest, 0, "--takson")) {
        auto id = id_arg_parse(*v);
        // Exporting the whole project for a mistyped id would be a surprise.
        if (!id) return fail(fmt::format("--takson memerlukan id takson berupa bilangan bulat, bukan \"{}\"", *v));
        options.query.ids = std::vector<int64_t>{*id};
        options.single = true;
        options.include_excluded = true;
    }
    return options;
}

}  // namespace tk
