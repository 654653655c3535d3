/*
 * Writes Typst markup for the selected taxa and has a Node.js child process set it as PDF.
 * pdf_export_write checks the tools and the destination, borrows a TypstEngine through
 * TypstEngineLoan and passes it to pdf_layouts, which makes either one document or one per taxon.
 * PdfSource gathers the markup and remembers what each stretch of lines belongs to, so
 * compile_placed can name the place of an error or drop an unreadable picture and try again. The
 * engine sends one request and reads its whole answer before the next; an exchange that breaks off
 * ends the process. Between exports one engine may stay alive in kept_engine, guarded by a mutex.
 */
#include "export/pdf_export.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "export/common/export_bundle.h"
#include "export/common/export_file.h"
#include "export/document_common.h"
#include "export/export_frame.h"
#include "export/site/template_resolve.h"
#include "export/typst_markup.h"
#include "lib/file_error.h"
#include "repo/topics.h"

extern char** environ;

namespace tk {

namespace {

constexpr const char* kCompileFailed = "Gagal menyusun PDF: {}";
constexpr const char* kPdfFailed = "Gagal membuat PDF: {}";
constexpr const char* kNodeMissing =
    "Node.js diperlukan untuk membuat PDF tetapi tidak bisa dijalankan; pasang Node.js (paket Debian nodejs) lalu "
    "coba lagi";

std::string errno_text(int e) { return std::strerror(e); }

// send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns a
// dead process into an EPIPE error; without it SIGPIPE would end this program by default.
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

using Waiter = std::function<Status()>;

// wait runs before every recv, so a cancel is noticed while the answer is still coming. When wait
// fails it may already have closed fd, so the function must return without another recv.
Result<std::string> recv_exact(int fd, size_t n, const Waiter& wait) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
        TK_TRY(wait());
        const ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        // A result of 0 means the other end was closed before all n bytes came, which is a failure
        // here like a negative one.
        if (r <= 0) return fail("proses penyusun berhenti");
        got += size_t(r);
    }
    return out;
}

// Reads one byte at a time on purpose: a larger read could swallow the start of the body after the
// line break, which recv_exact then reads from the same socket.
Result<std::string> recv_line(int fd, const Waiter& wait) {
    std::string line;
    char c;
    while (true) {
        TK_TRY(wait());
        const ssize_t r = ::recv(fd, &c, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return fail("proses penyusun berhenti");
        if (c == '\n') return line;
        line.push_back(c);
        // The header line is short, such as "ok 48213". A 65th byte without a line break means the
        // two sides are out of step, and the limit keeps line from growing without end.
        if (line.size() > 64) return fail("jawaban proses penyusun tidak dikenal");
    }
}

// The compile-error answer; a body that is no such JSON is one error.
std::vector<TypstDiagnostic> diagnostics_parse(const std::string& body) {
    std::vector<TypstDiagnostic> out;
    auto parsed = json_parse(body);
    if (parsed && parsed->is_object() && parsed->contains("diagnostics") && (*parsed)["diagnostics"].is_array()) {
        for (const auto& d : (*parsed)["diagnostics"]) {
            if (!d.is_object()) continue;
            TypstDiagnostic one;
            one.severity = d.value("severity", std::string("error"));
            one.message = d.value("message", std::string());
            if (d.contains("hints") && d["hints"].is_array())
                for (const auto& h : d["hints"])
                    if (h.is_string()) one.hints.push_back(h.get<std::string>());
            // A line is taken only when it is an unsigned number; otherwise it stays unset, and
            // compile_placed passes over that entry when looking for a place.
            if (d.contains("line") && d["line"].is_number_unsigned()) one.line = d["line"].get<size_t>();
            out.push_back(std::move(one));
        }
    }
    // The list is never returned empty, because compile_placed takes an empty one to mean that the
    // failure did not come from the markup.
    if (out.empty()) out.push_back({"error", body, {}, std::nullopt});
    return out;
}

}  // namespace

// TK_NODE wins when set and not empty. A value with a slash is used as a path as it stands; a bare
// name, like the default node, is looked for in the folders of PATH.
Result<std::filesystem::path> typst_node_find() {
    const char* env = std::getenv("TK_NODE");
    const std::string name = env && *env ? env : "node";
    auto runnable = [](const std::filesystem::path& p) {
        std::error_code ec;
        // A folder can pass the X_OK test too, so the regular-file test is needed beside it.
        return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) {
        if (runnable(name)) return std::filesystem::path(name);
    } else {
        const char* path_env = std::getenv("PATH");
        std::string_view dirs = path_env && *path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
        while (true) {
            const size_t colon = dirs.find(':');
            const std::string_view dir = dirs.substr(0, colon);
            // An empty entry in PATH stands for the current folder, so /a::/b is tried as /a, then
            // the current folder, then /b. The last entry has no colon after it, and substr up to
            // npos takes it whole.
            const auto candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / name;
            if (runnable(candidate)) return candidate;
            if (colon == std::string_view::npos) break;
            dirs.remove_prefix(colon + 1);
        }
    }
    return fail(Error(kNodeMissing).caused_by(fmt::format("program \"{}\" tidak ditemukan", name)));
}

// Looks only for the files and starts nothing, so it is cheap enough to run before an export and
// again in start(). A lookup that fails with an error counts as not installed.
Status typst_engine_check() {
    TK_TRY(typst_node_find());
    const auto script = typst_tool_dir() / "typst_serve.mjs";
    std::error_code ec;
    if (!std::filesystem::exists(script, ec) || !std::filesystem::exists(typst_tool_dir() / "node_modules", ec))
        return fail(fmt::format("penyusun PDF tidak terpasang di {}", typst_tool_dir().string()));
    return {};
}

std::string typst_diagnostics_text(const std::vector<TypstDiagnostic>& list) {
    std::string out;
    for (const auto& d : list) {
        if (!out.empty()) out += '\n';
        out += fmt::format("{}: {}", d.severity, d.message);
        for (const auto& h : d.hints) out += "\nhint: " + h;
    }
    return out;
}

TypstEngine::TypstEngine(std::filesystem::path work_folder, std::shared_ptr<std::atomic<bool>> cancel)
    : root_(std::move(work_folder)), cancel_(std::move(cancel)) {}

TypstEngine::~TypstEngine() { stop(); }

// Makes one socket pair for each direction: the child reads in[1] as its standard input and writes
// out[1] as its standard output. The members are set only after the spawn has worked, so a failed
// start leaves the engine stopped.
Status TypstEngine::start() {
    TK_TRY(typst_engine_check());
    TK_ASSIGN(const std::filesystem::path node, typst_node_find());
    const auto script = typst_tool_dir() / "typst_serve.mjs";
    int in[2], out[2];
    // send with MSG_NOSIGNAL works on sockets, not on pipes. Close-on-exec keeps the four
    // descriptors out of the child apart from the copies made by dup2, which lose that flag; a
    // child holding in[0] would never see its input end.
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
    // argv points into these strings, so they must live until posix_spawn has returned.
    const std::string node_s = node.string(), script_s = script.string(), root_s = root_.string();
    std::vector<char*> argv = {const_cast<char*>(node_s.c_str()), const_cast<char*>(script_s.c_str()),
                               const_cast<char*>(root_s.c_str()), nullptr};
    pid_t pid = -1;
    // posix_spawn answers the error number as its result and need not set errno, hence
    // errno_text(rc) below.
    const int rc = posix_spawn(&pid, node_s.c_str(), &fa, nullptr, argv.data(), environ);
    // The parent then closes its copies of the child's ends. With out[1] still open here, recv
    // would not report the end of the stream when the child dies.
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[1]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[0]);
        ::close(out[0]);
        return fail(Error(kNodeMissing).caused_by(fmt::format("{}: {}", node_s, errno_text(rc))));
    }
    pid_ = pid;
    to_ = in[0];
    from_ = out[0];
    return {};
}

// Waits for the process to answer, looking at the cancel flag ten times a
// second: a book can take minutes to set, and a cancel must not wait for it.
Status TypstEngine::wait_readable() {
    while (true) {
        if (cancel_ && cancel_->load()) {
            // cancelled_ tells compile() that this failure is a cancel and not a dead process, so
            // it does not start another one. The kill comes before stop(), which would otherwise
            // wait for the process to finish its work.
            cancelled_ = true;
            if (pid_ > 0) ::kill(pid_, SIGKILL);
            stop();
            return fail(job_cancelled());
        }
        pollfd p{from_, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        // poll also answers above 0 when the other end has hung up; the recv that follows then
        // reports the end.
        if (r > 0) return {};
        // A timeout, where r is 0, and an interrupted poll both go round again and look at the
        // cancel flag.
        if (r < 0 && errno != EINTR) return fail(errno_text(errno));
    }
}

// The sockets are closed before waitpid, so a process waiting for input sees its end and is not
// waited for while it still waits for us. waitpid also clears the ended child from the process
// table. A second call finds -1 everywhere and does nothing.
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
    // The size describes what the ended process has handled, so a new process starts again from 0.
    largest_source_ = 0;
}

// Sends "compile <bytes>" with a line break and then the source. The answer is a line with a kind
// and a length, then a body of that length: "ok 48213" is followed by 48213 bytes of PDF. The
// process is started on the first call and kept for the next.
Result<std::string> TypstEngine::compile(const std::string& source) {
    // Cleared first, so that after a failure a filled list can only come from this compile.
    diagnostics_.clear();
    if (cancel_ && cancel_->load()) return fail(job_cancelled());
    // A process kept from an earlier export may have died since; such a
    // one is started again once rather than failing this compile.
    const bool kept = pid_ >= 0;
    if (pid_ < 0) {
        if (auto s = start(); !s) return fail(fmt::format(kCompileFailed, s.error().text()));
    }
    const Waiter wait = [this] { return wait_readable(); };
    cancelled_ = false;
    auto exchange = [&]() -> Result<std::pair<std::string, std::string>> {
        TK_TRY(send_all(to_, fmt::format("compile {}\n", source.size())));
        TK_TRY(send_all(to_, source));
        TK_ASSIGN(std::string head, recv_line(from_, wait));
        const auto sp = head.find(' ');
        if (sp == std::string::npos) return fail("jawaban proses penyusun tidak dikenal");
        size_t n = 0;
        // Only digits are accepted, built up one by one: 482 goes through 4, 48 and 482.
        for (char c : head.substr(sp + 1)) {
            if (c < '0' || c > '9') return fail("jawaban proses penyusun tidak dikenal");
            n = n * 10 + size_t(c - '0');
        }
        TK_ASSIGN(std::string body, recv_exact(from_, n, wait));
        return std::make_pair(head.substr(0, sp), std::move(body));
    };
    auto answer = exchange();
    // The second try is for a process that was already there before this call. One started just
    // now that fails would likely fail again, and after a cancel nothing may be started.
    if (!answer && kept && !cancelled_) {
        stop();
        if (auto s = start(); !s) return fail(fmt::format(kCompileFailed, s.error().text()));
        answer = exchange();
    }
    // Comes before the general failure so that a cancel is answered as such and not wrapped in the
    // compile error text.
    if (cancelled_) return fail(job_cancelled());
    largest_source_ = std::max(largest_source_, source.size());
    if (!answer) {
        // The process is gone or out of step; the next compile starts afresh.
        stop();
        return fail(fmt::format(kCompileFailed, answer.error().text()));
    }
    auto& [kind, body] = *answer;
    // body is a name bound into answer, so it is not moved by itself on return; std::move avoids
    // copying the whole PDF.
    if (kind == "ok") return std::move(body);
    if (kind == "pdf-error") return fail(fmt::format(kPdfFailed, body));
    // Any kind other than ok and pdf-error is read as a list of compile errors and kept for
    // compile_placed.
    diagnostics_ = diagnostics_parse(body);
    return fail(fmt::format(kCompileFailed, typst_diagnostics_text(diagnostics_)));
}

// Only the length and the leading # decide. The short form #fa0 has four characters and so gets
// the default colour.
std::string pdf_accent(const std::string& accent) {
    return accent.size() == 7 && accent[0] == '#' ? accent : std::string("#c85a12");
}

std::string pdf_font_stack(const std::string& template_id) {
    const bool serif = template_id == "klasik" || template_resolve(template_id).preset == "editorial";
    // Typst does not follow fontconfig's aliases: the Linux faces that
    // stand in for the named ones come after them, then the faces of the
    // scripts vernacular names are written in and of emoji, so a name in
    // Javanese or Arabic script gets the same face on every machine rather
    // than whatever font the fallback meets first.
    static constexpr const char* kScripts =
        R"("Noto Sans Javanese", "Noto Sans Balinese", "Noto Sans Sundanese", "Noto Sans Buginese", )";
    // kScripts ends in a comma and a space, so it must be followed by another name, as it is in
    // both lists. The order counts: the named faces come first and the emoji face last.
    return serif ? fmt::format(R"(("Iowan Old Style", "Palatino", "Georgia", "Times New Roman", "Liberation Serif", )"
                               R"("DejaVu Serif", {}"Noto Naskh Arabic", "Noto Color Emoji"))",
                               kScripts)
                 : fmt::format(R"(("Helvetica Neue", "Helvetica", "Arial", "Liberation Sans", "DejaVu Sans", )"
                               R"({}"Noto Sans Arabic", "Noto Color Emoji"))",
                               kScripts);
}

// The settings at the head of every document. They must come before the cover and the taxon pages,
// which use the accent colour and the show rules defined here. Title and author go in as string
// values, not as markup.
std::string pdf_preamble_write(const ExportOptions& options, const std::string& title, const std::string& author) {
    // An unknown or empty paper name falls back to a4, and letter is translated to the name Typst
    // uses.
    const std::string paper = options.paper == "a5" ? "a5" : options.paper == "letter" ? "us-letter" : "a4";
    const std::string t = typst_string(title), a = typst_string(author);
    std::string out;
    out += fmt::format("#let accent = rgb({})\n", typst_string(pdf_accent(options.accent)));
    out += fmt::format("#set document(title: {}, author: {})\n", t, a);
    out += fmt::format("#set text(font: {}, size: 10pt, lang: \"id\", hyphenate: false, fallback: true)\n",
                       pdf_font_stack(options.template_id));
    out += "#set par(justify: true, leading: 0.62em, spacing: 0.9em)\n";
    out += fmt::format("#set page(paper: \"{}\", margin: (x: 1.9cm, top: 2.1cm, bottom: 2cm),\n", paper);
    // The doubled braces become single ones in fmt::format, while the footer below is plain text
    // and has them single. Both are left blank while the page counter is 1, so the value set at
    // the start of a document decides whether its first page has them.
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

// The page block turns off the header and footer for the cover alone. The outline stands outside
// it and so begins on a page with the usual settings; depth 1 lists just the top-level headings.
std::string pdf_cover_write(const std::string& title, const std::string& subtitle, const std::string& author,
                            size_t count, const std::string& date) {
    std::string out;
    out += "#page(header: none, footer: none, margin: 2.5cm)[\n";
    out += "  #set par(justify: false)\n";
    out += "  #v(1fr)\n";
    out += "  #block(width: 100%, inset: (left: 14pt), stroke: (left: 4pt + accent))[\n";
    out += fmt::format("    #text(size: 30pt, weight: \"bold\")[#{}]\n", typst_string(title));
    // Without a subtitle the line holds only spaces, which sets nothing.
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
    // This engine belongs to the call: its process is ended by the destructor on return.
    TypstEngine engine(work_folder);
    return engine.compile(source);
}

namespace {

// Guards the two variables below. While kept_engine_lent is true the engine is in the hands of a
// loan and kept_engine is empty; an empty pointer with the flag false means that none is kept.
std::mutex kept_engine_mutex;
std::unique_ptr<TypstEngine> kept_engine;
bool kept_engine_lent = false;

std::filesystem::path kept_root_of(const std::filesystem::path& cache_folder) {
    // The process id in the name gives two running programs that share a cache folder a work
    // folder each.
    return cache_folder / fmt::format("pdf-{}", ::getpid());
}

}  // namespace

// Starts an engine ahead of the first export. It answers true when one for this project is ready,
// and false when the engine is lent out or cannot be started.
bool typst_engine_warm(const std::filesystem::path& cache_folder) {
    const auto kept_root = kept_root_of(cache_folder);
    // Declared before the lock and so destroyed after it is released: ending another project's
    // process means waiting for it, and that must not hold up others who need the mutex.
    std::unique_ptr<TypstEngine> other_project;
    std::lock_guard lock(kept_engine_mutex);
    if (kept_engine_lent) return false;
    if (kept_engine && kept_engine->root() == kept_root && kept_engine->pid() > 0) return true;
    other_project = std::move(kept_engine);
    auto engine = std::make_unique<TypstEngine>(kept_root);
    if (!engine->warm()) return false;
    kept_engine = std::move(engine);
    return true;
}

// The first loan takes the kept engine or the right to leave one behind. A second loan made
// meanwhile gets an engine of its own, in a folder named after its job, and leaves the shared
// state alone.
TypstEngineLoan::TypstEngineLoan(const std::filesystem::path& cache_folder, uint64_t job_id,
                                 std::shared_ptr<std::atomic<bool>> cancel) {
    const auto kept_root = kept_root_of(cache_folder);
    std::unique_ptr<TypstEngine> other_project;
    {
        std::lock_guard lock(kept_engine_mutex);
        if (!kept_engine_lent) {
            kept_engine_lent = kept_ = true;
            // After this move kept_engine is empty, so the next line picks up something only when
            // the kept engine belongs to another root.
            if (kept_engine && kept_engine->root() == kept_root) engine_ = std::move(kept_engine);
            other_project = std::move(kept_engine);
        }
    }
    // Its process ends here, outside the lock.
    other_project.reset();
    // The process id keeps two exports under one job id (the command line
    // and the MCP server use fixed ids) out of each other's folder.
    if (!engine_)
        engine_ = std::make_unique<TypstEngine>(kept_ ? kept_root
                                                      : cache_folder / fmt::format("pdf-{}-{}", job_id, ::getpid()));
    // Set on a reused engine as well, so that it watches the flag of this job.
    engine_->cancel_set(std::move(cancel));
}

// A loan without the kept slot simply ends its own engine. Otherwise the engine goes back for the
// next export.
TypstEngineLoan::~TypstEngineLoan() {
    if (!kept_) return;
    // The flag belongs to the job that is ending; left in place, it could cancel the next one.
    engine_->cancel_set(nullptr);
    // An engine without a process, or one that has handled a very long source, is not kept. The
    // reset comes before the lock because it waits for the process to end. An empty pointer is
    // then handed back, and the next loan makes a new engine.
    if (engine_->pid() < 0 || engine_->largest_source() > kTypstKeptSourceMax) engine_.reset();
    std::lock_guard lock(kept_engine_mutex);
    kept_engine = std::move(engine_);
    kept_engine_lent = false;
}

namespace {

// The source of one PDF and what each stretch of its lines sets, so that a
// failure of the typesetter, which names only a line of its work file, can
// be told to the user by taxon and picture.
class PdfSource {
public:
    // Notes the line, counted from 0, at which the piece begins. After a first piece with 11 line
    // breaks the next one starts at 11. Each piece should end in a line break, or the following
    // one shares its last line.
    void add(const std::string& text, std::string place) {
        places_.emplace_back(lines_, std::move(place));
        text_ += text;
        lines_ += size_t(std::count(text.begin(), text.end(), '\n'));
    }
    const std::string& text() const { return text_; }
    std::string place_of(size_t line) const {
        std::string place;
        for (const auto& [first, what] : places_)
            if (first <= line) place = what;
        return place;
    }
    // The bounds of a line in the text; none past the end.
    std::optional<std::pair<size_t, size_t>> line_span(size_t line) const {
        size_t at = 0;
        for (size_t i = 0; i < line; ++i) {
            at = text_.find('\n', at);
            if (at == std::string::npos) return std::nullopt;
            ++at;
        }
        size_t end = text_.find('\n', at);
        return std::make_pair(at, end == std::string::npos ? text_.size() : end);
    }
    std::string line_text(size_t line) const {
        auto span = line_span(line);
        return span ? text_.substr(span->first, span->second - span->first) : std::string();
    }
    // Empties a line, keeping the numbers of the lines after it.
    void blank(size_t line) {
        // Only the text between the line breaks goes, so the starts stored in places_ still fit.
        if (auto span = line_span(line)) text_.erase(span->first, span->second - span->first);
    }

private:
    std::string text_;
    size_t lines_ = 0;
    std::vector<std::pair<size_t, std::string>> places_;
};

// The media id of the prepared picture a markup line shows, if it shows one.
std::optional<int64_t> picture_on_line(const std::string& line) {
    // Looks for a picture named by its media id at the root of the work folder: image("/42.jpg"
    // gives 42, while a name that does not begin with a digit, or has another ending, gives none.
    // The 8 added below is the length of the searched text.
    const auto at = line.find("image(\"/");
    if (at == std::string::npos) return std::nullopt;
    int64_t id = 0;
    size_t i = at + 8;
    if (i >= line.size() || line[i] < '0' || line[i] > '9') return std::nullopt;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) id = id * 10 + (line[i] - '0');
    if (line.compare(i, 5, ".jpg\"") != 0) return std::nullopt;
    return id;
}

// Gives the recorded name with the id behind it, or the id alone when no name is known or it is
// empty.
std::string picture_name(const PdfImageSettings& images, int64_t id) {
    if (images.notes) {
        if (auto it = images.notes->names.find(id); it != images.notes->names.end() && !it->second.empty())
            return fmt::format("{} (media {})", it->second, id);
    }
    return fmt::format("media {}", id);
}

// Compiles, telling a failure by its place. A picture the typesetter cannot
// read is left out like one that could not be prepared, and the document
// is set again without it.
Result<std::string> compile_placed(TypstEngine& engine, PdfSource& source, const PdfImageSettings& images) {
    while (true) {
        auto pdf = engine.compile(source.text());
        // Failures without diagnostics, such as a cancel or a lost process, have no place in the
        // source and are passed on unchanged.
        if (pdf || engine.diagnostics().empty()) return pdf;
        const auto& list = engine.diagnostics();
        // Warnings and errors without a line are skipped, since neither leads to a place. The
        // iterator points into the engine's own list, which the next compile clears, so it must be
        // used before going round again.
        auto first = std::find_if(list.begin(), list.end(),
                                  [](const TypstDiagnostic& d) { return d.severity == "error" && d.line; });
        if (first == list.end()) return pdf;
        const std::string line = source.line_text(*first->line);
        const auto picture = picture_on_line(line);
        if (picture && images.notes) {
            images.notes->left_out.emplace(*picture, fmt::format("penyusun PDF tidak bisa membacanya: {}",
                                                                 first->message));
            // Each round empties one line that showed a picture, so the loop comes to an end. A
            // picture used on several lines takes a round for each, and emplace keeps the first
            // reason noted.
            source.blank(*first->line);
            continue;
        }
        std::string place = source.place_of(*first->line);
        if (picture) place += fmt::format(", gambar {}", picture_name(images, *picture));
        return fail(Error(fmt::format(kCompileFailed, place)).caused_by(typst_diagnostics_text(list)));
    }
}

std::string page_place(const ExportEntity& e) { return fmt::format("halaman {}", e.taxon.scientific_name); }

// The finished book goes into `book`, made before the first taxon is read,
// so a destination that cannot be written is known before the typesetting.
Result<OrderedJson> pdf_layouts(OpenProject& project, const ExportOptions& options, JobCtx& job,
                                const std::vector<int64_t>& ids, const std::vector<Topic>& topics,
                                const PdfImageSettings& images, TypstEngine& engine, ExportFile* book) {
    const std::string author = export_author(project, options);
    const size_t n = ids.size();
    constexpr const char* kSettingsPlace = "pengaturan dokumen (judul, penulis, warna aksen, kertas)";
    // single is tested before combine, so it wins when both are set, and it uses the first id
    // alone. In both cases book must not be null; pdf_export_write fills it under the same
    // condition.
    if (options.single) {
        if (ids.empty()) return fail(kExportNothingSelected);
        TK_ASSIGN(auto e, export_entity_load(project, ids.front(), options, topics));
        job_progress(job, 0, 1, e.taxon.scientific_name);
        PdfSource source;
        source.add(pdf_preamble_write(options, e.taxon.scientific_name, author), kSettingsPlace);
        // Starts the page counter at 1, the value at which the preamble leaves out header and
        // footer.
        source.add("#counter(page).update(1)\n" + typst_taxon_write(e, options, images), page_place(e));
        TK_ASSIGN(auto pdf, compile_placed(engine, source, images));
        TK_TRY(book->write(pdf));
        TK_TRY(book->close());
        return export_count_path(options, 1);
    }
    // The markup of all taxa is gathered first and typeset in one compile, because the outline and
    // the page numbers run through the whole book.
    if (options.combine) {
        const std::string title = export_title(project, options.title);
        PdfSource source;
        source.add(pdf_preamble_write(options, title, author), kSettingsPlace);
        source.add(pdf_cover_write(title, options.subtitle, author, n, export_date_dmy(export_clock_now())),
                   "sampul dan daftar isi");
        for (size_t k = 0; k < n; ++k) {
            // Checked before each bundle is loaded; during the compile it is the engine's wait
            // that watches for a cancel.
            TK_TRY(job_checkpoint(job));
            TK_ASSIGN(auto e, export_entity_load(project, ids[k], options, topics));
            job_progress(job, k, n, e.taxon.scientific_name);
            source.add(typst_taxon_write(e, options, images), page_place(e));
        }
        // The count is of taxa, as the result's; the typesetting is the last
        // taxon's step.
        job_progress(job, n, n, "Menyusun halaman…");
        TK_ASSIGN(auto pdf, compile_placed(engine, source, images));
        TK_TRY(book->write(pdf));
        TK_TRY(book->close());
        return export_count_path(options, n);
    }
    SlugFileNames names(".pdf");
    for (size_t k = 0; k < n; ++k) {
        TK_TRY(job_checkpoint(job));
        TK_ASSIGN(auto e, export_entity_load(project, ids[k], options, topics));
        job_progress(job, k, n, e.taxon.scientific_name);
        PdfSource source;
        source.add(pdf_preamble_write(options, e.taxon.scientific_name, author), kSettingsPlace);
        // Starts the counter at 2, above the value at which the preamble leaves out header and
        // footer.
        source.add("#counter(page).update(2)\n" + typst_taxon_write(e, options, images), page_place(e));
        TK_ASSIGN(auto pdf, compile_placed(engine, source, images));
        // Each file is written before the next taxon is loaded, so a later failure or cancel
        // leaves the finished ones in the folder.
        TK_TRY(file_write(std::filesystem::path(options.dest) / names.next(e.slug), pdf));
    }
    return export_count_path(options, n);
}

}  // namespace

// The limit itself is still allowed; one taxon more is refused.
Status pdf_book_size_check(size_t count) {
    if (count <= kPdfBookMaxTaxa) return {};
    return fail(
        fmt::format("PDF gabungan ini akan memuat {} entitas, lebih dari {} entitas yang bisa disusun "
                    "dalam satu buku tanpa menghabiskan memori komputer; pilih lebih sedikit entitas "
                    "(misalnya satu famili atau satu subset per buku) atau buat satu PDF per entitas",
                    count, kPdfBookMaxTaxa));
}

Result<OrderedJson> pdf_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    TK_ASSIGN(auto ids, export_taxa_select(project, options));
    // The same condition as in pdf_layouts: with single set one taxon is typeset whatever the
    // selection holds, so the limit does not apply.
    if (options.combine && !options.single) TK_TRY(pdf_book_size_check(ids.size()));
    // What the typesetting needs is checked before the first page is set:
    // a missing Node.js or an unwritable destination found after minutes
    // of work would cost the user those minutes.
    TK_TRY(typst_engine_check());
    // Stays empty when each taxon gets a file of its own; options.dest is then a folder and not a
    // file.
    std::optional<ExportFile> book;
    if (options.single || options.combine) {
        TK_ASSIGN(auto made, ExportFile::create(options.dest));
        book.emplace(std::move(made));
    } else {
        std::error_code ec;
        // An existing folder is no error here, so whether it can be written to is asked separately
        // below.
        std::filesystem::create_directories(options.dest, ec);
        if (ec) return fail(file_failure(FileAction::create_folder, options.dest, ec));
        if (::access(std::filesystem::path(options.dest).c_str(), W_OK) != 0)
            return fail(file_failure(FileAction::write, options.dest, errno));
    }
    TK_ASSIGN(auto topics, topics_load(project.connection));
    // The loan comes before the work folder because it decides which folder that is: the one of
    // the kept engine or one for this job.
    TypstEngineLoan loan(project.path / "cache", job.id, job.cancel);
    const auto work = loan.work();
    std::error_code ec;
    // Needed for a kept engine as well, since the previous export removed its folder at the end
    // while the process lived on.
    std::filesystem::create_directories(work, ec);
    if (ec) return fail(file_failure(FileAction::create_folder, work, ec));
    // The picture size is held between 500 and 1400: 200 becomes 500 and 3000 becomes 1400. The
    // notes are shared, so what is left out during typesetting can be read here afterwards.
    PdfImageSettings images{work, options.watermark, std::clamp<uint32_t>(options.image_max, 500, 1400),
                            std::make_shared<PdfImageNotes>()};
    // The result is held and not returned at once, so that the work folder is removed after a
    // failure too. An error while removing it does not change the answer.
    Result<OrderedJson> result =
        pdf_layouts(project, options, job, ids, topics, images, loan.engine(), book ? &*book : nullptr);
    std::filesystem::remove_all(work, ec);
    // The "warnings" member is added only when a picture was left out, so its absence means that
    // none was noted.
    if (result && !images.notes->left_out.empty()) {
        OrderedJson warnings = OrderedJson::array();
        for (const auto& [id, why] : images.notes->left_out)
            warnings.push_back(fmt::format("Gambar {} tidak dimuat di PDF: {}", picture_name(images, id), why));
        (*result)["warnings"] = std::move(warnings);
    }
    return result;
}

}  // namespace tk
