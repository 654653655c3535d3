// The expression parser: Jinja's operators by one precedence table, then
// unary signs, literals, subscripts, calls, filters and tests.

#include <charconv>
#include <iterator>

#include <fmt/format.h>

#include "export/site/template/template_methods.h"
#include "export/site/template/template_parser.h"

namespace tk::tpl {

// Turns the tokens of an expression into an Expr tree by recursive descent. parse_expression reads
// the inline "if", parse_level walks kLevels from the loosest operators to the tightest, and
// parse_unary at the bottom reads a sign or a primary and then the postfix, filter and test chains
// behind it. The methods share the token cursor (cur, peek, next) and depth_, which limits
// recursion while parsing; grown sets a finished node's height and refuses one that is too tall. A
// node's children must therefore be attached before it is passed to grown. Failures travel up as a
// Result with a line and a message.
bool Parser::at_tuple_end(std::initializer_list<std::string_view> extra) const {
    // These closers let a trailing comma end the list: in "(1,)" the loop of parse_tuple takes the
    // comma, sees ")" and stops instead of asking for another expression.
    if (at_end_of_tag() || cur().type == Tok::eof) return true;
    if (is_op(")") || is_op("]") || is_op("}") || is_op("=")) return true;
    // The extra words count as ends only when they are name tokens, so a string literal with the
    // same text still starts an item.
    if (cur().type == Tok::name)
        for (auto e : extra)
            if (cur().value == e) return true;
    return false;
}

// The comma makes the tuple, not the parentheses: "(1)" gives back the bare expression, "(1,)" a
// one-item ListExpr, and "()" an empty one, which is accepted only when explicit_parens is true.
// With with_condexpr false, an "if" after an item is left unread for the caller.
Result<ExprPtr> Parser::parse_tuple(bool with_condexpr, bool explicit_parens,
                                    std::initializer_list<std::string_view> extra_ends) {
    // Taken before parsing so that the tuple node carries the line it starts on, even when its
    // items run over several lines.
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
    // A lone item without a comma is returned as it is, with no wrapper and no extra height.
    if (!comma && items.size() == 1) return std::move(items[0]);
    if (items.empty() && !explicit_parens)
        return error(cur().line, fmt::format("ekspresi diharapkan, tetapi ada {}", describe(cur())));
    auto t = std::make_unique<ListExpr>(line, true);
    t->items = std::move(items);
    return grown(std::move(t));
}

// With with_condexpr false the method stops before an "if", so the caller can read that word as
// its own syntax. The DepthGuard covers nesting that comes back here through brackets, arguments
// and "else" branches.
Result<ExprPtr> Parser::parse_expression(bool with_condexpr) {
    DepthGuard guard(depth_);
    if (depth_ > kMaxParseDepth) return error(cur().line, "ekspresi bersarang terlalu dalam");
    TK_ASSIGN(ExprPtr e, parse_level(0));
    if (!with_condexpr) return e;
    // The branch after "else" is parsed by a recursive call that also takes further conditionals:
    // "a if b else c if d else e" becomes a, else (c if d else e). The loop goes round again only
    // for a form without "else", as in "a if b if c", where the first conditional becomes the
    // value of the second.
    while (is_name("if")) {
        auto c = std::make_unique<CondExpr>(cur().line);
        next();
        // The condition starts at level 0, below the conditional itself, so an "if" after it is
        // not swallowed into the condition.
        TK_ASSIGN(c->cond, parse_level(0));
        if (is_name("else")) {
            next();
            TK_ASSIGN(c->otherwise, parse_expression(true));
        }
        // Without an "else", otherwise stays null, which height_of counts as 0. The value read
        // first can be moved in now, since e is reassigned on the next line.
        c->then = std::move(e);
        TK_ASSIGN(e, grown(std::move(c)));
    }
    return e;
}

namespace {

// One level of the binary operators: its tokens (words or symbols) and the
// operation each builds. Each level binds tighter than the one before it.
struct BinaryToken {
    Tok type;
    std::string_view text;
    BinOp op;
};

// The levels for "not" and for comparisons have their own parse functions: "not" is a prefix, and
// comparisons chain into one node instead of nesting to the left.
enum class LevelKind : uint8_t { binary, not_, compare };

struct Level {
    LevelKind kind;
    // An initializer_list does not own its elements. The arrays behind these lists live as long as
    // kLevels because it is aggregate-initialized at namespace scope; a Level built from a local
    // list and kept longer would dangle.
    std::initializer_list<BinaryToken> ops;
};

// Jinja's precedence, loosest first; `**` is left-associative as there.
const Level kLevels[] = {
    {LevelKind::binary, {{Tok::name, "or", BinOp::or_}}},
    {LevelKind::binary, {{Tok::name, "and", BinOp::and_}}},
    {LevelKind::not_, {}},
    {LevelKind::compare, {}},
    {LevelKind::binary, {{Tok::op, "+", BinOp::add}, {Tok::op, "-", BinOp::sub}}},
    {LevelKind::binary, {{Tok::op, "~", BinOp::concat}}},
    {LevelKind::binary,
     {{Tok::op, "*", BinOp::mul}, {Tok::op, "/", BinOp::div}, {Tok::op, "//", BinOp::floordiv}, {Tok::op, "%", BinOp::mod}}},
    {LevelKind::binary, {{Tok::op, "**", BinOp::pow}}},
};
// There are eight levels, numbered 0 to 7, and parse_level(8) hands over to parse_unary. A level
// added to the table is picked up without further change.
constexpr size_t kLevelCount = std::size(kLevels);

}  // namespace

namespace {

// Optional children, such as a missing slice bound or "else" branch, are null and count as 0.
int height_of(const ExprPtr& e) { return e ? e->height : 0; }

int args_height(const ArgExprs& args) {
    int h = 0;
    for (const auto& e : args.positional) h = std::max(h, height_of(e));
    for (const auto& [k, e] : args.named) h = std::max(h, height_of(e));
    return h;
}

// The tallest child of a node.
int children_height(const Expr& e) {
    // The kind tag alone decides which class the node is cast to, so the two must agree. A new
    // kind of node with children needs its own case: one that drops out of the switch is treated
    // as a leaf, and grown would give it height 1 however deep its children are.
    switch (e.kind) {
    case Expr::Kind::constant:
    case Expr::Kind::name: return 0;
    case Expr::Kind::attr: return height_of(static_cast<const AttrExpr&>(e).obj);
    case Expr::Kind::item: {
        const auto& n = static_cast<const ItemExpr&>(e);
        return std::max(height_of(n.obj), height_of(n.index));
    }
    case Expr::Kind::slice: {
        const auto& n = static_cast<const SliceExpr&>(e);
        return std::max({height_of(n.obj), height_of(n.start), height_of(n.stop), height_of(n.step)});
    }
    case Expr::Kind::call: {
        const auto& n = static_cast<const CallExpr&>(e);
        return std::max(height_of(n.callee), args_height(n.args));
    }
    case Expr::Kind::filter: {
        const auto& n = static_cast<const FilterExpr&>(e);
        return std::max(height_of(n.input), args_height(n.args));
    }
    case Expr::Kind::test: {
        const auto& n = static_cast<const TestExpr&>(e);
        return std::max(height_of(n.input), args_height(n.args));
    }
    case Expr::Kind::unary: return height_of(static_cast<const UnaryExpr&>(e).operand);
    case Expr::Kind::binary: {
        const auto& n = static_cast<const BinaryExpr&>(e);
        return std::max(height_of(n.left), height_of(n.right));
    }
    case Expr::Kind::compare: {
        const auto& n = static_cast<const CompareExpr&>(e);
        int h = height_of(n.first);
        for (const auto& [op, r] : n.rest) h = std::max(h, height_of(r));
        return h;
    }
    case Expr::Kind::cond: {
        const auto& n = static_cast<const CondExpr&>(e);
        return std::max({height_of(n.cond), height_of(n.then), height_of(n.otherwise)});
    }
    case Expr::Kind::list: {
        int h = 0;
        for (const auto& item : static_cast<const ListExpr&>(e).items) h = std::max(h, height_of(item));
        return h;
    }
    case Expr::Kind::dict: {
        int h = 0;
        for (const auto& [k, v] : static_cast<const DictExpr&>(e).items) h = std::max({h, height_of(k), height_of(v)});
        return h;
    }
    }
    return 0;
}

}  // namespace

// Chains (`a|f|g`, `a.b.c`, `a ~ b ~ c`, `x[0][0]`) are read by loops, not
// by recursion, so only the tree's height can say they are too long for the
// renderer, which walks the tree recursively.
Result<ExprPtr> Parser::parse_call(int line, ExprPtr callee) {
    // The check must come before callee is moved into the node below. The line is the one the
    // caller took at the opening parenthesis, so that is where a refused call is reported.
    if (tables_.names_checked) TK_TRY(check_callee(*callee, line));
    auto c = std::make_unique<CallExpr>(line);
    c->callee = std::move(callee);
    TK_TRY(parse_args(c->args));
    return grown(std::move(c));
}

// Computes the height from the children already attached, one more than the tallest: a node over
// children of heights 2 and 5 gets 6. It relies on those children having their own heights set, so
// trees are built from the bottom up.
Result<ExprPtr> Parser::grown(ExprPtr e) {
    const int h = children_height(*e) + 1;
    // Refusing before the cast keeps a height beyond the limit from being narrowed to uint16_t and
    // passing as a small one.
    if (h > kMaxParseDepth) return error(e->line, "ekspresi bersarang terlalu dalam");
    e->height = static_cast<uint16_t>(h);
    return e;
}

// Parses one precedence level: an operand from the next tighter level, then as many operators of
// this level as follow. For "a - b - c", left is first a, then (a - b), then ((a - b) - c). In "a
// + b * c" the product is taken whole by the call for the right operand.
Result<ExprPtr> Parser::parse_level(size_t level) {
    if (level == kLevelCount) return parse_unary(true);
    const Level& here = kLevels[level];
    if (here.kind == LevelKind::not_) return parse_not(level);
    if (here.kind == LevelKind::compare) return parse_compare(level);
    TK_ASSIGN(ExprPtr left, parse_level(level + 1));
    while (true) {
        const BinaryToken* hit = nullptr;
        // The whole token text is compared, so "/" does not match "//". The pointer stays good
        // after next() because it refers to the static table, not to the token.
        for (const auto& t : here.ops)
            if (cur().type == t.type && cur().value == t.text) hit = &t;
        if (!hit) return left;
        int line = cur().line;
        next();
        // The right operand starts one level tighter, which is what makes the operators
        // left-associative: "2 ** 3 ** 2" is read as (2 ** 3) ** 2, or 64. Passing the same level
        // here would turn the grouping round.
        TK_ASSIGN(ExprPtr right, parse_level(level + 1));
        TK_ASSIGN(left, grown(std::make_unique<BinaryExpr>(line, hit->op, std::move(left), std::move(right))));
    }
}

// Handles "not" as a prefix above the comparisons: "not a == b" negates the whole comparison,
// because the operand is read down to the next level.
Result<ExprPtr> Parser::parse_not(size_t level) {
    if (is_name("not")) {
        int line = cur().line;
        next();
        // A run such as "not not not a" recurses through this method alone, without reaching the
        // guards in parse_expression or parse_unary, so it has to count its own depth.
        DepthGuard guard(depth_);
        if (depth_ > kMaxParseDepth) return error(line, "ekspresi bersarang terlalu dalam");
        TK_ASSIGN(ExprPtr e, parse_not(level));
        return grown(std::make_unique<UnaryExpr>(line, UnaryExpr::Op::not_, std::move(e)));
    }
    return parse_level(level + 1);
}

// Collects a chain into a single node: "a < b < c" gives first = a and rest = [(<, b), (<, c)],
// not a comparison of a comparison. Without an operator the operand is returned unwrapped.
Result<ExprPtr> Parser::parse_compare(size_t level) {
    int line = cur().line;
    TK_ASSIGN(ExprPtr first, parse_level(level + 1));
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
        TK_ASSIGN(ExprPtr right, parse_level(level + 1));
        // The node is made at the first operator, since only then is it known that first is the
        // left side of a comparison.
        if (!cmp) {
            cmp = std::make_unique<CompareExpr>(line);
            cmp->first = std::move(first);
        }
        cmp->rest.emplace_back(op, std::move(right));
    }
    if (cmp) return grown(std::move(cmp));
    return first;
}

// Reads a sign or a primary, then what is attached to it. Since the "**" level takes its operands
// from here, a sign binds tighter than the power: "-2 ** 2" is (-2) ** 2.
Result<ExprPtr> Parser::parse_unary(bool with_filter) {
    DepthGuard guard(depth_);
    if (depth_ > kMaxParseDepth) return error(cur().line, "ekspresi bersarang terlalu dalam");
    ExprPtr node;
    int line = cur().line;
    if (is_op("-") || is_op("+")) {
        auto op = cur().value == "-" ? UnaryExpr::Op::neg : UnaryExpr::Op::pos;
        next();
        // The operand of a sign is read without filters, so they apply to the signed value:
        // "-x|abs" is abs of -x, not the negation of abs(x). Subscripts and attributes do belong
        // to the operand, so "-a.b" negates a.b.
        TK_ASSIGN(ExprPtr e, parse_unary(false));
        TK_ASSIGN(node, grown(std::make_unique<UnaryExpr>(line, op, std::move(e))));
    } else {
        TK_ASSIGN(node, parse_primary());
    }
    TK_ASSIGN(node, parse_postfix(std::move(node)));
    if (with_filter) { TK_ASSIGN(node, parse_filter_expr(std::move(node))); }
    return node;
}

Result<ExprPtr> Parser::parse_primary() {
    // t refers to the parser's current token, so each branch reads or copies what it needs from it
    // before calling next().
    const Token& t = cur();
    int line = t.line;
    switch (t.type) {
    case Tok::name: {
        std::string n = t.value;
        next();
        // The constants are recognized in both Jinja's and Python's spelling before names are
        // considered, so a variable called "true" or "None" cannot be read through a bare name.
        if (n == "true" || n == "True") return ExprPtr(std::make_unique<ConstExpr>(line, Value::boolean(true)));
        if (n == "false" || n == "False") return ExprPtr(std::make_unique<ConstExpr>(line, Value::boolean(false)));
        if (n == "none" || n == "None") return ExprPtr(std::make_unique<ConstExpr>(line, Value::none()));
        // Reading one of these names marks the innermost macro being parsed. The note is taken
        // during parsing because the macro's node may need it before its body is ever run.
        if (!macros_.empty() && n == "varargs") macros_.back()->uses_varargs = true;
        if (!macros_.empty() && n == "kwargs") macros_.back()->uses_kwargs = true;
        if (!macros_.empty() && n == "caller") macros_.back()->uses_caller = true;
        return ExprPtr(std::make_unique<NameExpr>(line, std::move(n)));
    }
    case Tok::string: {
        std::string s;
        // Adjacent string literals are joined as in Python: "ab" "cd" becomes one constant,
        // "abcd".
        while (cur().type == Tok::string) {
            s += cur().value;
            next();
        }
        return ExprPtr(std::make_unique<ConstExpr>(line, Value::text(std::move(s))));
    }
    case Tok::integer: {
        int64_t v = 0;
        auto r = std::from_chars(t.value.data(), t.value.data() + t.value.size(), v);
        // An integer literal beyond 64 bits falls back to a double: 9223372036854775807 stays an
        // integer, while 9223372036854775808 becomes floating.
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
            // A comma is demanded between items, and one trailing comma is allowed: "[1, 2,]" has
            // two items, while "[,]" fails in parse_expression. An unclosed list ends with an
            // error from expect_op or parse_expression.
            while (!is_op("]")) {
                if (!l->items.empty()) {
                    TK_TRY(expect_op(","));
                    if (is_op("]")) break;
                }
                TK_ASSIGN(ExprPtr e, parse_expression(true));
                l->items.push_back(std::move(e));
            }
            next();
            return grown(std::move(l));
        }
        if (t.value == "{") {
            next();
            auto d = std::make_unique<DictExpr>(line);
            // The same comma rule as for lists. Pairs are kept in source order and repeated keys
            // are not merged here.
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
            return grown(std::move(d));
        }
        // An operator that cannot start an expression joins the other unexpected tokens and is
        // reported below.
        [[fallthrough]];
    default:
        if (t.type == Tok::eof || at_end_of_tag())
            return error(t.line, fmt::format("ekspresi tidak lengkap sebelum {}", describe(t)));
        return error(t.line, fmt::format("{} tidak diharapkan dalam ekspresi", describe(t)));
    }
}

// Wraps node once per suffix, from left to right: "a.b[0](x)" becomes a call of the item 0 of the
// attribute b of a.
Result<ExprPtr> Parser::parse_postfix(ExprPtr node) {
    while (true) {
        int line = cur().line;
        if (is_op(".")) {
            next();
            if (cur().type == Tok::name) {
                // The attribute's name is read from the current token, so next() must wait until
                // the node is built.
                TK_ASSIGN(node, grown(std::make_unique<AttrExpr>(line, std::move(node), cur().value)));
                next();
            } else if (cur().type == Tok::integer) {
                // A number after the dot is an index, so "x.0" builds the same ItemExpr as "x[0]".
                auto idx = std::make_unique<ConstExpr>(line, Value::integer(std::stoll(cur().value)));
                TK_ASSIGN(node, grown(std::make_unique<ItemExpr>(line, std::move(node), std::move(idx))));
                next();
            } else {
                return error(line, fmt::format("nama atribut diharapkan setelah \".\", tetapi ada {}", describe(cur())));
            }
        } else if (is_op("[")) {
            // The bracket is consumed here because parse_subscript starts behind it. The
            // parenthesis of a call is left in place, since parse_args expects to read it itself.
            next();
            TK_ASSIGN(node, parse_subscript(line, std::move(node)));
        } else if (is_op("(")) {
            TK_ASSIGN(node, parse_call(line, std::move(node)));
        } else {
            return node;
        }
    }
}

// Fills up to three slots, where each ":" moves on to the next. "x[1:5:2]" gives 1, 5 and 2;
// "x[::2]" leaves the first two null. Without a ":" the single slot is an ordinary index.
Result<ExprPtr> Parser::parse_subscript(int line, ExprPtr obj) {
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
        // A filled slot means that two expressions stand side by side, as in "x[1 2]". A comma
        // inside a slice, as in "x[1:2, 3]", is also caught here.
        if (parts[part]) return error(cur().line, fmt::format("diharapkan \"]\", tetapi ada {}", describe(cur())));
        TK_ASSIGN(parts[part], parse_expression(true));
        if (!slice && is_op(",")) return error(cur().line, "indeks berupa tuple tidak didukung");
    }
    next();
    if (!slice) {
        // Without a ":" an empty slot can only come from "x[]"; with one, missing bounds are legal
        // and stay null.
        if (!parts[0]) return error(line, "indeks kosong di dalam \"[]\"");
        return grown(std::make_unique<ItemExpr>(line, std::move(obj), std::move(parts[0])));
    }
    auto s = std::make_unique<SliceExpr>(line);
    s->obj = std::move(obj);
    s->start = std::move(parts[0]);
    s->stop = std::move(parts[1]);
    s->step = std::move(parts[2]);
    return grown(std::move(s));
}

// Reads the parenthesized arguments, including both parentheses, into args. The slots already
// filled serve as the state that decides which form of argument may still follow.
Status Parser::parse_args(ArgExprs& args) {
    TK_TRY(expect_op("("));
    bool first = true;
    while (!is_op(")")) {
        if (!first) {
            TK_TRY(expect_op(","));
            if (is_op(")")) break;
        }
        first = false;
        if (is_op("*") || is_op("**")) {
            // The reference names the slot to fill, and a slot that is not null shows that this
            // spread was given before.
            ExprPtr& spread = is_op("*") ? args.star : args.dstar;
            if (spread) return error(cur().line, fmt::format("argumen \"{}\" hanya boleh sekali", cur().value));
            next();
            TK_ASSIGN(spread, parse_expression(true));
            continue;
        }
        // The "=" has to be seen before the name is consumed, or "f(a)" and "f(a=1)" could not be
        // told apart. "a == 1" is not mistaken for a named argument, as "==" is a token of its
        // own.
        const bool named = cur().type == Tok::name && peek().type == Tok::op && peek().value == "=";
        // Python's order: positional, *list, named, **map.
        if (args.dstar || (args.star && !named))
            return error(cur().line, "argumen biasa tidak boleh setelah \"*\" atau \"**\"");
        if (named) {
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

// A call the engine cannot make, found when the file is installed rather
// than on the page that reaches it: a method no value has, and Python's
// methods that change a list or map in place. A bare name before the dot
// may be a file imported with `import ... as`, whose macros have any name.
Status Parser::check_callee(const Expr& callee, int line) const {
    if (callee.kind == Expr::Kind::name) {
        const auto& name = static_cast<const NameExpr&>(callee).name;
        // Other bare names pass, as they may turn out to be macros or variables.
        if (global_unbuilt(name)) return error(line, fmt::format("fungsi \"{}\" belum didukung oleh mesin template ini", name));
        return {};
    }
    if (callee.kind != Expr::Kind::attr) return {};
    const auto& a = static_cast<const AttrExpr&>(callee);
    if (method_unbuilt(a.name)) return error(line, fmt::format("metode \"{}\" belum didukung oleh mesin template ini", a.name));
    // So "x.foo()" passes even when foo is unknown, while "x.y.foo()" is refused.
    if (a.obj->kind != Expr::Kind::name && !method_known(a.name))
        return error(line, fmt::format("metode \"{}\" tidak dikenal", a.name));
    return {};
}

// Joins names with dots into one key for the tables. A dot is consumed only if a name follows it,
// so another use of the dot stays for the caller.
Result<std::string> Parser::dotted_name() {
    TK_ASSIGN(std::string n, expect_name());
    while (is_op(".") && peek().type == Tok::name) {
        next();
        n += '.';
        n += cur().value;
        next();
    }
    return n;
}

// Builds one filter around input. The caller has already consumed the "|", and the parentheses are
// optional: "x|upper" and "x|upper()" give the same node.
Result<ExprPtr> Parser::parse_one_filter(ExprPtr input, int line) {
    auto f = std::make_unique<FilterExpr>(line);
    TK_ASSIGN(f->name, dotted_name());
    if (is_op("(")) TK_TRY(parse_args(f->args));
    // fn points into tables_, so the tables must outlive the tree and the entry must stay where it
    // is. With names_checked off, an unknown name is accepted and the node keeps just the name.
    if (auto it = tables_.filters.find(f->name); it != tables_.filters.end()) f->fn = &it->second;
    else if (tables_.names_checked) return error(line, fmt::format("filter \"{}\" tidak dikenal", f->name));
    f->input = std::move(input);
    return grown(std::move(f));
}

// Parses a chain that has no value written on its left. The first filter gets a name node for
// kCapturedBody as input, and later ones wrap it: "upper|trim" is trim applied to upper of the
// captured body.
Result<ExprPtr> Parser::parse_filter_chain(int line) {
    TK_ASSIGN(ExprPtr node, parse_one_filter(std::make_unique<NameExpr>(line, std::string(kCapturedBody)), line));
    while (is_op("|")) {
        const int at = cur().line;
        next();
        TK_ASSIGN(node, parse_one_filter(std::move(node), at));
    }
    return node;
}

// Takes filters, tests and calls in the order written, so "x|length is odd" tests the result of
// the filter.
Result<ExprPtr> Parser::parse_filter_expr(ExprPtr node) {
    while (true) {
        int line = cur().line;
        if (is_op("|")) {
            next();
            TK_ASSIGN(node, parse_one_filter(std::move(node), line));
        } else if (is_name("is")) {
            next();
            auto t = std::make_unique<TestExpr>(line);
            // The negation is a flag on the test itself, not a separate "not" node around it.
            if (is_name("not")) {
                t->negate = true;
                next();
            }
            TK_ASSIGN(t->name, dotted_name());
            if (is_op("(")) {
                // A test may take one argument without parentheses, as in "x is divisibleby 3".
                // The four excluded words continue the surrounding expression: in "a if x is
                // defined else b", "else" must not become the argument of defined.
                TK_TRY(parse_args(t->args));
            } else if ((cur().type == Tok::name && cur().value != "else" && cur().value != "or" &&
                        cur().value != "and" && cur().value != "if") ||
                       cur().type == Tok::string || cur().type == Tok::integer || cur().type == Tok::floating ||
                       is_op("(") || is_op("[") || is_op("{")) {
                // Only a primary with its postfix is taken, so operators after the argument apply
                // to the test's result and not to the argument.
                TK_ASSIGN(ExprPtr arg, parse_primary());
                TK_ASSIGN(arg, parse_postfix(std::move(arg)));
                t->args.positional.push_back(std::move(arg));
            }
            if (auto it = tables_.tests.find(t->name); it != tables_.tests.end()) t->fn = &it->second;
            else if (tables_.names_checked) return error(line, fmt::format("uji \"{}\" tidak dikenal", t->name));
            t->input = std::move(node);
            TK_ASSIGN(node, grown(std::move(t)));
        } else if (is_op("(")) {
            TK_ASSIGN(node, parse_call(line, std::move(node)));
        } else {
            return node;
        }
    }
}

}  // namespace tk::tpl
