/*
 * Supplies the fixed page templates, stylesheet, script and search index that a site export asks
 * for by function call. The three page templates extend base.html and fill its blocks, so head,
 * navigation, footer and script tags are set in one place. The functions share no mutable state
 * and can be called in any order. Several ignore their arguments and give the same answer for
 * every project or template.
 */
#include "export/site/site_standin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tk::standin {
namespace {

// The accent style follows the stylesheet so that its value wins over an equal rule there. In a
// single page the CSS is inlined, and the navigation, search box and scripts are left out.
// Otherwise TK_ROOT and the search data come before app.js, because plain script tags run in
// document order.
constexpr const char* kBase = R"(<!doctype html>
<html lang="id"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>{% block title %}{{ site.title }}{% endblock %}</title>{% block meta %}{% endblock %}
<meta name="generator" content="Tanakora">
{% if site.single %}<style>{{ site.inline_css | safe }}</style>{% else %}<link rel="stylesheet" href="{{ root }}assets/style.css">{% endif %}
<style>:root{--accent: {{ site.accent }};}</style></head>
<body class="tpl-{{ site.template }}">
<header class="site-header"><div class="wrap">{% if site.single %}<span class="brand">{{ site.title }}</span>{% else %}<a class="brand" href="{{ root }}index.html">{{ site.title }}</a>
<nav><a href="{{ root }}index.html">Indeks</a>{% if site.has_glossary %} <a href="{{ root }}glosarium.html">Glosarium</a>{% endif %}</nav>
<input id="q" class="search" type="search" autocomplete="off" placeholder="Cari spesies…"><div id="results" class="results" hidden></div>{% endif %}</div></header>
<main class="wrap">{% block body %}{% endblock %}</main>
<footer class="site-footer"><div class="wrap">{% if site.author %}{{ site.author }} · {% endif %}© {{ site.year }} · Dibuat dengan Tanakora</div></footer>
{% if not site.single %}<script>window.TK_ROOT = "{{ root }}";</script><script src="{{ root }}assets/search-data.js"></script><script src="{{ root }}assets/app.js"></script>{% endif %}
</body></html>
)";

// Media paths start from root, but child and pager links are bare file names, so all sheets must
// lie in the same folder. Captions pass through striptags because markup would show as literal
// text inside an alt attribute. Gallery media that are neither image nor audio become a plain
// link.
constexpr const char* kSheet = R"({% extends "base.html" %}
{% block title %}{{ s.taxon.scientificName }} — {{ site.title }}{% endblock %}
{% block body %}<article class="sheet">
<header class="sheet-head"><h1 class="sci">{{ name_html | safe }} <span class="auth">{{ s.taxon.authorship }}</span></h1>
{% if s.vernacular %}<p class="common">{% for v in s.vernacular %}{{ v.name }}{% if not loop.last %} · {% endif %}{% endfor %}</p>{% endif %}</header>
{% if media %}<section class="gallery">{% for m in media %}<figure>{% if m.media_type == "image" %}<a class="zoom" href="{{ root }}media/{{ m.out }}"><img loading="lazy" src="{{ root }}media/{{ m.out }}" alt="{{ m.caption | striptags }}"></a>{% elif m.media_type == "audio" %}<audio controls preload="metadata" src="{{ root }}media/{{ m.out }}"></audio>{% else %}<a href="{{ root }}media/{{ m.out }}">📄 {{ m.file_name }}</a>{% endif %}</figure>{% endfor %}</section>{% endif %}
{% for sec in sections %}<section class="topic">{% if not sec.hide_heading %}<h2>{{ sec.title }}</h2>{% endif %}<div class="content">{{ sec.html | safe }}</div>
{% if sec.media %}<div class="gallery small">{% for m in sec.media %}<figure>{% if m.media_type == "image" %}<img loading="lazy" src="{{ root }}media/{{ m.out }}">{% endif %}</figure>{% endfor %}</div>{% endif %}</section>{% endfor %}
{% if children %}<h2>Takson di bawahnya</h2><ul class="children">{% for c in children %}<li><a href="{{ c.slug }}.html">{{ c.name_html | safe }}</a> <small>{{ c.rank | rank_label }}</small></li>{% endfor %}</ul>{% endif %}
<footer class="sheet-foot"><nav class="pager">{% if prev %}<a href="{{ prev.slug }}.html">← {{ prev.name }}</a>{% else %}<span></span>{% endif %}{% if next %}<a href="{{ next.slug }}.html">{{ next.name }} →</a>{% endif %}</nav></footer>
</article>{% endblock %}
)";

// Links to spesies/ and media/ have no root prefix, so this page must lie at the top of the site.
// With paged set, a letter leads to its own file from letter_files; otherwise B leads to #L-B on
// the same page.
constexpr const char* kIndex = R"({% extends "base.html" %}
{% block body %}<section class="hero"><h1>{{ site.title }}</h1>{% if site.subtitle %}<p class="lead">{{ site.subtitle }}</p>{% endif %}<p class="stats">{{ count }} takson</p></section>
<section id="tab-az" class="tabpanel"><nav class="letters">{% for l in letters %}<a href="{% if paged %}{{ letter_files[l] }}{% else %}#L-{{ l }}{% endif %}"{% if l == current %} class="cur"{% endif %}>{{ l }}</a>{% endfor %}</nav>
{% for g in az %}<h2 class="letter" id="L-{{ g.letter }}">{{ g.letter }}</h2><ul class="cards">{% for e in g.items %}<li><a href="spesies/{{ e.slug }}.html">{% if e.thumb %}<img loading="lazy" src="media/{{ e.thumb }}" alt="">{% endif %}{{ e.name_html | safe }}</a></li>{% endfor %}</ul>{% endfor %}</section>
<section id="tab-fam" class="tabpanel" hidden>{% for f in families %}<details class="fam"><summary>{{ f.name }} <small>({{ f.count }})</small></summary><ul class="list">{% for e in f.items %}<li><a href="spesies/{{ e.slug }}.html">{{ e.name_html | safe }}</a></li>{% endfor %}</ul></details>{% endfor %}</section>
{% endblock %}
)";

// Heading ids carry the set's id so that the same letter in two sets stays distinct: A in sets 1
// and 2 gives G1-A and G2-A. An alias links within this page, so its target term must be rendered
// here too.
constexpr const char* kGlossary = R"({% extends "base.html" %}
{% block title %}Glosarium — {{ site.title }}{% endblock %}
{% block body %}<section class="hero small"><h1>Glosarium</h1></section>
{% for set in sets %}{% for g in set.groups %}<h3 class="letter" id="G{{ set.id }}-{{ g.letter }}">{{ g.letter }}</h3><dl class="glossary">{% for t in g.items %}<dt id="{{ t.anchor }}">{{ t.term }}</dt><dd>{% if t.alias %}Lihat <a href="#{{ t.alias_anchor }}">{{ t.alias }}</a>{% else %}{{ t.definition | safe }}{% endif %}</dd>{% endfor %}</dl>{% endfor %}{% endfor %}
{% endblock %}
)";

constexpr const char* kCss = "/* Tanakora — gaya situs halaman informasi */\nbody{font-family:sans-serif;}\n";

// Replaces any existing file with exactly these bytes. The parent folder must already exist, and a
// failed write can leave a partial file behind.
Status write_text(const std::filesystem::path& file, std::string_view text) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return fail(std::strerror(errno));
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Kept now because fclose may overwrite errno.
    const int saved = errno;
    // fclose stands first so the handle is closed even after a short write. It also flushes the
    // buffer, so a full disk may show up only here; the message then comes from the fresh errno,
    // not the saved one.
    if (std::fclose(f) != 0 || !ok) return fail(std::strerror(ok ? errno : saved));
    return {};
}

}  // namespace

// The preset is ignored. An unknown file name gives nullopt, which a caller can tell apart from an
// empty page.
std::optional<std::string> builtin_page(std::string_view, std::string_view file) {
    if (file == "base.html") return kBase;
    if (file == "sheet.html") return kSheet;
    if (file == "index.html") return kIndex;
    if (file == "glossary.html") return kGlossary;
    return std::nullopt;
}

std::string css_build(const std::filesystem::path&, const std::string&) { return kCss; }

// Succeeds without writing, in line with font_files, which lists no fonts.
Status fonts_write(const std::filesystem::path&, const std::string&) { return {}; }

// Writes a script holding only a comment, so the app.js tag in base.html has a file to load.
Status script_write(const std::filesystem::path& file) { return write_text(file, "/* app */\n"); }

std::vector<std::pair<std::string_view, std::string_view>> font_files() { return {}; }

// Returns the HTML unchanged, with no links added.
std::string auto_link(const std::string& html, int64_t) { return html; }

// Builds a script rather than bare JSON, so a page opened straight from disk can load it with a
// script tag. Entries keep the order they are given in.
std::string search_data(const std::vector<IndexEntry>& entries) {
    // Made an array explicitly so that no entries give "window.TK_INDEX = [];" and not null.
    OrderedJson list = OrderedJson::array();
    for (const auto& e : entries) {
        OrderedJson j = OrderedJson::object();
        j["a"] = e.alts;
        j["c"] = e.common;
        j["f"] = e.family;
        j["n"] = e.name;
        j["s"] = e.slug;
        list.push_back(std::move(j));
    }
    return "window.TK_INDEX = " + list.dump() + ";";
}

}  // namespace tk::standin
