/*
 * Builds Word documents in memory and writes them in one of three layouts: a single taxon, all
 * taxa in one file, or a folder with a file for each taxon. docx_document_new sets up styles and
 * page size, and docx_taxon_write appends one taxon to the body. Links, pictures and list
 * numberings are registered in lists beside the body, which refers to them by id, so both sides
 * must be filled together. The single layout loads its taxon itself; the two writers are driven by
 * export_frame_run through begin, taxon and finish.
 */
#include "export/docx_export.h"

#include <atomic>
#include <cmath>

#include <fmt/format.h>
#include <vips/vips.h>

#include "export/document_common.h"
#include "export/export_frame.h"
#include "html/html_text.h"
#include "lib/unicode.h"
#include "lib/user_file.h"
#include "image/image_codec.h"
#include "names/rank_labels.h"
#include "repo/topics.h"
#include "lib/file_error.h"

namespace tk {

namespace {

// Shared by every document of the process, so ids never repeat in one.
std::atomic<uint64_t> g_hyperlink_ids{0};
std::atomic<uint64_t> g_image_ids{0};

// An inch has 914400 EMU, so this places pictures at 96 pixels per inch.
constexpr int64_t kEmuPerPixel = 9525;
// Reached at 567 pixels (567 * 9525 = 5400675); from there on docx_image_add scales the picture
// down on the page, though its pixels stay.
constexpr int64_t kMaxWidthEmu = 5'400'000;

DocxRunProps props(std::optional<int> size, std::string color = {}, bool bold = false, bool italic = false) {
    DocxRunProps p;
    p.size = size;
    p.color = std::move(color);
    p.bold = bold;
    p.italic = italic;
    return p;
}

DocxParagraph plain_line(std::string text, DocxRunProps p) {
    DocxParagraph para;
    para.add(docx_text_run(std::move(text), std::move(p)));
    return para;
}

// The run carries its own size, 22, which in Word wins over the 24 that docx_document_new gives
// the Heading2 style. A change to the style's size alone would not show in these headings.
DocxParagraph heading2(const std::string& text, const std::string& accent) {
    DocxParagraph p;
    p.style = "Heading2";
    p.add(docx_text_run(text, props(22, accent, true)));
    return p;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

bool is_hex6(std::string_view s) {
    if (s.size() != 6) return false;
    // The cast is needed because isxdigit is undefined for negative values, which a plain char can
    // hold in UTF-8 text.
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Decoded, scaled to fit `side` with a triangle filter, flattened to RGB
// and encoded as PNG; none when any step fails.
std::optional<std::pair<std::string, std::pair<int, int>>> picture_png(const std::filesystem::path& file,
                                                                       uint32_t side) {
    if (!vips_ready()) return std::nullopt;
    auto bytes = user_file_read(file);
    if (!bytes) return std::nullopt;
    // libvips uses this memory without copying it and may decode only when pixels are asked for,
    // so `bytes` must outlive the pixel reads below.
    VipsRef img(vips_image_new_from_buffer(bytes->data(), bytes->size(), "", nullptr));
    if (!img.image) {
        // The libvips error text gathers in one buffer for the whole process. A picture that is
        // merely skipped must clear it, or its message would turn up in a later, unrelated
        // failure.
        vips_error_clear();
        return std::nullopt;
    }
    VipsRef current(std::move(img));
    const int w = vips_image_get_width(current.image), h = vips_image_get_height(current.image);
    if (uint32_t(w) > side || uint32_t(h) > side) {
        // The tighter side decides: 3000 x 2000 with side 1200 gives factor 0.4 and 1200 x 800.
        // Smaller pictures are never enlarged, as they do not enter this branch.
        const double f = std::min(double(side) / w, double(side) / h);
        const int nw = std::max(1, int(std::lround(w * f))), nh = std::max(1, int(std::lround(h * f)));
        VipsRef out;
        // Both scales are worked out again from the rounded sizes, so the result matches nw x nh
        // rather than the unrounded factor.
        if (vips_resize(current.image, &out.image, double(nw) / w, "vscale", double(nh) / h, "kernel",
                        VIPS_KERNEL_LINEAR, nullptr) != 0) {
            vips_error_clear();
            return std::nullopt;
        }
        current = std::move(out);
    }
    auto rgba = rgba_from_vips(current.image);
    if (!rgba) return std::nullopt;
    auto vi = vips_from_rgba(*rgba);
    if (!vi) return std::nullopt;
    VipsRef rgb;
    if (vips_extract_band(vi->image, &rgb.image, 0, "n", 3, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    void* buf = nullptr;
    size_t len = 0;
    if (vips_pngsave_buffer(rgb.image, &buf, &len, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    std::string png(static_cast<const char*>(buf), len);
    // The buffer was allocated by libvips and belongs to the caller; it is released with g_free
    // once the string holds its own copy.
    g_free(buf);
    return std::make_pair(std::move(png), std::make_pair(rgba->width, rgba->height));
}

void block_write(DocxDocument& doc, const HtmlBlock& b) {
    switch (b.kind) {
        case HtmlBlockKind::Heading: {
            auto p = docx_runs_paragraph(doc, b.runs);
            p.style = "Heading3";
            doc.body.emplace_back(std::move(p));
            break;
        }
        case HtmlBlockKind::Paragraph: doc.body.emplace_back(docx_runs_paragraph(doc, b.runs)); break;
        case HtmlBlockKind::List: {
            if (b.items.empty()) break;
            // Each level is numbered or bulleted as its first item's list.
            DocxNumbering numbering;
            // Levels that no item uses keep the kind of the list as a whole.
            numbering.ordered.fill(b.ordered);
            std::array<bool, kDocxListLevels> seen{};
            // Must run in item order, because the first item seen at a level fixes its kind: with
            // a bulleted and then a numbered item at depth 1, level 1 is bulleted. An item without
            // a place counts as top level, and depths past the last level are folded into it.
            auto level_of = [&](size_t i) {
                const ListItemPlace at = i < b.places.size() ? b.places[i] : ListItemPlace{0, b.ordered};
                const int level = std::min(at.depth, kDocxListLevels - 1);
                if (!seen[size_t(level)]) numbering.ordered[size_t(level)] = at.ordered;
                seen[size_t(level)] = true;
                return level;
            };
            std::vector<int> levels;
            for (size_t i = 0; i < b.items.size(); ++i) levels.push_back(level_of(i));
            doc.numberings.push_back(numbering);
            // The id is the size after the push, so ids start at 1 and the first list of a
            // document gets 1. Each list adds its own numbering; with a shared one, Word would
            // carry the count of one numbered list on into the next.
            const int num_id = int(doc.numberings.size());
            for (size_t i = 0; i < b.items.size(); ++i) {
                DocxParagraph p;
                p.list = DocxListItem{num_id, levels[i]};
                for (const auto& r : b.items[i]) p.add(docx_inline_run(r));
                doc.body.emplace_back(std::move(p));
            }
            break;
        }
        case HtmlBlockKind::Table: {
            DocxTable t;
            for (const auto& row : b.rows) {
                std::vector<DocxParagraph> cells;
                for (const auto& cell : row) cells.push_back(docx_runs_paragraph(doc, cell));
                t.rows.push_back(std::move(cells));
            }
            doc.body.emplace_back(std::move(t));
            break;
        }
        case HtmlBlockKind::Quote: {
            auto p = docx_runs_paragraph(doc, b.runs);
            p.indent_left = 567;
            doc.body.emplace_back(std::move(p));
            break;
        }
        // An image block inside the text writes nothing; the pictures of a document come from the
        // media lists given to docx_image_add.
        case HtmlBlockKind::Image: break;
        case HtmlBlockKind::Rule:
            doc.body.emplace_back(plain_line("\u2014\u2014\u2014\u2014\u2014", props(std::nullopt, "BBBBBB")));
            break;
    }
}

}  // namespace

// Gives six hex digits without the '#', as used for run colours. "#1a2b3c" gives "1a2b3c", while a
// short form such as "#abc" or a colour name falls back to the same orange that ExportOptions has
// as its default.
std::string docx_accent(const std::string& accent) {
    std::string_view rest(accent);
    while (rest.starts_with('#')) rest.remove_prefix(1);
    if (is_hex6(rest)) return std::string(rest);
    return "c85a12";
}

DocxDocument docx_document_new(const ExportOptions& options) {
    DocxDocument doc;
    const std::string accent = docx_accent(options.accent);
    doc.styles = {
        {"Title", "Title", props(52, accent, true)},
        {"Heading1", "Heading 1", props(40, {}, true)},
        {"Heading2", "Heading 2", props(24, accent, true)},
        {"Heading3", "Heading 3", props(22, {}, true)},
        {"Caption", "Caption", props(18, "666666")},
    };
    doc.default_font = "Calibri";
    doc.core.when = export_clock_now();
    // Sizes are in twentieths of a point, 1440 to the inch: letter is 8.5 * 1440 = 12240 by 11 *
    // 1440 = 15840. Other values of `paper`, the default "a4" among them, are not refused but keep
    // the page size a new DocxDocument starts with.
    if (options.paper == "a5") {
        doc.page_width = 8391;
        doc.page_height = 11906;
    } else if (options.paper == "letter") {
        doc.page_width = 12240;
        doc.page_height = 15840;
    }
    return doc;
}

// Adds a name word by word, one run each, so that rank markers and the hybrid sign stay upright
// inside an italic name: in "Carex flava var. alpina" only "var." is upright. If the rank is not
// italic, no word is. Each word after the first brings its leading space along, and a double space
// yields an empty word, so the runs joined together give back the name exactly.
void docx_name_runs(DocxParagraph& paragraph, const std::string& name, const std::string& rank, int size) {
    const bool italic = rank_is_italic(rank);
    size_t start = 0;
    bool first = true;
    while (true) {
        const size_t sp = name.find(' ', start);
        const std::string word = name.substr(start, sp == std::string::npos ? std::string::npos : sp - start);
        const bool upright = word == "subsp." || word == "var." || word == "f." || word == "\u00d7";
        paragraph.add(docx_text_run(first ? word : " " + word, props(size, {}, false, italic && !upright)));
        first = false;
        if (sp == std::string::npos) break;
        start = sp + 1;
    }
}

DocxRun docx_inline_run(const InlineRun& run) {
    std::string text = run.text;
    // A newline within longer text becomes a space here; a run that is nothing but a newline is
    // turned into a line break earlier, in docx_runs_paragraph.
    std::replace(text.begin(), text.end(), '\n', ' ');
    DocxRunProps p;
    p.bold = run.bold;
    p.italic = run.italic;
    if (run.underline) p.underline = "single";
    if (run.superscript || run.subscript) p.size = 16;
    return docx_text_run(std::move(text), std::move(p));
}

// Needs the document as well as the runs, because a link is stored in two places: its target goes
// into doc.hyperlinks and its piece carries the same id. The paragraph must therefore end up in
// that same document. Links that do not start with "http", such as relative ones, are written as
// ordinary text.
DocxParagraph docx_runs_paragraph(DocxDocument& doc, const InlineRuns& runs) {
    DocxParagraph p;
    for (const auto& r : runs) {
        if (r.text == "\n") {
            p.add(docx_break_run(DocxRun::Kind::LineBreak));
        } else if (r.link && r.link->size() >= 4 && r.link->starts_with("http")) {
            const std::string id = fmt::format("rIdHyperlink{}", ++g_hyperlink_ids);
            doc.hyperlinks.emplace_back(id, *r.link);
            DocxRun run = docx_inline_run(r);
            run.props.color = "1F5FBF";
            run.props.underline = "single";
            p.pieces.push_back({std::move(run), id});
        } else {
            p.add(docx_inline_run(r));
        }
    }
    return p;
}

void docx_image_add(DocxDocument& doc, const std::vector<ExportMedia>& items, uint32_t largest_side) {
    for (const auto& m : items) {
        if (m.media_type != "image") continue;
        auto png = picture_png(m.abs, largest_side);
        // A picture that cannot be read or converted is left out along with its caption, and the
        // export goes on.
        if (!png) continue;
        int64_t cx = int64_t(png->second.first) * kEmuPerPixel, cy = int64_t(png->second.second) * kEmuPerPixel;
        if (cx > kMaxWidthEmu) {
            // The height must be scaled before cx is overwritten. For 1200 x 800 pixels, cx is
            // 11430000 and cy 7620000, which gives cy = 7620000 * 5400000 / 11430000 = 3600000;
            // with cx already capped, the height would stay as it was and the picture would be
            // stretched.
            cy = cy * kMaxWidthEmu / cx;
            cx = kMaxWidthEmu;
        }
        DocxRun pic = docx_break_run(DocxRun::Kind::Picture);
        pic.picture_rid = fmt::format("rIdImage{}", ++g_image_ids);
        pic.cx = cx;
        pic.cy = cy;
        // The same id stands in the run and in this list, which is how the placed picture finds
        // its PNG bytes.
        doc.pictures.emplace_back(pic.picture_rid, std::move(png->first));
        DocxParagraph p;
        p.add(std::move(pic));
        doc.body.emplace_back(std::move(p));

        const std::string caption = html_to_text(m.caption);
        std::string text;
        if (!caption.empty() && !m.credit.empty()) text = caption + " \u2014 " + m.credit;
        else text = caption.empty() ? m.credit : caption;
        // With neither caption nor credit there is no caption paragraph, only the picture.
        if (text.empty()) continue;
        DocxParagraph cap = plain_line(text, props(18, "666666"));
        cap.style = "Caption";
        doc.body.emplace_back(std::move(cap));
    }
}

// Appends one taxon to whatever the body already holds, in reading order: lineage, name, common
// names, facts, pictures, synonyms, sections, references, author. Parts without content are left
// out with their headings. Page breaks are left to the caller, so the same function serves the
// combined file and the one-taxon documents.
DocxDocument& docx_taxon_write(DocxDocument& doc, const ExportEntity& e, const ExportOptions& options) {
    const Taxon& t = e.taxon;
    const std::string accent = docx_accent(options.accent);
    if (!e.lineage.empty()) {
        std::vector<std::string> names;
        for (const auto& l : e.lineage) names.push_back(l.name);
        doc.body.emplace_back(plain_line(join(names, " \u203a "), props(18, "777777")));
    }
    DocxParagraph name;
    name.style = "Heading1";
    docx_name_runs(name, t.scientific_name, t.rank, 40);
    if (!t.authorship.empty()) name.add(docx_text_run(" " + t.authorship, props(24, "666666")));
    doc.body.emplace_back(std::move(name));

    if (!e.vernacular.empty()) {
        std::vector<std::string> names;
        for (const auto& v : e.vernacular)
            names.push_back(v.region.empty() ? v.name : fmt::format("{} ({})", v.name, v.region));
        doc.body.emplace_back(plain_line(join(names, " \u00b7 "), props(26)));
    }
    std::vector<std::string> facts;
    if (!t.family.empty()) facts.push_back("Famili: " + t.family);
    // Added without a condition, so the facts line is never empty.
    facts.push_back("Peringkat: " + rank_display_label(t.rank));
    if (!t.iucn_category.empty()) facts.push_back("IUCN: " + t.iucn_category);
    if (e.status) {
        if (e.status->p106_no) facts.push_back(fmt::format("Dilindungi P.106/2018 (no. {})", *e.status->p106_no));
        if (!e.status->cites_appendix.empty()) facts.push_back("CITES Apendiks " + e.status->cites_appendix);
    }
    doc.body.emplace_back(plain_line(join(facts, "   |   "), props(18, "555555")));

    // The user's limit holds only between 400 and 1200: the default of 1600 is cut to 1200, and 0
    // does not mean unlimited here but gives 400.
    docx_image_add(doc, e.media, std::clamp<uint32_t>(options.image_max, 400, 1200));

    if (!e.synonyms.empty()) {
        doc.body.emplace_back(heading2("SINONIM", accent));
        for (const auto& s : e.synonyms) {
            DocxParagraph p;
            // The fixed rank "species" decides the slant of every synonym, whatever the rank of
            // the taxon itself.
            docx_name_runs(p, s.name, "species", 22);
            p.add(docx_text_run(" " + s.authorship));
            doc.body.emplace_back(std::move(p));
        }
    }
    for (const auto& s : e.sections) {
        if (!s.hide_heading) {
            auto h = heading2(utf8_upper(s.title), accent);
            // Keeps the heading on the same page as the paragraph after it.
            h.keep_next = true;
            doc.body.emplace_back(std::move(h));
        }
        for (const auto& b : html_to_blocks(s.html)) block_write(doc, b);
        // Section pictures have a fixed limit of 900 pixels and do not follow image_max.
        docx_image_add(doc, s.media, 900);
    }
    if (!e.references.empty()) {
        doc.body.emplace_back(heading2("REFERENSI", accent));
        size_t i = 0;
        for (const auto& r : e.references) {
            const std::string doi = r.doi.empty() ? "" : " doi:" + r.doi;
            doc.body.emplace_back(plain_line(fmt::format("{}. {}{}", ++i, r.citation, doi), props(20)));
        }
    }
    if (!t.author.empty()) doc.body.emplace_back(plain_line("Penulis: " + t.author, props(18, "777777", false, true)));
    return doc;
}

namespace {

// Collects all taxa in one document and writes it only in finish, so memory grows with the
// selection and this writer puts nothing at the destination before the last taxon is in. begin
// replaces doc_ as a whole and must therefore run before the first taxon.
class DocxCombined : public ExportFrameWriter {
public:
    DocxCombined(OpenProject& project, const ExportOptions& options) : project_(project), options_(options) {}

    Status begin(const std::vector<Topic>&, size_t count) override {
        doc_ = docx_document_new(options_);
        doc_.core.title = export_title(project_, options_.title);
        doc_.core.author = export_author(project_, options_);
        DocxParagraph title = plain_line(doc_.core.title, props(56, {}, true));
        title.style = "Title";
        doc_.body.emplace_back(std::move(title));
        if (!options_.subtitle.empty()) doc_.body.emplace_back(plain_line(options_.subtitle, props(28, "555555")));
        if (!doc_.core.author.empty()) doc_.body.emplace_back(plain_line(doc_.core.author, props(24)));
        doc_.body.emplace_back(plain_line(
            fmt::format("{} entitas \u00b7 {}", count, export_date_dmy(export_clock_now())), props(20, "777777")));
        // The field builds the contents from heading level 1 only. Taxon names are what carries
        // Heading1 here, so the list holds one entry per taxon and no section headings.
        doc_.body.emplace_back(DocxToc{"Daftar Isi", "TOC \\o \"1-1\""});
        return {};
    }

    Status taxon(size_t, const ExportEntity& e) override {
        // The break comes before each taxon, which also parts the first one from the title and
        // contents.
        DocxParagraph brk;
        brk.add(docx_break_run(DocxRun::Kind::PageBreak));
        doc_.body.emplace_back(std::move(brk));
        docx_taxon_write(doc_, e, options_);
        return {};
    }

    Result<OrderedJson> finish(size_t count) override {
        TK_TRY(docx_file_write(doc_, options_.dest));
        return export_count_path(options_, count);
    }

private:
    OpenProject& project_;
    const ExportOptions& options_;
    DocxDocument doc_;
};

// A document of one taxon: its name as the title.
DocxDocument docx_taxon_document(const ExportEntity& e, const ExportOptions& options, const std::string& author) {
    DocxDocument doc = docx_document_new(options);
    doc.core.title = e.taxon.scientific_name;
    doc.core.author = author;
    docx_taxon_write(doc, e, options);
    return doc;
}

// Writes each document as its taxon arrives, so only one is held in memory at a time. The author
// is looked up once in the constructor and reused for every file, and names_ must live for the
// whole run to keep repeated slugs apart.
class DocxPerTaxon : public ExportFrameWriter {
public:
    DocxPerTaxon(OpenProject& project, const ExportOptions& options)
        : options_(options), author_(export_author(project, options)) {}

    Status begin(const std::vector<Topic>&, size_t) override {
        std::error_code ec;
        // Here the destination is a folder, not a file; one that already exists is no error.
        std::filesystem::create_directories(options_.dest, ec);
        if (ec) return fail(file_failure(FileAction::create_folder, options_.dest, ec));
        return {};
    }

    Status taxon(size_t, const ExportEntity& e) override {
        return docx_file_write(docx_taxon_document(e, options_, author_),
                               std::filesystem::path(options_.dest) / names_.next(e.slug));
    }

    Result<OrderedJson> finish(size_t count) override { return export_count_path(options_, count); }

private:
    const ExportOptions& options_;
    std::string author_;
    SlugFileNames names_{".docx"};
};

}  // namespace

// `single` is tested first and wins over `combine`, which is true by default. It writes only the
// first taxon of the selection, and an empty selection fails before anything is written.
Result<OrderedJson> docx_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    if (options.single) {
        TK_ASSIGN(auto ids, export_taxa_select(project, options));
        if (ids.empty()) return fail(kExportNothingSelected);
        TK_ASSIGN(auto topics, topics_load(project.connection));
        TK_ASSIGN(auto entity, export_entity_load(project, ids.front(), options, topics));
        job_progress(job, 0, 1, entity.taxon.scientific_name);
        TK_TRY(docx_file_write(docx_taxon_document(entity, options, export_author(project, options)), options.dest));
        return export_count_path(options, 1);
    }
    if (options.combine) {
        DocxCombined writer(project, options);
        return export_frame_run(project, options, job, false, writer);
    }
    DocxPerTaxon writer(project, options);
    return export_frame_run(project, options, job, false, writer);
}

}  // namespace tk
