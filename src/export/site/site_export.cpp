#include "export/site/site_export.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "db/connection.h"
#include "export/common/export_bundle.h"
#include "export/common/export_copy.h"
#include "export/site/autolink.h"
#include "export/site/page_context.h"
#include "export/site/page_model.h"
#include "export/site/single_page.h"
#include "export/site/site_assets.h"
#include "export/site/site_env.h"
#include "export/site/template_resolve.h"
#include "lib/atomic_write.h"
#include "lib/file_error.h"
#include "lib/text_arena.h"
#include "repo/glossary.h"
#include "repo/taxon_reads.h"
#include "repo/topics.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

Status folder_make(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(file_failure(FileAction::create_folder, folder, ec));
    return {};
}

// The links the linker added to a glossary definition, made to work from the
// site root where the glossary page lies: taxon pages one folder down, the
// glossary's own entries on this page. The linker only inserts, and only in
// front of a character of text, so an opening tag met where the stored text
// has no tag of its own is one it added; links the definition already held
// stay as written.
std::string links_from_root(std::string_view stored, std::string_view linked) {
    static constexpr std::string_view kTaxon = "<a class=\"tx\" href=\"";
    static constexpr std::string_view kTerm = "<a class=\"gl\" href=\"../glosarium.html#";
    std::string out;
    out.reserve(linked.size() + 64);
    size_t i = 0;
    size_t j = 0;
    while (i < linked.size()) {
        const bool added_here = j >= stored.size() || stored[j] != '<';
        const bool taxon = added_here && linked.substr(i).starts_with(kTaxon);
        const bool term = added_here && !taxon && linked.substr(i).starts_with(kTerm);
        if (!taxon && !term) {
            out += linked[i++];
            ++j;
            continue;
        }
        const size_t open_end = linked.find('>', i);
        const size_t close = linked.find("</a>", open_end);
        if (open_end == std::string_view::npos || close == std::string_view::npos) {
            out.append(linked.substr(i));
            break;
        }
        if (taxon) {
            out += kTaxon;
            out += "spesies/";
            out.append(linked.substr(i + kTaxon.size(), open_end + 1 - i - kTaxon.size()));
        } else {
            out += "<a class=\"gl\" href=\"#";
            out.append(linked.substr(i + kTerm.size(), open_end + 1 - i - kTerm.size()));
        }
        // The linked words come from the stored text; a term's <abbr> around
        // them was added with the link.
        std::string_view inner = linked.substr(open_end + 1, close - open_end - 1);
        out.append(inner);
        out += "</a>";
        if (term) {
            const size_t abbr_open = inner.find('>');
            const size_t abbr_close = inner.rfind("</abbr>");
            if (abbr_open != std::string_view::npos && abbr_close != std::string_view::npos)
                inner = inner.substr(abbr_open + 1, abbr_close - abbr_open - 1);
        }
        j += inner.size();
        i = close + 4;
    }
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
    IndexEntries entries;
    std::optional<LinkIndex> links;  // only when linking is on
    // What the pages being rendered may hold at once, on all the threads.
    std::shared_ptr<tpl::ValuePool> values;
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
            // The glossary page lies at the site's root; the linker works
            // on the cleaned text, so its own links and titles stay.
            p.definition = page_html_clean(t.definition, 0);
            if (run.links) p.definition = links_from_root(p.definition, auto_link(*run.links, p.definition, -1));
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
                m.caption = page_html_clean(m.caption, 0);
                items.push_back(std::move(m));
            }
            p.media = OrderedJson::array();
            for (auto& m : export_media_prepare(run.media, items)) p.media.push_back(std::move(m));
            page.terms.push_back(std::move(p));
        }
        pages.push_back(std::move(page));
    }
    const OrderedJson ctx = glossary_context_to_json(run.site, pages);
    TK_ASSIGN(auto html, page_render(*run.env, "glossary.html", ctx, PageKind::site));
    return file_write(run.dest / "glosarium.html", html, WriteMode::in_place);
}

// What one sheet needs once its data is read and its media copied; the rest
// (page objects, rendering, the file) needs neither the database nor the
// shared media state, so it may run on another thread.
struct SheetWork {
    ExportEntity entity;
    std::string slug;
    OrderedJson media;
    std::vector<OrderedJson> section_media;
    std::vector<std::string> section_html;
    OrderedJson children;
    OrderedJson prev;
    OrderedJson next;
};

Status sheet_render(TemplateEnv& env, const OrderedJson& site, const fs::path& folder, SheetWork&& w) {
    SheetContext sheet;
    sheet.sections = OrderedJson::array();
    for (size_t k = 0; k < w.entity.sections.size(); ++k) {
        OrderedJson s = topic_section_to_json(w.entity.sections[k], std::move(w.section_media[k]));
        s["html"] = std::move(w.section_html[k]);
        sheet.sections.push_back(std::move(s));
    }
    sheet.name_html = name_to_html(w.entity.taxon.scientific_name, w.entity.taxon.rank);
    sheet.page = taxon_page_to_json(w.entity);
    sheet.media = std::move(w.media);
    sheet.children = std::move(w.children);
    sheet.prev = std::move(w.prev);
    sheet.next = std::move(w.next);
    const OrderedJson ctx = sheet_context_to_json(site, "../", std::move(sheet));
    TK_ASSIGN(auto html, page_render(env, "sheet.html", ctx, PageKind::site));
    return file_write(folder / (w.slug + ".html"), html, WriteMode::in_place);
}

// Renders and writes sheets on a few threads of its own, each with its own
// compiled templates, fed in selection order through a short queue so memory
// stays flat. The first failure is kept; the feeder stops at it.
class SheetWriters {
public:
    SheetWriters(const OrderedJson& site, fs::path folder, std::vector<std::unique_ptr<TemplateEnv>> envs)
        : site_(site), folder_(std::move(folder)), envs_(std::move(envs)) {
        for (size_t t = 0; t < envs_.size(); ++t) threads_.emplace_back([this, t] { loop(*envs_[t]); });
    }
    ~SheetWriters() { finish(); }

    Status put(SheetWork&& w) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return queue_.size() < kQueueMax || failure_; });
        if (failure_) return fail(*failure_);
        queue_.push_back(std::move(w));
        ready_.notify_one();
        return {};
    }

    // Waits until every queued sheet is written; the first failure, if any.
    Status finish() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_) {
            if (t.joinable()) t.join();
        }
        if (failure_) return fail(*failure_);
        return {};
    }

private:
    static constexpr size_t kQueueMax = 64;

    void loop(TemplateEnv& env) {
        while (true) {
            SheetWork w;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
                if (queue_.empty()) return;
                w = std::move(queue_.front());
                queue_.pop_front();
            }
            room_.notify_one();
            auto done = sheet_render(env, site_, folder_, std::move(w));
            if (!done) {
                std::lock_guard lock(mutex_);
                if (!failure_) failure_ = done.error();
                queue_.clear();
                room_.notify_all();
            }
        }
    }

    const OrderedJson& site_;
    fs::path folder_;
    std::vector<std::unique_ptr<TemplateEnv>> envs_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<SheetWork> queue_;
    std::optional<Error> failure_;
    bool closed_ = false;
};

// The readers set the pace of a large site: a sheet's bundle is a dozen
// index seeks, taken in name order, so most of them wait on a read of the
// file. Four readers on eight cores wrote 200,000 pages in two thirds of the
// time of two; six gained nothing more.
size_t reader_threads(size_t sheets) {
    if (sheets < 256) return 0;
    const size_t cores = std::max<unsigned>(std::thread::hardware_concurrency(), 1);
    return std::clamp<size_t>(cores / 2, 1, 4);
}

// Small sites render on the job's thread; larger ones on up to four more.
size_t sheet_threads(size_t sheets) {
    if (sheets < 256) return 0;
    const size_t cores = std::max<unsigned>(std::thread::hardware_concurrency(), 1);
    return std::clamp<size_t>(cores - 1, 1, 4);
}

// The part of a sheet made from its bundle alone: cleaned, linked, its
// children and neighbours named. It reads only what is fixed before the
// first sheet (slugs, link index), so the readers make it beside each other
// and the job's thread keeps only the work that must follow the order.
struct SheetDraft {
    ExportEntity entity;
    std::vector<std::string> section_html;
    OrderedJson children;
    OrderedJson prev;
    OrderedJson next;
};

struct DraftInputs {
    const std::vector<int64_t>& ids;
    const PageSlugs& slugs;
    const LinkIndex* links;
};

SheetDraft sheet_draft(const DraftInputs& in, size_t i, ExportEntity&& entity) {
    const int64_t id = in.ids[i];
    page_entity_clean(entity, 1);
    SheetDraft d;
    d.section_html.reserve(entity.sections.size());
    // A page never links its own name, hence the taxon's id.
    for (const auto& sec : entity.sections)
        d.section_html.push_back(in.links ? auto_link(*in.links, sec.html, id) : sec.html);
    d.children = page_children(entity.children, in.slugs);
    d.prev = page_neighbour(in.ids, static_cast<int64_t>(i) - 1, in.slugs);
    d.next = page_neighbour(in.ids, static_cast<int64_t>(i) + 1, in.slugs);
    d.entity = std::move(entity);
    return d;
}

SheetWork sheet_prepare(SiteRun& run, const std::vector<int64_t>& ids, size_t i, SheetDraft&& d) {
    job_progress(run.job, i, ids.size(), d.entity.taxon.scientific_name);
    SheetWork w;
    w.media = OrderedJson::array();
    for (auto& m : export_media_prepare(run.media, d.entity.media)) w.media.push_back(std::move(m));
    w.section_media.reserve(d.entity.sections.size());
    for (const auto& sec : d.entity.sections) {
        OrderedJson media = OrderedJson::array();
        for (auto& m : export_media_prepare(run.media, sec.media)) media.push_back(std::move(m));
        w.section_media.push_back(std::move(media));
    }
    w.section_html = std::move(d.section_html);
    w.children = std::move(d.children);
    w.prev = std::move(d.prev);
    w.next = std::move(d.next);
    w.slug = run.slugs.find(ids[i])->slug;
    run.entries.push_back(index_entry_build(d.entity, w.slug, w.media));
    w.entity = std::move(d.entity);
    return w;
}

// A reader visits each taxon's rows once, in an order of its own, so a large
// page cache or a map of the file only holds pages it will not read again,
// and both grow with the project: three readers with the usual settings
// held a few hundred MiB at 200,000 pages.
constexpr const char* kLeanReading = "PRAGMA cache_size = -2048; PRAGMA mmap_size = 0";

Result<db::Connection> reader_tuned(db::Connection conn) {
    TK_TRY(conn.exec(kLeanReading));
    return conn;
}

// Reads the bundles of a large site ahead of the job's thread, each reader
// on a connection of its own, and hands them over in selection order; the
// job's thread then only copies media and keeps the order of everything
// that depends on it (media names, warnings, the index).
class EntityReaders {
public:
    EntityReaders(const OpenProject& project, const ExportOptions& options, const std::vector<Topic>& topics,
                  const DraftInputs& drafts, size_t threads)
        : options_(options), topics_(topics), ids_(drafts.ids), drafts_(drafts) {
        for (size_t t = 0; t < threads; ++t) {
            auto conn = db_open(project.path / "data.sqlite");
            if (conn) conn = reader_tuned(std::move(*conn));
            if (!conn) {
                failure_ = conn.error();
                break;
            }
            projects_.push_back(std::make_unique<OpenProject>(OpenProject{project.path, std::move(*conn)}));
        }
        for (auto& p : projects_) threads_.emplace_back([this, pr = p.get()] { loop(*pr); });
    }
    ~EntityReaders() { stop(); }

    // The bundle at position i, the positions taken strictly in order.
    Result<SheetDraft> take(size_t i) {
        std::unique_lock lock(mutex_);
        if (threads_.empty()) return fail(failure_ ? *failure_ : Error("Gagal membaca data"));
        done_.wait(lock, [&] { return ready_.contains(i); });
        Result<SheetDraft> r = std::move(ready_.at(i));
        ready_.erase(i);
        taken_ = i + 1;
        room_.notify_all();
        return r;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        room_.notify_all();
        for (auto& t : threads_) {
            if (t.joinable()) t.join();
        }
    }

private:
    static constexpr size_t kAhead = 128;

    void loop(OpenProject& project) {
        // Every reader sees one state of the project for the whole export. A
        // reader whose snapshot cannot begin still reads, one statement at a
        // time, and any read that fails ends the export with its error.
        auto snapshot = db::ReadSnapshot::begin(project.connection);
        while (true) {
            size_t i;
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] { return stopped_ || next_ >= ids_.size() || next_ < taken_ + kAhead; });
                if (stopped_ || next_ >= ids_.size()) break;
                i = next_++;
            }
            auto entity = export_entity_load(project, ids_[i], options_, topics_);
            Result<SheetDraft> draft = entity ? Result<SheetDraft>(sheet_draft(drafts_, i, std::move(*entity)))
                                              : Result<SheetDraft>(fail(entity.error()));
            std::lock_guard lock(mutex_);
            ready_.emplace(i, std::move(draft));
            done_.notify_all();
        }
    }

    const ExportOptions& options_;
    const std::vector<Topic>& topics_;
    const std::vector<int64_t>& ids_;
    const DraftInputs& drafts_;
    std::vector<std::unique_ptr<OpenProject>> projects_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::condition_variable room_;
    std::map<size_t, Result<SheetDraft>> ready_;
    std::optional<Error> failure_;
    size_t next_ = 0;
    size_t taken_ = 0;
    bool stopped_ = false;
};

Status sheets_write(SiteRun& run, const std::vector<int64_t>& ids, const std::vector<Topic>& topics,
                    const SitePageTexts& texts) {
    const fs::path folder = run.dest / "spesies";
    const size_t threads = sheet_threads(ids.size());
    const DraftInputs drafts{ids, run.slugs, run.links ? &*run.links : nullptr};
    if (threads == 0) {
        for (size_t i = 0; i < ids.size(); ++i) {
            TK_TRY(job_checkpoint(run.job));
            TK_ASSIGN(auto entity, export_entity_load(run.project, ids[i], run.options, topics));
            TK_TRY(sheet_render(*run.env, run.site, folder,
                                sheet_prepare(run, ids, i, sheet_draft(drafts, i, std::move(entity)))));
        }
        return {};
    }
    std::vector<std::unique_ptr<TemplateEnv>> envs;
    for (size_t t = 0; t < threads; ++t) {
        TK_ASSIGN(auto env, site_env_compile(texts));
        env->set_cancel(run.job.cancel, job_cancelled().text());
        env->set_value_pool(run.values);
        envs.push_back(std::move(env));
    }
    SheetWriters writers(run.site, folder, std::move(envs));
    EntityReaders readers(run.project, run.options, topics, drafts, reader_threads(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) {
        Status step = job_checkpoint(run.job);
        if (step) {
            auto draft = readers.take(i);
            if (draft) step = writers.put(sheet_prepare(run, ids, i, std::move(*draft)));
            else step = fail(draft.error());
        }
        if (!step) {
            readers.stop();
            // The sheets already handed over are still written, as they
            // would have been on one thread.
            auto written = writers.finish();
            return written ? step : written;
        }
    }
    return writers.finish();
}

Status index_write(SiteRun& run) {
    const IndexGroups groups = index_groups_build(run.entries);
    const bool paged = run.entries.size() > kIndexPagedAbove;
    if (paged) {
        for (const auto& letter : groups.letters) {
            const OrderedJson ctx = index_context_to_json(run.site, run.entries, groups, true, letter);
            TK_ASSIGN(auto html, page_render(*run.env, "index.html", ctx, PageKind::site));
            TK_TRY(file_write(run.dest / index_letter_file(letter), html, WriteMode::in_place));
        }
    }
    const OrderedJson ctx = index_context_to_json(run.site, run.entries, groups, paged, "");
    TK_ASSIGN(auto html, page_render(*run.env, "index.html", ctx, PageKind::site));
    return file_write(run.dest / "index.html", html, WriteMode::in_place);
}

Status assets_write(SiteRun& run) {
    const fs::path assets = run.dest / "assets";
    TK_TRY(file_write(assets / "style.css", site_css_build(run.project.path, run.options.template_id), WriteMode::in_place));
    TK_TRY(site_fonts_write(run.dest, run.options.template_id));
    TK_TRY(site_script_write(assets / "app.js"));
    TK_TRY(file_write(assets / "icon.svg", site_icon_svg(run.options.template_id), WriteMode::in_place));
    return file_write(assets / "search-data.js", search_data_text(search_index_to_json(run.entries)), WriteMode::in_place);
}

// The job's connection reads every taxon once to name the pages and the
// links; with its usual cache and map it would keep a share of the project
// that grows with it for the whole run, where a site needs none. Its own
// settings come back when the export ends, however it ends.
class LeanReads {
public:
    static Result<LeanReads> begin(db::Connection& conn) {
        TK_ASSIGN(auto cache, conn.query_int("PRAGMA cache_size"));
        TK_ASSIGN(auto map, conn.query_int("PRAGMA mmap_size"));
        TK_TRY(conn.exec(kLeanReading));
        return LeanReads(conn, cache.value_or(-2000), map.value_or(0));
    }
    LeanReads(LeanReads&& other) noexcept
        : conn_(std::exchange(other.conn_, nullptr)), cache_(other.cache_), map_(other.map_) {}
    LeanReads& operator=(LeanReads&&) = delete;
    ~LeanReads() {
        if (conn_) (void)conn_->exec(fmt::format("PRAGMA cache_size = {}; PRAGMA mmap_size = {}", cache_, map_));
    }

private:
    LeanReads(db::Connection& conn, int64_t cache, int64_t map) : conn_(&conn), cache_(cache), map_(map) {}
    db::Connection* conn_;
    int64_t cache_;
    int64_t map_;
};

// Names the pages in selection order, which settles which of two taxa of one
// name keeps the plain slug; the names are read in whatever order is cheaper.
Status slugs_assign(db::Connection& conn, const std::vector<int64_t>& ids, PageSlugs& slugs) {
    TextArena text;
    std::vector<std::pair<std::string_view, std::string_view>> names(ids.size());
    std::vector<char> found(ids.size(), 0);
    TK_TRY(taxon_rows_visit(conn, "scientific_name, rank", ids, [&](size_t i, const db::Stmt& row) -> Status {
        TK_ASSIGN(auto name, row.text(1));
        TK_ASSIGN(auto rank, row.text(2));
        names[i] = {text.keep(name), text.keep(rank)};
        found[i] = 1;
        return {};
    }));
    slugs.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!found[i]) return fail(fmt::format("Entitas {} tidak ditemukan", ids[i]));
        slugs.assign(ids[i], names[i].first, names[i].second);
    }
    return {};
}

Result<OrderedJson> site_mode(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    // The site is built in a folder of its own beside the destination and
    // moved there only when every page is written: a failed, cancelled or
    // killed export leaves no half-made site (nor empty folders) behind.
    auto site_folder = ReplacingFolder::create(fs::path(options.dest));
    if (!site_folder) return fail(Error("Gagal membuat folder tujuan").caused_by(site_folder.error().text()));
    SiteRun run{project, options, job, site_folder->path(), nullptr, {}, {}, {}, {}, std::nullopt};
    if (auto made = folder_make(run.dest / "spesies"); !made) {
        return fail(Error("Gagal membuat folder tujuan").caused_by(made.error().text()));
    }
    TK_TRY(folder_make(run.dest / "assets"));
    TK_TRY(folder_make(run.dest / "media"));

    TK_ASSIGN(auto lean, LeanReads::begin(project.connection));
    TK_ASSIGN(auto snapshot, db::ReadSnapshot::begin(project.connection));
    TK_ASSIGN(auto ids, export_taxa_select(project, options));
    TK_ASSIGN(auto topics, topics_load(project.connection));
    const SitePageTexts texts = site_page_texts(project.path, options.template_id);
    TK_ASSIGN(run.env, site_env_compile(texts));
    // A long page stops as soon as the job is cancelled, not when it ends.
    run.env->set_cancel(job.cancel, job_cancelled().text());
    run.values = std::make_shared<tpl::ValuePool>(run.env->limits().value_bytes);
    run.env->set_value_pool(run.values);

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

    TK_TRY(slugs_assign(project.connection, ids, run.slugs));

    if (options.auto_link) {
        const std::optional<std::string> glossary_page =
            has_glossary ? std::optional<std::string>("../glosarium.html") : std::nullopt;
        TK_ASSIGN(run.links, link_index_build(project.connection, run.slugs, glossary_page));
    }

    run.media.output_folder = run.dest / "media";
    run.media.watermark = options.watermark;
    run.media.project_folder = project.path;
    run.media.image_max = options.image_max;
    run.media.compress_audio = options.compress_audio;

    run.entries.reserve(ids.size());
    TK_TRY(sheets_write(run, ids, topics, texts));
    if (has_glossary) TK_TRY(glossary_write(run, terms));
    // The index needs only its entries; the names and links of every page
    // make room for it, the largest of its pages being made at once.
    run.links.reset();
    run.slugs = {};
    TK_TRY(index_write(run));
    TK_TRY(assets_write(run));
    TK_TRY(site_folder->commit());
    job_progress(job, ids.size(), ids.size(), "Selesai");

    PagesAnswer answer{static_cast<int64_t>(ids.size()), static_cast<int64_t>(run.media.copied.size()),
                       (fs::path(options.dest) / "index.html").string(), run.media.warnings};
    return record_to_json(answer);
}

}  // namespace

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
