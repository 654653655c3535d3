// Lexer and recursive-descent parser for the Jinja syntax of page templates.
// The whitespace rules (one trailing newline dropped, "-" trimming at tag
// edges, newlines normalised to "\n") and the operator precedence mirror the
// reference engine's defaults, so a page renders byte for byte as it does
// in a template author's own preview tools.

#include <charconv>

#include "export/site/template/template_ast.h"
#include "lib/unicode.h"

namespace tk::tpl {

namespace {

constexpr int kMaxDepth = 200;

enum class Tok : uint8_t { data, var_begin, var_end, block_begin, block_end, name, string, integer, floating, op, eof };

struct Token {
    Tok type;
    std::string value;
    int line;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_name_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool is_name_char(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string normalize_newlines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

int count_lines(std::string_view s) {
    int n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n') ++n;
        else if (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n')) ++n;
    }
    return n;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Backslash escapes of a string literal, Python style; an unknown escape
// keeps its backslash.
std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\n': break;
        case 'x':
        case 'u':
        case 'U': {
            size_t len = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            uint32_t cp = 0;
            bool ok = i + len < s.size();
            for (size_t k = 1; ok && k <= len; ++k) {
                int h = i + k < s.size() ? hex_value(s[i + k]) : -1;
                if (h < 0) ok = false;
                else cp = cp * 16 + static_cast<uint32_t>(h);
            }
            if (ok && cp <= 0x10FFFF) {
                utf8_append(out, cp);
                i += len;
            } else {
                out += '\\';
                out += c;
            }
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                uint32_t cp = static_cast<uint32_t>(c - '0');
                for (int k = 0; k < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++k)
                    cp = cp * 8 + static_cast<uint32_t>(s[++i] - '0');
                utf8_append(out, cp);
            } else {
                out += '\\';
                out += c;
            }
        }
    }
    return out;
}

class Lexer {
public:
    Lexer(std::string_view name, std::string_view source) : name_(name), src_(source) {
        // One trailing newline is not part of the page.
        if (src_.ends_with("\r\n")) src_.remove_suffix(2);
        else if (src_.ends_with('\n') || src_.ends_with('\r')) src_.remove_suffix(1);
    }

    Result<std::vector<Token>> run() {
        bool lstrip_next = false;
        while (true) {
            size_t at = find_tag(pos_);
            std::string_view data = src_.substr(pos_, (at == std::string_view::npos ? src_.size() : at) - pos_);
            int data_line = line_;
            line_ += count_lines(data);
            if (lstrip_next) {
                size_t b = 0;
                while (b < data.size() && is_space(data[b])) ++b;
                data_line += count_lines(data.substr(0, b));
                data.remove_prefix(b);
            }
            if (at != std::string_view::npos && at + 2 < src_.size() && src_[at + 2] == '-') {
                while (!data.empty() && is_space(data.back())) data.remove_suffix(1);
            }
            if (!data.empty()) tokens_.push_back({Tok::data, normalize_newlines(data), data_line});
            if (at == std::string_view::npos) break;

            char kind = src_[at + 1];
            pos_ = at + 2;
            if (pos_ < src_.size() && (src_[pos_] == '-' || src_[pos_] == '+')) ++pos_;
            int tag_line = line_;
            if (kind == '#') {
                size_t end = src_.find("#}", pos_);
                if (end == std::string_view::npos) return error(tag_line, "komentar tidak ditutup dengan \"#}\"");
                lstrip_next = end > pos_ && src_[end - 1] == '-';
                line_ += count_lines(src_.substr(pos_, end - pos_));
                pos_ = end + 2;
                continue;
            }
            bool block = kind == '%';
            tokens_.push_back({block ? Tok::block_begin : Tok::var_begin, {}, tag_line});
            size_t first = tokens_.size();
            auto r = tag_tokens(block, tag_line, lstrip_next);
            if (!r) return std::unexpected(r.error());
            if (block && tokens_.size() == first + 2 && tokens_[first].type == Tok::name && tokens_[first].value == "raw") {
                tokens_.resize(first - 1);
                TK_TRY(raw_body(tag_line, lstrip_next));
            }
        }
        tokens_.push_back({Tok::eof, {}, line_});
        return std::move(tokens_);
    }

private:
    std::string_view name_;
    std::string_view src_;
    size_t pos_ = 0;
    int line_ = 1;
    std::vector<Token> tokens_;

    std::unexpected<Error> error(int line, std::string what) const {
        if (name_.empty()) return fail(fmt::format("baris {}: {}", line, what));
        return fail(fmt::format("{}, baris {}: {}", name_, line, what));
    }

    size_t find_tag(size_t from) const {
        for (size_t i = src_.find('{', from); i != std::string_view::npos; i = src_.find('{', i + 1)) {
            if (i + 1 < src_.size() && (src_[i + 1] == '{' || src_[i + 1] == '%' || src_[i + 1] == '#')) return i;
        }
        return std::string_view::npos;
    }

    // Tokens up to the closing "}}" or "%}" (brackets balanced).
    Status tag_tokens(bool block, int tag_line, bool& lstrip_next) {
        int depth = 0;
        while (true) {
            while (pos_ < src_.size() && is_space(src_[pos_])) {
                if (src_[pos_] == '\n') ++line_;
                ++pos_;
            }
            if (pos_ >= src_.size())
                return error(tag_line, block ? "tag \"{%\" tidak ditutup dengan \"%}\"" : "\"{{\" tidak ditutup dengan \"}}\"");
            std::string_view rest = src_.substr(pos_);
            if (depth == 0) {
                std::string_view close = block ? "%}" : "}}";
                bool strip = false;
                size_t skip = 0;
                if ((rest.starts_with('-') || rest.starts_with('+')) && rest.substr(1).starts_with(close)) {
                    strip = rest[0] == '-';
                    skip = 3;
                } else if (rest.starts_with(close)) {
                    skip = 2;
                }
                if (skip) {
                    pos_ += skip;
                    lstrip_next = strip;
                    tokens_.push_back({block ? Tok::block_end : Tok::var_end, {}, line_});
                    return {};
                }
            }
            unsigned char c = static_cast<unsigned char>(rest[0]);
            if (is_name_start(c)) {
                size_t n = 1;
                while (n < rest.size() && is_name_char(static_cast<unsigned char>(rest[n]))) ++n;
                tokens_.push_back({Tok::name, std::string(rest.substr(0, n)), line_});
                pos_ += n;
                continue;
            }
            if (is_digit(static_cast<char>(c))) {
                TK_TRY(number(rest));
                continue;
            }
            if (c == '\'' || c == '"') {
                size_t i = 1;
                while (i < rest.size() && rest[i] != static_cast<char>(c)) {
                    if (rest[i] == '\\') ++i;
                    ++i;
                }
                if (i >= rest.size()) return error(line_, "teks dalam tanda kutip tidak ditutup");
                std::string_view body = rest.substr(1, i - 1);
                tokens_.push_back({Tok::string, unescape(normalize_newlines(body)), line_});
                line_ += count_lines(body);
                pos_ += i + 1;
                continue;
            }
            static constexpr std::string_view kTwo[] = {"//", "**", "==", "!=", "<=", ">="};
            std::string op;
            for (auto two : kTwo)
                if (rest.starts_with(two)) op = two;
            if (op.empty()) {
                static constexpr std::string_view kOne = "+-/*%~[](){}<>=.:|,;";
                if (kOne.find(static_cast<char>(c)) == std::string_view::npos) {
                    std::string shown(rest.substr(0, c >= 0x80 ? code_point_offsets(rest.substr(0, 4))[1] : 1));
                    return error(line_, fmt::format("karakter \"{}\" tidak dikenal di dalam tag", shown));
                }
                op = std::string(1, static_cast<char>(c));
                if (c == '(' || c == '[' || c == '{') ++depth;
                if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
            }
            tokens_.push_back({Tok::op, op, line_});
            pos_ += op.size();
        }
    }

    Status number(std::string_view rest) {
        auto digits = [&](size_t i) {
            while (i < rest.size() && (is_digit(rest[i]) || (rest[i] == '_' && i + 1 < rest.size() && is_digit(rest[i + 1]))))
                ++i;
            return i;
        };
        size_t n = digits(0);
        bool after_dot = !tokens_.empty() && tokens_.back().type == Tok::op && tokens_.back().value == ".";
        bool is_float = false;
        if (!after_dot) {
            if (n + 1 < rest.size() && rest[n] == '.' && is_digit(rest[n + 1])) {
                n = digits(n + 1);
                is_float = true;
            }
            if (n < rest.size() && (rest[n] == 'e' || rest[n] == 'E')) {
                size_t e = n + 1;
                if (e < rest.size() && (rest[e] == '+' || rest[e] == '-')) ++e;
                if (e < rest.size() && is_digit(rest[e])) {
                    n = digits(e);
                    is_float = true;
                }
            }
        }
        std::string text;
        for (char ch : rest.substr(0, n))
            if (ch != '_') text += ch;
        tokens_.push_back({is_float ? Tok::floating : Tok::integer, text, line_});
        pos_ += n;
        return {};
    }

    // The text of a raw block, up to its "endraw" tag.
    Status raw_body(int tag_line, bool& lstrip_next) {
        size_t search = pos_;
        while (true) {
            size_t at = src_.find("{%", search);
            if (at == std::string_view::npos) return error(tag_line, "tag \"raw\" tidak ditutup dengan \"endraw\"");
            size_t i = at + 2;
            bool strip_before = i < src_.size() && src_[i] == '-';
            if (i < src_.size() && (src_[i] == '-' || src_[i] == '+')) ++i;
            while (i < src_.size() && is_space(src_[i])) ++i;
            if (src_.substr(i).starts_with("endraw")) {
                size_t j = i + 6;
                while (j < src_.size() && is_space(src_[j])) ++j;
                bool strip_after = false;
                if (j < src_.size() && (src_[j] == '-' || src_[j] == '+')) {
                    strip_after = src_[j] == '-';
                    ++j;
                }
                if (src_.substr(j).starts_with("%}")) {
                    std::string_view data = src_.substr(pos_, at - pos_);
                    int data_line = line_;
                    if (lstrip_next) {
                        size_t b = 0;
                        while (b < data.size() && is_space(data[b])) ++b;
                        data.remove_prefix(b);
                    }
                    if (strip_before)
                        while (!data.empty() && is_space(data.back())) data.remove_suffix(1);
                    if (!data.empty()) tokens_.push_back({Tok::data, normalize_newlines(data), data_line});
                    line_ += count_lines(src_.substr(pos_, j + 2 - pos_));
                    pos_ = j + 2;
                    lstrip_next = strip_after;
                    return {};
                }
            }
            search = at + 2;
        }
    }
};

class Parser {
public:
    Parser(std::string_view name, std::vector<Token> tokens, Template& tmpl, const FunctionTables& tables)
        : name_(name), toks_(std::move(tokens)), tmpl_(tmpl), tables_(tables) {}

    Status run() {
        TK_ASSIGN(Body body, subparse({}));
        if (cur().type != Tok::eof) return error(cur().line, fmt::format("tag \"{}\" tidak diharapkan di sini", cur().value));
        tmpl_.body = std::move(body);
        return {};
    }

private:
    std::string_view name_;
    std::vector<Token> toks_;
    size_t i_ = 0;
    Template& tmpl_;
    const FunctionTables& tables_;
    int depth_ = 0;        // expressions
    int block_depth_ = 0;  // statements
    // The open statements, innermost last, for "not closed" messages.
    std::vector<std::pair<std::string, int>> open_;

    struct DepthGuard {
        int& d;
        explicit DepthGuard(int& depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    };

    const Token& cur() const { return toks_[i_]; }
    const Token& peek(size_t n = 1) const { return toks_[std::min(i_ + n, toks_.size() - 1)]; }
    void next() {
        if (i_ + 1 < toks_.size()) ++i_;
    }
    bool is_op(std::string_view op) const { return cur().type == Tok::op && cur().value == op; }
    bool is_name(std::string_view n) const { return cur().type == Tok::name && cur().value == n; }
    bool at_end_of_tag() const { return cur().type == Tok::block_end || cur().type == Tok::var_end; }

    std::unexpected<Error> error(int line, std::string what) const {
        if (name_.empty()) return fail(fmt::format("baris {}: {}", line, what));
        return fail(fmt::format("{}, baris {}: {}", name_, line, what));
    }

    std::string describe(const Token& t) const {
        switch (t.type) {
        case Tok::block_end: return "akhir tag \"%}\"";
        case Tok::var_end: return "akhir \"}}\"";
        case Tok::eof: return "akhir template";
        case Tok::string: return fmt::format("teks \"{}\"", t.value);
        default: return fmt::format("\"{}\"", t.value);
        }
    }

    std::unexpected<Error> unexpected_here() const {
        if (cur().type == Tok::eof && !open_.empty())
            return error(open_.back().second, fmt::format("tag \"{}\" tidak ditutup", open_.back().first));
        return error(cur().line, fmt::format("{} tidak diharapkan di sini", describe(cur())));
    }

    Status expect_op(std::string_view op) {
        if (!is_op(op)) return error(cur().line, fmt::format("diharapkan \"{}\", tetapi ada {}", op, describe(cur())));
        next();
        return {};
    }

    Result<std::string> expect_name() {
        if (cur().type != Tok::name) return error(cur().line, fmt::format("diharapkan sebuah nama, tetapi ada {}", describe(cur())));
        std::string n = cur().value;
        next();
        return n;
    }

    Status expect_block_end() {
        if (cur().type != Tok::block_end)
            return error(cur().line, fmt::format("diharapkan akhir tag \"%}}\", tetapi ada {}", describe(cur())));
        next();
        return {};
    }

    // Statements up to one of the end tags (left unconsumed, on its name).
    Result<Body> subparse(std::initializer_list<std::string_view> ends) {
        DepthGuard guard(block_depth_);
        if (block_depth_ > kMaxDepth) return error(cur().line, "tag bersarang terlalu dalam");
        Body body;
        while (true) {
            const Token& t = cur();
            if (t.type == Tok::eof) {
                if (ends.size() == 0) return body;
                auto [tag, line] = open_.back();
                return error(line, fmt::format("tag \"{}\" tidak ditutup; \"{}\" tidak ditemukan", tag, *ends.begin()));
            }
            if (t.type == Tok::data) {
                body.push_back(std::make_unique<TextStmt>(t.line, t.value));
                next();
            } else if (t.type == Tok::var_begin) {
                int line = t.line;
                next();
                TK_ASSIGN(ExprPtr e, parse_tuple(true, false));
                if (cur().type != Tok::var_end) return unexpected_here();
                next();
                body.push_back(std::make_unique<PrintStmt>(line, std::move(e)));
            } else if (t.type == Tok::block_begin) {
                next();
                if (cur().type != Tok::name) return error(cur().line, "tag kosong: nama tag diharapkan setelah \"{%\"");
                for (auto e : ends)
                    if (cur().value == e) return body;
                TK_ASSIGN(StmtPtr s, parse_statement(ends));
                if (s) body.push_back(std::move(s));
            } else {
                return unexpected_here();
            }
        }
    }

    std::string closing_hint(std::initializer_list<std::string_view> ends) const {
        if (ends.size() == 0 || open_.empty()) return {};
        return fmt::format("; yang ditunggu \"{}\" untuk tag \"{}\" dari baris {}", *ends.begin(), open_.back().first,
                           open_.back().second);
    }

    Result<StmtPtr> parse_statement(std::initializer_list<std::string_view> ends) {
        const std::string tag = cur().value;
        int line = cur().line;
        next();
        if (tag == "if") return parse_if(line);
        if (tag == "for") return parse_for(line);
        if (tag == "set") return parse_set(line);
        if (tag == "block") return parse_block(line);
        if (tag == "extends") {
            auto s = std::make_unique<ExtendsStmt>(line);
            TK_ASSIGN(s->name, parse_expression(true));
            TK_TRY(expect_block_end());
            return StmtPtr(std::move(s));
        }
        if (tag == "include") return parse_include(line);
        if (tag == "macro") return parse_macro(line);
        if (tag == "with") return parse_with(line);
        static constexpr std::string_view kEnds[] = {"endif", "endfor", "endset", "endblock", "endmacro", "endwith",
                                                     "else", "elif", "endraw"};
        for (auto e : kEnds)
            if (tag == e) return error(line, fmt::format("tag \"{}\" tidak diharapkan di sini{}", tag, closing_hint(ends)));
        static constexpr std::string_view kUnsupported[] = {"import", "from", "call", "filter", "do", "autoescape"};
        for (auto u : kUnsupported)
            if (tag == u) return error(line, fmt::format("tag \"{}\" tidak didukung", tag));
        return error(line, fmt::format("tag \"{}\" tidak dikenal", tag));
    }

    // Consumes "{% end... %}" after subparse stopped on it.
    Status close_tag(std::string_view end) {
        if (!is_name(end)) return error(cur().line, fmt::format("diharapkan \"{}\"", end));
        next();
        return expect_block_end();
    }

    Result<StmtPtr> parse_if(int line) {
        auto s = std::make_unique<IfStmt>(line);
        open_.emplace_back("if", line);
        TK_ASSIGN(ExprPtr cond, parse_tuple(false, false));
        TK_TRY(expect_block_end());
        while (true) {
            TK_ASSIGN(Body body, subparse({"endif", "elif", "else"}));
            s->branches.emplace_back(std::move(cond), std::move(body));
            if (is_name("elif")) {
                next();
                TK_ASSIGN(cond, parse_tuple(false, false));
                TK_TRY(expect_block_end());
                continue;
            }
            if (is_name("else")) {
                next();
                TK_TRY(expect_block_end());
                TK_ASSIGN(s->otherwise, subparse({"endif"}));
            }
            break;
        }
        TK_TRY(close_tag("endif"));
        open_.pop_back();
        return StmtPtr(std::move(s));
    }

    Result<StmtPtr> parse_for(int line) {
        auto s = std::make_unique<ForStmt>(line);
        open_.emplace_back("for", line);
        bool paren = is_op("(");
        if (paren) next();
        while (true) {
            TK_ASSIGN(std::string target, expect_name());
            s->targets.push_back(std::move(target));
            if (!is_op(",")) break;
            s->unpack = true;
            next();
            if (cur().type != Tok::name) break;
        }
        if (paren) TK_TRY(expect_op(")"));
        if (!is_name("in")) return error(cur().line, fmt::format("diharapkan \"in\" dalam tag \"for\", tetapi ada {}", describe(cur())));
        next();
        TK_ASSIGN(s->iter, parse_tuple(false, false, {"if", "recursive"}));
        if (is_name("if")) {
            next();
            TK_ASSIGN(s->filter, parse_expression(true));
        }
        if (is_name("recursive")) return error(cur().line, "perulangan \"recursive\" tidak didukung");
        TK_TRY(expect_block_end());
        TK_ASSIGN(s->body, subparse({"endfor", "else"}));
        if (is_name("else")) {
            next();
            TK_TRY(expect_block_end());
            TK_ASSIGN(s->otherwise, subparse({"endfor"}));
        }
        TK_TRY(close_tag("endfor"));
        open_.pop_back();
        return StmtPtr(std::move(s));
    }

    Result<StmtPtr> parse_set(int line) {
        auto s = std::make_unique<SetStmt>(line);
        while (true) {
            SetTarget target;
            TK_ASSIGN(target.name, expect_name());
            if (is_op(".")) {
                next();
                TK_ASSIGN(target.attr, expect_name());
            }
            s->targets.push_back(std::move(target));
            if (!is_op(",")) break;
            s->unpack = true;
            next();
        }
        if (is_op("=")) {
            next();
            TK_ASSIGN(s->value, parse_tuple(true, false));
            TK_TRY(expect_block_end());
            return StmtPtr(std::move(s));
        }
        if (s->unpack || !s->targets[0].attr.empty())
            return error(cur().line, fmt::format("diharapkan \"=\" dalam tag \"set\", tetapi ada {}", describe(cur())));
        TK_TRY(expect_block_end());
        open_.emplace_back("set", line);
        TK_ASSIGN(s->block, subparse({"endset"}));
        TK_TRY(close_tag("endset"));
        open_.pop_back();
        return StmtPtr(std::move(s));
    }

    Result<StmtPtr> parse_block(int line) {
        auto s = std::make_unique<BlockStmt>(line);
        TK_ASSIGN(s->name, expect_name());
        while (is_name("scoped") || is_name("required")) {
            if (cur().value == "scoped") s->scoped = true;
            next();
        }
        TK_TRY(expect_block_end());
        if (tmpl_.blocks.contains(s->name)) return error(line, fmt::format("blok \"{}\" didefinisikan dua kali", s->name));
        open_.emplace_back("block", line);
        TK_ASSIGN(s->body, subparse({"endblock"}));
        next();
        if (cur().type == Tok::name) {
            if (cur().value != s->name)
                return error(cur().line, fmt::format("\"endblock {}\" tidak cocok dengan blok \"{}\"", cur().value, s->name));
            next();
        }
        TK_TRY(expect_block_end());
        open_.pop_back();
        tmpl_.blocks[s->name] = s.get();
        return StmtPtr(std::move(s));
    }

    Result<StmtPtr> parse_include(int line) {
        auto s = std::make_unique<IncludeStmt>(line);
        TK_ASSIGN(s->name, parse_expression(true));
        if (is_name("ignore") && peek().type == Tok::name && peek().value == "missing") {
            s->ignore_missing = true;
            next();
            next();
        }
        if ((is_name("with") || is_name("without")) && peek().type == Tok::name && peek().value == "context") {
            s->with_context = cur().value == "with";
            next();
            next();
        }
        TK_TRY(expect_block_end());
        return StmtPtr(std::move(s));
    }

    Result<StmtPtr> parse_macro(int line) {
        auto s = std::make_unique<MacroNode>(line);
        TK_ASSIGN(s->name, expect_name());
        TK_TRY(expect_op("("));
        while (!is_op(")")) {
            if (!s->params.empty()) TK_TRY(expect_op(","));
            if (is_op(")")) break;
            TK_ASSIGN(std::string p, expect_name());
            ExprPtr def;
            if (is_op("=")) {
                next();
                TK_ASSIGN(def, parse_expression(true));
            } else if (!s->defaults.empty() && s->defaults.back()) {
                return error(cur().line, fmt::format("parameter \"{}\" tanpa nilai bawaan tidak boleh setelah parameter bernilai bawaan", p));
            }
            s->params.push_back(std::move(p));
            s->defaults.push_back(std::move(def));
        }
        next();
        TK_TRY(expect_block_end());
        open_.emplace_back("macro", line);
        TK_ASSIGN(s->body, subparse({"endmacro"}));
        next();
        if (cur().type == Tok::name) next();
        TK_TRY(expect_block_end());
        open_.pop_back();
        return StmtPtr(std::move(s));
    }

    Result<StmtPtr> parse_with(int line) {
        auto s = std::make_unique<WithStmt>(line);
        while (cur().type != Tok::block_end) {
            if (!s->assigns.empty()) TK_TRY(expect_op(","));
            TK_ASSIGN(std::string n, expect_name());
            TK_TRY(expect_op("="));
            TK_ASSIGN(ExprPtr e, parse_expression(true));
            s->assigns.emplace_back(std::move(n), std::move(e));
        }
        next();
        open_.emplace_back("with", line);
        TK_ASSIGN(s->body, subparse({"endwith"}));
        TK_TRY(close_tag("endwith"));
        open_.pop_back();
        return StmtPtr(std::move(s));
    }

    // ---- expressions ----

    bool at_tuple_end(std::initializer_list<std::string_view> extra) const {
        if (at_end_of_tag() || cur().type == Tok::eof) return true;
        if (is_op(")") || is_op("]") || is_op("}") || is_op("=")) return true;
        if (cur().type == Tok::name)
            for (auto e : extra)
                if (cur().value == e) return true;
        return false;
    }

    Result<ExprPtr> parse_tuple(bool with_condexpr, bool explicit_parens,
                                std::initializer_list<std::string_view> extra_ends = {}) {
        int line = cur().line;
        std::vector<ExprPtr> items;
        bool comma = false;
        while (true) {
            if (!items.empty()) {
                if (!is_op(",")) break;
                next();
                comma = true;
            }
            if (at_tuple_end(extra_ends)) break;
            TK_ASSIGN(ExprPtr e, parse_expression(with_condexpr));
            items.push_back(std::move(e));
        }
        if (!comma && items.size() == 1) return std::move(items[0]);
        if (items.empty() && !explicit_parens)
            return error(cur().line, fmt::format("ekspresi diharapkan, tetapi ada {}", describe(cur())));
        auto t = std::make_unique<ListExpr>(line, true);
        t->items = std::move(items);
        return ExprPtr(std::move(t));
    }

    Result<ExprPtr> parse_expression(bool with_condexpr) {
        DepthGuard guard(depth_);
        if (depth_ > kMaxDepth) return error(cur().line, "ekspresi bersarang terlalu dalam");
        TK_ASSIGN(ExprPtr e, parse_or());
        if (!with_condexpr) return e;
        while (is_name("if")) {
            auto c = std::make_unique<CondExpr>(cur().line);
            next();
            TK_ASSIGN(c->cond, parse_or());
            if (is_name("else")) {
                next();
                TK_ASSIGN(c->otherwise, parse_expression(true));
            }
            c->then = std::move(e);
            e = std::move(c);
        }
        return e;
    }

    Result<ExprPtr> parse_or() {
        TK_ASSIGN(ExprPtr left, parse_and());
        while (is_name("or")) {
            int line = cur().line;
            next();
            TK_ASSIGN(ExprPtr right, parse_and());
            left = std::make_unique<BinaryExpr>(line, BinOp::or_, std::move(left), std::move(right));
        }
        return left;
    }

    Result<ExprPtr> parse_and() {
        TK_ASSIGN(ExprPtr left, parse_not());
        while (is_name("and")) {
            int line = cur().line;
            next();
            TK_ASSIGN(ExprPtr right, parse_not());
            left = std::make_unique<BinaryExpr>(line, BinOp::and_, std::move(left), std::move(right));
        }
        return left;
    }

    Result<ExprPtr> parse_not() {
        if (is_name("not")) {
            int line = cur().line;
            next();
            DepthGuard guard(depth_);
            if (depth_ > kMaxDepth) return error(line, "ekspresi bersarang terlalu dalam");
            TK_ASSIGN(ExprPtr e, parse_not());
            return ExprPtr(std::make_unique<UnaryExpr>(line, UnaryExpr::Op::not_, std::move(e)));
        }
        return parse_compare();
    }

    Result<ExprPtr> parse_compare() {
        int line = cur().line;
        TK_ASSIGN(ExprPtr first, parse_math1());
        std::unique_ptr<CompareExpr> cmp;
        while (true) {
            CmpOp op;
            if (is_op("==")) op = CmpOp::eq;
            else if (is_op("!=")) op = CmpOp::ne;
            else if (is_op("<")) op = CmpOp::lt;
            else if (is_op("<=")) op = CmpOp::le;
            else if (is_op(">")) op = CmpOp::gt;
            else if (is_op(">=")) op = CmpOp::ge;
            else if (is_name("in")) op = CmpOp::in;
            else if (is_name("not") && peek().type == Tok::name && peek().value == "in") {
                next();
                op = CmpOp::not_in;
            } else break;
            next();
            TK_ASSIGN(ExprPtr right, parse_math1());
            if (!cmp) {
                cmp = std::make_unique<CompareExpr>(line);
                cmp->first = std::move(first);
            }
            cmp->rest.emplace_back(op, std::move(right));
        }
        if (cmp) return ExprPtr(std::move(cmp));
        return first;
    }

    Result<ExprPtr> parse_math1() {
        TK_ASSIGN(ExprPtr left, parse_concat());
        while (is_op("+") || is_op("-")) {
            BinOp op = cur().value == "+" ? BinOp::add : BinOp::sub;
            int line = cur().line;
            next();
            TK_ASSIGN(ExprPtr right, parse_concat());
            left = std::make_unique<BinaryExpr>(line, op, std::move(left), std::move(right));
        }
        return left;
    }

    Result<ExprPtr> parse_concat() {
        TK_ASSIGN(ExprPtr left, parse_math2());
        while (is_op("~")) {
            int line = cur().line;
            next();
            TK_ASSIGN(ExprPtr right, parse_math2());
            left = std::make_unique<BinaryExpr>(line, BinOp::concat, std::move(left), std::move(right));
        }
        return left;
    }

    Result<ExprPtr> parse_math2() {
        TK_ASSIGN(ExprPtr left, parse_pow());
        while (is_op("*") || is_op("/") || is_op("//") || is_op("%")) {
            const std::string& v = cur().value;
            BinOp op = v == "*" ? BinOp::mul : v == "/" ? BinOp::div : v == "//" ? BinOp::floordiv : BinOp::mod;
            int line = cur().line;
            next();
            TK_ASSIGN(ExprPtr right, parse_pow());
            left = std::make_unique<BinaryExpr>(line, op, std::move(left), std::move(right));
        }
        return left;
    }

    Result<ExprPtr> parse_pow() {
        TK_ASSIGN(ExprPtr left, parse_unary(true));
        while (is_op("**")) {
            int line = cur().line;
            next();
            TK_ASSIGN(ExprPtr right, parse_unary(true));
            left = std::make_unique<BinaryExpr>(line, BinOp::pow, std::move(left), std::move(right));
        }
        return left;
    }

    Result<ExprPtr> parse_unary(bool with_filter) {
        DepthGuard guard(depth_);
        if (depth_ > kMaxDepth) return error(cur().line, "ekspresi bersarang terlalu dalam");
        ExprPtr node;
        int line = cur().line;
        if (is_op("-") || is_op("+")) {
            auto op = cur().value == "-" ? UnaryExpr::Op::neg : UnaryExpr::Op::pos;
            next();
            TK_ASSIGN(ExprPtr e, parse_unary(false));
            node = std::make_unique<UnaryExpr>(line, op, std::move(e));
        } else {
            TK_ASSIGN(node, parse_primary());
        }
        TK_ASSIGN(node, parse_postfix(std::move(node)));
        if (with_filter) { TK_ASSIGN(node, parse_filter_expr(std::move(node))); }
        return node;
    }

    Result<ExprPtr> parse_primary() {
        const Token& t = cur();
        int line = t.line;
        switch (t.type) {
        case Tok::name: {
            std::string n = t.value;
            next();
            if (n == "true" || n == "True") return ExprPtr(std::make_unique<ConstExpr>(line, Value::boolean(true)));
            if (n == "false" || n == "False") return ExprPtr(std::make_unique<ConstExpr>(line, Value::boolean(false)));
            if (n == "none" || n == "None") return ExprPtr(std::make_unique<ConstExpr>(line, Value::none()));
            return ExprPtr(std::make_unique<NameExpr>(line, std::move(n)));
        }
        case Tok::string: {
            std::string s;
            while (cur().type == Tok::string) {
                s += cur().value;
                next();
            }
            return ExprPtr(std::make_unique<ConstExpr>(line, Value::text(std::move(s))));
        }
        case Tok::integer: {
            int64_t v = 0;
            auto r = std::from_chars(t.value.data(), t.value.data() + t.value.size(), v);
            Value val = r.ec == std::errc() ? Value::integer(v) : Value::floating(std::strtod(t.value.c_str(), nullptr));
            next();
            return ExprPtr(std::make_unique<ConstExpr>(line, std::move(val)));
        }
        case Tok::floating: {
            double d = std::strtod(t.value.c_str(), nullptr);
            next();
            return ExprPtr(std::make_unique<ConstExpr>(line, Value::floating(d)));
        }
        case Tok::op:
            if (t.value == "(") {
                next();
                TK_ASSIGN(ExprPtr e, parse_tuple(true, true));
                TK_TRY(expect_op(")"));
                return e;
            }
            if (t.value == "[") {
                next();
                auto l = std::make_unique<ListExpr>(line, false);
                while (!is_op("]")) {
                    if (!l->items.empty()) {
                        TK_TRY(expect_op(","));
                        if (is_op("]")) break;
                    }
                    TK_ASSIGN(ExprPtr e, parse_expression(true));
                    l->items.push_back(std::move(e));
                }
                next();
                return ExprPtr(std::move(l));
            }
            if (t.value == "{") {
                next();
                auto d = std::make_unique<DictExpr>(line);
                while (!is_op("}")) {
                    if (!d->items.empty()) {
                        TK_TRY(expect_op(","));
                        if (is_op("}")) break;
                    }
                    TK_ASSIGN(ExprPtr k, parse_expression(true));
                    TK_TRY(expect_op(":"));
                    TK_ASSIGN(ExprPtr v, parse_expression(true));
                    d->items.emplace_back(std::move(k), std::move(v));
                }
                next();
                return ExprPtr(std::move(d));
            }
            [[fallthrough]];
        default:
            if (t.type == Tok::eof || at_end_of_tag())
                return error(t.line, fmt::format("ekspresi tidak lengkap sebelum {}", describe(t)));
            return error(t.line, fmt::format("{} tidak diharapkan dalam ekspresi", describe(t)));
        }
    }

    Result<ExprPtr> parse_postfix(ExprPtr node) {
        while (true) {
            int line = cur().line;
            if (is_op(".")) {
                next();
                if (cur().type == Tok::name) {
                    node = std::make_unique<AttrExpr>(line, std::move(node), cur().value);
                    next();
                } else if (cur().type == Tok::integer) {
                    auto idx = std::make_unique<ConstExpr>(line, Value::integer(std::stoll(cur().value)));
                    node = std::make_unique<ItemExpr>(line, std::move(node), std::move(idx));
                    next();
                } else {
                    return error(line, fmt::format("nama atribut diharapkan setelah \".\", tetapi ada {}", describe(cur())));
                }
            } else if (is_op("[")) {
                next();
                TK_ASSIGN(node, parse_subscript(line, std::move(node)));
            } else if (is_op("(")) {
                auto c = std::make_unique<CallExpr>(line);
                c->callee = std::move(node);
                TK_TRY(parse_args(c->args));
                node = std::move(c);
            } else {
                return node;
            }
        }
    }

    Result<ExprPtr> parse_subscript(int line, ExprPtr obj) {
        ExprPtr parts[3];
        int part = 0;
        bool slice = false;
        while (!is_op("]")) {
            if (is_op(":")) {
                slice = true;
                if (++part > 2) return error(cur().line, "irisan memiliki terlalu banyak \":\"");
                next();
                continue;
            }
            if (parts[part]) return error(cur().line, fmt::format("diharapkan \"]\", tetapi ada {}", describe(cur())));
            TK_ASSIGN(parts[part], parse_expression(true));
            if (!slice && is_op(",")) return error(cur().line, "indeks berupa tuple tidak didukung");
        }
        next();
        if (!slice) {
            if (!parts[0]) return error(line, "indeks kosong di dalam \"[]\"");
            return ExprPtr(std::make_unique<ItemExpr>(line, std::move(obj), std::move(parts[0])));
        }
        auto s = std::make_unique<SliceExpr>(line);
        s->obj = std::move(obj);
        s->start = std::move(parts[0]);
        s->stop = std::move(parts[1]);
        s->step = std::move(parts[2]);
        return ExprPtr(std::move(s));
    }

    Status parse_args(ArgExprs& args) {
        TK_TRY(expect_op("("));
        bool first = true;
        while (!is_op(")")) {
            if (!first) {
                TK_TRY(expect_op(","));
                if (is_op(")")) break;
            }
            first = false;
            if (is_op("*") || is_op("**")) return error(cur().line, "argumen \"*\" dan \"**\" tidak didukung");
            if (cur().type == Tok::name && peek().type == Tok::op && peek().value == "=") {
                std::string key = cur().value;
                next();
                next();
                TK_ASSIGN(ExprPtr v, parse_expression(true));
                args.named.emplace_back(std::move(key), std::move(v));
            } else {
                if (!args.named.empty()) return error(cur().line, "argumen posisi tidak boleh setelah argumen bernama");
                TK_ASSIGN(ExprPtr v, parse_expression(true));
                args.positional.push_back(std::move(v));
            }
        }
        next();
        return {};
    }

    Result<std::string> dotted_name() {
        TK_ASSIGN(std::string n, expect_name());
        while (is_op(".") && peek().type == Tok::name) {
            next();
            n += '.';
            n += cur().value;
            next();
        }
        return n;
    }

    Result<ExprPtr> parse_filter_expr(ExprPtr node) {
        while (true) {
            int line = cur().line;
            if (is_op("|")) {
                next();
                auto f = std::make_unique<FilterExpr>(line);
                TK_ASSIGN(f->name, dotted_name());
                if (is_op("(")) TK_TRY(parse_args(f->args));
                if (auto it = tables_.filters.find(f->name); it != tables_.filters.end()) f->fn = &it->second;
                else if (tables_.names_checked) return error(line, fmt::format("filter \"{}\" tidak dikenal", f->name));
                f->input = std::move(node);
                node = std::move(f);
            } else if (is_name("is")) {
                next();
                auto t = std::make_unique<TestExpr>(line);
                if (is_name("not")) {
                    t->negate = true;
                    next();
                }
                TK_ASSIGN(t->name, dotted_name());
                if (is_op("(")) {
                    TK_TRY(parse_args(t->args));
                } else if ((cur().type == Tok::name && cur().value != "else" && cur().value != "or" &&
                            cur().value != "and" && cur().value != "if") ||
                           cur().type == Tok::string || cur().type == Tok::integer || cur().type == Tok::floating ||
                           is_op("(") || is_op("[") || is_op("{")) {
                    TK_ASSIGN(ExprPtr arg, parse_primary());
                    TK_ASSIGN(arg, parse_postfix(std::move(arg)));
                    t->args.positional.push_back(std::move(arg));
                }
                if (auto it = tables_.tests.find(t->name); it != tables_.tests.end()) t->fn = &it->second;
                else if (tables_.names_checked) return error(line, fmt::format("uji \"{}\" tidak dikenal", t->name));
                t->input = std::move(node);
                node = std::move(t);
            } else if (is_op("(")) {
                auto c = std::make_unique<CallExpr>(line);
                c->callee = std::move(node);
                TK_TRY(parse_args(c->args));
                node = std::move(c);
            } else {
                return node;
            }
        }
    }
};

}  // namespace

Result<std::unique_ptr<Template>> template_compile(std::string_view name, std::string_view source, bool autoescape,
                                                   const FunctionTables& tables) {
    auto tmpl = std::make_unique<Template>();
    tmpl->name = std::string(name);
    tmpl->autoescape = autoescape;
    Lexer lexer(name, source);
    TK_ASSIGN(std::vector<Token> tokens, lexer.run());
    Parser parser(name, std::move(tokens), *tmpl, tables);
    TK_TRY(parser.run());
    return tmpl;
}

}  // namespace tk::tpl
