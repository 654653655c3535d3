#include "export/site/site_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "export/export_bundle.h"
#include "export/site/page_context.h"
#include "export/site/page_model.h"
#include "export/site/single_page.h"
#include "export/site/site_env.h"
#include "export/site/site_standin.h"
#include "export/site/template_resolve.h"
#include "media/export_copy.h"
#include "repo/glossary.h"
#include "repo/taxon_reads.h"
#include "repo/topics.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

Status folder_make(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    return {};
}

// The links the linker made for a species page, made to work from the
// site root, where the glossary page lies.
std::string links_from_root(std::string html) {
    static constexpr std::string_view kTaxon = "<a class=\"tx\" href=\"";
    static constexpr std::string_view kTerm = "<a class=\"gl\" href=\"../glosarium.html#";
    std::string out;
    out.reserve(html.size() + 64);
    size_t at = 0;
    while (at < html.size()) {
        const size_t tx = html.find(kTaxon, at);
        const size_t gl = html.find(kTerm, at);
        const size_t next = std::min(tx, gl);
        if (next == std::string::npos) break;
        out.append(html, at, next - at);
        if (next == tx) {
            out += kTaxon;
            out += "spesies/";
            at = next + kTaxon.size();
        } else {
            out += "<a class=\"gl\" href=\"#";
            at = next + kTerm.size();
        }
    }
    out.append(html, at, std::string::npos);
    return out;
}

struct SiteRun {
    OpenProject& project;
    const ExportOptions& options;
    JobCtx& job;
    fs::path dest;
    std::unique_ptr<TemplateEnv> env;
    OrderedJson site;
    PageSlugs slugs;
    MediaCopyCtx media;
    std::vector<IndexEntry> entries;
};

Result<std::vector<GlossaryTerm>> glossary_all(db::Connection& conn) {
    return glossary_terms_load(conn, std::nullopt, "");
}

Status glossary_write(SiteRun& run, const std::vector<GlossaryTerm>& all) {
    TK_ASSIGN(auto sets, glossary_sets_load(run.project.connection));
    // An alias names the entry of its main term, which may lie in another set.
    std::map<int64_t, int64_t> set_of;
    for (const auto& t : all) set_of[t.id] = t.set_id;
    std::vector<GlossarySetPage> pages;
    for (const auto& set : sets) {
        TK_ASSIGN(auto terms, glossary_terms_load(run.project.connection, set.id, ""));
        GlossarySetPage page{set.id, set.name, {}};
        for (const auto& t : terms) {
            if (t.excluded) continue;
            GlossaryTermPage p;
            p.term = t.term;
            p.anchor = glossary_anchor(set.id, t.term);
            p.definition = t.definition;
            if (run.options.auto_link) {
                std::string linked = standin::auto_link(t.definition, -1);
                if (linked != t.definition) p.definition = links_from_root(std::move(linked));
            }
            if (t.alias_of && t.alias_term) {
                p.alias = *t.alias_term;
                auto main = set_of.find(*t.alias_of);
                p.alias_anchor = glossary_anchor(main == set_of.end() ? set.id : main->second, *t.alias_term);
            }
            TK_ASSIGN(auto links, media_links_load(run.project.connection, std::nullopt, std::nullopt, t.id));
            std::vector<ExportMedia> items;
            for (const auto& l : links) {
                if (!l.media) continue;
                ExportMedia m = export_media_build(run.project.path, *l.media, l.caption_override);
                m.credit.clear();
                items.push_back(std::move(m));
            }
            p.media = OrderedJson::array();
            for (auto& m : export_media_prepare(run.media, items)) p.media.push_back(std::move(m));
            page.terms.push_back(std::move(p));
        }
        pages.push_back(std::move(page));
    }
    const OrderedJson ctx = glossary_context_to_json(run.site, pages);
    TK_ASSIGN(auto html, run.env->render("glossary.html", ctx));
    return site_text_write(run.dest / "glosarium.html", html);
}

Status sheet_write(SiteRun& run, const std::vector<int64_t>& ids, const std::vector<Topic>& topics, size_t i) {
    const int64_t id = ids[i];
    TK_ASSIGN(auto entity, export_entity_load(run.project, id, run.options, topics));
    job_progress(run.job, i, ids.size(), entity.taxon.scientific_name);
    SheetContext sheet;
    sheet.media = OrderedJson::array();
    for (auto& m : export_media_prepare(run.media, entity.media)) sheet.media.push_back(std::move(m));
    sheet.sections = OrderedJson::array();
    for (const auto& sec : entity.sections) {
        OrderedJson s = topic_section_to_json(sec);
        // A page never links its own name, hence the taxon's id.
        if (run.options.auto_link) s["html"] = standin::auto_link(sec.html, id);
        OrderedJson media = OrderedJson::array();
        for (auto& m : export_media_prepare(run.media, sec.media)) media.push_back(std::move(m));
        s["media"] = std::move(media);
        sheet.sections.push_back(std::move(s));
    }
    sheet.children = page_children(entity.children, run.slugs);
    sheet.name_html = name_to_html(entity.taxon.scientific_name, entity.taxon.rank);
    sheet.prev = page_neighbour(ids, static_cast<int64_t>(i) - 1, run.slugs);
    sheet.next = page_neighbour(ids, static_cast<int64_t>(i) + 1, run.slugs);
    sheet.page = taxon_page_to_json(entity);
    const std::string& slug = *run.slugs.find(id);
    IndexEntry entry = index_entry_build(entity, slug, sheet.media);
    const OrderedJson ctx = sheet_context_to_json(run.site, "../", std::move(sheet));
    TK_ASSIGN(auto html, run.env->render("sheet.html", ctx));
    TK_TRY(site_text_write(run.dest / "spesies" / (slug + ".html"), html));
    run.entries.push_back(std::move(entry));
    return {};
}

Status index_write(SiteRun& run) {
    const IndexGroups groups = index_groups_build(run.entries);
    const bool paged = run.entries.size() > kIndexPagedAbove;
    OrderedJson entries_json = OrderedJson::array();
    for (const auto& e : run.entries) entries_json.push_back(index_entry_to_json(e));
    if (paged) {
        for (const auto& letter : groups.letters) {
            const OrderedJson ctx = index_context_to_json(run.site, run.entries, entries_json, groups, true, letter);
            TK_ASSIGN(auto html, run.env->render("index.html", ctx));
            TK_TRY(site_text_write(run.dest / index_letter_file(letter), html));
        }
    }
    const OrderedJson ctx = index_context_to_json(run.site, run.entries, entries_json, groups, paged, "");
    TK_ASSIGN(auto html, run.env->render("index.html", ctx));
    return site_text_write(run.dest / "index.html", html);
}

Status assets_write(SiteRun& run) {
    const fs::path assets = run.dest / "assets";
    TK_TRY(site_text_write(assets / "style.css", standin::css_build(run.project.path, run.options.template_id)));
    TK_TRY(standin::fonts_write(run.dest, run.options.template_id));
    TK_TRY(standin::script_write(assets / "app.js"));
    return site_text_write(assets / "search-data.js", standin::search_data(run.entries));
}

Result<OrderedJson> site_mode(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    SiteRun run{project, options, job, fs::path(options.dest), nullptr, {}, {}, {}, {}};
    if (auto made = folder_make(run.dest / "spesies"); !made) {
        return fail(Error("Gagal membuat folder tujuan").caused_by(made.error().text()));
    }
    TK_TRY(folder_make(run.dest / "assets"));
    TK_TRY(folder_make(run.dest / "media"));

    TK_ASSIGN(auto ids, export_taxa_select(project, options));
    TK_ASSIGN(auto topics, topics_load(project.connection));
    TK_ASSIGN(run.env, site_env_build(project.path, options.template_id));

    std::vector<GlossaryTerm> terms;
    bool has_glossary = false;
    if (options.include_glossary) {
        TK_ASSIGN(terms, glossary_all(project.connection));
        has_glossary = std::any_of(terms.begin(), terms.end(), [](const GlossaryTerm& t) { return !t.excluded; });
    }

    SiteInfo info;
    info.title = export_title(project, options.title);
    info.subtitle = options.subtitle;
    info.author = export_author(project, options.author);
    info.year = site_year_now();
    info.accent = options.accent;
    info.template_id = template_resolve(options.template_id).preset;
    info.has_glossary = has_glossary;
    run.site = site_info_to_json(info);

    {
        TK_ASSIGN(auto names, project.connection.prepare("SELECT scientific_name, rank FROM taxon WHERE id = ?1"));
        for (int64_t id : ids) {
            TK_TRY(names.reset());
            names.bind(1, id);
            TK_ASSIGN(bool row, names.step());
            if (!row) return fail(kQueryReturnedNoRows);
            TK_ASSIGN(auto name, names.text(0));
            TK_ASSIGN(auto rank, names.text(1));
            run.slugs.assign(id, name, rank);
        }
    }

    run.media.output_folder = run.dest / "media";
    run.media.watermark = options.watermark;
    run.media.project_folder = project.path;
    run.media.image_max = options.image_max;
    run.media.compress_audio = options.compress_audio;

    for (size_t i = 0; i < ids.size(); ++i) {
        TK_TRY(job_checkpoint(job));
        TK_TRY(sheet_write(run, ids, topics, i));
    }
    TK_TRY(index_write(run));
    if (has_glossary) TK_TRY(glossary_write(run, terms));
    TK_TRY(assets_write(run));
    job_progress(job, ids.size(), ids.size(), "Selesai");

    OrderedJson result = OrderedJson::object();
    result["path"] = (run.dest / "index.html").string();
    result["count"] = ids.size();
    result["media"] = run.media.copied.size();
    result["warnings"] = run.media.warnings;
    return result;
}

}  // namespace

Status site_text_write(const fs::path& file, std::string_view text) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return fail(std::strerror(errno));
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int write_errno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!ok) return fail(std::strerror(write_errno));
    if (!closed) return fail(std::strerror(errno));
    return {};
}

std::string site_year_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y", &local);
    return buf;
}

Result<OrderedJson> html_site_export(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    if (options.single) return html_single_run(project, options, job);
    return site_mode(project, options, job);
}

}  // namespace tk
