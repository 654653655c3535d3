// Rendering walks the compiled tree once per page with one output buffer.
// Variables live in one flat vector of frames; a block or macro body sees
// its own frame and the file-level variables only, like the reference
// engine, so a loop variable never leaks into a block of a parent file.

#include "export/site/template/template_env.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "export/site/template/template_methods.h"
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
    // A file read while a page renders lives as long as the environment.
    MeterPause pause;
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

// The stack one render may take. Expressions and tags are bounded when a
// file compiles, but macros, includes and blocks multiply their depths; this
// keeps any mix of them well inside the smallest thread stack we render on.
#if defined(__SANITIZE_ADDRESS__)
constexpr uintptr_t kStackBudget = uintptr_t{6} << 20;  // its frames are larger, the threads' stacks not
#else
constexpr uintptr_t kStackBudget = uintptr_t{2} << 20;
#endif

// Lists in lists in lists: far beyond any page's data, and shallow enough
// that printing, comparing and dropping a value stay on the stack.
constexpr int kMaxValueDepth = 100;

std::string megabytes(uint64_t bytes) { return fmt::format("{} MB", bytes >> 20); }

uint64_t saturating_mul(uint64_t a, uint64_t b) {
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// What an operator would make, known before it is made, for the operators
// that can double a value at each step.
uint64_t result_bytes(BinOp op, const Value& a, const Value& b) {
    auto len = [](const Value& v) -> uint64_t {
        if (v.is_text()) return v.as_text().size();
        if (v.kind() == Value::Kind::list) return v.size() * sizeof(Value);
        return 0;
    };
    auto count = [](const Value& v) -> uint64_t {
        if (v.kind() != Value::Kind::integer && v.kind() != Value::Kind::boolean) return 0;
        return v.as_int() > 0 ? static_cast<uint64_t>(v.as_int()) : 0;
    };
    switch (op) {
    case BinOp::add:
    case BinOp::concat: return len(a) + len(b);
    case BinOp::mul: return std::max(saturating_mul(len(a), count(b)), saturating_mul(len(b), count(a)));
    default: return 0;
    }
}

// A macro as defined: its file, and the variables of the scope it was
// defined in that it keeps seeing, as a closure does.
struct ClosureVar {
    std::string name;
    Value value;          // as it was when the macro was defined
    const void* renderer;  // where it lives while its scope is open
    size_t frame, slot;
    uint64_t serial;       // of that frame, unique in the render
};

struct MacroDef {
    const MacroNode* node;
    const Template* owner;
    std::vector<ClosureVar> closure;
    bool autoescape;  // as it stood where the macro was defined
    // Defined by a file imported without the importer's variables: its body
    // sees its own file's, never those of the page that calls it.
    bool sealed;
    uint64_t bytes = 0;  // what the meter counts for it
};

// What one page's render has used, shared by the files it includes.
struct RenderState : ValueBudget {
    RenderState(const Environment& e, RenderMeter& m, const char* base)
        : env(e), limits(e.limits()), meter(m), stack_base(base) {}
    const Environment& env;
    const RenderLimits& limits;
    RenderMeter& meter;
    const char* stack_base;
    uint64_t frames = 0;
    uint64_t draws = 0;  // of the random filter, so a page renders the same each time
    bool values_over = false;
    // The texts being written below the one written now (the page under
    // a macro's capture), and what of all of them the meter counts.
    uint64_t writing = 0;
    uint64_t output_counted = 0;
    // Where the render was when a bound stopped it from deep inside.
    const Template* at_file = nullptr;
    int at_line = 0;
    std::deque<MacroDef> macros;
    // The files imported without the importer's variables, as they ended:
    // such a file runs the same each time, so a loop importing it runs it
    // once, as Jinja's module cache does.
    std::map<const Template*, Value> modules;

    bool room(uint64_t bytes) override {
        if (!meter.room(bytes)) values_over = true;
        return !values_over;
    }
};

struct BlockEntry {
    const BlockStmt* block;
    const Template* owner;
};

class Renderer {
public:
    Renderer(Environment& env, RenderState& state, const OrderedJson& data, std::string* out, const Renderer* outer,
             int nesting)
        : env_(env), state_(state), data_(data), out_(out), outer_(outer), nesting_(nesting) {}

    Status run(const Template& tmpl) {
        if (nesting_ > kMaxNesting) return fail(fmt::format("{}: template bertumpuk terlalu dalam", tmpl.name));
        frames_.push_back(0);
        serials_.push_back(++state_.frames);
        const Template* cur = &tmpl;
        for (int chain = 0;; ++chain) {
            if (chain > kMaxExtends)
                return fail(fmt::format("{}: rantai \"extends\" terlalu panjang; apakah template saling memperluas?", tmpl.name));
            for (const auto& [name, block] : cur->blocks) blocks_[name].push_back({block, cur});
            parent_.reset();
            std::string* saved = out_;
            std::string discard;
            cur_ = cur;
            autoescape_ = cur->autoescape;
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
        if (sealed_) return false;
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
    RenderState& state_;
    const OrderedJson& data_;
    std::string* out_;
    const Renderer* outer_;
    int nesting_;
    const Template* cur_ = nullptr;
    bool autoescape_ = false;  // the file's own, unless an autoescape tag says otherwise
    // Set while a file is imported: its macros keep its own top-level
    // variables, which its importer cannot see.
    bool capture_root_ = false;
    // Set while a file imported without context runs, and while the body of
    // a macro it defined runs: names are then looked up in the macro's own
    // frames only, not in the calling page's variables.
    bool module_sealed_ = false;
    bool sealed_ = false;
    std::vector<std::pair<std::string_view, Value>> vars_;
    std::vector<size_t> frames_;  // start of each frame in vars_
    std::vector<uint64_t> serials_;  // of each frame
    size_t floor_ = 0;            // vars below this (except the file's own) are hidden
    std::map<std::string, std::vector<BlockEntry>, std::less<>> blocks_;
    std::optional<std::string> parent_;
    // The block being rendered, for super().
    const std::vector<BlockEntry>* block_stack_ = nullptr;
    size_t block_level_ = 0;
    bool block_scoped_ = false;

    std::unexpected<Error> error(int line, std::string_view what) const {
        return fail(fmt::format("{}, baris {}: {}", cur_ ? cur_->name : std::string(), line, what));
    }
    std::unexpected<Error> error(int line, const Error& e) const { return error(line, e.text()); }

    // A render that ran over one of its limits.
    std::unexpected<Error> over(int line, std::string_view what) const {
        return fail(fmt::format("Template {}, baris {}: {}", cur_ ? cur_->name : std::string(), line, what));
    }
    std::unexpected<Error> values_over(int line) const {
        return over(
            line, fmt::format("nilai yang dibuat template melebihi batas {}", megabytes(state_.meter.pool().limit())));
    }

    // The step budget is spent, or the render was cancelled (said as the
    // cancel says it).
    std::unexpected<Error> stopped(int line) const {
        if (state_.meter.cancelled()) return fail(state_.meter.stop_message());
        return over(line, state_.meter.stop_message());
    }

    // One unit of work: a statement, an expression or a round of a loop.
    Status step(int line) {
        state_.at_file = cur_;
        state_.at_line = line;
        if (!state_.meter.count(1)) return stopped(line);
        const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        if (reinterpret_cast<uintptr_t>(state_.stack_base) - here > kStackBudget)
            return error(line, "template bertumpuk terlalu dalam");
        return {};
    }

    // Work a filter, method or operator does on what it is given or makes:
    // a step for each item of a list or map, and for each 64 bytes of a text.
    Status walks(int line, const Value& v) {
        const uint64_t units = v.is_text() ? v.as_text().size() / 64 : v.size();
        if (units > 0 && !state_.meter.count(units)) return stopped(line);
        return {};
    }

    Status wrote(int line) {
        const uint64_t now = state_.writing + out_->size();
        if (now > state_.limits.output_bytes)
            return over(line, fmt::format("keluaran halaman melebihi batas {}", megabytes(state_.limits.output_bytes)));
        output_count(now);
        return {};
    }

    // The texts being written hold memory as values do; the meter hears of
    // them in steps of 64 KB, not at every print.
    void output_count(uint64_t now) {
        constexpr uint64_t kSlack = uint64_t{64} << 10;
        if (now > state_.output_counted + kSlack) {
            state_.meter.hold(now - state_.output_counted);
            state_.output_counted = now;
        } else if (now + kSlack < state_.output_counted) {
            state_.meter.drop(state_.output_counted - now);
            state_.output_counted = now;
        }
    }

    // What `body` writes, as one text: the text written now waits below it.
    template <typename Body>
    Result<std::string> captured(Body&& body) {
        std::string text;
        std::string* saved = out_;
        state_.writing += saved->size();
        out_ = &text;
        Status st = body();
        out_ = saved;
        state_.writing -= saved->size();
        TK_TRY(st);
        return text;
    }

    // A value an operation made: its memory is counted as it is made.
    Status made(int line, const Value& v) {
        if (v.depth() > kMaxValueDepth) return error(line, "nilai bertumpuk terlalu dalam");
        return {};
    }
    // What an operation made; making it was work in proportion to its size.
    Result<Value> counted(int line, Result<Value> r) {
        if (!r) {
            if (state_.values_over) return values_over(line);
            return r;
        }
        TK_TRY(made(line, *r));
        TK_TRY(walks(line, *r));
        return r;
    }
    // Refuses, before it is made, a value that would not fit.
    Status fits(int line, uint64_t bytes) {
        if (!state_.meter.room(bytes)) return values_over(line);
        return {};
    }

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
            r.serials_.push_back(++r.state_.frames);
            if (isolate) r.floor_ = r.vars_.size();
        }
        ~FrameGuard() {
            r.vars_.resize(r.frames_.back());
            r.frames_.pop_back();
            r.serials_.pop_back();
            r.floor_ = saved_floor;
        }
    };

    // The file's top-level body: output stops once it has extended another.
    Status exec_body(const Body& body, std::string* discard, std::string* real) {
        out_ = real;
        Status st;
        for (const auto& s : body) {
            st = exec(*s);
            if (!st) break;
            if (parent_ && out_ != discard) {
                out_ = discard;
                state_.writing += real->size();
            }
        }
        if (out_ == discard) state_.writing -= real->size();
        return st;
    }

    Status exec_list(const Body& body) {
        for (const auto& s : body) TK_TRY(exec(*s));
        return {};
    }

    void print(const Value& v) {
        if (v.is_text()) {
            if (autoescape_ && !v.is_safe()) append_escaped(*out_, v.as_text());
            else *out_ += v.as_text();
            return;
        }
        if (v.is_undefined()) return;
        if (!autoescape_ || v.kind() == Value::Kind::integer || v.kind() == Value::Kind::boolean ||
            v.kind() == Value::Kind::none || v.kind() == Value::Kind::floating) {
            v.append_str(*out_);
            return;
        }
        append_escaped(*out_, v.str());
    }

    Status exec(const Stmt& s) {
        TK_TRY(step(s.line));
        switch (s.kind) {
        case Stmt::Kind::text:
            *out_ += static_cast<const TextStmt&>(s).text;
            return wrote(s.line);
        case Stmt::Kind::print: {
            TK_ASSIGN(Value v, eval(*static_cast<const PrintStmt&>(s).expr));
            print(v);
            return wrote(s.line);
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
            return render_block(it->second, 0, s.line, n.scoped);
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
        case Stmt::Kind::macro: return define_macro(static_cast<const MacroNode&>(s));
        case Stmt::Kind::with: {
            const auto& n = static_cast<const WithStmt&>(s);
            ValueList values;
            for (const auto& [name, e] : n.assigns) {
                TK_ASSIGN(Value v, eval(*e));
                values.push_back(std::move(v));
            }
            FrameGuard frame(*this, false);
            for (size_t i = 0; i < values.size(); ++i) set_var(n.assigns[i].first, std::move(values[i]));
            return exec_list(n.body);
        }
        case Stmt::Kind::filter_block: {
            const auto& n = static_cast<const FilterBlockStmt&>(s);
            TK_ASSIGN(Value body, capture(n.line, n.body));
            TK_ASSIGN(Value v, filtered(n.filter, std::move(body)));
            print(v);
            return wrote(s.line);
        }
        case Stmt::Kind::call_block: {
            const auto& n = static_cast<const CallBlockStmt&>(s);
            // The body's macro lives for the call. Unless something kept it
            // (a namespace, a macro defined meanwhile), it is let go after,
            // so that a call tag in a loop holds one, not one a round.
            auto keep = std::make_shared<const char>(0);
            const size_t defined = state_.macros.size();
            const Value caller = macro_value(n.caller, keep);
            Status st = [&]() -> Status {
                TK_ASSIGN(Value fn, eval(*n.call->callee));
                TK_ASSIGN(CallArgs args, eval_args(n.call->args));
                if (fn.kind() != Value::Kind::macro)
                    return error(s.line, fmt::format("tag \"call\" memerlukan macro, bukan {}", fn.type_name()));
                TK_ASSIGN(Value v, call_macro(s.line, fn, args, &caller));
                print(v);
                return wrote(s.line);
            }();
            if (keep.use_count() == 2 && state_.macros.size() == defined + 1) {
                state_.meter.drop(state_.macros.back().bytes);
                state_.macros.pop_back();
            }
            return st;
        }
        case Stmt::Kind::import_: return exec_import(static_cast<const ImportStmt&>(s));
        case Stmt::Kind::autoescape: {
            const auto& n = static_cast<const AutoescapeStmt&>(s);
            TK_ASSIGN(Value on, eval(*n.on));
            const bool saved = autoescape_;
            autoescape_ = on.truthy();
            Status st = exec_list(n.body);
            autoescape_ = saved;
            return st;
        }
        }
        return {};
    }

    // The output of a body as one text (safe when escaping: it was escaped
    // as it was written).
    Result<Value> capture(int line, const Body& body) {
        TK_ASSIGN(std::string text, captured([&] { return exec_list(body); }));
        Value v = Value::text(std::move(text), autoescape_);
        TK_TRY(made(line, v));
        return v;
    }

    // A value through the filters of a filter block or `set x | f`.
    Result<Value> filtered(const ExprPtr& filter, Value body) {
        FrameGuard frame(*this, false);
        vars_.emplace_back(kCapturedBody, std::move(body));
        return eval(*filter);
    }

    // Runs a file for its top-level macros and variables, which it exports
    // as a namespace.
    Result<Value> import_module(const ImportStmt& n, const Template& tmpl) {
        // The file runs once for its top-level macros and variables; what
        // it writes is dropped, as Jinja drops a module's output.
        static const OrderedJson kEmpty = OrderedJson::object();
        std::string discard;
        Renderer inner(env_, state_, n.with_context ? data_ : kEmpty, &discard, n.with_context ? this : nullptr,
                       nesting_ + 1);
        inner.capture_root_ = true;
        inner.module_sealed_ = !n.with_context;
        const size_t first_macro = state_.macros.size();
        state_.writing += out_->size();
        Status ran = inner.run(tmpl);
        state_.writing -= out_->size();
        TK_TRY(ran);
        // Its macros see its variables as they stand at its end, like the
        // functions of a module.
        for (size_t i = first_macro; i < state_.macros.size(); ++i)
            for (auto& c : state_.macros[i].closure)
                if (c.renderer == &inner && c.slot < inner.vars_.size() && inner.vars_[c.slot].first == c.name)
                    c.value = inner.vars_[c.slot].second;
        ValueMap exports;
        for (const auto& [k, v] : inner.vars_)
            if (!k.starts_with('_') && k != "loop") {
                auto it = std::find_if(exports.begin(), exports.end(), [&](const auto& e) { return e.first.as_text() == k; });
                if (it == exports.end()) exports.emplace_back(Value::text(std::string(k)), v);
                else it->second = v;
            }
        return Value::ns(std::move(exports));
    }

    Status exec_import(const ImportStmt& n) {
        TK_ASSIGN(Value name, eval(*n.name));
        if (!name.is_text())
            return error(n.line, fmt::format("nama template untuk \"import\" harus teks, bukan {}", name.type_name()));
        auto tmpl = env_.get_template(name.as_text());
        if (!tmpl) return error(n.line, tmpl.error());
        Value module;
        if (auto cached = state_.modules.find(*tmpl); !n.with_context && cached != state_.modules.end()) {
            module = cached->second;
        } else {
            TK_ASSIGN(module, import_module(n, **tmpl));
            if (!n.with_context) state_.modules.emplace(*tmpl, module);
        }
        const ValueMap& exports = *module.namespace_entries();
        if (!n.alias.empty()) {
            set_var(n.alias, module);
            return {};
        }
        for (const auto& [what, as] : n.names) {
            auto it = std::find_if(exports.begin(), exports.end(), [&](const auto& e) { return e.first.as_text() == what; });
            if (it == exports.end())
                return error(n.line, fmt::format("template \"{}\" tidak punya \"{}\" untuk diimpor", name.as_text(), what));
            set_var(as, it->second);
        }
        return {};
    }

    // `scoped` is the placing tag's: a block placed as scoped sees the
    // variables around it, whichever file's body fills it.
    Status render_block(const std::vector<BlockEntry>& stack, size_t level, int line, bool scoped) {
        const BlockEntry& entry = stack[level];
        if (entry.block->required)
            return error(line, fmt::format("blok \"{}\" wajib diisi oleh template yang memperluas {}", entry.block->name,
                                           entry.owner->name));
        const Template* saved_tmpl = cur_;
        const bool saved_escape = autoescape_;
        auto saved_stack = block_stack_;
        size_t saved_level = block_level_;
        const bool saved_scoped = block_scoped_;
        block_scoped_ = scoped;
        cur_ = entry.owner;
        autoescape_ = entry.owner->autoescape;
        block_stack_ = &stack;
        block_level_ = level;
        Status st;
        {
            FrameGuard frame(*this, !scoped);
            st = exec_list(entry.block->body);
        }
        cur_ = saved_tmpl;
        autoescape_ = saved_escape;
        block_stack_ = saved_stack;
        block_level_ = saved_level;
        block_scoped_ = saved_scoped;
        return st;
    }

    Status exec_for(const ForStmt& n) {
        TK_ASSIGN(Value seq, eval(*n.iter));
        return run_loop(n, seq, 0);
    }

    // A loop over `seq`; a recursive loop's loop(...) runs it again one
    // level down.
    Status run_loop(const ForStmt& n, const Value& seq, int depth) {
        if (seq.kind() != Value::Kind::list && seq.kind() != Value::Kind::map && seq.kind() != Value::Kind::text &&
            !seq.is_undefined())
            return error(n.line, fmt::format("nilai bertipe {} tidak bisa diulang dengan \"for\"", seq.type_name()));
        TK_TRY(fits(n.line, seq.size() * sizeof(Value)));
        TK_ASSIGN(ValueList items, seq.iterate());
        FrameGuard frame(*this, false);
        size_t base = vars_.size();
        for (const auto& t : n.targets) vars_.emplace_back(t, Value());
        if (n.filter) {
            ValueList kept;
            for (auto& item : items) {
                TK_TRY(step(n.line));
                TK_TRY(bind_targets(n, base, item));
                TK_ASSIGN(Value keep, eval(*n.filter));
                if (keep.truthy()) kept.push_back(std::move(item));
            }
            items = std::move(kept);
        }
        LoopState state{&items, 0, &n, depth};
        vars_.emplace_back("loop", Value::loop(&state));
        const size_t body_start = vars_.size();
        for (size_t i = 0; i < items.size(); ++i) {
            TK_TRY(step(n.line));
            // Every round starts afresh: what a `set` of the body made is
            // gone by the next one (a namespace carries a value over).
            vars_.resize(body_start);
            state.index0 = static_cast<int64_t>(i);
            TK_TRY(bind_targets(n, base, items[i]));
            TK_TRY(exec_list(n.body));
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

    // The value of a namespace's attribute, where it is kept.
    Value* namespace_slot(const SetTarget& t) const {
        Value target;
        if (!lookup(t.name, target) || !target.namespace_entries()) return nullptr;
        for (auto& [k, v] : *target.namespace_entries())
            if (k.is_text() && k.as_text() == t.attr) return &v;
        return nullptr;
    }

    // `{% set ns.x = ns.x ~ y %}` (or `+ y`, or a run of them such as
    // `ns.x ~ y ~ ','`), Jinja's way of collecting in a loop: when nothing
    // else holds the text or list, it grows where it is, so that collecting
    // n items costs n rather than n squared. Every part is evaluated before
    // any is added, as the value is assigned only at the end; false when
    // the statement has another shape.
    Result<bool> collect_in_place(const SetStmt& n) {
        const SetTarget& t = n.targets[0];
        if (t.attr.empty() || n.unpack || n.value->kind != Expr::Kind::binary) return false;
        // The run leans left: its operators from the last to the first.
        std::vector<const BinaryExpr*> run;
        const Expr* leaf = n.value.get();
        while (leaf->kind == Expr::Kind::binary) {
            const auto& b = static_cast<const BinaryExpr&>(*leaf);
            if (b.op != BinOp::concat && b.op != BinOp::add) return false;
            run.push_back(&b);
            leaf = b.left.get();
        }
        if (leaf->kind != Expr::Kind::attr) return false;
        const auto& a = static_cast<const AttrExpr&>(*leaf);
        if (a.name != t.attr || a.obj->kind != Expr::Kind::name || static_cast<const NameExpr&>(*a.obj).name != t.name)
            return false;
        std::ranges::reverse(run);
        for (const BinaryExpr* b : run) TK_TRY(step(b->line));
        TK_ASSIGN(Value left, eval(a));
        std::vector<Value> parts;
        parts.reserve(run.size());
        for (const BinaryExpr* b : run) {
            TK_ASSIGN(Value part, eval(*b->right));
            parts.push_back(std::move(part));
        }
        size_t added = 0;
        if (Value* slot = namespace_slot(t); slot && slot->shares_storage(left)) {
            left = Value();
            while (added < parts.size() &&
                   slot->append_in_place(parts[added], run[added]->op == BinOp::concat, autoescape_))
                ++added;
            if (added == parts.size()) return true;
            left = *slot;
        }
        for (; added < parts.size(); ++added) {
            TK_ASSIGN(left, binary(*run[added], left, parts[added]));
        }
        TK_TRY(assign(n, t, std::move(left)));
        return true;
    }

    Status exec_set(const SetStmt& n) {
        if (n.value) {
            TK_ASSIGN(bool done, collect_in_place(n));
            if (done) return {};
        }
        Value v;
        if (n.value) {
            TK_ASSIGN(v, eval(*n.value));
        } else {
            TK_ASSIGN(v, capture(n.line, n.block));
            if (n.filter) { TK_ASSIGN(v, filtered(n.filter, std::move(v))); }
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
        // A namespace changes after it is made; one inside another could
        // come to hold itself, and then nothing could print it.
        if (v.holds_namespace())
            return error(n.line, fmt::format("namespace tidak bisa disimpan di dalam namespace \"{}\"", t.name));
        ValueMap* entries = target.namespace_entries();
        for (auto& [k, old] : *entries) {
            if (k.is_text() && k.as_text() == t.attr) {
                old = std::move(v);
                return {};
            }
        }
        entries->emplace_back(Value::text(t.attr), std::move(v));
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
            Renderer inner(env_, state_, n.with_context ? data_ : kEmpty, out_, n.with_context ? this : nullptr, nesting_ + 1);
            return inner.run(**tmpl);
        }
        if (n.ignore_missing) return {};
        return error(n.line, fmt::format("Template \"{}\" tidak ditemukan", names.empty() ? "" : names.front()));
    }

    // ---- expressions ----

    Result<Value> eval(const Expr& e) {
        TK_TRY(step(e.line));
        switch (e.kind) {
        case Expr::Kind::constant: return static_cast<const ConstExpr&>(e).value;
        case Expr::Kind::name: {
            const auto& n = static_cast<const NameExpr&>(e);
            Value v;
            if (lookup(n.name, v)) return v;
            if (global_known(n.name)) return Value::function(n.name);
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
        case Expr::Kind::slice: return counted(e.line, eval_slice(static_cast<const SliceExpr&>(e)));
        case Expr::Kind::call: return counted(e.line, eval_call(static_cast<const CallExpr&>(e)));
        case Expr::Kind::filter: return counted(e.line, eval_filter(static_cast<const FilterExpr&>(e)));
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
            return binary(n, left, right);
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
            return counted(e.line, Value::list(std::move(items), n.tuple));
        }
        case Expr::Kind::dict: {
            const auto& n = static_cast<const DictExpr&>(e);
            ValueMap entries;
            for (const auto& [k, v] : n.items) {
                TK_ASSIGN(Value key, eval(*k));
                TK_ASSIGN(Value val, eval(*v));
                // Python's keys: 1, 1.0 and True are one key, which keeps
                // the type it was first written with.
                if (key.kind() == Value::Kind::list || key.kind() == Value::Kind::map || key.kind() == Value::Kind::ns)
                    return error(k->line, fmt::format("{} tidak bisa menjadi kunci peta", key.type_name()));
                if (key.is_undefined()) return error(k->line, fmt::format("\"{}\" tidak terdefinisi, tidak bisa menjadi kunci peta", key.as_text()));
                bool replaced = false;
                for (auto& [ek, ev] : entries)
                    if (ek.equals(key)) {
                        ev = val;
                        replaced = true;
                    }
                if (!replaced) entries.emplace_back(std::move(key), std::move(val));
            }
            return counted(e.line, Value::map(std::move(entries)));
        }
        }
        return Value();
    }

    Result<Value> binary(const BinaryExpr& n, const Value& left, const Value& right) {
        TK_TRY(fits(n.line, result_bytes(n.op, left, right)));
        auto r = binary_op(n.op, left, right, autoescape_);
        if (!r) return error(n.line, r.error());
        return counted(n.line, std::move(r));
    }

    // What a macro tells of itself, as Jinja's Macro object does.
    static Value macro_attr(const MacroNode& m, std::string_view name) {
        if (name == "name") return Value::text_view(m.name);
        if (name == "arguments") {
            ValueList names;
            for (const auto& p : m.params) names.push_back(Value::text_view(p));
            return Value::list(std::move(names), true);
        }
        if (name == "catch_varargs") return Value::boolean(m.uses_varargs);
        if (name == "catch_kwargs") return Value::boolean(m.uses_kwargs);
        if (name == "caller") return Value::boolean(m.uses_caller);
        return Value::undefined(name);
    }

    Result<Value> get_attr(int line, const Value& obj, std::string_view name) {
        if (obj.is_undefined())
            return error(line, fmt::format("\"{}\" tidak terdefinisi, atribut \"{}\" tidak bisa dibaca", obj.as_text(), name));
        if (obj.kind() == Value::Kind::loop) return loop_attr(*obj.as_loop(), name);
        if (obj.kind() == Value::Kind::macro) return macro_attr(*obj.as_macro(), name);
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
        if (a.star) {
            TK_ASSIGN(Value spread, eval(*a.star));
            if (spread.kind() != Value::Kind::list)
                return error(a.star->line, fmt::format("argumen \"*\" harus daftar, bukan {}", spread.type_name()));
            for (size_t i = 0; i < spread.size(); ++i) args.positional.push_back(spread.at(i));
        }
        for (const auto& [k, e] : a.named) {
            TK_ASSIGN(Value v, eval(*e));
            args.named.emplace_back(k, std::move(v));
        }
        if (a.dstar) {
            TK_ASSIGN(Value spread, eval(*a.dstar));
            if (spread.kind() != Value::Kind::map)
                return error(a.dstar->line, fmt::format("argumen \"**\" harus peta, bukan {}", spread.type_name()));
            args.held = spread.map_items();
            for (const Value& pair : args.held) {
                if (!pair.at(0).is_text())
                    return error(a.dstar->line, fmt::format("kunci argumen \"**\" harus teks, bukan {}", pair.at(0).type_name()));
                args.named.emplace_back(pair.at(0).as_text(), pair.at(1));
            }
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
        TK_TRY(walks(n.line, input));
        auto r = (*fn)(input, args, FilterContext{autoescape_, &state_, &state_.draws});
        if (!r && state_.values_over) return values_over(n.line);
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
            if (Value ignored; a.obj->kind == Expr::Kind::name && static_cast<const NameExpr&>(*a.obj).name == "self" &&
                                   !lookup("self", ignored))
                return call_self_block(n.line, a.name);
            TK_ASSIGN(Value obj, eval(*a.obj));
            if (obj.is_undefined())
                return error(n.line, fmt::format("\"{}\" tidak terdefinisi, \"{}\" tidak bisa dipanggil", obj.as_text(), a.name));
            TK_ASSIGN(CallArgs args, eval_args(n.args));
            if (obj.kind() == Value::Kind::loop && a.name == "cycle") {
                if (args.positional.empty()) return error(n.line, "loop.cycle memerlukan paling sedikit satu nilai");
                const LoopState& st = *obj.as_loop();
                return args.positional[static_cast<size_t>(st.index0) % args.positional.size()];
            }
            if (obj.kind() == Value::Kind::loop && a.name == "changed") {
                LoopState& st = *obj.as_loop();
                bool same = st.seen && st.last.size() == args.positional.size();
                for (size_t i = 0; same && i < st.last.size(); ++i) same = st.last[i].equals(args.positional[i]);
                st.seen = true;
                st.last = args.positional;
                return Value::boolean(!same);
            }
            TK_TRY(walks(n.line, obj));
            auto m = call_method(obj, a.name, args);
            if (!m) return error(n.line, m.error());
            if (m->has_value()) return counted(n.line, std::move(**m));
            TK_ASSIGN(Value fn, get_attr(n.line, obj, a.name));
            if (fn.is_undefined())
                return error(n.line, fmt::format("nilai bertipe {} tidak punya metode \"{}\"", obj.type_name(), a.name));
            return call_value(n.line, fn, args);
        }
        TK_ASSIGN(Value fn, eval(*n.callee));
        TK_ASSIGN(CallArgs args, eval_args(n.args));
        return call_value(n.line, fn, args);
    }

    // self.name(): the block of that name as this page renders it.
    Result<Value> call_self_block(int line, std::string_view name) {
        auto it = blocks_.find(name);
        if (it == blocks_.end()) return error(line, fmt::format("blok \"{}\" tidak ada untuk self.{}()", name, name));
        TK_ASSIGN(std::string text, captured([&] { return render_block(it->second, 0, line, false); }));
        return Value::text(std::move(text), autoescape_);
    }

    // loop(items) in a recursive loop: the loop's body over items, a level down.
    Result<Value> call_loop(int line, const LoopState& loop, const CallArgs& args) {
        if (!loop.node || !loop.node->recursive)
            return error(line, "loop() hanya bisa dipanggil di dalam perulangan \"recursive\"");
        if (args.positional.size() != 1 || !args.named.empty()) return error(line, "loop() menerima tepat satu argumen");
        TK_ASSIGN(std::string text, captured([&] { return run_loop(*loop.node, args.positional[0], loop.depth + 1); }));
        return Value::text(std::move(text), autoescape_);
    }

    Result<Value> call_value(int line, const Value& fn, const CallArgs& args) {
        if (fn.kind() == Value::Kind::macro) return call_macro(line, fn, args);
        if (fn.kind() == Value::Kind::loop) return call_loop(line, *fn.as_loop(), args);
        if (fn.kind() == Value::Kind::function || fn.kind() == Value::Kind::object) {
            auto r = fn.kind() == Value::Kind::function ? call_global(fn.as_text(), args) : call_object(fn, args);
            if (!r) return error(line, r.error());
            if (r->has_value()) return counted(line, std::move(**r));
        }
        if (fn.is_undefined()) return error(line, fmt::format("\"{}\" tidak terdefinisi dan tidak bisa dipanggil", fn.as_text()));
        return error(line, fmt::format("nilai bertipe {} tidak bisa dipanggil", fn.type_name()));
    }

    Status define_macro(const MacroNode& n) {
        set_var(n.name, macro_value(n));
        return {};
    }

    Value macro_value(const MacroNode& n, std::shared_ptr<const void> keep = nullptr) {
        MacroDef& def = state_.macros.emplace_back(MacroDef{&n, cur_, {}, autoescape_, module_sealed_ || sealed_});
        // The variables of the scopes around the definition; the file's own
        // are read when the macro runs, as they are for its caller.
        const size_t root_end = frames_.size() > 1 ? frames_[1] : vars_.size();
        size_t frame = frames_.size() - 1;
        for (size_t i = vars_.size(); i > (capture_root_ ? floor_ : std::max(root_end, floor_)); --i) {
            while (frame > 0 && frames_[frame] >= i) --frame;
            const auto& [name, v] = vars_[i - 1];
            def.closure.push_back({std::string(name), v, this, frame, i - 1, serials_[frame]});
        }
        std::reverse(def.closure.begin(), def.closure.end());
        const uint64_t bytes = sizeof(MacroDef) + def.closure.size() * sizeof(ClosureVar);
        state_.meter.hold(bytes);
        def.bytes = bytes;
        return Value::macro(&n, &def, std::move(keep));
    }

    // A variable a macro closed over: its current value while its scope is
    // still open, as a closure sees it, else the value it had.
    Value closure_value(const ClosureVar& c) const {
        if (c.renderer == this && c.frame < frames_.size() && serials_[c.frame] == c.serial && c.slot < vars_.size() &&
            vars_[c.slot].first == c.name)
            return vars_[c.slot].second;
        // A loop's state lives on the stack of its loop only.
        if (c.value.kind() == Value::Kind::loop) return Value::undefined(c.name);
        return c.value;
    }

    Result<Value> call_macro(int line, const Value& fn, const CallArgs& args, const Value* caller = nullptr) {
        const MacroNode& m = *fn.as_macro();
        const MacroDef& def = *static_cast<const MacroDef*>(fn.macro_owner());
        if (args.positional.size() > m.params.size() && !m.uses_varargs)
            return error(line, fmt::format("macro \"{}\" menerima paling banyak {} argumen, diberikan {}", m.name, m.params.size(),
                                           args.positional.size()));
        ValueList varargs;
        for (size_t i = m.params.size(); i < args.positional.size(); ++i) varargs.push_back(args.positional[i]);
        ValueMap kwargs;
        for (const auto& [k, v] : args.named) {
            if (std::find(m.params.begin(), m.params.end(), k) != m.params.end()) continue;
            if (!m.uses_kwargs) return error(line, fmt::format("macro \"{}\" tidak punya parameter \"{}\"", m.name, k));
            kwargs.emplace_back(Value::text(std::string(k)), v);
        }
        if (nesting_ + static_cast<int>(frames_.size()) > kMaxNesting * 2)
            return error(line, fmt::format("macro \"{}\" memanggil dirinya terlalu dalam", m.name));
        const Template* saved_tmpl = cur_;
        const bool saved_escape = autoescape_;
        const bool saved_sealed = sealed_;
        std::string captured;
        std::string* saved_out = out_;
        Status st;
        {
            // Defaults see the caller's variables; the body sees its own.
            ValueList values(m.params.size());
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
            for (const auto& c : def.closure) vars_.emplace_back(c.name, closure_value(c));
            for (size_t i = 0; i < m.params.size(); ++i)
                vars_.emplace_back(m.params[i], values[i].is_undefined() ? Value::undefined(m.params[i]) : values[i]);
            if (m.uses_varargs) vars_.emplace_back("varargs", Value::list(std::move(varargs), true));
            if (m.uses_kwargs) vars_.emplace_back("kwargs", Value::map(std::move(kwargs)));
            if (caller) vars_.emplace_back("caller", *caller);
            cur_ = def.owner;
            autoescape_ = def.autoescape;
            sealed_ = def.sealed;
            out_ = &captured;
            state_.writing += saved_out->size();
            st = exec_list(m.body);
            state_.writing -= saved_out->size();
        }
        out_ = saved_out;
        cur_ = saved_tmpl;
        autoescape_ = saved_escape;
        sealed_ = saved_sealed;
        TK_TRY(st);
        // The body escaped as the place it was defined says; whether what it
        // made is safe is the caller's rule, so it is never escaped twice.
        return Value::text(std::move(captured), autoescape_);
    }

    Result<Value> call_super(int line) {
        if (!block_stack_) return error(line, "super() hanya bisa dipakai di dalam blok");
        if (block_level_ + 1 >= block_stack_->size())
            return error(line, fmt::format("blok \"{}\" tidak punya blok induk untuk super()", (*block_stack_)[block_level_].block->name));
        TK_ASSIGN(std::string text,
                  captured([&] { return render_block(*block_stack_, block_level_ + 1, line, block_scoped_); }));
        return Value::text(std::move(text), autoescape_);
    }
};

}  // namespace

uint64_t context_list_entries(const OrderedJson& context) {
    uint64_t entries = 0;
    // By hand rather than by recursion: the depth is the data's to choose.
    std::vector<const OrderedJson*> pending{&context};
    while (!pending.empty()) {
        const OrderedJson* v = pending.back();
        pending.pop_back();
        if (v->is_array()) entries += v->size();
        if (v->is_structured())
            for (const auto& child : *v)
                if (child.is_structured()) pending.push_back(&child);
    }
    return entries;
}

uint64_t render_step_budget(const RenderLimits& limits, const OrderedJson& context) {
    // Far beyond any run, and room left for the meter's own sums.
    constexpr uint64_t kMax = uint64_t{1} << 62;
    if (limits.steps_per_entry == 0 || limits.steps >= kMax) return std::min(limits.steps, kMax);
    const uint64_t entries = context_list_entries(context);
    if (entries > (kMax - limits.steps) / limits.steps_per_entry) return kMax;
    return limits.steps + entries * limits.steps_per_entry;
}

Status Environment::render_to(std::string& out, std::string_view name, const OrderedJson& context) {
    TK_ASSIGN(const Template* tmpl, get_template(name));
    // The meter outlives every value of the render, which it counts.
    std::optional<ValuePool> own;
    if (!pool_) own.emplace(limits_.value_bytes);
    RenderMeter meter(pool_ ? *pool_ : *own, render_step_budget(limits_, context), cancel_.get(), cancel_message_);
    RenderState state(*this, meter, static_cast<const char*>(__builtin_frame_address(0)));
    auto where = [&] {
        return fmt::format("Template {}, baris {}", state.at_file ? state.at_file->name : tmpl->name, state.at_line);
    };
    try {
        Renderer r(*this, state, context, &out, nullptr, 0);
        return r.run(*tmpl);
    } catch (const RenderStop& stop) {
        if (stop.cancelled) return fail(stop.what);
        return fail(fmt::format("{}: {}", where(), stop.what));
    } catch (const std::bad_alloc&) {
        return fail(fmt::format("{}: memori tidak cukup untuk nilai template", where()));
    }
}

}  // namespace tk::tpl
