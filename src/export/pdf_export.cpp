#include "export/pdf_export.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "export/document_common.h"
#include "export/export_bundle.h"
#include "export/export_dispatch.h"
#include "export/export_file.h"
#include "export/site/template_resolve.h"
#include "export/typst_markup.h"
#include "repo/topics.h"

extern char** environ;

#ifndef TK_TYPST_DIR
#define TK_TYPST_DIR "tools/typst"
#endif

namespace tk {

namespace {

constexpr const char* kCompileFailed = "Gagal menyusun PDF: {}";
constexpr const char* kPdfFailed = "Gagal membuat PDF: {}";

std::string errno_text(int e) { return std::strerror(e); }

Status send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        bytes.remove_prefix(size_t(n));
    }
    return {};
}

Result<std::string> recv_exact(int fd, size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return fail("proses penyusun berhenti");
        got += size_t(r);
    }
    return out;
}

Result<std::string> recv_line(int fd) {
    std::string line;
    char c;
    while (true) {
        const ssize_t r = ::recv(fd, &c, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return fail("proses penyusun berhenti");
        if (c == '\n') return line;
        line.push_back(c);
        if (line.size() > 64) return fail("jawaban proses penyusun tidak dikenal");
    }
}

}  // namespace

std::filesystem::path typst_tool_dir() {
    if (const char* env = std::getenv("TK_TYPST_DIR"); env && *env) return env;
    return TK_TYPST_DIR;
}

TypstEngine::TypstEngine(std::filesystem::path work_folder) : root_(std::move(work_folder)) {}

TypstEngine::~TypstEngine() { stop(); }

Status TypstEngine::start() {
    const auto script = typst_tool_dir() / "typst_serve.mjs";
    std::error_code ec;
    if (!std::filesystem::exists(script, ec) || !std::filesystem::exists(typst_tool_dir() / "node_modules", ec))
        return fail(fmt::format("penyusun PDF tidak terpasang di {}", typst_tool_dir().string()));
    int in[2], out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return fail(errno_text(errno));
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return fail(errno_text(errno));
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[1], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const char* node_env = std::getenv("TK_NODE");
    const std::string node = node_env && *node_env ? node_env : "node";
    const std::string script_s = script.string(), root_s = root_.string();
    std::vector<char*> argv = {const_cast<char*>(node.c_str()), const_cast<char*>(script_s.c_str()),
                               const_cast<char*>(root_s.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, node.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[1]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[0]);
        ::close(out[0]);
        return fail(fmt::format("{}: {}", node, errno_text(rc)));
    }
    pid_ = pid;
    to_ = in[0];
    from_ = out[0];
    return {};
}

void TypstEngine::stop() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    to_ = from_ = -1;
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

Result<std::string> TypstEngine::compile(const std::string& source) {
    if (pid_ < 0) {
        if (auto s = start(); !s) return fail(fmt::format(kCompileFailed, s.error().text()));
    }
    auto exchange = [&]() -> Result<std::pair<std::string, std::string>> {
        TK_TRY(send_all(to_, fmt::format("compile {}\n", source.size())));
        TK_TRY(send_all(to_, source));
        TK_ASSIGN(std::string head, recv_line(from_));
        const auto sp = head.find(' ');
        if (sp == std::string::npos) return fail("jawaban proses penyusun tidak dikenal");
        size_t n = 0;
        for (char c : head.substr(sp + 1)) {
            if (c < '0' || c > '9') return fail("jawaban proses penyusun tidak dikenal");
            n = n * 10 + size_t(c - '0');
        }
        TK_ASSIGN(std::string body, recv_exact(from_, n));
        return std::make_pair(head.substr(0, sp), std::move(body));
    };
    auto answer = exchange();
    if (!answer) {
        // The process is gone or out of step; the next compile starts afresh.
        stop();
        return fail(fmt::format(kCompileFailed, answer.error().text()));
    }
    auto& [kind, body] = *answer;
    if (kind == "ok") return std::move(body);
    if (kind == "pdf-error") return fail(fmt::format(kPdfFailed, body));
    return fail(fmt::format(kCompileFailed, body));
}

std::string pdf_accent(const std::string& accent) {
    return accent.size() == 7 && accent[0] == '#' ? accent : std::string("#c85a12");
}

std::string pdf_font_stack(const std::string& template_id) {
    const bool serif = template_id == "klasik" || template_resolve(template_id).preset == "editorial";
    // Typst does not follow fontconfig's aliases: the Linux faces that
    // stand in for the named ones come after them.
    return serif ? R"(("Iowan Old Style", "Palatino", "Georgia", "Times New Roman", "Liberation Serif", "DejaVu Serif"))"
                 : R"(("Helvetica Neue", "Helvetica", "Arial", "Liberation Sans", "DejaVu Sans"))";
}

std::string pdf_preamble_write(const ExportOptions& options, const std::string& title, const std::string& author) {
    const std::string paper = options.paper == "a5" ? "a5" : options.paper == "letter" ? "us-letter" : "a4";
    const std::string t = typst_string(title), a = typst_string(author);
    std::string out;
    out += fmt::format("#let accent = rgb({})\n", typst_string(pdf_accent(options.accent)));
    out += fmt::format("#set document(title: {}, author: {})\n", t, a);
    out += fmt::format("#set text(font: {}, size: 10pt, lang: \"id\", hyphenate: false, fallback: true)\n",
                       pdf_font_stack(options.template_id));
    out += "#set par(justify: true, leading: 0.62em, spacing: 0.9em)\n";
    out += fmt::format("#set page(paper: \"{}\", margin: (x: 1.9cm, top: 2.1cm, bottom: 2cm),\n", paper);
    out += fmt::format(
        "  header: context {{ if counter(page).get().first() > 1 [#set text(size: 7.5pt, fill: luma(130)); #{} "
        "#h(1fr) #{}] }},\n",
        t, a);
    out += "  footer: context { if counter(page).get().first() > 1 [#set text(size: 8pt, fill: luma(130)); #h(1fr) "
           "#counter(page).display() #h(1fr)] })\n";
    out += "#show heading.where(level: 1): it => block(above: 0.5em, below: 0.45em, text(size: 22pt, weight: "
           "\"regular\", it.body))\n";
    out += "#show heading.where(level: 2): it => block(above: 1.2em, below: 0.5em, text(size: 8.5pt, weight: "
           "\"bold\", fill: accent, tracking: 0.08em, upper(it.body)))\n";
    out += "#show figure.caption: it => text(size: 8pt, fill: luma(80), it.body)\n";
    out += "#show link: it => text(fill: accent, it)\n";
    return out;
}

std::string pdf_cover_write(const std::string& title, const std::string& subtitle, const std::string& author,
                            size_t count, const std::string& date) {
    std::string out;
    out += "#page(header: none, footer: none, margin: 2.5cm)[\n";
    out += "  #set par(justify: false)\n";
    out += "  #v(1fr)\n";
    out += "  #block(width: 100%, inset: (left: 14pt), stroke: (left: 4pt + accent))[\n";
    out += fmt::format("    #text(size: 30pt, weight: \"bold\")[#{}]\n", typst_string(title));
    out += "    " +
           (subtitle.empty() ? std::string()
                             : fmt::format("#v(0.4em)#text(size: 14pt, fill: luma(90))[#{}]", typst_string(subtitle))) +
           "\n";
    out += "  ]\n";
    out += "  #v(1.5em)\n";
    out += fmt::format("  #text(size: 12pt)[#{}]\n", typst_string(author));
    out += "  #v(1fr)\n";
    out += fmt::format("  #text(size: 9pt, fill: luma(110))[#{} takson · #{} · Dibuat dengan Tanakora]\n",
                       typst_string(std::to_string(count)), typst_string(date));
    out += "]\n";
    out += "#outline(title: \"Daftar Isi\", depth: 1, indent: auto)\n";
    return out;
}

Result<std::string> pdf_compile(const std::string& source, const std::filesystem::path& work_folder) {
    TypstEngine engine(work_folder);
    return engine.compile(source);
}

Status pdf_file_write(const std::filesystem::path& path, std::string bytes) {
    TK_ASSIGN(auto file, ExportFile::create(path));
    TK_TRY(file.write(bytes));
    std::string().swap(bytes);
    return file.close();
}

namespace {

Result<OrderedJson> pdf_layouts(OpenProject& project, const ExportOptions& options, JobCtx& job,
                                const std::vector<int64_t>& ids, const std::vector<Topic>& topics,
                                const PdfImageSettings& images, TypstEngine& engine) {
    const std::string author = export_author(project, options);
    const size_t n = ids.size();
    if (options.single) {
        if (ids.empty()) return fail(kExportNothingSelected);
        TK_ASSIGN(auto e, export_entity_load(project, ids.front(), options, topics));
        job_progress(job, 0, 1, e.taxon.scientific_name);
        std::string source = pdf_preamble_write(options, e.taxon.scientific_name, author);
        source += "#counter(page).update(1)\n";
        source += typst_taxon_write(e, options, images);
        TK_ASSIGN(auto pdf, engine.compile(source));
        TK_TRY(pdf_file_write(options.dest, std::move(pdf)));
        return export_count_path(options, 1);
    }
    if (options.combine) {
        const std::string title = export_title(project, options.title);
        std::string source = pdf_preamble_write(options, title, author);
        source += pdf_cover_write(title, options.subtitle, author, n, export_date_dmy(export_clock_now()));
        for (size_t k = 0; k < n; ++k) {
            TK_TRY(job_checkpoint(job));
            TK_ASSIGN(auto e, export_entity_load(project, ids[k], options, topics));
            job_progress(job, k, n + 1, e.taxon.scientific_name);
            source += typst_taxon_write(e, options, images);
        }
        job_progress(job, n, n + 1, "Menyusun halaman…");
        TK_ASSIGN(auto pdf, engine.compile(source));
        TK_TRY(pdf_file_write(options.dest, std::move(pdf)));
        return export_count_path(options, n);
    }
    std::error_code ec;
    std::filesystem::create_directories(options.dest, ec);
    if (ec) return fail(fmt::format("{}: {}", options.dest, ec.message()));
    SlugFileNames names(".pdf");
    for (size_t k = 0; k < n; ++k) {
        TK_TRY(job_checkpoint(job));
        TK_ASSIGN(auto e, export_entity_load(project, ids[k], options, topics));
        job_progress(job, k, n, e.taxon.scientific_name);
        std::string source = pdf_preamble_write(options, e.taxon.scientific_name, author);
        source += "#counter(page).update(2)\n";
        source += typst_taxon_write(e, options, images);
        TK_ASSIGN(auto pdf, engine.compile(source));
        TK_TRY(pdf_file_write(std::filesystem::path(options.dest) / names.next(e.slug), std::move(pdf)));
    }
    return export_count_path(options, n);
}

}  // namespace

Result<OrderedJson> pdf_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    TK_ASSIGN(auto ids, export_taxa_select(project, options));
    TK_ASSIGN(auto topics, topics_load(project.connection));
    // The process id keeps two exports under one job id (the command line
    // and the MCP server use fixed ids) out of each other's folder.
    const auto work = project.path / "cache" / fmt::format("pdf-{}-{}", job.id, ::getpid());
    std::error_code ec;
    std::filesystem::create_directories(work, ec);
    if (ec) return fail(fmt::format("{}: {}", work.string(), ec.message()));
    PdfImageSettings images{work, options.watermark, std::clamp<uint32_t>(options.image_max, 500, 1400)};
    Result<OrderedJson> result;
    {
        TypstEngine engine(work);
        result = pdf_layouts(project, options, job, ids, topics, images, engine);
    }
    std::filesystem::remove_all(work, ec);
    return result;
}

}  // namespace tk
