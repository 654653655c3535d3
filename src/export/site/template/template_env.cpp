// Rendering walks the compiled tree once per page with one output buffer.
// Variables live in one flat vector of frames; a block or macro body sees
// its own frame and the file-level variables only, like the reference
// engine, so a loop variable never leaks into a block of a parent file.

#include "export/site/template/template_env.h"

#include <cmath>

#include "export/site/template/template_ops.h"
#include "lib/unicode.h"
#include "lib/user_file.h"

namespace tk::tpl {

std::optional<std::string> MapLoader::load(std::string_view name) {
    auto it = files_.find(name);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> FolderLoader::load(std::string_view name) {
    std::filesystem::path rel(std::string{name});
    if (name.empty() || rel.is_absolute() || rel.has_root_name()) return std::nullopt;
    for (const auto& part : rel)
        if (part == "..") return std::nullopt;
    auto text = user_file_read(root_ / rel);
    if (!text) return std::nullopt;
    return std::move(*text);
}

bool autoescape_for_name(std::string_view name) {
    const std::string lower = ascii_lower(name);
    return lower.ends_with(".html") || lower.ends_with(".htm") || lower.ends_with(".xml");
}

Environment::Environment() { add_standard_functions(tables_); }

Status Environment::add_template(std::string_view name, std::string_view source) {
    TK_ASSIGN(auto tmpl, template_compile(name, source, autoescape_rule_(name), tables_));
    templates_[std::string(name)] = std::move(tmpl);
    return {};
}

void Environment::add_filter(const std::string& name, FilterFn fn) { tables_.filters[name] = std::move(fn); }

void Environment::add_test(const std::string& name, TestFn fn) { tables_.tests[name] = std::move(fn); }

void Environment::add_text_filter(const std::string& name, std::function<std::string(std::string_view)> fn) {
    add_filter(name, [fn = std::move(fn)](const Value& input, const CallArgs& args, const FilterContext&) -> Result<Value> {
        ArgReader reader(args, {});
        if (auto e = reader.check()) return fail(*e);
        if (input.is_text()) return Value::text(fn(input.as_text()));
        return Value::text(fn(input.str()));
    });
}

Result<const Template*> Environment::get_template(std::string_view name) {
    if (auto it = templates_.find(name); it != templates_.end()) return it->second.get();
    std::optional<std::string> text;
    if (loader_) text = loader_->load(name);
    if (!text) return fail(fmt::format("Template \"{}\" tidak ditemukan", name));
    TK_TRY(add_template(name, *text));
    return templates_.find(name)->second.get();
}

Result<std::string> Environment::render(std::string_view name, const OrderedJson& context) {
    std::string out;
    TK_TRY(render_to(out, name, context));
    return out;
}

// ---------------------------------------------------------------------------

namespace {

constexpr int kMaxNesting = 100;
constexpr int kMaxExtends = 32;

struct BlockEntry {
    const BlockStmt* block;
    const Template* owner;
};

class Renderer {
public:
    Renderer(Environment& env, const OrderedJson& data, std::string* out, const Renderer* outer, int nesting)
        : env_(env), data_(data), out_(out), outer_(outer), nesting_(nesting) {}

    Status run(const Template& tmpl) {
        if (nesting_ > kMaxNesting) return fail(fmt::format("{}: template bertumpuk terlalu dalam", tmpl.name));
        frames_.push_back(0);
        const Template* cur = &tmpl;
        for (int chain = 0;; ++chain) {
            if (chain > kMaxExtends)
                return fail(fmt::format("{}: rantai \"extends\" terlalu panjang; apakah template saling memperluas?", tmpl.name));
            for (const auto& [name, block] : cur->blocks) blocks_[name].push_back({block, cur});
            parent_.reset();
            std::string* saved = out_;
            std::string discard;
            cur_ = cur;
            Status st = exec_body(cur->body, &discard, saved);
            out_ = saved;
            TK_TRY(st);
            if (!parent_) return {};
            TK_ASSIGN(cur, env_.get_template(*parent_));
        }
    }

    // Lookup through this renderer's visible frames, then the outer one.
    bool lookup(std::string_view name, Value& out) const {
        for (size_t i = vars_.size(); i > floor_; --i) {
            if (vars_[i - 1].first == name) {
                out = vars_[i - 1].second;
                return true;
            }
        }
        size_t root_end = frames_.size() > 1 ? frames_[1] : vars_.size();
        for (size_t i = std::min(root_end, floor_); i > 0; --i) {
            if (vars_[i - 1].first == name) {
                out = vars_[i - 1].second;
                return true;
            }
        }
        if (outer_) return outer_->lookup(name, out);
        if (data_.is_object()) {
            for (const auto& [k, v] : data_.get_ref<const OrderedJson::object_t&>()) {
                if (k == name) {
                    out = Value::json(v);
                    return true;
                }
            }
        }
        return false;
    }

private:
    Environment& env_;
    const OrderedJson& data_;
    std::string* out_;
    const Renderer* outer_;
    int nesting_;
    const Template* cur_ = nullptr;
    std::vector<std::pair<std::string_view, Value>> vars_;
    std::vector<size_t> frames_;  // start of each frame in vars_
    size_t floor_ = 0;            // vars below this (except the file's own) are hidden
    std::map<std::string, std::vector<BlockEntry>, std::less<>> blocks_;
    std::optional<std::string> parent_;
    // The block being rendered, for super().
    const std::vector<BlockEntry>* block_stack_ = nullptr;
    size_t block_level_ = 0;

    std::unexpected<Error> error(int line, std::string_view what) const {
        return fail(fmt::format("{}, baris {}: {}", cur_ ? cur_->name : std::string(), line, what));
    }
    std::unexpected<Error> error(int line, const Error& e) const { return error(line, e.text()); }

    bool top_level() const { return frames_.size() == 1 && floor_ == 0; }

    void set_var(std::string_view name, Value v) {
        for (size_t i = vars_.size(); i > frames_.back(); --i) {
            if (vars_[i - 1].first == name) {
                vars_[i - 1].second = std::move(v);
                return;
            }
        }
        vars_.emplace_back(name, std::move(v));
    }

    struct FrameGuard {
        Renderer& r;
        size_t saved_floor;
        FrameGuard(Renderer& rr, bool isolate) : r(rr), saved_floor(rr.floor_) {
            r.frames_.push_back(r.vars_.size());
            if (isolate) r.floor_ = r.vars_.size();
        }
        ~FrameGuard() {
            r.vars_.resize(r.frames_.back());
            r.frames_.pop_back();
            r.floor_ = saved_floor;
        }
    };

    // The file's top-level body: output stops once it has extended another.
    Status exec_body(const Body& body, std::string* discard, std::string* real) {
        out_ = real;
        for (const auto& s : body) {
            TK_TRY(exec(*s));
            if (parent_) out_ = discard;
        }
        return {};
    }

    Status exec_list(const Body& body) {
        for (const auto& s : body) TK_TRY(exec(*s));
        return {};
    }

    void print(const Value& v) {
        if (v.is_text()) {
            if (cur_->autoescape && !v.is_safe()) append_escaped(*out_, v.as_text());
            else *out_ += v.as_text();
            return;
        }
        if (v.is_undefined()) return;
        if (!cur_->autoescape || v.kind() == Value::Kind::integer || v.kind() == Value::Kind::boolean ||
            v.kind() == Value::Kind::none || v.kind() == Value::Kind::floating) {
            v.append_str(*out_);
            return;
        }
        append_escaped(*out_, v.str());
    }

    Status exec(const Stmt& s) {
        switch (s.kind) {
        case Stmt::Kind::text: *out_ += static_cast<const TextStmt&>(s).text; return {};
        case Stmt::Kind::print: {
            TK_ASSIGN(Value v, eval(*static_cast<const PrintStmt&>(s).expr));
            print(v);
            return {};
        }
        case Stmt::Kind::if_: {
            const auto& n = static_cast<const IfStmt&>(s);
            for (const auto& [cond, body] : n.branches) {
                TK_ASSIGN(Value c, eval(*cond));
                if (c.truthy()) return exec_list(body);
            }
            return exec_list(n.otherwise);
        }
        case Stmt::Kind::for_: return exec_for(static_cast<const ForStmt&>(s));
        case Stmt::Kind::set: return exec_set(static_cast<const SetStmt&>(s));
        case Stmt::Kind::block: {
            const auto& n = static_cast<const BlockStmt&>(s);
            if (parent_) return {};
            auto it = blocks_.find(n.name);
            if (it == blocks_.end()) return {};
            return render_block(it->second, 0);
        }
        case Stmt::Kind::extends: {
            const auto& n = static_cast<const ExtendsStmt&>(s);
            if (parent_) return error(s.line, "template ini sudah memakai \"extends\"");
            TK_ASSIGN(Value name, eval(*n.name));
            if (!name.is_text()) return error(s.line, fmt::format("nama template untuk \"extends\" harus teks, bukan {}", name.type_name()));
            parent_ = std::string(name.as_text());
            return {};
        }
        case Stmt::Kind::include: return exec_include(static_cast<const IncludeStmt&>(s));
        case Stmt::Kind::macro: {
            const auto& n = static_cast<const MacroNode&>(s);
            set_var(n.name, Value::macro(&n, cur_));
            return {};
        }
        case Stmt::Kind::with: {
            const auto& n = static_cast<const WithStmt&>(s);
            std::vector<Value> values;
            for (const auto& [name, e] : n.assigns) {
                TK_ASSIGN(Value v, eval(*e));
                values.push_back(std::move(v));
            }
            FrameGuard frame(*this, false);
            for (size_t i = 0; i < values.size(); ++i) set_var(n.assigns[i].first, std::move(values[i]));
            return exec_list(n.body);
        }
        }
        return {};
    }

    Status render_block(const std::vector<BlockEntry>& stack, size_t level) {
        const BlockEntry& entry = stack[level];
        const Template* saved_tmpl = cur_;
        auto saved_stack = block_stack_;
        size_t saved_level = block_level_;
        cur_ = entry.owner;
        block_stack_ = &stack;
        block_level_ = level;
        Status st;
        {
            FrameGuard frame(*this, !entry.block->scoped);
            st = exec_list(entry.block->body);
        }
        cur_ = saved_tmpl;
        block_stack_ = saved_stack;
        block_level_ = saved_level;
        return st;
    }

    Status exec_for(const ForStmt& n) {
        TK_ASSIGN(Value seq, eval(*n.iter));
        if (seq.kind() != Value::Kind::list && seq.kind() != Value::Kind::map && seq.kind() != Value::Kind::text &&
            !seq.is_undefined())
            return error(n.line, fmt::format("nilai bertipe {} tidak bisa diulang dengan \"for\"", seq.type_name()));
        TK_ASSIGN(ValueList items, seq.iterate());
        FrameGuard frame(*this, false);
        size_t base = vars_.size();
        for (const auto& t : n.targets) vars_.emplace_back(t, Value());
        if (n.filter) {
            ValueList kept;
            for (auto& item : items) {
                TK_TRY(bind_targets(n, base, item));
                TK_ASSIGN(Value keep, eval(*n.filter));
                if (keep.truthy()) kept.push_back(std::move(item));
            }
            items = std::move(kept);
        }
        LoopState state{&items, 0};
        vars_.emplace_back("loop", Value::loop(&state));
        size_t body_start = vars_.size();
        for (size_t i = 0; i < items.size(); ++i) {
            state.index0 = static_cast<int64_t>(i);
            TK_TRY(bind_targets(n, base, items[i]));
            TK_TRY(exec_list(n.body));
            (void)body_start;
        }
        if (items.empty()) {
            vars_.resize(base);
            return exec_list(n.otherwise);
        }
        return {};
    }

    Status bind_targets(const ForStmt& n, size_t base, const Value& item) {
        if (!n.unpack) {
            vars_[base].second = item;
            return {};
        }
        TK_ASSIGN(ValueList parts, item.iterate());
        if (parts.size() != n.targets.size())
            return error(n.line, fmt::format("jumlah nilai ({}) tidak cocok dengan jumlah nama ({}) dalam \"for\"", parts.size(),
                                             n.targets.size()));
        for (size_t i = 0; i < parts.size(); ++i) vars_[base + i].second = std::move(parts[i]);
        return {};
    }

    Status exec_set(const SetStmt& n) {
        Value v;
        if (n.value) {
            TK_ASSIGN(v, eval(*n.value));
        } else {
            std::string captured;
            std::string* saved = out_;
            out_ = &captured;
            Status st = exec_list(n.block);
            out_ = saved;
            TK_TRY(st);
            v = Value::text(std::move(captured), cur_->autoescape);
        }
        if (n.unpack) {
            TK_ASSIGN(ValueList parts, v.iterate());
            if (parts.size() != n.targets.size())
                return error(n.line, fmt::format("jumlah nilai ({}) tidak cocok dengan jumlah nama ({}) dalam \"set\"",
                                                 parts.size(), n.targets.size()));
            for (size_t i = 0; i < parts.size(); ++i) TK_TRY(assign(n, n.targets[i], std::move(parts[i])));
            return {};
        }
        return assign(n, n.targets[0], std::move(v));
    }

    Status assign(const SetStmt& n, const SetTarget& t, Value v) {
        if (t.attr.empty()) {
            set_var(t.name, std::move(v));
            return {};
        }
        Value target;
        if (!lookup(t.name, target) || !target.namespace_entries())
            return error(n.line, fmt::format("\"{}\" bukan namespace, atributnya tidak bisa diisi", t.name));
        ValueMap* entries = target.namespace_entries();
        for (auto& [k, old] : *entries) {
            if (k == t.attr) {
                old = std::move(v);
                return {};
            }
        }
        entries->emplace_back(t.attr, std::move(v));
        return {};
    }

    Status exec_include(const IncludeStmt& n) {
        TK_ASSIGN(Value name, eval(*n.name));
        std::vector<std::string> names;
        if (name.is_text()) {
            names.emplace_back(name.as_text());
        } else if (name.kind() == Value::Kind::list) {
            for (size_t i = 0; i < name.size(); ++i) names.push_back(name.at(i).str());
        } else {
            return error(n.line, fmt::format("nama template untuk \"include\" harus teks, bukan {}", name.type_name()));
        }
        for (const auto& candidate : names) {
            auto tmpl = env_.get_template(candidate);
            if (!tmpl) {
                if (tmpl.error().text() == fmt::format("Template \"{}\" tidak ditemukan", candidate)) continue;
                return error(n.line, tmpl.error());
            }
            static const OrderedJson kEmpty = OrderedJson::object();
            Renderer inner(env_, n.with_context ? data_ : kEmpty, out_, n.with_context ? this : nullptr, nesting_ + 1);
            return inner.run(**tmpl);
        }
        if (n.ignore_missing) return {};
        return error(n.line, fmt::format("Template \"{}\" tidak ditemukan", names.empty() ? "" : names.front()));
    }

    // ---- expressions ----

    Result<Value> eval(const Expr& e) {
        switch (e.kind) {
        case Expr::Kind::constant: return static_cast<const ConstExpr&>(e).value;
        case Expr::Kind::name: {
            const auto& n = static_cast<const NameExpr&>(e);
            Value v;
            if (lookup(n.name, v)) return v;
            return Value::undefined(n.name);
        }
        case Expr::Kind::attr: {
            const auto& n = static_cast<const AttrExpr&>(e);
            TK_ASSIGN(Value obj, eval(*n.obj));
            return get_attr(e.line, obj, n.name);
        }
        case Expr::Kind::item: {
            const auto& n = static_cast<const ItemExpr&>(e);
            TK_ASSIGN(Value obj, eval(*n.obj));
            TK_ASSIGN(Value key, eval(*n.index));
            if (obj.is_undefined())
                return error(e.line, fmt::format("\"{}\" tidak terdefinisi, isinya tidak bisa dibaca", obj.as_text()));
            return get_item(obj, key);
        }
        case Expr::Kind::slice: return eval_slice(static_cast<const SliceExpr&>(e));
        case Expr::Kind::call: return eval_call(static_cast<const CallExpr&>(e));
        case Expr::Kind::filter: return eval_filter(static_cast<const FilterExpr&>(e));
        case Expr::Kind::test: return eval_test(static_cast<const TestExpr&>(e));
        case Expr::Kind::unary: {
            const auto& n = static_cast<const UnaryExpr&>(e);
            TK_ASSIGN(Value v, eval(*n.operand));
            if (n.op == UnaryExpr::Op::not_) return Value::boolean(!v.truthy());
            auto r = unary_op(n.op == UnaryExpr::Op::neg, v);
            if (!r) return error(e.line, r.error());
            return r;
        }
        case Expr::Kind::binary: {
            const auto& n = static_cast<const BinaryExpr&>(e);
            TK_ASSIGN(Value left, eval(*n.left));
            if (n.op == BinOp::and_) {
                if (!left.truthy()) return left;
                return eval(*n.right);
            }
            if (n.op == BinOp::or_) {
                if (left.truthy()) return left;
                return eval(*n.right);
            }
            TK_ASSIGN(Value right, eval(*n.right));
            auto r = binary_op(n.op, left, right, cur_->autoescape);
            if (!r) return error(e.line, r.error());
            return r;
        }
        case Expr::Kind::compare: {
            const auto& n = static_cast<const CompareExpr&>(e);
            TK_ASSIGN(Value left, eval(*n.first));
            for (const auto& [op, rexpr] : n.rest) {
                TK_ASSIGN(Value right, eval(*rexpr));
                auto r = compare_op(op, left, right);
                if (!r) return error(e.line, r.error());
                if (!*r) return Value::boolean(false);
                left = std::move(right);
            }
            return Value::boolean(true);
        }
        case Expr::Kind::cond: {
            const auto& n = static_cast<const CondExpr&>(e);
            TK_ASSIGN(Value c, eval(*n.cond));
            if (c.truthy()) return eval(*n.then);
            if (n.otherwise) return eval(*n.otherwise);
            return Value::undefined();
        }
        case Expr::Kind::list: {
            const auto& n = static_cast<const ListExpr&>(e);
            ValueList items;
            items.reserve(n.items.size());
            for (const auto& item : n.items) {
                TK_ASSIGN(Value v, eval(*item));
                items.push_back(std::move(v));
            }
            return Value::list(std::move(items), n.tuple);
        }
        case Expr::Kind::dict: {
            const auto& n = static_cast<const DictExpr&>(e);
            ValueMap entries;
            for (const auto& [k, v] : n.items) {
                TK_ASSIGN(Value key, eval(*k));
                TK_ASSIGN(Value val, eval(*v));
                std::string ks = key.str();
                bool replaced = false;
                for (auto& [ek, ev] : entries)
                    if (ek == ks) {
                        ev = val;
                        replaced = true;
                    }
                if (!replaced) entries.emplace_back(std::move(ks), std::move(val));
            }
            return Value::map(std::move(entries));
        }
        }
        return Value();
    }

    Result<Value> get_attr(int line, const Value& obj, std::string_view name) {
        if (obj.is_undefined())
            return error(line, fmt::format("\"{}\" tidak terdefinisi, atribut \"{}\" tidak bisa dibaca", obj.as_text(), name));
        if (obj.kind() == Value::Kind::loop) return loop_attr(*obj.as_loop(), name);
        Value out;
        if (obj.find(name, out)) return out;
        return Value::undefined(name);
    }

    Result<Value> eval_slice(const SliceExpr& n) {
        TK_ASSIGN(Value obj, eval(*n.obj));
        if (obj.is_undefined()) return error(n.line, fmt::format("\"{}\" tidak terdefinisi, isinya tidak bisa diiris", obj.as_text()));
        std::optional<int64_t> parts[3];
        const ExprPtr* exprs[3] = {&n.start, &n.stop, &n.step};
        for (int i = 0; i < 3; ++i) {
            if (!*exprs[i]) continue;
            TK_ASSIGN(Value v, eval(**exprs[i]));
            if (v.is_none()) continue;
            if (v.kind() != Value::Kind::integer && v.kind() != Value::Kind::boolean)
                return error(n.line, fmt::format("batas irisan harus bilangan bulat, bukan {}", v.type_name()));
            parts[i] = v.as_int();
        }
        auto r = slice_value(obj, parts[0], parts[1], parts[2]);
        if (!r) return error(n.line, r.error());
        return r;
    }

    Result<CallArgs> eval_args(const ArgExprs& a) {
        CallArgs args;
        args.positional.reserve(a.positional.size());
        for (const auto& e : a.positional) {
            TK_ASSIGN(Value v, eval(*e));
            args.positional.push_back(std::move(v));
        }
        for (const auto& [k, e] : a.named) {
            TK_ASSIGN(Value v, eval(*e));
            args.named.emplace_back(k, std::move(v));
        }
        return args;
    }

    Result<Value> eval_filter(const FilterExpr& n) {
        TK_ASSIGN(Value input, eval(*n.input));
        const FilterFn* fn = n.fn;
        if (!fn) {
            auto it = env_.tables().filters.find(n.name);
            if (it == env_.tables().filters.end()) return error(n.line, fmt::format("filter \"{}\" tidak dikenal", n.name));
            fn = &it->second;
        }
        TK_ASSIGN(CallArgs args, eval_args(n.args));
        auto r = (*fn)(input, args, FilterContext{cur_->autoescape});
        if (!r) return error(n.line, fmt::format("filter \"{}\": {}", n.name, r.error().text()));
        return r;
    }

    Result<Value> eval_test(const TestExpr& n) {
        TK_ASSIGN(Value input, eval(*n.input));
        const TestFn* fn = n.fn;
        if (!fn) {
            auto it = env_.tables().tests.find(n.name);
            if (it == env_.tables().tests.end()) return error(n.line, fmt::format("uji \"{}\" tidak dikenal", n.name));
            fn = &it->second;
        }
        TK_ASSIGN(CallArgs args, eval_args(n.args));
        auto r = (*fn)(input, args);
        if (!r) return error(n.line, fmt::format("uji \"{}\": {}", n.name, r.error().text()));
        return Value::boolean(*r != n.negate);
    }

    Result<Value> eval_call(const CallExpr& n) {
        if (n.callee->kind == Expr::Kind::name) {
            const auto& name = static_cast<const NameExpr&>(*n.callee).name;
            Value fn;
            if (!lookup(name, fn)) {
                if (name == "super") return call_super(n.line);
                TK_ASSIGN(CallArgs args, eval_args(n.args));
                auto r = call_global(name, args);
                if (!r) return error(n.line, r.error());
                if (r->has_value()) return **r;
                return error(n.line, fmt::format("\"{}\" tidak terdefinisi dan tidak bisa dipanggil", name));
            }
            TK_ASSIGN(CallArgs args, eval_args(n.args));
            return call_value(n.line, fn, args);
        }
        if (n.callee->kind == Expr::Kind::attr) {
            const auto& a = static_cast<const AttrExpr&>(*n.callee);
            TK_ASSIGN(Value obj, eval(*a.obj));
            if (obj.is_undefined())
                return error(n.line, fmt::format("\"{}\" tidak terdefinisi, \"{}\" tidak bisa dipanggil", obj.as_text(), a.name));
            TK_ASSIGN(CallArgs args, eval_args(n.args));
            if (obj.kind() == Value::Kind::loop && a.name == "cycle") {
                if (args.positional.empty()) return error(n.line, "loop.cycle memerlukan paling sedikit satu nilai");
                const LoopState& st = *obj.as_loop();
                return args.positional[static_cast<size_t>(st.index0) % args.positional.size()];
            }
            auto m = call_method(obj, a.name, args);
            if (!m) return error(n.line, m.error());
            if (m->has_value()) return **m;
            TK_ASSIGN(Value fn, get_attr(n.line, obj, a.name));
            return call_value(n.line, fn, args);
        }
        TK_ASSIGN(Value fn, eval(*n.callee));
        TK_ASSIGN(CallArgs args, eval_args(n.args));
        return call_value(n.line, fn, args);
    }

    Result<Value> call_value(int line, const Value& fn, const CallArgs& args) {
        if (fn.kind() == Value::Kind::macro) return call_macro(line, fn, args);
        if (fn.is_undefined()) return error(line, fmt::format("\"{}\" tidak terdefinisi dan tidak bisa dipanggil", fn.as_text()));
        return error(line, fmt::format("nilai bertipe {} tidak bisa dipanggil", fn.type_name()));
    }

    Result<Value> call_macro(int line, const Value& fn, const CallArgs& args) {
        const MacroNode& m = *fn.as_macro();
        if (args.positional.size() > m.params.size())
            return error(line, fmt::format("macro \"{}\" menerima paling banyak {} argumen, diberikan {}", m.name, m.params.size(),
                                           args.positional.size()));
        for (const auto& [k, v] : args.named)
            if (std::find(m.params.begin(), m.params.end(), k) == m.params.end())
                return error(line, fmt::format("macro \"{}\" tidak punya parameter \"{}\"", m.name, k));
        if (nesting_ + static_cast<int>(frames_.size()) > kMaxNesting * 2)
            return error(line, fmt::format("macro \"{}\" memanggil dirinya terlalu dalam", m.name));
        const Template* saved_tmpl = cur_;
        std::string captured;
        std::string* saved_out = out_;
        Status st;
        {
            // Defaults see the caller's variables; the body sees its own.
            std::vector<Value> values(m.params.size());
            for (size_t i = 0; i < m.params.size(); ++i) {
                if (i < args.positional.size()) {
                    values[i] = args.positional[i];
                    continue;
                }
                bool named = false;
                for (const auto& [k, v] : args.named)
                    if (k == m.params[i]) {
                        values[i] = v;
                        named = true;
                    }
                if (!named && m.defaults[i]) {
                    TK_ASSIGN(values[i], eval(*m.defaults[i]));
                }
            }
            FrameGuard frame(*this, true);
            for (size_t i = 0; i < m.params.size(); ++i)
                vars_.emplace_back(m.params[i], values[i].is_undefined() ? Value::undefined(m.params[i]) : values[i]);
            cur_ = static_cast<const Template*>(fn.macro_owner());
            out_ = &captured;
            st = exec_list(m.body);
        }
        out_ = saved_out;
        bool escape = cur_->autoescape;
        cur_ = saved_tmpl;
        TK_TRY(st);
        return Value::text(std::move(captured), escape);
    }

    Result<Value> call_super(int line) {
        if (!block_stack_) return error(line, "super() hanya bisa dipakai di dalam blok");
        if (block_level_ + 1 >= block_stack_->size())
            return error(line, fmt::format("blok \"{}\" tidak punya blok induk untuk super()", (*block_stack_)[block_level_].block->name));
        std::string captured;
        std::string* saved = out_;
        out_ = &captured;
        Status st = render_block(*block_stack_, block_level_ + 1);
        out_ = saved;
        TK_TRY(st);
        return Value::text(std::move(captured), cur_->autoescape);
    }
};

}  // namespace

Status Environment::render_to(std::string& out, std::string_view name, const OrderedJson& context) {
    TK_ASSIGN(const Template* tmpl, get_template(name));
    Renderer r(*this, context, &out, nullptr, 0);
    return r.run(*tmpl);
}

}  // namespace tk::tpl
