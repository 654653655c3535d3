/*
 * Turns a DocxDocument held in memory into the bytes of a Word package, and can write them to a
 * file. Each XML part is built as a pugixml tree and turned into a string. BodyWriter walks the
 * body blocks, numbering pictures and headings as it goes, and fills the tables of contents from
 * those headings at the end. docx_package collects the parts, ties hyperlinks and pictures to the
 * body through shared relationship ids, and zips everything into a memory buffer with libzip.
 * Callers must therefore register each relationship id used in the body in the document's
 * hyperlinks or pictures.
 */
#include "export/docx_writer.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <pugixml.hpp>
#include <sstream>

#include <fmt/format.h>

#include "lib/atomic_write.h"

namespace tk {

namespace {

constexpr const char* kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kNsWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr const char* kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kNsPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr const char* kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Raw format adds no indentation or line breaks, so the stored XML holds just the white space the
// tree contains. The declaration comes from xml_new; pugixml would add its own default one only if
// the tree had none.
std::string xml_text(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// Every part starts here, so each carries the same declaration. The caller appends its own root
// element and must declare on it every prefix it uses, because pugixml treats "w:p" as a plain
// name and does not check namespaces.
pugi::xml_document xml_new() {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    return doc;
}

pugi::xml_node child(pugi::xml_node parent, const char* name) { return parent.append_child(name); }

// Covers the common WordprocessingML shape of an element whose whole content is one w:val
// attribute. pugixml copies the string, so passing a temporary is fine.
void val(pugi::xml_node parent, const char* name, const std::string& value) {
    parent.append_child(name).append_attribute("w:val") = value.c_str();
}

// Shared by runs and paragraph styles. The children follow the order the schema lays down for
// w:rPr (bold, italic, colour, size, underline), so a new property has to go in at its schema
// position, not simply at the end. With nothing set, no w:rPr is written at all.
void run_props(pugi::xml_node parent, const DocxRunProps& p) {
    if (!p.size && p.color.empty() && !p.bold && !p.italic && p.underline.empty()) return;
    auto rpr = child(parent, "w:rPr");
    if (p.bold) {
        child(rpr, "w:b");
        child(rpr, "w:bCs");
    }
    if (p.italic) {
        child(rpr, "w:i");
        child(rpr, "w:iCs");
    }
    if (!p.color.empty()) val(rpr, "w:color", p.color);
    // This tests whether a size is present, not its value. Sizes are half-points: 24 gives
    // 12-point text. The "Cs" twin of each property applies to complex scripts such as Arabic,
    // which ignore the plain one.
    if (p.size) {
        val(rpr, "w:sz", std::to_string(*p.size));
        val(rpr, "w:szCs", std::to_string(*p.size));
    }
    if (!p.underline.empty()) val(rpr, "w:u", p.underline);
}

// Draws an inline picture that sits in the text like a character. The image is found through
// picture_rid alone, which must be an id listed in the document's pictures. The number comes from
// BodyWriter's count of drawn pictures, so an image used twice gets two numbers, and the name
// built here need not match the stored media file's name.
void picture(pugi::xml_node run, const DocxRun& r, size_t number) {
    auto inl = child(child(run, "w:drawing"), "wp:inline");
    for (const char* a : {"distT", "distB", "distL", "distR"}) inl.append_attribute(a) = "0";
    auto ext = child(inl, "wp:extent");
    // The extent is in EMU, 914400 to the inch, and is written twice: here as the room reserved in
    // the line and below in a:xfrm as the size of the shape. Both must change together, or the
    // picture no longer fits its space.
    ext.append_attribute("cx") = r.cx;
    ext.append_attribute("cy") = r.cy;
    auto pr = child(inl, "wp:docPr");
    pr.append_attribute("id") = number;
    const std::string name = fmt::format("Gambar {}", number);
    pr.append_attribute("name") = name.c_str();
    auto gd = child(child(inl, "a:graphic"), "a:graphicData");
    gd.append_attribute("uri") = kNsPic;
    auto pic = child(gd, "pic:pic");
    auto nv = child(pic, "pic:nvPicPr");
    auto cnv = child(nv, "pic:cNvPr");
    cnv.append_attribute("id") = 0;
    cnv.append_attribute("name") = fmt::format("image{}.png", number).c_str();
    child(nv, "pic:cNvPicPr");
    auto fill = child(pic, "pic:blipFill");
    child(fill, "a:blip").append_attribute("r:embed") = r.picture_rid.c_str();
    child(child(fill, "a:stretch"), "a:fillRect");
    auto sp = child(pic, "pic:spPr");
    auto xfrm = child(sp, "a:xfrm");
    auto off = child(xfrm, "a:off");
    off.append_attribute("x") = 0;
    off.append_attribute("y") = 0;
    auto e2 = child(xfrm, "a:ext");
    e2.append_attribute("cx") = r.cx;
    e2.append_attribute("cy") = r.cy;
    auto geom = child(sp, "a:prstGeom");
    geom.append_attribute("prst") = "rect";
    child(geom, "a:avLst");
}

// Holds the state that has to run through the whole body: the counters that keep picture and
// bookmark ids unique, and the headings that toc reads. Use one instance per document; a second
// one would start again at 1 and repeat ids.
struct BodyWriter {
    const DocxDocument& doc;
    size_t pictures = 0;
    size_t bookmarks = 0;
    // Heading1 texts and their bookmark names, in document order.
    std::vector<std::pair<std::string, std::string>> headings;

    void run(pugi::xml_node parent, const DocxRun& r) {
        auto wr = child(parent, "w:r");
        run_props(wr, r.props);
        switch (r.kind) {
            case DocxRun::Kind::Text: {
                auto t = child(wr, "w:t");
                // Without xml:space="preserve" a word processor may trim spaces at the ends of a
                // run, and words split over two runs would then join up.
                t.append_attribute("xml:space") = "preserve";
                t.text().set(docx_text_clean(r.text).c_str());
                break;
            }
            case DocxRun::Kind::PageBreak: child(wr, "w:br").append_attribute("w:type") = "page"; break;
            case DocxRun::Kind::LineBreak: child(wr, "w:br"); break;
            case DocxRun::Kind::Picture: picture(wr, r, ++pictures); break;
        }
    }

    // Joins the text runs of a heading for its contents entry, including those inside hyperlinks.
    // Breaks and pictures add nothing, so a heading made only of a picture yields an empty entry.
    static std::string plain(const DocxParagraph& p) {
        std::string s;
        for (const auto& piece : p.pieces)
            if (piece.run.kind == DocxRun::Kind::Text) s += docx_text_clean(piece.run.text);
        return s;
    }

    void paragraph(pugi::xml_node parent, const DocxParagraph& p) {
        auto wp = child(parent, "w:p");
        // The properties element must be the first child of the paragraph, and its children follow
        // schema order: style, keep-next, numbering, indent. It is left out when the paragraph
        // sets none of them.
        if (!p.style.empty() || p.keep_next || p.list || p.indent_left || p.indent_hanging) {
            auto ppr = child(wp, "w:pPr");
            if (!p.style.empty()) val(ppr, "w:pStyle", p.style);
            if (p.keep_next) child(ppr, "w:keepNext");
            if (p.list) {
                auto num = child(ppr, "w:numPr");
                // Levels outside the range are clamped instead of written as they are: level 12
                // becomes 8, the ninth and deepest, and a negative level becomes 0. num_id is
                // written unchanged, so it must already be the list's index plus 1.
                val(num, "w:ilvl", std::to_string(std::clamp(p.list->level, 0, kDocxListLevels - 1)));
                val(num, "w:numId", std::to_string(p.list->num_id));
            }
            if (p.indent_left || p.indent_hanging) {
                auto ind = child(ppr, "w:ind");
                ind.append_attribute("w:left") = p.indent_left;
                if (p.indent_hanging) ind.append_attribute("w:hanging") = p.indent_hanging;
            }
        }
        std::string mark;
        // The test is on the style id, not the style's display name. The bookmark opens before the
        // pieces and closes after them, so it spans the heading text that PAGEREF later points to.
        // The first heading gets id 1 and name "_Toc1", the second id 2 and "_Toc2".
        if (p.style == "Heading1") {
            mark = fmt::format("_Toc{}", ++bookmarks);
            auto bs = child(wp, "w:bookmarkStart");
            bs.append_attribute("w:id") = bookmarks;
            bs.append_attribute("w:name") = mark.c_str();
            headings.emplace_back(plain(p), mark);
        }
        for (const auto& piece : p.pieces) {
            if (piece.hyperlink_rid.empty()) {
                run(wp, piece.run);
            } else {
                auto h = child(wp, "w:hyperlink");
                h.append_attribute("r:id") = piece.hyperlink_rid.c_str();
                run(h, piece.run);
            }
        }
        // The end must carry the same id as the start. The counter still holds it, because nothing
        // written between the two starts another bookmark.
        if (!mark.empty()) child(wp, "w:bookmarkEnd").append_attribute("w:id") = bookmarks;
    }

    void table(pugi::xml_node parent, const DocxTable& t) {
        // Word refuses a table without a row as a damaged file.
        if (t.rows.empty()) return;
        auto tbl = child(parent, "w:tbl");
        auto pr = child(tbl, "w:tblPr");
        val(pr, "w:tblStyle", "TableGrid");
        auto w = child(pr, "w:tblW");
        w.append_attribute("w:w") = 0;
        w.append_attribute("w:type") = "auto";
        // The grid is as wide as the longest row: rows of 2, 3 and 1 cells give three columns, and
        // the shorter rows simply end early. Starting at 1 keeps one column even if every row is
        // empty.
        size_t cols = 1;
        for (const auto& row : t.rows) cols = std::max(cols, row.size());
        auto grid = child(tbl, "w:tblGrid");
        for (size_t i = 0; i < cols; ++i) child(grid, "w:gridCol");
        for (const auto& row : t.rows) {
            auto tr = child(tbl, "w:tr");
            for (const auto& cell : row) paragraph(child(tr, "w:tc"), cell);
            // A row needs one cell at least to be a valid row.
            if (row.empty()) child(child(tr, "w:tc"), "w:p");
        }
    }

    // The contents come before the headings they list, so they are filled
    // into their placeholder once the whole body has been written.
    void toc(pugi::xml_node sdt, const DocxToc& toc) {
        // Builds a complex field spread over several paragraphs: begin, instruction, separator,
        // the ready-made entries as its result, then end. Each entry is the heading text, a tab
        // and a PAGEREF field aimed at the heading's bookmark. Call it only after all paragraphs
        // are written, since headings is filled by paragraph.
        auto pr = child(sdt, "w:sdtPr");
        val(pr, "w:alias", toc.alias);
        auto obj = child(pr, "w:docPartObj");
        val(obj, "w:docPartGallery", "Table of Contents");
        child(obj, "w:docPartUnique");
        auto content = child(sdt, "w:sdtContent");
        auto first = child(content, "w:p");
        auto begin = child(child(first, "w:r"), "w:fldChar");
        begin.append_attribute("w:fldCharType") = "begin";
        begin.append_attribute("w:dirty") = "true";
        auto instr = child(child(first, "w:r"), "w:instrText");
        instr.append_attribute("xml:space") = "preserve";
        instr.text().set((" " + toc.instruction + " ").c_str());
        child(child(first, "w:r"), "w:fldChar").append_attribute("w:fldCharType") = "separate";
        bool first_used = false;
        for (const auto& [text, mark] : headings) {
            // The first entry shares the paragraph that opens the field, so no blank line appears
            // above the list. With two headings the content holds three paragraphs: the opening
            // with entry one, entry two, and the one that closes the field. Without headings just
            // the opening and closing paragraphs remain.
            auto p = first_used ? child(content, "w:p") : first;
            first_used = true;
            auto r = child(p, "w:r");
            auto t = child(r, "w:t");
            t.append_attribute("xml:space") = "preserve";
            t.text().set(text.c_str());
            child(child(p, "w:r"), "w:tab");
            auto f = child(p, "w:fldSimple");
            f.append_attribute("w:instr") = fmt::format(" PAGEREF {} \\h ", mark).c_str();
            auto fr = child(f, "w:r");
            // Page numbers are known only after layout, so each entry shows "1" until the word
            // processor updates the fields.
            child(fr, "w:t").text().set("1");
        }
        auto last = child(content, "w:p");
        child(child(last, "w:r"), "w:fldChar").append_attribute("w:fldCharType") = "end";
    }
};

std::string document_xml(const DocxDocument& doc) {
    auto x = xml_new();
    auto root = x.append_child("w:document");
    root.append_attribute("xmlns:w") = kNsW;
    root.append_attribute("xmlns:r") = kNsR;
    root.append_attribute("xmlns:wp") = kNsWp;
    root.append_attribute("xmlns:a") = kNsA;
    root.append_attribute("xmlns:pic") = kNsPic;
    auto body = child(root, "w:body");
    BodyWriter w{doc};
    // Each contents block gets its empty w:sdt at once, which fixes its place in the body, and is
    // filled after the loop. The node handles stay valid as the tree grows, and the pointers refer
    // to blocks of doc.body, which does not change here.
    std::vector<std::pair<pugi::xml_node, const DocxToc*>> tocs;
    for (const auto& block : doc.body) {
        if (auto* p = std::get_if<DocxParagraph>(&block)) w.paragraph(body, *p);
        else if (auto* t = std::get_if<DocxTable>(&block)) w.table(body, *t);
        else tocs.emplace_back(child(body, "w:sdt"), &std::get<DocxToc>(block));
    }
    for (auto& [node, toc] : tocs) w.toc(node, *toc);
    // The section properties must be the last child of w:body, so they are added after every
    // block. Sizes are in twips, 1440 to the inch; the default page of 11906 by 16838 is 210 by
    // 297 mm.
    auto sect = child(body, "w:sectPr");
    auto pg = child(sect, "w:pgSz");
    pg.append_attribute("w:w") = doc.page_width;
    pg.append_attribute("w:h") = doc.page_height;
    auto mar = child(sect, "w:pgMar");
    mar.append_attribute("w:top") = doc.margin;
    mar.append_attribute("w:right") = doc.margin;
    mar.append_attribute("w:bottom") = doc.margin;
    mar.append_attribute("w:left") = doc.margin;
    mar.append_attribute("w:header") = doc.header;
    mar.append_attribute("w:footer") = doc.footer;
    mar.append_attribute("w:gutter") = 0;
    return xml_text(x);
}

std::string styles_xml(const DocxDocument& doc) {
    auto x = xml_new();
    auto root = x.append_child("w:styles");
    root.append_attribute("xmlns:w") = kNsW;
    // Sets the same font for all four character groups, so text in any script uses default_font
    // instead of falling back to the reader's own choice for that script.
    auto fonts_of = [&](pugi::xml_node rpr) {
        auto fonts = child(rpr, "w:rFonts");
        for (const char* slot : {"w:ascii", "w:hAnsi", "w:eastAsia", "w:cs"})
            fonts.append_attribute(slot) = doc.default_font.c_str();
    };
    fonts_of(child(child(child(root, "w:docDefaults"), "w:rPrDefault"), "w:rPr"));
    // The style of every paragraph without one; readers that look at a
    // style's own font rather than the defaults find it here too.
    auto normal = child(root, "w:style");
    normal.append_attribute("w:type") = "paragraph";
    normal.append_attribute("w:default") = "1";
    normal.append_attribute("w:styleId") = "Normal";
    val(normal, "w:name", "Normal");
    child(normal, "w:qFormat");
    fonts_of(child(normal, "w:rPr"));
    auto grid = child(root, "w:style");
    grid.append_attribute("w:type") = "table";
    grid.append_attribute("w:styleId") = "TableGrid";
    val(grid, "w:name", "Table Grid");
    auto borders = child(child(grid, "w:tblPr"), "w:tblBorders");
    // Border widths count eighths of a point, so 4 draws a half-point line. insideH and insideV
    // are the lines between cells; the other four form the outer frame.
    for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
        auto b = child(borders, side);
        b.append_attribute("w:val") = "single";
        b.append_attribute("w:sz") = 4;
        b.append_attribute("w:space") = 0;
        b.append_attribute("w:color") = "auto";
    }
    // The document's own styles follow the two built in above, so their ids must differ from
    // "Normal" and "TableGrid". A "Heading1" style is not supplied here and has to be among them
    // for headings to have a look of their own.
    for (const auto& s : doc.styles) {
        auto st = child(root, "w:style");
        st.append_attribute("w:type") = "paragraph";
        st.append_attribute("w:styleId") = s.id.c_str();
        val(st, "w:name", s.name);
        run_props(st, s.props);
    }
    return xml_text(x);
}

// The lists' numbering: one abstract definition per list, each level a
// bullet or a number with its own indent, and one numbering instance per
// list so every numbered list counts from 1.
std::string numbering_xml(const DocxDocument& doc) {
    // The three bullet shapes repeat over the nine levels: levels 0, 3 and 6 share the first.
    static constexpr const char* kBullets[] = {"\u2022", "\u25e6", "\u25aa"};
    auto x = xml_new();
    auto root = x.append_child("w:numbering");
    root.append_attribute("xmlns:w") = kNsW;
    for (size_t n = 0; n < doc.numberings.size(); ++n) {
        auto abs = child(root, "w:abstractNum");
        abs.append_attribute("w:abstractNumId") = n;
        val(abs, "w:multiLevelType", "hybridMultilevel");
        for (int level = 0; level < kDocxListLevels; ++level) {
            // All nine levels are defined for every list, whatever depth its items reach, so any
            // clamped level in the body finds a definition.
            const bool ordered = doc.numberings[n].ordered[size_t(level)];
            auto lvl = child(abs, "w:lvl");
            lvl.append_attribute("w:ilvl") = level;
            val(lvl, "w:start", "1");
            val(lvl, "w:numFmt", ordered ? "decimal" : "bullet");
            // In "%1." the "%1" stands for the running number of the first level, so level 0 shows
            // "1.", "2." and so on; level 1 uses "%2." and shows its own counter only.
            val(lvl, "w:lvlText", ordered ? fmt::format("%{}.", level + 1) : kBullets[level % 3]);
            val(lvl, "w:lvlJc", "left");
            auto ind = child(child(lvl, "w:pPr"), "w:ind");
            // Each level moves the text a quarter inch (360 twips) further right, and the hanging
            // indent sets the marker one such step to its left. At level 2 the text starts at 1080
            // and the marker at 720.
            ind.append_attribute("w:left") = 360 * (level + 1);
            ind.append_attribute("w:hanging") = 360;
        }
    }
    // The instances come in a second loop because the schema wants all abstract definitions before
    // the first w:num. Ids are the index plus 1, as id 0 means "no list" in a paragraph: the list
    // at index 0 is numId 1.
    for (size_t n = 0; n < doc.numberings.size(); ++n) {
        auto num = child(root, "w:num");
        num.append_attribute("w:numId") = n + 1;
        val(num, "w:abstractNumId", std::to_string(n));
    }
    return xml_text(x);
}

// Formats in UTC, which the closing "Z" promises; local time here would shift the stored moment.
// Fractions of a second are lost. gmtime_r fills the caller's own struct, so exports on several
// threads do not share a buffer.
std::string w3c_time(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string core_xml(const DocxCoreProps& core) {
    auto x = xml_new();
    auto root = x.append_child("cp:coreProperties");
    root.append_attribute("xmlns:cp") = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
    root.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
    root.append_attribute("xmlns:dcterms") = "http://purl.org/dc/terms/";
    root.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
    child(root, "dc:title").text().set(docx_text_clean(core.title).c_str());
    child(root, "dc:creator").text().set(docx_text_clean(core.author).c_str());
    const std::string when = w3c_time(core.when);
    for (const char* name : {"dcterms:created", "dcterms:modified"}) {
        auto t = child(root, name);
        // The core properties format requires this type on both dates, and its xsi prefix must
        // stay declared on the root.
        t.append_attribute("xsi:type") = "dcterms:W3CDTF";
        t.text().set(when.c_str());
    }
    return xml_text(x);
}

// Relationship types are named in full: the package's own (core
// properties) live under another base than the document's.
std::string relationships_xml(const std::vector<std::tuple<std::string, std::string, std::string, bool>>& rels) {
    // Each tuple is id, type, target and whether the target lies outside the package. Internal
    // targets are relative to the folder of the part that owns the relationships, so the
    // document's entries leave out "word/".
    auto x = xml_new();
    auto root = x.append_child("Relationships");
    root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/relationships";
    for (const auto& [id, type, target, external] : rels) {
        auto r = child(root, "Relationship");
        r.append_attribute("Id") = id.c_str();
        // A short type such as "image" is appended to kRelBase, while one that begins with "http"
        // is taken as complete.
        r.append_attribute("Type") = (type.starts_with("http") ? type : kRelBase + type).c_str();
        r.append_attribute("Target") = target.c_str();
        if (external) r.append_attribute("TargetMode") = "External";
    }
    return xml_text(x);
}

std::string content_types_xml() {
    auto x = xml_new();
    auto root = x.append_child("Types");
    root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/content-types";
    // Defaults go by file extension and overrides by part name. The XML parts need overrides
    // because "xml" alone says nothing of their role. Pictures rely on the png default, so storing
    // another image format needs a new entry here.
    auto def = [&](const char* ext, const char* type) {
        auto d = child(root, "Default");
        d.append_attribute("Extension") = ext;
        d.append_attribute("ContentType") = type;
    };
    def("rels", "application/vnd.openxmlformats-package.relationships+xml");
    def("xml", "application/xml");
    def("png", "image/png");
    auto over = [&](const char* part, const char* type) {
        auto o = child(root, "Override");
        o.append_attribute("PartName") = part;
        o.append_attribute("ContentType") = type;
    };
    over("/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
    over("/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml");
    over("/word/settings.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml");
    over("/word/numbering.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml");
    over("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
    return xml_text(x);
}

std::string settings_xml() {
    auto x = xml_new();
    auto root = x.append_child("w:settings");
    root.append_attribute("xmlns:w") = kNsW;
    // The contents are pre-filled without page numbers; the word processor
    // is asked to recompute them when the document opens.
    val(root, "w:updateFields", "true");
    return xml_text(x);
}

// Lets the early returns in docx_package drop an unfinished archive without writing it. After a
// successful zip_close the archive is already freed, so ownership must be released first.
struct ZipFree {
    void operator()(zip_t* z) const { zip_discard(z); }
};

// Finishes the error as well as reporting it, so the caller must not use it afterwards. The
// message is copied into text first because libzip's string belongs to the error object.
std::unexpected<Error> zip_fail(zip_error_t* err) {
    std::string text = fmt::format("Gagal membuat berkas DOCX: {}", zip_error_strerror(err));
    zip_error_fini(err);
    return fail(text);
}

}  // namespace

DocxRun docx_text_run(std::string text, DocxRunProps props) {
    DocxRun r;
    r.text = std::move(text);
    r.props = std::move(props);
    return r;
}

DocxRun docx_break_run(DocxRun::Kind kind) {
    DocxRun r;
    r.kind = kind;
    return r;
}

std::string docx_text_clean(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The cast matters where char is signed: the bytes of non-ASCII UTF-8 letters would be
        // negative, count as below 0x20 and be dropped. Line feeds vanish without a space in their
        // place, so "a\nb" becomes "ab".
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t') continue;
        out.push_back(c);
    }
    return out;
}

Result<std::string> docx_package(const DocxDocument& doc) {
    std::vector<std::pair<std::string, std::string>> parts;
    parts.emplace_back("[Content_Types].xml", content_types_xml());
    parts.emplace_back(
        "_rels/.rels",
        relationships_xml(
            {{"rId1", "officeDocument", "word/document.xml", false},
             {"rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
              "docProps/core.xml", false}}));
    parts.emplace_back("docProps/core.xml", core_xml(doc.core));
    parts.emplace_back("word/document.xml", document_xml(doc));
    parts.emplace_back("word/styles.xml", styles_xml(doc));
    parts.emplace_back("word/settings.xml", settings_xml());
    parts.emplace_back("word/numbering.xml", numbering_xml(doc));
    // These three ids share one namespace with the document's hyperlink and picture ids, so
    // callers must not use them, nor give a link and a picture the same id.
    std::vector<std::tuple<std::string, std::string, std::string, bool>> rels = {
        {"rIdStyles", "styles", "styles.xml", false},
        {"rIdSettings", "settings", "settings.xml", false},
        {"rIdNumbering", "numbering", "numbering.xml", false},
    };
    for (const auto& [id, target] : doc.hyperlinks) rels.emplace_back(id, "hyperlink", target, true);
    size_t n = 0;
    // Media files are numbered by their place in doc.pictures. The first is stored as
    // "word/media/image1.png" and named "media/image1.png" in the relationships, under the id that
    // the body's picture runs refer to.
    for (const auto& [id, png] : doc.pictures) {
        const std::string name = fmt::format("media/image{}.png", ++n);
        rels.emplace_back(id, "image", name, false);
        parts.emplace_back("word/" + name, png);
    }
    parts.emplace_back("word/_rels/document.xml.rels", relationships_xml(rels));

    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!buffer) return zip_fail(&err);
    // The opened archive takes over one reference to the buffer. This extra one keeps the buffer
    // alive after zip_close, so the finished bytes can be read back from it.
    zip_source_keep(buffer);
    std::unique_ptr<zip_t, ZipFree> za(zip_open_from_source(buffer, ZIP_TRUNCATE, &err));
    if (!za) {
        zip_source_free(buffer);
        return zip_fail(&err);
    }
    for (const auto& [name, data] : parts) {
        // libzip does not copy the data (the final 0 leaves ownership here) and reads it only in
        // zip_close. The parts vector must therefore stay unchanged until then, which is why it is
        // complete before this loop starts.
        zip_source_t* s = zip_source_buffer(za.get(), data.data(), data.size(), 0);
        if (!s || zip_file_add(za.get(), name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
            // The archive owns the source only once zip_file_add succeeds; after a failure it
            // still has to be freed here.
            if (s) zip_source_free(s);
            // Failures on an open archive are recorded in the archive, not in err, so the code is
            // carried over before zip_fail builds its message from err.
            zip_error_set(&err, zip_error_code_zip(zip_get_error(za.get())), 0);
            zip_source_free(buffer);
            return zip_fail(&err);
        }
        // Pictures are compressed already.
        if (name.ends_with(".png")) zip_set_file_compression(za.get(), zip_uint64_t(zip_name_locate(za.get(), name.c_str(), 0)), ZIP_CM_STORE, 0);
    }
    // The compression and the writing into the buffer happen here. On failure the archive stays
    // open and ZipFree discards it; on success it is gone, hence the release that follows.
    if (zip_close(za.get()) < 0) {
        zip_error_set(&err, zip_error_code_zip(zip_get_error(za.get())), 0);
        zip_source_free(buffer);
        return zip_fail(&err);
    }
    (void)za.release();
    std::string bytes;
    if (zip_source_open(buffer) < 0) {
        zip_source_free(buffer);
        return fail("Gagal membuat berkas DOCX");
    }
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    // A failed tell gives a negative size, which would turn into a huge length when cast to
    // size_t, so it is raised to 0 first.
    bytes.resize(size_t(std::max<zip_int64_t>(size, 0)));
    const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    // A short read is reported as an error, so a cut-off package is not returned as a whole one.
    if (got != size) return fail("Gagal membuat berkas DOCX");
    return bytes;
}

Status docx_file_write(const DocxDocument& doc, const std::filesystem::path& path) {
    // The whole package is built in memory before the file is touched, so memory use grows with
    // the pictures, which are held both in the parts and in the finished bytes.
    TK_ASSIGN(std::string bytes, docx_package(doc));
    return file_write(path, bytes);
}

}  // namespace tk
