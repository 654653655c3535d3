// The parser of one template file, over the lexer's tokens: statements in
// template_parser.cpp, expressions in template_expr_parser.cpp. Internal to
// the engine; template_compile (template_ast.h) is its entry.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/site/template/template_ast.h"
#include "export/site/template/template_lexer.h"

namespace tk::tpl {

// How deep tags, brackets and operands may nest: far beyond any real page,
// and shallow enough that neither the parser nor the renderer can run out of
// stack on a hostile file.
inline constexpr int kMaxParseDepth = 200;

class Parser {
public:
    Parser(std::string_view name, std::vector<Token> tokens, Template& tmpl, const FunctionTables& tables)
        : name_(name), toks_(std::move(tokens)), tmpl_(tmpl), tables_(tables) {}

    Status run();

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
    // The macros being read, innermost last: their bodies may name
    // varargs and kwargs.
    std::vector<MacroNode*> macros_;

    struct DepthGuard {
        int& d;
        explicit DepthGuard(int& depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    };

    // ---- tokens ----
    const Token& cur() const { return toks_[i_]; }
    const Token& peek(size_t n = 1) const { return toks_[std::min(i_ + n, toks_.size() - 1)]; }
    void next() {
        if (i_ + 1 < toks_.size()) ++i_;
    }
    bool is_op(std::string_view op) const { return cur().type == Tok::op && cur().value == op; }
    bool is_name(std::string_view n) const { return cur().type == Tok::name && cur().value == n; }
    bool at_end_of_tag() const { return cur().type == Tok::block_end || cur().type == Tok::var_end; }

    std::unexpected<Error> error(int line, std::string_view what) const { return template_syntax_error(name_, line, what); }
    std::string describe(const Token& t) const;
    std::unexpected<Error> unexpected_here() const;
    Status expect_op(std::string_view op);
    Result<std::string> expect_name();
    // A name a tag assigns to; Jinja's constants cannot be one.
    Result<std::string> expect_target();
    Status expect_block_end();

    // ---- statements ----
    // Statements up to one of the end tags (left unconsumed, on its name).
    Result<Body> subparse(std::initializer_list<std::string_view> ends);
    std::string closing_hint(std::initializer_list<std::string_view> ends) const;
    Result<StmtPtr> parse_statement(std::initializer_list<std::string_view> ends);
    // Consumes "{% end... %}" after subparse stopped on it.
    Status close_tag(std::string_view end);
    Result<StmtPtr> parse_if(int line);
    Result<StmtPtr> parse_for(int line);
    Result<StmtPtr> parse_set(int line);
    Result<StmtPtr> parse_block(int line);
    Result<StmtPtr> parse_include(int line);
    Result<StmtPtr> parse_macro(int line);
    Result<StmtPtr> parse_with(int line);
    Result<StmtPtr> parse_filter_block(int line);
    Result<StmtPtr> parse_call_block(int line);
    Result<StmtPtr> parse_import(int line, bool from);
    Result<StmtPtr> parse_autoescape(int line);
    Status parse_params(MacroNode& s);
    Status parse_macro_body(MacroNode& s, std::string_view tag, int line);

    // ---- expressions ----
    bool at_tuple_end(std::initializer_list<std::string_view> extra) const;
    Result<ExprPtr> parse_tuple(bool with_condexpr, bool explicit_parens,
                                std::initializer_list<std::string_view> extra_ends = {});
    Result<ExprPtr> parse_expression(bool with_condexpr);
    // The operators from `or` down to `**`, one level of the precedence
    // table at a time; past the last level come unary operators and filters.
    Result<ExprPtr> parse_level(size_t level);
    Result<ExprPtr> parse_not(size_t level);
    Result<ExprPtr> parse_compare(size_t level);
    Result<ExprPtr> parse_unary(bool with_filter);
    Result<ExprPtr> parse_primary();
    Result<ExprPtr> parse_postfix(ExprPtr node);
    Result<ExprPtr> parse_subscript(int line, ExprPtr obj);
    // The arguments after `(`, as a call of `callee`.
    Result<ExprPtr> parse_call(int line, ExprPtr callee);
    Status parse_args(ArgExprs& args);
    Result<std::string> dotted_name();
    Status check_callee(const Expr& callee, int line) const;
    Result<ExprPtr> parse_filter_expr(ExprPtr node);
    // One filter (its name and arguments) over `input`.
    Result<ExprPtr> parse_one_filter(ExprPtr input, int line);
    // "f | g(1)" over kCapturedBody, as a filter block and `set x | f` take it.
    Result<ExprPtr> parse_filter_chain(int line);
    // Sets a new node's height from its children; fails when too tall.
    Result<ExprPtr> grown(ExprPtr e);
};

}  // namespace tk::tpl
