// The tree a page template compiles to. Each file compiles alone: names of
// parents and included files stay expressions, resolved when the page is
// rendered, so a pack can be checked file by file before it is installed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/site/template/template_value.h"

namespace tk::tpl {

// Arguments of a filter, test, macro or method call.
struct CallArgs {
    ValueList positional;
    std::vector<std::pair<std::string_view, Value>> named;
    // Values whose texts the names above point into (a `**` map's keys).
    ValueList held;
};

// The name under which a filter block or `set ... | filter` passes its
// captured body to the filters; no template can spell it.
inline constexpr std::string_view kCapturedBody = "(isi)";

// What a render may still build. A filter that would make a large value
// asks before making it; a refusal ends the render with the budget's own
// message, whatever the filter then answers.
class ValueBudget {
public:
    virtual ~ValueBudget() = default;
    // False when `bytes` more do not fit; the render is then over budget.
    virtual bool room(uint64_t bytes) = 0;
};

// What a filter may know of the template that calls it.
struct FilterContext {
    bool autoescape = false;
    ValueBudget* budget = nullptr;
    uint64_t* draws = nullptr;  // how many random picks the render has made
    bool room(uint64_t bytes) const { return !budget || budget->room(bytes); }
};

using FilterFn = std::function<Result<Value>(const Value& input, const CallArgs& args, const FilterContext& ctx)>;
using TestFn = std::function<Result<bool>(const Value& input, const CallArgs& args)>;

struct Expr {
    enum class Kind : uint8_t { constant, name, attr, item, slice, call, filter, test, unary, binary, compare, cond, list, dict };
    explicit Expr(Kind k, int l) : kind(k), line(l) {}
    virtual ~Expr() = default;
    Kind kind;
    // The longest path down to a leaf. The parser bounds it, so walking an
    // expression never takes more stack than that bound.
    uint16_t height = 1;
    int line;
};
using ExprPtr = std::unique_ptr<Expr>;

struct ConstExpr : Expr {
    ConstExpr(int l, Value v) : Expr(Kind::constant, l), value(std::move(v)) {}
    Value value;
};

struct NameExpr : Expr {
    NameExpr(int l, std::string n) : Expr(Kind::name, l), name(std::move(n)) {}
    std::string name;
};

struct AttrExpr : Expr {
    AttrExpr(int l, ExprPtr o, std::string n) : Expr(Kind::attr, l), obj(std::move(o)), name(std::move(n)) {}
    ExprPtr obj;
    std::string name;
};

struct ItemExpr : Expr {
    ItemExpr(int l, ExprPtr o, ExprPtr i) : Expr(Kind::item, l), obj(std::move(o)), index(std::move(i)) {}
    ExprPtr obj;
    ExprPtr index;
};

struct SliceExpr : Expr {
    SliceExpr(int l) : Expr(Kind::slice, l) {}
    ExprPtr obj, start, stop, step;
};

struct ArgExprs {
    std::vector<ExprPtr> positional;
    std::vector<std::pair<std::string, ExprPtr>> named;
    ExprPtr star;    // *args: a list spread after the positional ones
    ExprPtr dstar;   // **kwargs: a map spread after the named ones
};

struct CallExpr : Expr {
    CallExpr(int l) : Expr(Kind::call, l) {}
    ExprPtr callee;
    ArgExprs args;
};

struct FilterExpr : Expr {
    FilterExpr(int l) : Expr(Kind::filter, l) {}
    ExprPtr input;
    std::string name;
    ArgExprs args;
    const FilterFn* fn = nullptr;  // resolved when compiled, else at render
};

struct TestExpr : Expr {
    TestExpr(int l) : Expr(Kind::test, l) {}
    ExprPtr input;
    std::string name;
    ArgExprs args;
    bool negate = false;
    const TestFn* fn = nullptr;
};

struct UnaryExpr : Expr {
    enum class Op : uint8_t { neg, pos, not_ };
    UnaryExpr(int l, Op o, ExprPtr e) : Expr(Kind::unary, l), op(o), operand(std::move(e)) {}
    Op op;
    ExprPtr operand;
};

enum class BinOp : uint8_t { and_, or_, add, sub, mul, div, floordiv, mod, pow, concat };

struct BinaryExpr : Expr {
    BinaryExpr(int l, BinOp o, ExprPtr a, ExprPtr b)
        : Expr(Kind::binary, l), op(o), left(std::move(a)), right(std::move(b)) {}
    BinOp op;
    ExprPtr left, right;
};

enum class CmpOp : uint8_t { eq, ne, lt, le, gt, ge, in, not_in };

struct CompareExpr : Expr {
    CompareExpr(int l) : Expr(Kind::compare, l) {}
    ExprPtr first;
    std::vector<std::pair<CmpOp, ExprPtr>> rest;
};

struct CondExpr : Expr {
    CondExpr(int l) : Expr(Kind::cond, l) {}
    ExprPtr cond, then, otherwise;  // otherwise may be null: undefined
};

struct ListExpr : Expr {
    ListExpr(int l, bool t) : Expr(Kind::list, l), tuple(t) {}
    std::vector<ExprPtr> items;
    bool tuple;
};

struct DictExpr : Expr {
    DictExpr(int l) : Expr(Kind::dict, l) {}
    std::vector<std::pair<ExprPtr, ExprPtr>> items;
};

struct Stmt {
    enum class Kind : uint8_t {
        text, print, if_, for_, set, block, extends, include, macro, with, filter_block, call_block, import_, autoescape
    };
    explicit Stmt(Kind k, int l) : kind(k), line(l) {}
    virtual ~Stmt() = default;
    Kind kind;
    int line;
};
using StmtPtr = std::unique_ptr<Stmt>;
using Body = std::vector<StmtPtr>;

struct TextStmt : Stmt {
    TextStmt(int l, std::string t) : Stmt(Kind::text, l), text(std::move(t)) {}
    std::string text;
};

struct PrintStmt : Stmt {
    PrintStmt(int l, ExprPtr e) : Stmt(Kind::print, l), expr(std::move(e)) {}
    ExprPtr expr;
};

struct IfStmt : Stmt {
    IfStmt(int l) : Stmt(Kind::if_, l) {}
    std::vector<std::pair<ExprPtr, Body>> branches;
    Body otherwise;
};

struct ForStmt : Stmt {
    ForStmt(int l) : Stmt(Kind::for_, l) {}
    std::vector<std::string> targets;
    bool unpack = false;
    ExprPtr iter;
    ExprPtr filter;
    bool recursive = false;  // the body may call loop(items) for a level below
    Body body;
    Body otherwise;
};

// One target of `set`: a name, or an attribute of a namespace.
struct SetTarget {
    std::string name;
    std::string attr;
};

struct SetStmt : Stmt {
    SetStmt(int l) : Stmt(Kind::set, l) {}
    std::vector<SetTarget> targets;
    bool unpack = false;
    ExprPtr value;   // null for the block form
    Body block;
    ExprPtr filter;  // the block form's filters, over kCapturedBody; may be null
};

struct BlockStmt : Stmt {
    BlockStmt(int l) : Stmt(Kind::block, l) {}
    std::string name;
    bool scoped = false;
    bool required = false;  // a file extending this one must fill it
    Body body;
};

struct ExtendsStmt : Stmt {
    ExtendsStmt(int l) : Stmt(Kind::extends, l) {}
    ExprPtr name;
};

struct IncludeStmt : Stmt {
    IncludeStmt(int l) : Stmt(Kind::include, l) {}
    ExprPtr name;
    bool ignore_missing = false;
    bool with_context = true;
};

struct MacroNode : Stmt {
    MacroNode(int l) : Stmt(Kind::macro, l) {}
    std::string name;
    std::vector<std::string> params;
    std::vector<ExprPtr> defaults;  // one per parameter, null when required
    Body body;
    // Whether the body names them: only then does the macro take extra
    // positional (varargs) or named (kwargs) arguments.
    bool uses_varargs = false;
    bool uses_kwargs = false;
    bool uses_caller = false;
};

struct WithStmt : Stmt {
    WithStmt(int l) : Stmt(Kind::with, l) {}
    std::vector<std::pair<std::string, ExprPtr>> assigns;
    Body body;
};

// `{% filter f | g %}...{% endfilter %}`: the body's output through filters.
struct FilterBlockStmt : Stmt {
    FilterBlockStmt(int l) : Stmt(Kind::filter_block, l) {}
    ExprPtr filter;  // over kCapturedBody
    Body body;
};

// `{% call(params) m(args) %}...{% endcall %}`: m runs with `caller` bound
// to the body, a macro of the given parameters.
struct CallBlockStmt : Stmt {
    CallBlockStmt(int l) : Stmt(Kind::call_block, l) {}
    std::unique_ptr<CallExpr> call;
    MacroNode caller{0};
};

// `{% import f as m %}` (alias set, names empty) or
// `{% from f import a, b as c %}` (names: what, as what).
struct ImportStmt : Stmt {
    ImportStmt(int l) : Stmt(Kind::import_, l) {}
    ExprPtr name;
    std::string alias;
    std::vector<std::pair<std::string, std::string>> names;
    bool with_context = false;
};

struct AutoescapeStmt : Stmt {
    AutoescapeStmt(int l) : Stmt(Kind::autoescape, l) {}
    ExprPtr on;
    Body body;
};

// One compiled file.
struct Template {
    std::string name;
    bool autoescape = false;
    Body body;
    std::map<std::string, const BlockStmt*, std::less<>> blocks;
};

// Filter and test tables the compiler resolves names against.
struct FunctionTables {
    std::map<std::string, FilterFn, std::less<>> filters;
    std::map<std::string, TestFn, std::less<>> tests;
    // When set, a file that names a filter or test missing here does not
    // compile, so a misspelt name is found when a template is installed
    // rather than on the first page an export renders.
    bool names_checked = false;
};

// Compiles one file. A syntax error fails with "{name}, baris {n}: {what}".
Result<std::unique_ptr<Template>> template_compile(std::string_view name, std::string_view source, bool autoescape,
                                                   const FunctionTables& tables);

}  // namespace tk::tpl
