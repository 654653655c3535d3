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
    std::vector<Value> positional;
    std::vector<std::pair<std::string_view, Value>> named;
};

// What a filter may know of the template that calls it.
struct FilterContext {
    bool autoescape = false;
};

using FilterFn = std::function<Result<Value>(const Value& input, const CallArgs& args, const FilterContext& ctx)>;
using TestFn = std::function<Result<bool>(const Value& input, const CallArgs& args)>;

struct Expr {
    enum class Kind : uint8_t { constant, name, attr, item, slice, call, filter, test, unary, binary, compare, cond, list, dict };
    explicit Expr(Kind k, int l) : kind(k), line(l) {}
    virtual ~Expr() = default;
    Kind kind;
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
    enum class Kind : uint8_t { text, print, if_, for_, set, block, extends, include, macro, with };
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
};

struct BlockStmt : Stmt {
    BlockStmt(int l) : Stmt(Kind::block, l) {}
    std::string name;
    bool scoped = false;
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
};

struct WithStmt : Stmt {
    WithStmt(int l) : Stmt(Kind::with, l) {}
    std::vector<std::pair<std::string, ExprPtr>> assigns;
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
