/*
 * Reduces an HTML fragment to a fixed set of elements and attributes by parsing it with Gumbo and
 * writing the tree out again, so nothing of the source text is copied through unparsed.
 * html_sanitize returns text without markup at once and otherwise repeats html_allow_list_pass
 * until a pass changes nothing. Within a pass, write_node and write_children call each other down
 * the tree, and each node is written, replaced by its children or dropped. Addresses in href and
 * src go through url_kept, which applies the scheme check and then, for a published fragment, the
 * site's own limits.
 */
#include "html/html_sanitize.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <gumbo.h>
#include "lib/unicode.h"

namespace tk {

namespace {

struct Allowed {
    GumboTag tag;
    const char* name;
    std::initializer_list<const char*> attributes;
};

// The name here is what gets written, so output tags are spelled as in this table, whatever the
// input used. write_node asks dropped_whole first, so a tag listed in both places is dropped. A
// new element without an end tag also needs a place in the early return for br and img.
const Allowed kAllowed[] = {
    {GUMBO_TAG_P, "p", {}},
    {GUMBO_TAG_I, "i", {}},
    {GUMBO_TAG_B, "b", {}},
    {GUMBO_TAG_EM, "em", {}},
    {GUMBO_TAG_STRONG, "strong", {}},
    {GUMBO_TAG_U, "u", {}},
    {GUMBO_TAG_UL, "ul", {}},
    {GUMBO_TAG_OL, "ol", {}},
    {GUMBO_TAG_LI, "li", {}},
    {GUMBO_TAG_H1, "h1", {}},
    {GUMBO_TAG_H2, "h2", {}},
    {GUMBO_TAG_H3, "h3", {}},
    {GUMBO_TAG_H4, "h4", {}},
    {GUMBO_TAG_H5, "h5", {}},
    {GUMBO_TAG_H6, "h6", {}},
    {GUMBO_TAG_BR, "br", {}},
    {GUMBO_TAG_A, "a", {"href", "title"}},
    {GUMBO_TAG_IMG, "img", {"src", "alt", "title", "width", "height"}},
    {GUMBO_TAG_TABLE, "table", {}},
    {GUMBO_TAG_THEAD, "thead", {}},
    {GUMBO_TAG_TBODY, "tbody", {}},
    {GUMBO_TAG_TR, "tr", {}},
    {GUMBO_TAG_TD, "td", {"colspan", "rowspan"}},
    {GUMBO_TAG_TH, "th", {"colspan", "rowspan"}},
    {GUMBO_TAG_SUP, "sup", {}},
    {GUMBO_TAG_SUB, "sub", {}},
    {GUMBO_TAG_DIV, "div", {}},
    {GUMBO_TAG_SPAN, "span", {}},
    {GUMBO_TAG_BLOCKQUOTE, "blockquote", {}},
};

// Elements whose content is code, a foreign document or a form: dropped
// with everything inside.
bool dropped_whole(GumboTag t) {
    // A tag neither here nor in kAllowed is unwrapped, so a script left out of this list would
    // have its source printed as visible text.
    switch (t) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_OBJECT:
        case GUMBO_TAG_EMBED:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_SELECT:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_FRAMESET:
        case GUMBO_TAG_FRAME:
        case GUMBO_TAG_APPLET:
        case GUMBO_TAG_SVG:
        case GUMBO_TAG_MATH:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_XMP:
        case GUMBO_TAG_PLAINTEXT:
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_META:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_BASE: return true;
        default: return false;
    }
}

const Allowed* allowed_of(GumboTag t) {
    for (const Allowed& a : kAllowed)
        if (a.tag == t) return &a;
    return nullptr;
}

void escape_into(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                // write_node puts attribute values in double quotes, so a bare quote would end the
                // value early. In text it stays as it is, which agrees with html_sanitize
                // returning text that holds only quotes unchanged.
                if (attribute) out += "&quot;";
                else out += c;
                break;
            default: out += c;
        }
    }
}

bool is_url_attribute(std::string_view name) { return name == "href" || name == "src"; }

// An address without a scheme that stays inside the site: no root of the
// disk or of another host, and no climbing above the site's own folder.
// Backslashes count as slashes and "%2e" as a dot, as browsers read them.
bool relative_inside(std::string_view url, int depth) {
    // The depth is the number of folders that can still be climbed. With depth 1, "../img/a.png"
    // goes to 0, then 1, and is accepted; "../../a.png" reaches -1 and is refused.
    std::string path;
    for (char c : url) {
        // The cast matters where char is signed: bytes of UTF-8 letters would be negative and be
        // skipped as blanks.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) continue;
        if (c == '?' || c == '#') break;
        path += c == '\\' ? '/' : c;
    }
    // Backslashes are already slashes here, so this also catches "\\host".
    if (path.starts_with('/')) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string segment;
        for (size_t i = start; i < end; ++i) {
            // The bound keeps all three characters inside the segment. "%2e%2E" becomes ".." and
            // counts as a climb.
            const bool dot = i + 2 < end && path[i] == '%' && path[i + 1] == '2' && (path[i + 2] == 'e' || path[i + 2] == 'E');
            segment += dot ? '.' : path[i];
            if (dot) i += 2;
        }
        const bool last = end == path.size();
        if (segment == "..") {
            // Tested at every step, not on the final sum: from depth 0, "../a/b" is refused
            // although it ends deeper than it began.
            if (--depth < 0) return false;
        } else if (!segment.empty() && segment != "." && !last) {
            // The last segment names a file, not a folder, so it adds no depth; a last ".." still
            // climbs.
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

bool url_has_scheme(std::string_view url) {
    std::string compact;
    for (char c : url)
        if (static_cast<unsigned char>(c) > 0x20 && c != 0x7f) compact += c;
    const size_t colon = compact.find(':');
    if (colon == std::string::npos) return false;
    // A colon after the first separator belongs to a path, query or fragment: "a/b:c" has its cut
    // at 1 and its colon at 3, so it has no scheme.
    const size_t cut = compact.find_first_of("/?#\\");
    return cut == std::string::npos || cut > colon;
}

bool url_kept(const HtmlCleanRules& rules, std::string_view attribute, std::string_view url) {
    if (!html_url_allowed(url)) return false;
    if (rules.site_depth < 0) return true;
    if (url_has_scheme(url)) return attribute == "href";  // an image from outside is a fetch the site does not make
    return relative_inside(url, rules.site_depth);
}

// Looks at direct children only, so a cell of a table nested deeper does not count for this row.
bool has_cell(const GumboElement& row) {
    for (unsigned i = 0; i < row.children.length; ++i) {
        const auto* c = static_cast<const GumboNode*>(row.children.data[i]);
        if (c->type == GUMBO_NODE_ELEMENT && (c->v.element.tag == GUMBO_TAG_TD || c->v.element.tag == GUMBO_TAG_TH))
            return true;
    }
    return false;
}

void write_node(std::string& out, const GumboNode* n, const HtmlCleanRules& rules);

void write_children(std::string& out, const GumboNode* n, const HtmlCleanRules& rules) {
    const GumboVector& kids = n->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) write_node(out, static_cast<const GumboNode*>(kids.data[i]), rules);
}

void write_node(std::string& out, const GumboNode* n, const HtmlCleanRules& rules) {
    switch (n->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        // Gumbo hands over text with its entities decoded, so it must be escaped again:
        // "&lt;b&gt;" arrives as "<b>" and would otherwise turn into a tag.
        case GUMBO_NODE_CDATA: escape_into(out, n->v.text.text, false); return;
        case GUMBO_NODE_COMMENT:
        case GUMBO_NODE_DOCUMENT: return;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: break;
    }
    const GumboElement& el = n->v.element;
    // Only HTML elements: the same tag inside SVG or MathML means something else.
    if (el.tag_namespace != GUMBO_NAMESPACE_HTML || dropped_whole(el.tag)) return;
    // A row without a cell shows nothing and is an error to HTML checkers.
    if (el.tag == GUMBO_TAG_TR && !has_cell(el)) return;
    const Allowed* a = allowed_of(el.tag);
    if (!a) {
        write_children(out, n, rules);
        return;
    }
    out += '<';
    out += a->name;
    // Attributes come out in the table's order, not the input's.
    for (const char* keep : a->attributes) {
        const GumboAttribute* attr = gumbo_get_attribute(&el.attributes, keep);
        if (!attr) continue;
        // Only the attribute goes; a link keeps its text and an image its alt. The value is
        // already decoded, so an entity-encoded scheme is checked in its plain form.
        if (is_url_attribute(keep) && !url_kept(rules, keep, attr->value)) continue;
        out += ' ';
        out += keep;
        out += "=\"";
        escape_into(out, attr->value, true);
        out += '"';
    }
    out += '>';
    // These two have no content and no end tag in HTML.
    if (el.tag == GUMBO_TAG_BR || el.tag == GUMBO_TAG_IMG) return;
    write_children(out, n, rules);
    out += "</";
    out += a->name;
    out += '>';
}

}  // namespace

bool html_url_allowed(std::string_view url) {
    // Blanks go before the scheme is read, so "java script:x" is compared as "javascript" and
    // refused.
    std::string compact;
    for (char c : url)
        if (static_cast<unsigned char>(c) > 0x20 && c != 0x7f) compact += c;
    size_t colon = compact.find(':');
    if (colon == std::string::npos) return true;
    size_t cut = compact.find_first_of("/?#");
    if (cut != std::string::npos && cut < colon) return true;  // a relative path with a colon later on
    const std::string scheme = ascii_lower(compact.substr(0, colon));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::string html_allow_list_pass(std::string_view html, const HtmlCleanRules& rules) {
    if (html.empty()) return {};
    GumboOptions options = kGumboDefaultOptions;
    // Parsed as the content of a body, the fragment's nodes hang directly under the root, which is
    // why only the root's children are written.
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = 0;
    GumboOutput* parsed = gumbo_parse_with_options(&options, html.data(), html.size());
    std::string out;
    if (parsed->root && parsed->root->type == GUMBO_NODE_ELEMENT) write_children(out, parsed->root, rules);
    // The tree is released only after writing, since the nodes and attribute values belong to it;
    // the result holds its own copies.
    gumbo_destroy_output(&options, parsed);
    return out;
}

std::string html_sanitize(std::string_view html, const HtmlCleanRules& rules) {
    // Text with no markup and nothing to escape comes back as it is; most
    // captions are such text, and pages clean thousands of them.
    if (html.find_first_of("<>&") == std::string_view::npos) return std::string(html);
    std::string current(html);
    // Each pass can only remove markup, so this ends; the bound is a guard.
    for (int i = 0; i < 16; ++i) {
        // Dropping or unwrapping an element can leave markup that parses into a different tree, so
        // the output is parsed again.
        std::string next = html_allow_list_pass(current, rules);
        if (next == current) break;
        current = std::move(next);
    }
    return current;
}

}  // namespace tk
