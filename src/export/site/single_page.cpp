/*
 * Writes one taxon as a single HTML file with its pictures, recordings, fonts and styles embedded.
 * Media are first prepared in a private working folder, the page is rendered with "media/..."
 * references to them, and those references are then replaced by data URIs before the file is
 * written. Recordings share one size budget across the page and its sections, and those that don't
 * fit are named in a warning. The working folder is removed whether the export succeeded or not.
 */
#include "export/site/single_page.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "export/common/export_copy.h"
#include "export/common/export_options.h"
#include "export/site/accent_colour.h"
#include "export/site/builtin_templates.h"
#include "export/site/page_context.h"
#include "export/site/page_model.h"
#include "export/site/site_assets.h"
#include "export/site/site_env.h"
#include "export/site/site_export.h"
#include "export/site/template_resolve.h"
#include "lib/atomic_write.h"
#include "lib/file_error.h"
#include "lib/private_folder.h"
#include "lib/user_file.h"
#include "media/media_kind.h"
#include "repo/topics.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

// Keeps the requested size between 400 and 1400: 0 becomes 400, 2000 becomes 1400, and 900 stays.
uint32_t image_size_clamped(uint32_t size) { return std::clamp<uint32_t>(size, 400, 1400); }

// Only pictures and recordings belong on a page meant to travel alone.
std::vector<ExportMedia> page_kinds(const std::vector<ExportMedia>& items) {
    std::vector<ExportMedia> out;
    for (const auto& m : items) {
        if (m.media_type == "image" || m.media_type == "audio") out.push_back(m);
    }
    return out;
}

// One budget serves a whole page, so it is passed by reference through each call of budget_apply;
// dropped holds the names for the warning.
struct AudioBudget {
    uint64_t used = 0;
    std::vector<std::string> dropped;
};

// Returns the list without the recordings that would exceed the budget; other media pass
// uncounted. Recordings are taken first come, first served, and a dropped one uses nothing. With a
// limit of 100 and 70 used, a recording of 40 is dropped, but a later one of 30 still fits, since
// exactly 100 is allowed.
OrderedJson budget_apply(AudioBudget& budget, const fs::path& folder, std::vector<OrderedJson> list) {
    OrderedJson out = OrderedJson::array();
    for (auto& m : list) {
        if (m.value("media_type", "") == "audio") {
            const std::string out_name = m.value("out", "");
            std::error_code ec;
            // Measures the prepared file, so compression counts in its favour. The size is that of
            // the raw bytes; base64 adds about a third in the page.
            uintmax_t size = fs::file_size(folder / out_name, ec);
            // A file whose size can't be read counts as nothing and stays in the list.
            if (ec) size = 0;
            if (budget.used + size > kSingleAudioBudget) {
                // The warning prefers the item's own file name and falls back to the name in the
                // working folder.
                const auto& name = m["file_name"];
                budget.dropped.push_back(name.is_string() ? name.get<std::string>() : out_name);
                continue;
            }
            budget.used += size;
        }
        out.push_back(std::move(m));
    }
    return out;
}

// The part after the last dot, without the dot: "call.old.mp3" gives "mp3", and a name without a
// dot gives an empty text.
std::string extension_of(const std::string& file_name) {
    const auto dot = file_name.rfind('.');
    return dot == std::string::npos ? std::string() : file_name.substr(dot + 1);
}

// Every "media/{file}" in double quotes whose file lies in the working
// folder becomes the file's data URI.
Result<std::string> media_embed(std::string page, const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(file_failure(FileAction::list, folder, ec));
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        // The quotes belong to the search text, so "a.jpg" is not found inside the reference to
        // "a.jpg.png", and the replacement has to bring its own quotes.
        const std::string ref = fmt::format("\"media/{}\"", name);
        // Skips reading and encoding files the page doesn't mention, such as a recording the
        // budget dropped, which still lies in the folder.
        if (page.find(ref) == std::string::npos) continue;
        auto bytes = user_file_read(entry.path());
        // An unreadable file doesn't stop the export; its reference stays in the page as it was.
        if (!bytes) continue;
        const std::string uri =
            fmt::format("\"data:{};base64,{}\"", media_kind_from_extension(extension_of(name)).mime,
                        base64_encode(*bytes));
        // The page is rebuilt piece by piece, because replacing in place would move the rest of a
        // large page at each hit. The search runs on the old text, so inserted data is not scanned
        // in this pass.
        std::string out;
        out.reserve(page.size() + uri.size());
        size_t at = 0;
        for (size_t hit; (hit = page.find(ref, at)) != std::string::npos; at = hit + ref.size()) {
            out.append(page, at, hit - at);
            out += uri;
        }
        out.append(page, at, std::string::npos);
        page = std::move(out);
    }
    return page;
}

// A working folder no other run shares: the job id alone is not unique
// (every command-line run is job 1, every silent tool job 0).
Result<fs::path> work_folder_make(const fs::path& project_folder, uint64_t job_id) {
    return private_folder_make(project_folder / "cache", fmt::format("html-{}-", job_id));
}

}  // namespace

// Standard base64 with padding. Each three bytes form a 24-bit number that is read out as four
// groups of six bits: "Man" gives "TWFu".
std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 5 bytes need (5 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The step through uint8_t matters: where char is signed, a byte from 0x80 up would
        // otherwise be sign-extended and spoil the bits above it.
        const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                           uint32_t(uint8_t(bytes[i + 2]));
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // One byte fills two characters and two bytes fill three, with the low bits zero: "M" gives
    // "TQ==" and "Ma" gives "TWE=".
    if (rest == 1) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Matches the unquoted form url(fonts/name) exactly; a reference written in another way is left
// alone. Fonts the stylesheet doesn't name are not encoded.
std::string css_fonts_inline(std::string_view css) {
    std::string out(css);
    for (const auto& [name, bytes] : site_font_files()) {
        const std::string ref = fmt::format("url(fonts/{})", name);
        if (out.find(ref) == std::string::npos) continue;
        const std::string uri = fmt::format("url(data:font/woff2;base64,{})", base64_encode(bytes));
        std::string next;
        size_t at = 0;
        for (size_t hit; (hit = out.find(ref, at)) != std::string::npos; at = hit + ref.size()) {
            next.append(out, at, hit - at);
            next += uri;
        }
        next.append(out, at, std::string::npos);
        out = std::move(next);
    }
    return out;
}

Result<OrderedJson> html_single_export(OpenProject& project, const fs::path& work_folder, const JobCtx& job,
                                       const ExportOptions& options, const ExportEntity& stored) {
    // Cleaning works in place, so it gets a copy and the caller's entity stays as loaded. Depth 0
    // fits a page that is its own root.
    ExportEntity entity = stored;
    page_entity_clean(entity, 0);
    // One context serves the page's media and those of the sections, so the warnings of all these
    // calls gather in it.
    MediaCopyCtx media;
    media.output_folder = work_folder;
    media.image_max = image_size_clamped(options.image_max);
    media.watermark = options.watermark;
    media.compress_audio = options.compress_audio;
    media.project_folder = project.path;

    AudioBudget budget;
    OrderedJson page_media = OrderedJson::array();
    // The page's own media come before the sections' and so have first claim on the audio budget.
    if (options.include_media) page_media = budget_apply(budget, work_folder, export_media_prepare(media, page_kinds(entity.media)));
    OrderedJson sections = OrderedJson::array();
    for (const auto& sec : entity.sections) {
        OrderedJson list = OrderedJson::array();
        if (options.include_media) list = budget_apply(budget, work_folder, export_media_prepare(media, page_kinds(sec.media)));
        sections.push_back(topic_section_to_json(sec, std::move(list)));
    }

    // Copied only after the last media call, since a warning added later would be missing from the
    // answer.
    std::vector<std::string> warnings = media.warnings;
    if (!budget.dropped.empty()) {
        std::string names;
        for (const auto& n : budget.dropped) names += (names.empty() ? "" : ", ") + n;
        warnings.push_back(fmt::format("{} rekaman tidak ditanam karena terlalu besar untuk satu berkas HTML ({}). "
                                       "Pakai ekspor situs HTML untuk rekaman panjang.",
                                       budget.dropped.size(), names));
    }

    LoneSite site;
    site.title = export_title(project, options.title);
    site.author = export_author(project, options.author);
    site.year = site_year_now();
    site.accent = options.accent;
    site.accent_text = accent_on_light(site.accent);
    site.accent_text_dark = accent_on_dark(site.accent);
    site.icon_data = site_icon_data(options.template_id);
    site.template_id = template_resolve(options.template_id).preset;
    site.inline_css = css_fonts_inline(site_css_build(project.path, options.template_id));

    // The root is empty, so media references begin with "media/", the form media_embed looks for.
    const OrderedJson ctx =
        lone_sheet_context_build(record_to_json(site), "", entity, std::move(page_media), std::move(sections));

    TK_ASSIGN(auto env, site_env_build(project.path, options.template_id));
    env->set_cancel(job.cancel, job_cancelled().text());
    TK_ASSIGN(auto html, page_render(*env, "sheet.html", ctx, PageKind::single));
    // Embedding has to follow rendering, since it works on the references in the finished HTML.
    TK_ASSIGN(html, media_embed(std::move(html), work_folder));
    // The destination is written last, so a failed or cancelled render leaves it untouched.
    TK_TRY(file_write(fs::path(options.dest), html));

    return record_to_json(PagesAnswer{1, 0, options.dest, std::move(warnings)}, single_answer_fields());
}

// Exports the first taxon of the selection and ignores further ones; an empty selection is an
// error. The entity is loaded before the working folder is made, so a failure up to that point
// leaves no folder behind.
Result<OrderedJson> html_single_run(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    TK_ASSIGN(auto ids, export_taxa_select(project, options));
    if (ids.empty()) return fail(kExportNothingSelected);
    TK_ASSIGN(auto topics, topics_load(project.connection));
    TK_ASSIGN(auto entity, export_entity_load(project, ids.front(), options, topics));
    job_progress(job, 0, 1, entity.taxon.scientific_name);
    TK_ASSIGN(auto work, work_folder_make(project.path, job.id));
    // The result is kept unopened, so that a failure still passes through the cleanup below before
    // it is returned.
    auto result = html_single_export(project, work, job, options, entity);
    std::error_code ec;
    // The error code is ignored on purpose: a folder that can't be removed must not turn a
    // finished export into a failure.
    fs::remove_all(work, ec);
    return result;
}

}  // namespace tk
