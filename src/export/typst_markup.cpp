/*
 * Turns one taxon record into Typst source text. typst_taxon_write assembles a taxon's part of the
 * document from top to bottom, and the other functions supply its pieces: styled names, blocks
 * converted from section HTML and grids of prepared images. Text from the record is quoted by
 * typst_string on its way in, so the helpers only differ in what they wrap around that literal.
 * Nothing is kept between calls; the pieces are plain strings whose order of appending is the
 * order on the page.
 */
#include "export/typst_markup.h"

#include <fmt/format.h>

#include "html/html_text.h"
#include "names/rank_labels.h"

namespace tk {

namespace {

// The separator goes only between parts, so an empty list gives an empty string and a single part
// comes back unchanged.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// Every kind except Image ends in a line feed that closes the block, so the caller can append
// results one after another. An Image block gives an empty string; the pictures of a section are
// placed by typst_media_grid instead.
std::string block_markup(const HtmlBlock& b) {
    std::string out;
    switch (b.kind) {
        case HtmlBlockKind::Heading:
            out = fmt::format("#block(above: 0.9em, below: 0.4em)[#text(weight: \"bold\")[{}]]\n\n",
                              typst_runs_markup(b.runs));
            break;
        case HtmlBlockKind::Paragraph: out = typst_runs_markup(b.runs) + "\n\n"; break;
        case HtmlBlockKind::List:
            // Typst nests a list by the indent of its markers.
            for (size_t i = 0; i < b.items.size(); ++i) {
                // `places` may be shorter than `items`; an item without a place goes to the
                // outermost level with the list's own marker. An ordered item at depth 2 starts
                // with four spaces and "+ ".
                const ListItemPlace at = i < b.places.size() ? b.places[i] : ListItemPlace{0, b.ordered};
                out += std::string(2 * size_t(at.depth), ' ') + (at.ordered ? "+ " : "- ") +
                       typst_runs_markup(b.items[i]) + "\n";
            }
            out += "\n";
            break;
        case HtmlBlockKind::Table: {
            // Typst fills table cells in sequence and knows no row ends, so each row must supply
            // exactly `cols` cells. With rows of 3 and 2 cells, `cols` is 3 and the second row
            // gets one empty cell; without it the next row would slide one place left. Starting at
            // 1 keeps the column count valid for a table with no cells.
            size_t cols = 1;
            for (const auto& row : b.rows) cols = std::max(cols, row.size());
            out = fmt::format("#table(columns: {}, stroke: 0.5pt + luma(200), inset: 5pt,\n", cols);
            for (const auto& row : b.rows)
                for (size_t c = 0; c < cols; ++c)
                    out += fmt::format("  [{}],\n", c < row.size() ? typst_runs_markup(row[c]) : "");
            out += ")\n\n";
            break;
        }
        case HtmlBlockKind::Quote: out = fmt::format("#quote(block: true)[{}]\n\n", typst_runs_markup(b.runs)); break;
        case HtmlBlockKind::Image: break;
        case HtmlBlockKind::Rule: out = "#line(length: 100%, stroke: 0.5pt + luma(200))\n\n"; break;
    }
    return out;
}

}  // namespace

// The result includes its quotes. Inside content brackets it needs a "#" in front, while as a
// function argument it stands alone. Quotes and backslashes are escaped so the text cannot end the
// literal early. A carriage return is dropped, so CR LF becomes a single \n escape, and a tab
// becomes a space.
std::string typst_string(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (char c : text) {
        switch (c) {
            case '\t': out += ' '; break;
            case '\n': out += "\\n"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\r': break;
            default: out += c;
        }
    }
    out += '"';
    return out;
}

// Each word is styled by itself because rank markers and the hybrid sign stay upright inside an
// italic name. For a rank set in italics, "Rosa canina var. alba" becomes #emph("Rosa")
// #emph("canina") #"var." #emph("alba"). For other ranks every word is a plain literal.
std::string typst_name_markup(const std::string& name, const std::string& rank) {
    const bool italic = rank_is_italic(rank);
    std::vector<std::string> words;
    size_t start = 0;
    while (true) {
        const size_t sp = name.find(' ', start);
        const std::string word = name.substr(start, sp == std::string::npos ? std::string::npos : sp - start);
        const bool upright = word == "subsp." || word == "var." || word == "f." || word == "\u00d7";
        words.push_back(italic && !upright ? fmt::format("#emph({})", typst_string(word)) : "#" + typst_string(word));
        // The word is added before this test, so the last word, or a name without spaces, is kept.
        // An empty name gives one empty literal.
        if (sp == std::string::npos) break;
        start = sp + 1;
    }
    return join(words, " ");
}

std::string typst_runs_markup(const InlineRuns& runs) {
    std::string out;
    for (const auto& r : runs) {
        // Only a run that consists of a single line feed is a break; a line feed within longer
        // text stays in its literal as an escape.
        if (r.text == "\n") {
            out += "#linebreak()";
            continue;
        }
        // Styles wrap from the inside out, and the "#" is added once at the end, since nested
        // calls are already in code mode. A bold italic x becomes #strong(emph("x")).
        std::string m = typst_string(r.text);
        if (r.italic) m = fmt::format("emph({})", m);
        if (r.bold) m = fmt::format("strong({})", m);
        if (r.underline) m = fmt::format("underline({})", m);
        if (r.superscript) m = fmt::format("super({})", m);
        if (r.subscript) m = fmt::format("sub({})", m);
        // Targets that do not begin with "http", such as relative paths or anchors, lose the link
        // but keep their styled text.
        if (r.link && r.link->size() >= 4 && r.link->starts_with("http"))
            m = fmt::format("link({}, {})", typst_string(*r.link), m);
        out += "#" + m;
    }
    return out;
}

// Gives an empty string when no image could be prepared, so callers append the result without a
// check. `column_limit` must be at least 1. The grid is never wider than the images it has: two
// images under a limit of 3 make two columns.
std::string typst_media_grid(const std::vector<ExportMedia>& items, const PdfImageSettings& settings,
                             size_t column_limit) {
    const auto images = pdf_images_prepare(items, settings);
    if (images.empty()) return {};
    const size_t cols = std::min(images.size(), column_limit);
    std::string out = fmt::format("#grid(columns: {}, gutter: 8pt,\n", cols);
    for (const auto& img : images) {
        std::vector<std::string> caption;
        const std::string text = html_to_text(img.media.caption);
        // Emptiness is tested after the conversion, so a caption whose HTML holds no text adds
        // nothing to the line.
        if (!text.empty()) caption.push_back("#" + typst_string(text));
        if (!img.media.credit.empty())
            caption.push_back(fmt::format("#text(size: 7.5pt, fill: luma(110))[#{}]", typst_string(img.media.credit)));
        out += fmt::format(
            "  figure(block(clip: true, radius: 3pt, image({}, width: 100%, height: {}, fit: \"cover\")), caption: "
            "[{}], supplement: none, numbering: none),\n",
            typst_string(img.path), cols == 1 ? "8cm" : "5cm", join(caption, " "));
    }
    out += ")\n\n";
    return out;
}

// Optional parts are left out together with their headings when their data is empty. The weak page
// break adds no blank page when the current page is still empty. The markup uses a Typst variable
// named `accent`, which the surrounding document must define.
std::string typst_taxon_write(const ExportEntity& e, const ExportOptions& options, const PdfImageSettings& settings) {
    const Taxon& t = e.taxon;
    std::string out = "#pagebreak(weak: true)\n";
    if (!e.lineage.empty()) {
        std::vector<std::string> names;
        for (const auto& l : e.lineage) names.push_back(l.name);
        out += fmt::format("#text(size: 8pt, fill: luma(120))[#{}]\n\n", typst_string(join(names, " \u203a ")));
    }
    out += fmt::format("#heading(level: 1)[{}]\n", typst_name_markup(t.scientific_name, t.rank));
    if (!t.authorship.empty())
        out += fmt::format("#text(size: 10pt, fill: luma(100))[#{}]\n\n", typst_string(t.authorship));
    if (!e.vernacular.empty()) {
        std::vector<std::string> names;
        for (const auto& v : e.vernacular)
            names.push_back(v.region.empty() ? v.name : fmt::format("{} ({})", v.name, v.region));
        out += fmt::format("#text(size: 12.5pt)[#{}]\n\n", typst_string(join(names, " \u00b7 ")));
    }
    // Chips are bare literals without "#", because they become elements of an array in code mode.
    // The rank chip is always added, so that array is never empty.
    std::vector<std::string> chips;
    if (!t.family.empty()) chips.push_back(typst_string("Famili: " + t.family));
    chips.push_back(typst_string(rank_display_label(t.rank)));
    if (!t.iucn_category.empty()) chips.push_back(typst_string("IUCN: " + t.iucn_category));
    if (e.status) {
        if (e.status->p106_no)
            chips.push_back(typst_string(fmt::format("Dilindungi P.106/2018 (no. {})", *e.status->p106_no)));
        if (!e.status->cites_appendix.empty()) chips.push_back(typst_string("CITES Apendiks " + e.status->cites_appendix));
    }
    // The comma after the placeholder matters: with a single chip, Typst would read the
    // parentheses as plain grouping and loop over the characters of the string. Doubled braces are
    // fmt's escape for one literal brace.
    out += fmt::format(
        "#{{ for c in ({},) {{ box(fill: accent.lighten(85%), inset: (x: 6pt, y: 3pt), radius: 8pt, text(size: 8pt, "
        "c)); h(4pt) }} }}\n\n",
        join(chips, ", "));
    // The clamp keeps the limit within 1 to 3: no media gives 1, five items give 3.
    out += typst_media_grid(e.media, settings, std::clamp<size_t>(e.media.size(), 1, 3));
    if (!e.synonyms.empty()) {
        out += "#heading(level: 2)[Sinonim]\n";
        // Synonyms are styled with the fixed rank "species", whatever their own rank is.
        for (const auto& s : e.synonyms)
            out += fmt::format("- {} #{}\n", typst_name_markup(s.name, "species"), typst_string(s.authorship));
        out += "\n";
    }
    for (const auto& s : e.sections) {
        std::string section;
        if (!s.hide_heading) section += fmt::format("#heading(level: 2)[#{}]\n", typst_string(s.title));
        for (const auto& b : html_to_blocks(s.html)) section += block_markup(b);
        section += typst_media_grid(s.media, settings, 3);
        out += section;
    }
    if (!e.occurrences.empty()) {
        out += "#heading(level: 2)[Catatan Perjumpaan]\n";
        out += "#table(columns: (auto, 1fr, auto, auto), stroke: 0.5pt + luma(200), inset: 4pt, [*Tanggal*], "
               "[*Lokasi*], [*Koordinat*], [*Pencatat*],\n";
        for (const auto& o : e.occurrences) {
            const std::string place = o.province.empty() ? o.locality : fmt::format("{}, {}", o.locality, o.province);
            // Both values must be present, but zero counts as present, so a point on the equator
            // is still printed. Four decimals turn 106.81667 into 106.8167.
            const std::string coords = o.latitude && o.longitude
                                           ? fmt::format("{:.4f}, {:.4f}", *o.latitude, *o.longitude)
                                           : std::string();
            out += fmt::format("  [#{}], [#{}], [#{}], [#{}],\n", typst_string(o.event_date), typst_string(place),
                               typst_string(coords), typst_string(o.recorded_by));
        }
        out += ")\n\n";
    }
    if (!e.references.empty()) {
        out += "#heading(level: 2)[Referensi]\n";
        for (const auto& r : e.references) {
            const std::string text = r.doi.empty() ? r.citation : r.citation + " doi:" + r.doi;
            out += fmt::format("+ #text(size: 8.5pt)[#{}]\n", typst_string(text));
        }
        out += "\n";
    }
    // The taxon's own author wins over the one in the options; with both empty the line is left
    // out.
    const std::string& author = t.author.empty() ? options.author : t.author;
    if (!author.empty())
        out += fmt::format("#v(1em)#text(size: 8pt, fill: luma(120), style: \"italic\")[Penulis: #{}]\n",
                           typst_string(author));
    return out;
}

}  // namespace tk
