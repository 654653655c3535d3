// The five tools that change a project directly. Model-written text is
// turned into the HTML the editor stores: plain text becomes paragraphs,
// and HTML is cut down to an allow-list by a real parser (patterns alone
// are fooled by split or encoded tags). Each tool's writes go in one
// transaction, so a failure halfway leaves the project as it was.
#include <algorithm>

#include <fmt/format.h>

#include "ai/tools/tool_arms.h"
#include "ai/tools/tool_text.h"
#include "db/change_log.h"
#include "export/site/template/template_value.h"
#include "html/html_sanitize.h"
#include "html/html_text.h"
#include "lib/regex.h"
#include "lib/unicode.h"
#include "media/media_library.h"
#include "names/scientific_name.h"
#include "repo/contents.h"
#include "repo/media_link_rows.h"
#include "repo/records.h"
#include "repo/taxon_extras.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_writes.h"
#include "repo/topics.h"

namespace tk {

namespace {

// The longest content a model may write in one call, in characters: a long
// species account runs to a few ten thousand, so this is room for any real
// text while a runaway answer is refused before it is parsed and stored.
constexpr size_t kContentMaxChars = 200000;

constexpr const char* kEmptyContentRefused =
    "Isi kosong ditolak: tulis_isi_topik hanya untuk menulis teks, bukan untuk menghapus. Untuk media gunakan "
    "media_entitas / lepas_media; bila tidak ada tool yang sesuai, sampaikan kepada pengguna.";

std::string plain_to_html(std::string_view text) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find("\n\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string piece = utf8_trim(text.substr(start, end - start));
        if (!piece.empty()) {
            std::string escaped = tpl::escape_html(piece);
            std::string lines;
            for (char c : escaped) {
                if (c == '\n') lines += "<br>";
                else lines += c;
            }
            out += "<p>" + lines + "</p>";
        }
        start = end + 2;
    }
    return out;
}

Result<Topic> topic_require(const std::vector<Topic>& topics, int64_t id) {
    for (const Topic& t : topics)
        if (t.id == id) return t;
    return fail(fmt::format("Topik {} tidak ada", id));
}

}  // namespace

const Regex& re_allowed_tags() {
    static const Regex re = Regex::fixed(
        "(?i)</?(p|i|b|em|strong|u|ul|ol|li|h[1-6]|br|a|table|thead|tbody|tr|td|th|sup|sub|div|span|blockquote)\\b[^>]*>");
    return re;
}

const std::vector<Regex>& re_forbidden_tags() {
    static const std::vector<Regex> list = [] {
        std::vector<Regex> out;
        for (const char* name : {"script", "style", "iframe", "object", "embed", "form"})
            out.push_back(Regex::fixed(fmt::format("(?is)<{}\\b.*?(</\\s*{}\\s*>|$)", name, name)));
        return out;
    }();
    return list;
}

const Regex& re_event_attr() {
    static const Regex re = Regex::fixed("(?i)\\son\\w+\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)");
    return re;
}

const Regex& re_javascript_url() {
    static const Regex re = Regex::fixed("(?i)javascript:");
    return re;
}

Result<std::string> text_to_html(std::string_view raw) {
    std::string text = utf8_trim(raw);
    TK_ASSIGN(bool is_html, re_allowed_tags().search(text));
    if (!is_html) return plain_to_html(text);
    for (const Regex& re : re_forbidden_tags()) {
        TK_ASSIGN(text, re.replace_all(text, ""));
    }
    TK_ASSIGN(text, re_event_attr().replace_all(text, ""));
    TK_ASSIGN(text, re_javascript_url().replace_all(text, ""));
    // What the patterns miss (split tags, encoded schemes, attributes of other
    // names) the parser-based allow-list removes; it runs until stable.
    return content_html_clean(html_sanitize(text));
}

Result<Json> tool_tulis_isi_topik(OpenProject& p, const Json& args) {
    TK_ASSIGN(int64_t taxon_id, arg_int_required(args, "entitas_id"));
    TK_ASSIGN(int64_t topic_id, arg_int_required(args, "topik_id"));
    const std::string text = arg_text(args, "isi");
    if (const size_t chars = utf8_length(text); chars > kContentMaxChars)
        return fail(fmt::format("Isi terlalu panjang: {} karakter (paling banyak {})", chars, kContentMaxChars));
    db::Connection& conn = p.connection;
    TK_ASSIGN(Taxon taxon, taxon_load(conn, taxon_id));
    TK_ASSIGN(std::vector<Topic> topics, topics_load(conn));
    TK_ASSIGN(Topic topic, topic_require(topics, topic_id));
    TK_ASSIGN(std::string html, text_to_html(text));
    if (utf8_trim(html_to_text(html)).empty()) return fail(kEmptyContentRefused);
    if (arg_text(args, "mode") == "tambah") {
        TK_ASSIGN(std::vector<TopicContent> contents, topic_contents_load(conn, taxon_id));
        for (const TopicContent& c : contents)
            if (c.topic_id == topic_id) html = c.html + html;
    }
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        TK_TRY(content_write(conn, taxon_id, topic_id, html, true));
        // The content is what matters; a log entry that cannot be written
        // does not undo it.
        (void)change_log_add(conn, "ubah", "isi", taxon_id,
                             fmt::format("{} · {} (asisten AI)", taxon.scientific_name, topic.title));
        return {};
    }));
    return Json{{"entitas", taxon.scientific_name},
                {"ok", true},
                {"panjang_teks", utf8_length(html_to_text(html))},
                {"topik", topic.title}};
}

Result<Json> tool_tambah_nama_lain(OpenProject& p, const Json& args) {
    TK_ASSIGN(int64_t taxon_id, arg_int_required(args, "entitas_id"));
    std::string name = arg_text(args, "nama");
    if (name.empty()) return fail("Nama wajib diisi");
    // A name for no taxon would reach the database as its foreign-key fault;
    // the model is told in the words the other tools use.
    TK_TRY(taxon_load(p.connection, taxon_id));
    std::string kind = arg_text(args, "jenis");
    std::string type;
    if (kind == "umum") type = "vernacular";
    else if (kind == "daerah") type = "local";
    else if (kind == "sinonim") type = "synonym";
    else if (kind == "salah_terap") type = "misapplied";
    else return fail(fmt::format("Jenis nama tidak dikenal: {}", kind));
    AltName a;
    a.taxon_id = taxon_id;
    a.name = name;
    a.name_type = type;
    a.language = arg_text(args, "bahasa");
    a.region = arg_text(args, "daerah");
    a.authorship = arg_text(args, "author");
    a.source = arg_text(args, "sumber");
    if (a.source.empty()) a.source = "Asisten AI";
    int64_t id = 0;
    TK_TRY(db::with_transaction(p.connection, [&]() -> Status {
        TK_ASSIGN(id, alt_name_upsert(p.connection, a));
        return {};
    }));
    return Json{{"id", id}, {"nama", name}, {"ok", true}};
}

Result<Json> tool_buat_entitas(OpenProject& p, const Json& args) {
    db::Connection& conn = p.connection;
    std::string name = arg_text(args, "nama_ilmiah");
    if (name.empty()) return fail("Nama ilmiah wajib diisi");
    TK_ASSIGN(std::optional<int64_t> existing, taxon_find_by_name(conn, name));
    if (existing) return Json{{"id", *existing}, {"ok", false}, {"pesan", "Entitas dengan nama ini sudah ada"}};
    ParsedName parsed = scientific_name_parse(name);
    bool species_name = !parsed.genus.empty() && !parsed.specific_epithet.empty();
    std::string family = arg_text(args, "famili");
    std::string author = arg_text(args, "author");
    int64_t id = 0;
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        Taxon t;
        if (!family.empty() && species_name) {
            TK_ASSIGN(t.parent_id, taxon_hierarchy_ensure(conn, family, parsed.genus));
        }
        if (species_name) {
            t.scientific_name = parsed.canonical;
            t.authorship = author.empty() ? parsed.authorship : author;
            t.rank = parsed.rank.empty() ? "species" : parsed.rank;
        } else {
            t.scientific_name = name;
            t.authorship = author;
            t.rank = "species";
        }
        t.family = family;
        TK_ASSIGN(id, taxon_record_insert(conn, std::move(t), false));
        return {};
    }));
    return Json{{"id", id}, {"ok", true}};
}

Result<Json> tool_lepas_media(OpenProject& p, const Json& args) {
    TK_ASSIGN(int64_t taxon_id, arg_int_required(args, "entitas_id"));
    db::Connection& conn = p.connection;
    TK_ASSIGN(Taxon taxon, taxon_load(conn, taxon_id));
    bool all = arg_flag(args, "semua", false);
    std::vector<int64_t> ids;
    if (args.is_object())
        if (auto it = args.find("media_ids"); it != args.end() && it->is_array()) ids = arg_id_list(*it);
    if (!all && ids.empty()) return fail("Isi media_ids, atau semua = true");
    TK_ASSIGN(std::vector<MediaLink> links, taxon_media_load(conn, taxon_id));
    // One transaction: a failing delete keeps every link, not the first few.
    int64_t removed = 0;
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        for (const MediaLink& l : links) {
            if (!all && std::find(ids.begin(), ids.end(), l.media_id) == ids.end()) continue;
            TK_TRY(media_link_delete(conn, l.id));
            ++removed;
        }
        (void)change_log_add(conn, "ubah", "entitas", taxon_id,
                             fmt::format("{}: {} media dilepas (asisten AI)", taxon.scientific_name, removed));
        return {};
    }));
    return Json{{"catatan", "Berkas tetap ada di koleksi media proyek."},
                {"dilepas", removed},
                {"entitas", taxon.scientific_name},
                {"ok", true}};
}

Result<Json> tool_hapus_media(OpenProject& p, const Json& args) {
    std::vector<int64_t> ids;
    if (args.is_object())
        if (auto it = args.find("media_ids"); it != args.end() && it->is_array()) ids = arg_id_list(*it);
    if (ids.empty()) return fail("media_ids kosong");
    TK_ASSIGN(int64_t removed, media_remove(p, ids));
    return Json{{"dihapus", removed}, {"ok", true}};
}

}  // namespace tk
