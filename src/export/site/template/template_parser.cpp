// The statement parser: the tags of a template file and the text between
// them, in a body per open tag, with the messages a template author sees
// when a tag is misplaced or left open.

#include <algorithm>

#include <fmt/format.h>

#include "export/site/template/template_parser.h"

namespace tk::tpl {

// Parses the whole token list into the template. At the top level subparse() gets no end tags and
// so stops only at the end of the tokens. The body is stored once everything has parsed, but
// blocks are entered in tmpl_.blocks along the way, so a template whose parse failed must be
// thrown away.
Status Parser::run() {
    TK_ASSIGN(Body body, subparse({}));
    if (cur().type != Tok::eof) return error(cur().line, fmt::format("tag \"{}\" tidak diharapkan di sini", cur().value));
    tmpl_.body = std::move(body);
    return {};
}

// Words a token for an error message. Tokens that close a tag or the file get a fixed phrase, and
// a string is marked as text so that it is not mistaken for a name.
std::string Parser::describe(const Token& t) const {
    switch (t.type) {
    case Tok::block_end: return "akhir tag \"%}\"";
    case Tok::var_end: return "akhir \"}}\"";
    case Tok::eof: return "akhir template";
    case Tok::string: return fmt::format("teks \"{}\"", t.value);
    default: return fmt::format("\"{}\"", t.value);
    }
}

// At the end of the file the cause is usually a tag left open, so the error names the innermost
// open tag and the line it began on instead of the last line.
std::unexpected<Error> Parser::unexpected_here() const {
    if (cur().type == Tok::eof && !open_.empty())
        return error(open_.back().second, fmt::format("tag \"{}\" tidak ditutup", open_.back().first));
    return error(cur().line, fmt::format("{} tidak diharapkan di sini", describe(cur())));
}

// Steps past the operator only when it matches; on failure the position is unchanged and the
// message describes the token found.
Status Parser::expect_op(std::string_view op) {
    if (!is_op(op)) return error(cur().line, fmt::format("diharapkan \"{}\", tetapi ada {}", op, describe(cur())));
    next();
    return {};
}

Result<std::string> Parser::expect_name() {
    if (cur().type != Tok::name) return error(cur().line, fmt::format("diharapkan sebuah nama, tetapi ada {}", describe(cur())));
    std::string n = cur().value;
    next();
    return n;
}

// Reads a name that is about to be given a value. The constants are refused in both spellings,
// true and True, since a variable of that name could not be told from the constant.
Result<std::string> Parser::expect_target() {
    // Taken before expect_name() moves on, because the next token may be on another line.
    const int line = cur().line;
    TK_ASSIGN(std::string n, expect_name());
    static constexpr std::string_view kConstants[] = {"true", "false", "none", "True", "False", "None"};
    if (std::find(std::begin(kConstants), std::end(kConstants), n) != std::end(kConstants))
        return error(line, fmt::format("\"{}\" adalah tetapan dan tidak bisa diisi", n));
    return n;
}

Status Parser::expect_block_end() {
    if (cur().type != Tok::block_end)
        return error(cur().line, fmt::format("diharapkan akhir tag \"%}}\", tetapi ada {}", describe(cur())));
    next();
    return {};
}

// Statements up to one of the end tags (left unconsumed, on its name).
Result<Body> Parser::subparse(std::initializer_list<std::string_view> ends) {
    // Nested tags come back here through parse_statement(), one level of C++ recursion for each
    // open tag. The limit turns a template nested too deeply into an error before the stack runs
    // out.
    DepthGuard guard(block_depth_);
    if (block_depth_ > kMaxParseDepth) return error(cur().line, "tag bersarang terlalu dalam");
    Body body;
    while (true) {
        const Token& t = cur();
        if (t.type == Tok::eof) {
            // A body with end tags reached the end of the file. Callers that pass ends must have
            // pushed their tag on open_ first, as back() needs an entry, and must put the closing
            // tag first in ends, since the message names that one.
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
            // Ends are checked before parse_statement(), which would report "else" or "endif" as
            // misplaced. The name is left as the current token, so the caller can tell with
            // is_name() which end stopped the body.
            for (auto e : ends)
                if (cur().value == e) return body;
            TK_ASSIGN(StmtPtr s, parse_statement(ends));
            if (s) body.push_back(std::move(s));
        } else {
            return unexpected_here();
        }
    }
}

std::string Parser::closing_hint(std::initializer_list<std::string_view> ends) const {
    if (ends.size() == 0 || open_.empty()) return {};
    return fmt::format("; yang ditunggu \"{}\" untuk tag \"{}\" dari baris {}", *ends.begin(), open_.back().first,
                       open_.back().second);
}

// Starts on the tag's name and steps past it, so each parse function begins at the token after the
// name. The enclosing body's ends serve only the hint in the error message.
Result<StmtPtr> Parser::parse_statement(std::initializer_list<std::string_view> ends) {
    const std::string tag = cur().value;
    int line = cur().line;
    next();
    if (tag == "if") return parse_if(line);
    if (tag == "for") return parse_for(line);
    if (tag == "set") return parse_set(line);
    if (tag == "block") return parse_block(line);
    if (tag == "extends") {
        auto s = std::make_unique<ExtendsStmt>(line);
        // The parent's name is kept as an expression and is not looked up while parsing.
        TK_ASSIGN(s->name, parse_expression(true));
        TK_TRY(expect_block_end());
        return StmtPtr(std::move(s));
    }
    if (tag == "include") return parse_include(line);
    if (tag == "macro") return parse_macro(line);
    if (tag == "with") return parse_with(line);
    if (tag == "filter") return parse_filter_block(line);
    if (tag == "call") return parse_call_block(line);
    if (tag == "import" || tag == "from") return parse_import(line, tag == "from");
    if (tag == "autoescape") return parse_autoescape(line);
    // An end tag that gets this far is not one the current body waits for, since subparse() would
    // have stopped on it. Checking these and the unsupported tags before the last return gives the
    // author a closer reason than "unknown tag".
    static constexpr std::string_view kEnds[] = {"endif",   "endfor", "endset", "endblock",  "endmacro", "endwith",
                                                 "else",    "elif",   "endraw", "endfilter", "endcall",  "endautoescape"};
    for (auto e : kEnds)
        if (tag == e) return error(line, fmt::format("tag \"{}\" tidak diharapkan di sini{}", tag, closing_hint(ends)));
    // Tags of Jinja's extensions, which a page template has no use for.
    static constexpr std::string_view kUnsupported[] = {"do", "break", "continue", "trans", "debug"};
    for (auto u : kUnsupported)
        if (tag == u) return error(line, fmt::format("tag \"{}\" tidak didukung", tag));
    return error(line, fmt::format("tag \"{}\" tidak dikenal", tag));
}

// Consumes "{% end... %}" after subparse stopped on it.
Status Parser::close_tag(std::string_view end) {
    if (!is_name(end)) return error(cur().line, fmt::format("diharapkan \"{}\"", end));
    next();
    return expect_block_end();
}

// Collects pairs of condition and body in the order written, with the body of "else" kept apart in
// otherwise. "if a, elif b, else" gives the branches a and b plus otherwise; without an "else" it
// stays empty.
Result<StmtPtr> Parser::parse_if(int line) {
    auto s = std::make_unique<IfStmt>(line);
    // Pushed before the condition is read, so a file that ends inside the condition is blamed on
    // this "if". An error return skips the pop, which does no harm because the first error ends
    // the parse.
    open_.emplace_back("if", line);
    TK_ASSIGN(ExprPtr cond, parse_tuple(false, false));
    TK_TRY(expect_block_end());
    while (true) {
        TK_ASSIGN(Body body, subparse({"endif", "elif", "else"}));
        s->branches.emplace_back(std::move(cond), std::move(body));
        if (is_name("elif")) {
            next();
            // cond was moved into branches above and is filled again here for the next turn of the
            // loop.
            TK_ASSIGN(cond, parse_tuple(false, false));
            TK_TRY(expect_block_end());
            continue;
        }
        if (is_name("else")) {
            next();
            TK_TRY(expect_block_end());
            // Only "endif" ends this body, so an "elif" or a second "else" after it is reported as
            // misplaced.
            TK_ASSIGN(s->otherwise, subparse({"endif"}));
        }
        break;
    }
    TK_TRY(close_tag("endif"));
    open_.pop_back();
    return StmtPtr(std::move(s));
}

// Reads the targets, the value to loop over, then an optional "if" and an optional "recursive" in
// that order, and last the bodies. The targets may stand in parentheses, as in "for (k, v) in xs".
Result<StmtPtr> Parser::parse_for(int line) {
    auto s = std::make_unique<ForStmt>(line);
    open_.emplace_back("for", line);
    bool paren = is_op("(");
    if (paren) next();
    while (true) {
        TK_ASSIGN(std::string target, expect_target());
        // The loop's own variable is made by the loop.
        if (target == "loop") return error(line, "\"loop\" tidak bisa menjadi nama dalam tag \"for\"");
        s->targets.push_back(std::move(target));
        if (!is_op(",")) break;
        // The comma decides, not the number of names: "for x, in xs" has one target and still
        // unpacks each item.
        s->unpack = true;
        next();
        if (cur().type != Tok::name) break;
    }
    if (paren) TK_TRY(expect_op(")"));
    if (!is_name("in")) return error(cur().line, fmt::format("diharapkan \"in\" dalam tag \"for\", tetapi ada {}", describe(cur())));
    next();
    // The two words passed are those looked for next. An "if" here must begin the loop's own
    // filter and not be read as part of the value.
    TK_ASSIGN(s->iter, parse_tuple(false, false, {"if", "recursive"}));
    if (is_name("if")) {
        next();
        TK_ASSIGN(s->filter, parse_expression(true));
    }
    if (is_name("recursive")) {
        s->recursive = true;
        next();
    }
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

// Handles two forms. "set a, b = value" ends with its own tag, while "set x" without "=" takes
// everything up to "endset" as the value. Only the second has a body to close, so only it is
// pushed on open_.
Result<StmtPtr> Parser::parse_set(int line) {
    auto s = std::make_unique<SetStmt>(line);
    while (true) {
        SetTarget target;
        TK_ASSIGN(target.name, expect_target());
        // A dot makes the target an attribute, as in "ns.count". Only one level is read, so
        // "ns.a.b" fails at the second dot.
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
    // Several targets need a value to unpack, and a block of text is one value, so this form takes
    // a single target.
    if (s->unpack)
        return error(cur().line, fmt::format("diharapkan \"=\" dalam tag \"set\", tetapi ada {}", describe(cur())));
    // A filter chain may follow the name in the block form, as in "set x | upper", and is kept
    // beside the block it belongs to.
    if (is_op("|")) {
        next();
        TK_ASSIGN(s->filter, parse_filter_chain(line));
    }
    TK_TRY(expect_block_end());
    open_.emplace_back("set", line);
    TK_ASSIGN(s->block, subparse({"endset"}));
    TK_TRY(close_tag("endset"));
    open_.pop_back();
    return StmtPtr(std::move(s));
}

// Registers the block by name in the template as well as returning it as a statement. Names are
// unique across the file at any depth, because blocks are all kept in one map. "scoped" and
// "required" may come in either order.
Result<StmtPtr> Parser::parse_block(int line) {
    auto s = std::make_unique<BlockStmt>(line);
    TK_ASSIGN(s->name, expect_name());
    while (is_name("scoped") || is_name("required")) {
        if (cur().value == "scoped") s->scoped = true;
        else s->required = true;
        next();
    }
    TK_TRY(expect_block_end());
    if (tmpl_.blocks.contains(s->name)) return error(line, fmt::format("blok \"{}\" didefinisikan dua kali", s->name));
    // Taken before the body is read, so a block of the same name inside it
    // is refused too: rendering one would run the other without end.
    tmpl_.blocks[s->name] = nullptr;
    open_.emplace_back("block", line);
    TK_ASSIGN(s->body, subparse({"endblock"}));
    // A required block may hold no content of its own. Each part must be text made of spaces, tabs
    // and newlines; the first one that is not gives the error, at its own line.
    if (s->required) {
        for (const auto& part : s->body) {
            const bool blank = part->kind == Stmt::Kind::text &&
                               static_cast<const TextStmt&>(*part).text.find_first_not_of(" \t\n") == std::string::npos;
            if (!blank)
                return error(part->line, fmt::format("blok wajib \"{}\" hanya boleh berisi spasi dan komentar", s->name));
        }
    }
    // subparse() returned without an error, so the current token is "endblock" and can be skipped
    // unchecked.
    next();
    // The name after "endblock" may be left out, but when given it must match.
    if (cur().type == Tok::name) {
        if (cur().value != s->name)
            return error(cur().line, fmt::format("\"endblock {}\" tidak cocok dengan blok \"{}\"", cur().value, s->name));
        next();
    }
    TK_TRY(expect_block_end());
    open_.pop_back();
    // Replaces the placeholder with a pointer that does not own the block. The statement itself is
    // owned by the body it is returned into; moving the unique_ptr does not move the node, so the
    // pointer holds as long as that tree does.
    tmpl_.blocks[s->name] = s.get();
    return StmtPtr(std::move(s));
}

Result<StmtPtr> Parser::parse_include(int line) {
    auto s = std::make_unique<IncludeStmt>(line);
    TK_ASSIGN(s->name, parse_expression(true));
    // Both words are checked before either is consumed, so "ignore" without "missing" is left in
    // place and expect_block_end() reports it. The context words must come after this pair.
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

// Fills params and defaults side by side: both have the same length, and a parameter without a
// default has a null entry. Starts on "(" and ends just past ")".
Status Parser::parse_params(MacroNode& s) {
    TK_TRY(expect_op("("));
    while (!is_op(")")) {
        if (!s.params.empty()) TK_TRY(expect_op(","));
        // Lets a comma stand before the closing parenthesis, as in "(a, b=1,)".
        if (is_op(")")) break;
        TK_ASSIGN(std::string p, expect_target());
        if (std::find(s.params.begin(), s.params.end(), p) != s.params.end())
            return error(cur().line, fmt::format("parameter \"{}\" disebut dua kali", p));
        ExprPtr def;
        if (is_op("=")) {
            next();
            TK_ASSIGN(def, parse_expression(true));
        } else if (!s.defaults.empty() && s.defaults.back()) {
            return error(cur().line, fmt::format("parameter \"{}\" tanpa nilai bawaan tidak boleh setelah parameter bernilai bawaan", p));
        }
        s.params.push_back(std::move(p));
        s.defaults.push_back(std::move(def));
    }
    next();
    return {};
}

// The body of a macro or a call block, up to its end tag.
Status Parser::parse_macro_body(MacroNode& s, std::string_view tag, int line) {
    open_.emplace_back(tag, line);
    // While the body is parsed, the top of macros_ is the macro it belongs to; a macro nested
    // inside pushes its own node above it.
    macros_.push_back(&s);
    // The result is held and not passed on with TK_ASSIGN, which would return before the pop. On
    // failure the caller destroys s, and macros_ would be left with a pointer to a dead node.
    auto body = subparse({tag == "macro" ? "endmacro" : "endcall"});
    macros_.pop_back();
    if (!body) return std::unexpected(body.error());
    s.body = std::move(*body);
    next();
    // "endmacro" may be followed by a name, which is skipped without being compared; "endcall"
    // takes none.
    if (tag == "macro" && cur().type == Tok::name) next();
    TK_TRY(expect_block_end());
    open_.pop_back();
    return {};
}

// The parentheses are required even for a macro without parameters, because parse_params() starts
// by expecting "(".
Result<StmtPtr> Parser::parse_macro(int line) {
    auto s = std::make_unique<MacroNode>(line);
    TK_ASSIGN(s->name, expect_target());
    TK_TRY(parse_params(*s));
    TK_TRY(expect_block_end());
    TK_TRY(parse_macro_body(*s, "macro", line));
    return StmtPtr(std::move(s));
}

// Treats the body as a macro named "caller". In "call(user) m(xs)" the first parentheses hold the
// parameters of the body and the rest is the call. The call is parsed before parse_macro_body()
// pushes the caller on macros_, so it belongs to the code around the block and not to the body.
Result<StmtPtr> Parser::parse_call_block(int line) {
    auto s = std::make_unique<CallBlockStmt>(line);
    s->caller.line = line;
    s->caller.name = "caller";
    if (is_op("(")) TK_TRY(parse_params(s->caller));
    TK_ASSIGN(ExprPtr call, parse_expression(true));
    // This check is what makes the cast below valid: only an expression of kind call is a
    // CallExpr.
    if (call->kind != Expr::Kind::call) return error(line, "tag \"call\" memerlukan pemanggilan macro, misalnya m(...)");
    s->call.reset(static_cast<CallExpr*>(call.release()));
    TK_TRY(expect_block_end());
    TK_TRY(parse_macro_body(s->caller, "call", line));
    return StmtPtr(std::move(s));
}

// The chain starts right after the tag's name, as in "filter upper", so unlike in parse_set()
// there is no "|" to step over first.
Result<StmtPtr> Parser::parse_filter_block(int line) {
    auto s = std::make_unique<FilterBlockStmt>(line);
    TK_ASSIGN(s->filter, parse_filter_chain(line));
    TK_TRY(expect_block_end());
    open_.emplace_back("filter", line);
    TK_ASSIGN(s->body, subparse({"endfilter"}));
    TK_TRY(close_tag("endfilter"));
    open_.pop_back();
    return StmtPtr(std::move(s));
}

// Reads "import x as m" or, when from is set, "from x import a, b as c". In both forms the context
// words come last.
Result<StmtPtr> Parser::parse_import(int line, bool from) {
    auto s = std::make_unique<ImportStmt>(line);
    TK_ASSIGN(s->name, parse_expression(true));
    auto context_words = [&] {
        // Looking one token ahead keeps "with" and "without" usable as plain names unless
        // "context" follows.
        if ((is_name("with") || is_name("without")) && peek().type == Tok::name && peek().value == "context") {
            s->with_context = cur().value == "with";
            next();
            next();
        }
    };
    if (!from) {
        if (!is_name("as"))
            return error(cur().line, fmt::format("diharapkan \"as\" dalam tag \"import\", tetapi ada {}", describe(cur())));
        next();
        TK_ASSIGN(s->alias, expect_target());
        context_words();
        TK_TRY(expect_block_end());
        return StmtPtr(std::move(s));
    }
    if (!is_name("import"))
        return error(cur().line, fmt::format("diharapkan \"import\" dalam tag \"from\", tetapi ada {}", describe(cur())));
    next();
    while (cur().type == Tok::name) {
        // Matters after a comma: in "import a, with context" the word "with" must not be taken as
        // a second name.
        if ((is_name("with") || is_name("without")) && peek().type == Tok::name && peek().value == "context") break;
        TK_ASSIGN(std::string what, expect_target());
        // Names with a leading underscore count as private to their template. The rule is for the
        // imported name; the alias after "as" is not held to it.
        if (what.starts_with('_')) return error(line, fmt::format("nama \"{}\" tidak bisa diimpor", what));
        // Without "as" the name is imported under itself.
        std::string as = what;
        if (is_name("as")) {
            next();
            TK_ASSIGN(as, expect_target());
        }
        s->names.emplace_back(std::move(what), std::move(as));
        if (!is_op(",")) break;
        // The list may end in a comma, since the loop stops when no name follows.
        next();
    }
    if (s->names.empty()) return error(line, "tag \"from\" memerlukan nama yang diimpor");
    context_words();
    TK_TRY(expect_block_end());
    return StmtPtr(std::move(s));
}

Result<StmtPtr> Parser::parse_autoescape(int line) {
    auto s = std::make_unique<AutoescapeStmt>(line);
    // The setting is an expression and is stored unevaluated, so parsing the body does not depend
    // on whether escaping is on.
    TK_ASSIGN(s->on, parse_expression(true));
    TK_TRY(expect_block_end());
    open_.emplace_back("autoescape", line);
    TK_ASSIGN(s->body, subparse({"endautoescape"}));
    TK_TRY(close_tag("endautoescape"));
    open_.pop_back();
    return StmtPtr(std::move(s));
}

Result<StmtPtr> Parser::parse_with(int line) {
    auto s = std::make_unique<WithStmt>(line);
    // No assignment at all is accepted, and then the tag only wraps its body. A comma must be
    // followed by another assignment. The loop cannot run past the end of the file, because
    // expect_op() or expect_target() fails there.
    while (cur().type != Tok::block_end) {
        if (!s->assigns.empty()) TK_TRY(expect_op(","));
        TK_ASSIGN(std::string n, expect_target());
        TK_TRY(expect_op("="));
        TK_ASSIGN(ExprPtr e, parse_expression(true));
        s->assigns.emplace_back(std::move(n), std::move(e));
    }
    next();
    // Pushed after the assignments, so an error among them is reported at the token where it
    // occurs.
    open_.emplace_back("with", line);
    TK_ASSIGN(s->body, subparse({"endwith"}));
    TK_TRY(close_tag("endwith"));
    open_.pop_back();
    return StmtPtr(std::move(s));
}

// Splits the whole source into tokens first, then lets the parser fill the template through a
// reference. If either step fails, tmpl is destroyed on return, so the caller gets a complete
// template or an error and never a partly filled one.
Result<std::unique_ptr<Template>> template_compile(std::string_view name, std::string_view source, bool autoescape,
                                                   const FunctionTables& tables) {
    auto tmpl = std::make_unique<Template>();
    tmpl->name = std::string(name);
    tmpl->autoescape = autoescape;
    TK_ASSIGN(std::vector<Token> tokens, template_lex(name, source));
    Parser parser(name, std::move(tokens), *tmpl, tables);
    TK_TRY(parser.run());
    return tmpl;
}

}  // namespace tk::tpl
