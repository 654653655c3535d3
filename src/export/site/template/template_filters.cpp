// The standard filters and tests. Each keeps the reference engine's rules
// for safe text: a filter that works on trusted HTML returns trusted HTML,
// and `join` and `replace` escape the plain parts they mix into it.

#include <cctype>
#include <cmath>
#include <unordered_set>

#include "export/site/template/template_env.h"
#include "export/site/template/template_filter_support.h"
#include "export/site/template/template_ops.h"
#include "lib/unicode.h"

namespace tk::tpl {

// Fills FunctionTables with the standard filters and tests, one add_ function per family, and
// provides the argument reader and value helpers they share. A filter receives the piped value,
// the call's arguments and a FilterContext; it usually checks the arguments through TK_ARGS, reads
// them by index with get, and returns a Value or an error. The selection filters and the tests
// "filter" and "test" keep a pointer to the tables and look names up when they run. The object
// given to add_standard_functions must therefore stay at its address while its functions are in
// use.
ArgReader::ArgReader(const CallArgs& args, std::initializer_list<std::string_view> names) : args_(args), names_(names) {}

// Checks the shape of a call against the listed names: too many positional arguments, an unknown
// name, or a name whose position is already filled. Missing arguments pass, because it is up to
// each filter to give a default or to fail.
std::optional<Error> ArgReader::check() const {
    if (args_.positional.size() > names_.size())
        return Error(fmt::format("menerima paling banyak {} argumen, diberikan {}", names_.size(), args_.positional.size()));
    for (size_t k = 0; k < args_.named.size(); ++k) {
        const auto& name = args_.named[k].first;
        auto it = std::find(names_.begin(), names_.end(), name);
        if (it == names_.end()) return Error(fmt::format("argumen bernama \"{}\" tidak dikenal", name));
        // The index in names_ is the position the argument would have. With the names (length,
        // killwords, end, leeway) and two positional arguments, killwords= has index 1, which is
        // below 2, so it was given twice.
        if (static_cast<size_t>(it - names_.begin()) < args_.positional.size())
            return Error(fmt::format("argumen \"{}\" diberikan dua kali", name));
    }
    return std::nullopt;
}

// Finds argument i by position first, then by its name. Null means that it was not given, which
// differs from a none passed on purpose; callers must test for it before dereferencing.
const Value* ArgReader::get(size_t i) const {
    if (i < args_.positional.size()) return &args_.positional[i];
    if (i >= names_.size()) return nullptr;
    for (const auto& [k, v] : args_.named)
        if (k == names_[i]) return &v;
    return nullptr;
}

// Only the sign of the result has meaning. Ignoring case, "Zebra" comes after "apple"; with
// case_sensitive it comes first, as "Z" is the smaller byte. Pairs that are not both texts go
// through compare_op, and its error is passed on.
Result<int> sort_compare(const Value& a, const Value& b, bool case_sensitive) {
    if (a.is_text() && b.is_text()) {
        if (case_sensitive) return a.as_text().compare(b.as_text());
        return utf8_lower(a.as_text()).compare(utf8_lower(b.as_text()));
    }
    TK_ASSIGN(bool lt, compare_op(CmpOp::lt, a, b));
    if (lt) return -1;
    TK_ASSIGN(bool gt, compare_op(CmpOp::gt, a, b));
    // When neither value is less than the other they count as equal, which lets a stable sort
    // leave them in their order.
    return gt ? 1 : 0;
}

// The text of a value as `str()` gives it, keeping trusted HTML trusted.
Value soft_text(const Value& v) {
    if (v.is_text()) return v;
    // The new text is made without the trusted mark, so a value that was not text is still escaped
    // where escaping applies.
    return Value::text(v.str());
}

// A missing argument gives the default, and booleans count as 0 and 1. A given value of another
// kind is an error, none included, so a caller that accepts none has to test for it first, as
// truncate does for leeway.
Result<int64_t> int_arg(const Value* v, int64_t dflt, std::string_view what) {
    if (!v) return dflt;
    if (v->kind() == Value::Kind::integer || v->kind() == Value::Kind::boolean) return v->as_int();
    return fail(fmt::format("{} harus bilangan bulat, bukan {}", what, v->type_name()));
}

bool truthy_arg(const Value* v, bool dflt) { return v ? v->truthy() : dflt; }

Result<ValueList> items_of(const Value& v) {
    if (v.is_undefined()) return ValueList{};
    return v.iterate();
}

// An attribute path ("a.b" or "0") of an item, as the reference engine's
// attribute filters read it.
Value attribute_of(const Value& item, std::string_view path) {
    Value cur = item;
    size_t start = 0;
    // Walks one part per round: for "a.b" start goes from 0 to 2, and the missing second dot ends
    // the loop. The "<=" lets a path that ends in a dot still look up its empty last part.
    while (start <= path.size()) {
        size_t dot = path.find('.', start);
        std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        Value next;
        bool digits = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
        // A part made of digits is an index, so "0" reads the first item of a list. At most 17
        // digits are converted, which keeps stoll within 64 bits; a longer run is looked up as a
        // name.
        if (digits && part.size() < 18) next = get_item(cur, Value::integer(std::stoll(std::string(part))));
        else if (!cur.find(part, next)) next = Value::undefined();
        cur = next;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return cur;
}

namespace {

// Reports success through ok and not through the Result, because text that is no number is an
// ordinary outcome: the filters then use their default.
Result<double> parse_float_text(std::string_view raw, bool& ok) {
    std::string s(strip_text(raw, true, true));
    std::string clean;
    for (size_t i = 0; i < s.size(); ++i) {
        // Like Python, drops an underscore only between two digits: "1_000" becomes "1000", while
        // "1__0" keeps its underscores and is refused by the character check below.
        if (s[i] == '_' && i > 0 && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i - 1])) &&
            std::isdigit(static_cast<unsigned char>(s[i + 1])))
            continue;
        clean += s[i];
    }
    // Cleared up front so that the early returns below report failure.
    ok = false;
    if (clean.empty()) return 0.0;
    std::string lower = utf8_lower(clean);
    std::string_view body = lower;
    if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
    if (body == "inf" || body == "infinity" || body == "nan") {
        ok = true;
        double d = body == "nan" ? NAN : INFINITY;
        // The sign has to be read from lower, as it was cut off body.
        return lower.front() == '-' ? -d : d;
    }
    // strtod accepts more than Python's float does, hexadecimal such as "0x10" for one. Letting
    // through just these characters keeps such forms out.
    for (char c : body)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == '+' || c == '-')) return 0.0;
    char* end = nullptr;
    double d = std::strtod(clean.c_str(), &end);
    // The whole text must be used up: strtod stops in "1.5.2" after "1.5", and the rest makes it
    // no number. If nothing was converted, end is still at the start and the test fails as well.
    ok = end && *end == '\0';
    return d;
}

// Digits of a whole number that does not fit 64 bits set `too_big`.
std::optional<int64_t> parse_int_text(std::string_view raw, int64_t base, bool& too_big) {
    // The steps run in a fixed order: trim, sign, base prefix, digits. A null result with too_big
    // unset means that the text is no whole number in this base, while too_big means that it is
    // one we cannot hold.
    too_big = false;
    std::string s(strip_text(raw, true, true));
    bool negative = false;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    auto prefixed = [&](char p) {
        // Subtracting 32 turns the lower-case ASCII letter into its capital, so "0x" and "0X" both
        // match.
        return i + 1 < s.size() && s[i] == '0' && (s[i + 1] == p || s[i + 1] == static_cast<char>(p - 32));
    };
    // Base 0 takes the base from the prefix: "0x1f" is 31 and "17" is read in base 10. With base
    // 16, 8 or 2 given, the matching prefix is optional and skipped.
    if (base == 0) {
        if (prefixed('x')) base = 16;
        else if (prefixed('o')) base = 8;
        else if (prefixed('b')) base = 2;
        else base = 10;
        if (base != 10) i += 2;
    } else if ((base == 16 && prefixed('x')) || (base == 8 && prefixed('o')) || (base == 2 && prefixed('b'))) {
        i += 2;
    }
    // Digits beyond "z" do not exist, which sets the limit of 36. A text with nothing left after
    // its sign or prefix is refused here too.
    if (base < 2 || base > 36 || i >= s.size()) return std::nullopt;
    int64_t value = 0;
    bool any = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        // An underscore needs a digit before it and something other than an underscore after it.
        // One that fails this falls through to the digit test and is refused there.
        if (c == '_' && any && i + 1 < s.size() && s[i + 1] != '_') continue;
        // 99 is above the largest base, so a character that is no digit fails the comparison with
        // base below.
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
        if (d >= base) return std::nullopt;
        // Negative numbers are built downwards, "-128" as -1, -12, -128. This way the smallest
        // 64-bit value can be read, whose positive counterpart would overflow.
        if (__builtin_mul_overflow(value, base, &value) || __builtin_add_overflow(value, negative ? -d : d, &value)) {
            too_big = true;
            return std::nullopt;
        }
        any = true;
    }
    if (!any) return std::nullopt;
    return value;
}

// Python's json.dumps(sort_keys=True) with the HTML-safe replacements.
void append_json(std::string& out, const Value& v) {
    auto text = [&](std::string_view s) {
        out += '"';
        size_t i = 0;
        while (i < s.size()) {
            auto c = static_cast<unsigned char>(s[i]);
            if (c == '"') out += "\\\"";
            else if (c == '\\') out += "\\\\";
            else if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else if (c == '\b') out += "\\b";
            else if (c == '\f') out += "\\f";
            else if (c == '<') out += "\\u003c";
            else if (c == '>') out += "\\u003e";
            else if (c == '&') out += "\\u0026";
            else if (c == '\'') out += "\\u0027";
            else if (c < 0x20) out += fmt::format("\\u{:04x}", c);
            else if (c < 0x80) out += static_cast<char>(c);
            else {
                int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
                uint32_t cp = c & (0x3F >> n);
                // The bound on s.size() stops a sequence cut off at the end of the text from being
                // read past it.
                for (int k = 1; k <= n && i + static_cast<size_t>(k) < s.size(); ++k)
                    cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
                // Skips the following bytes only; the ++i at the end of the loop steps over the
                // lead byte.
                i += static_cast<size_t>(n);
                if (cp >= 0x10000) {
                    cp -= 0x10000;
                    out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF));
                } else {
                    out += fmt::format("\\u{:04x}", cp);
                }
            }
            ++i;
        }
        out += '"';
    };
    switch (v.kind()) {
    case Value::Kind::undefined:
    // An undefined value is written as null instead of failing the filter.
    case Value::Kind::none: out += "null"; return;
    case Value::Kind::boolean: out += v.as_bool() ? "true" : "false"; return;
    case Value::Kind::integer: v.append_str(out); return;
    case Value::Kind::floating: {
        double d = v.as_double();
        // These three words are not standard JSON, but they are what Python's json.dumps writes by
        // default.
        if (std::isnan(d)) out += "NaN";
        else if (std::isinf(d)) out += d < 0 ? "-Infinity" : "Infinity";
        else out += float_repr(d);
        return;
    }
    case Value::Kind::text: text(v.as_text()); return;
    case Value::Kind::list:
        out += '[';
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) out += ", ";
            append_json(out, v.at(i));
        }
        out += ']';
        return;
    case Value::Kind::map:
    case Value::Kind::ns: {
        // JSON keys are texts; Python writes other keys as their JSON.
        auto key_text = [](const Value& k) {
            if (k.is_text()) return std::string(k.as_text());
            if (k.is_none()) return std::string("null");
            if (k.kind() == Value::Kind::boolean) return std::string(k.as_bool() ? "true" : "false");
            return k.str();
        };
        ValueList items = v.map_items();
        // The order follows the key's text, not its kind. Keys with the same text, such as the
        // number 1 and the text "1", stay in the map's order and are both written.
        std::stable_sort(items.begin(), items.end(),
                         [&](const Value& a, const Value& b) { return key_text(a.at(0)) < key_text(b.at(0)); });
        out += '{';
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out += ", ";
            text(key_text(items[i].at(0)));
            out += ": ";
            append_json(out, items[i].at(1));
        }
        out += '}';
        return;
    }
    // Other kinds, such as macros, have no JSON form and appear as a string with their text.
    default: text(v.str()); return;
    }
}

// Works on bytes, so a letter outside ASCII gives several escapes: é becomes %C3%A9. For "a b/c",
// the query form is "a+b%2Fc" and the other form "a%20b/c".
void url_quote(std::string& out, std::string_view s, bool for_query) {
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-' ||
            c == '~' || (c == '/' && !for_query))
            out += static_cast<char>(c);
        else if (c == ' ' && for_query) out += '+';
        else out += fmt::format("%{:02X}", c);
    }
}

Result<bool> run_test(const FunctionTables* tables, std::string_view name, const Value& v, const CallArgs& args) {
    auto it = tables->tests.find(name);
    if (it == tables->tests.end()) return fail(fmt::format("uji \"{}\" tidak dikenal", name));
    return it->second(v, args);
}

// Serves select, reject, selectattr and rejectattr. With by_attr the first argument is an
// attribute path; next come a test name and the arguments of that test. For selectattr("price",
// "gt", 10), attr is "price", test_name "gt" and test_args holds 10.
Result<Value> select_items(const FunctionTables* tables, const Value& input, const CallArgs& args, bool by_attr, bool keep) {
    size_t first_test = by_attr ? 1 : 0;
    if (!args.named.empty()) return fail("argumen bernama tidak didukung di sini");
    std::string attr;
    if (by_attr) {
        if (args.positional.empty() || !args.positional[0].is_text()) return fail("nama atribut diperlukan");
        attr = args.positional[0].as_text();
    }
    CallArgs test_args;
    std::string test_name;
    if (args.positional.size() > first_test) {
        if (!args.positional[first_test].is_text()) return fail("nama uji harus teks");
        test_name = args.positional[first_test].as_text();
        test_args.positional.assign(args.positional.begin() + static_cast<long>(first_test) + 1, args.positional.end());
    }
    TK_ASSIGN(ValueList items, items_of(input));
    ValueList out;
    for (auto& item : items) {
        // The test looks at the attribute, but the whole item is what goes into the result.
        Value subject = by_attr ? attribute_of(item, attr) : item;
        bool hit;
        // Without a test the item's own truth decides, so a bare select drops values such as 0 and
        // empty texts.
        if (test_name.empty()) hit = subject.truthy();
        else { TK_ASSIGN(hit, run_test(tables, test_name, subject, test_args)); }
        // keep turns the same loop into a reject: with keep false, the items that fail the test
        // stay.
        if (hit == keep) out.push_back(std::move(item));
    }
    return Value::list(std::move(out));
}

// Remembers the position of the best item so far and returns that item, not its attribute. An
// empty input gives undefined instead of an error.
Result<Value> min_max(const Value& input, const CallArgs& args, bool want_max) {
    TK_ARGS(a, "case_sensitive", "attribute");
    bool cs = truthy_arg(a.get(0), false);
    const Value* attr = a.get(1);
    TK_ASSIGN(ValueList items, items_of(input));
    if (items.empty()) return Value::undefined();
    size_t best = 0;
    for (size_t i = 1; i < items.size(); ++i) {
        Value x = attr ? attribute_of(items[i], attr->str()) : items[i];
        Value y = attr ? attribute_of(items[best], attr->str()) : items[best];
        TK_ASSIGN(int c, sort_compare(x, y, cs));
        // The comparison is strict, so among equals the first one wins: for the maximum of [3, 7,
        // 7], best moves to 1 and stays there.
        if (want_max ? c > 0 : c < 0) best = i;
    }
    return items[best];
}

// Trusted HTML and escaping, defaults, and text made for URLs and scripts.
void add_markup_filters(FunctionTables& t) {
    auto& f = t.filters;
    f["safe"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        // With no names listed, TK_ARGS refuses a call that passes an argument.
        TK_ARGS(a);
        if (v.is_text()) return v.as_safe();
        // The second argument marks the text as trusted, so that autoescaping leaves it alone.
        return Value::text(v.str(), true);
    };
    auto escape = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        // Text that is already trusted is returned as it is. This keeps a second escape from
        // turning "&lt;" into "&amp;lt;".
        if (v.is_safe()) return v;
        return Value::text(escape_html(v.is_text() ? v.as_text() : v.str()), true);
    };
    f["escape"] = escape;
    f["e"] = escape;
    f["string"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        return soft_text(v);
    };
    auto default_filter = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a, "default_value", "boolean");
        bool boolean = truthy_arg(a.get(1), false);
        // By default only an undefined value is replaced: 0|default(5) stays 0. With boolean set,
        // falsy values are replaced too, so 0|default(5, true) gives 5.
        if (v.is_undefined() || (boolean && !v.truthy())) return a.get(0) ? *a.get(0) : Value::text("");
        return v;
    };
    f["default"] = default_filter;
    f["d"] = default_filter;
    f["tojson"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a, "indent");
        // Only none is accepted as indent, because append_json writes on one line; another value
        // fails instead of being ignored.
        if (a.get(0) && !a.get(0)->is_none()) return fail("indent tidak didukung");
        std::string out;
        append_json(out, v);
        // The result may be marked as trusted because append_json has replaced the characters that
        // HTML reacts to, the single quote included.
        return Value::text(std::move(out), true);
    };
    f["urlencode"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        std::string out;
        // A map, or a list of pairs, becomes a query string: the pairs (q, "a b") and (p, 1) give
        // "q=a+b&p=1". Keys and values are quoted separately, so an "&" or "=" inside them cannot
        // be taken for a separator.
        if (v.kind() == Value::Kind::map || v.kind() == Value::Kind::list) {
            ValueList pairs = v.kind() == Value::Kind::map ? v.map_items() : v.iterate().value_or(ValueList{});
            for (size_t i = 0; i < pairs.size(); ++i) {
                if (i) out += '&';
                url_quote(out, pairs[i].at(0).str(), true);
                out += '=';
                url_quote(out, pairs[i].at(1).str(), true);
            }
            return Value::text(std::move(out));
        }
        // A single value is quoted in the path form, which keeps "/" and writes a space as %20.
        url_quote(out, v.is_text() ? std::string(v.as_text()) : v.str(), false);
        return Value::text(std::move(out));
    };
}

// Case, trimming, replacing, cutting and counting the words of a text.
void add_text_filters(FunctionTables& t) {
    auto& f = t.filters;
    f["upper"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        Value s = soft_text(v);
        return Value::text(utf8_upper(s.as_text()), s.is_safe());
    };
    f["lower"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        Value s = soft_text(v);
        return Value::text(utf8_lower(s.as_text()), s.is_safe());
    };
    f["capitalize"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        Value s = soft_text(v);
        // The whole text is lowered before its first letter is raised: "hELLO wORLD" becomes
        // "Hello world".
        return Value::text(utf8_capitalize_first(utf8_lower(s.as_text())), s.is_safe());
    };
    f["title"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        Value s = soft_text(v);
        std::string_view text = s.as_text();
        std::string out;
        bool at_word = true;
        auto offsets = code_point_offsets(text);
        // offsets holds one entry more than there are code points, the last being the end of the
        // text. The length of a character is thus the distance to the next entry.
        for (size_t i = 0; i + 1 < offsets.size(); ++i) {
            std::string_view ch = text.substr(offsets[i], offsets[i + 1] - offsets[i]);
            // A new word starts after white space or an opening mark from this set: "foo-bar
            // (baz)" becomes "Foo-Bar (Baz)". An apostrophe is not in the set, so "it's" becomes
            // "It's".
            bool sep = ch.size() == 1 && (std::isspace(static_cast<unsigned char>(ch[0])) || std::string_view("-({[<").find(ch[0]) != std::string_view::npos);
            if (sep) {
                out += ch;
                at_word = true;
            } else {
                out += at_word ? utf8_upper(ch) : utf8_lower(ch);
                at_word = false;
            }
        }
        return Value::text(std::move(out), s.is_safe());
    };
    f["trim"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a, "chars");
        Value s = soft_text(v);
        std::optional<std::string> chars;
        // The copy in chars keeps the text alive while strip_text uses a pointer to it. A missing
        // or none argument passes null, which asks for the default trimming.
        if (a.get(0) && !a.get(0)->is_none()) chars = a.get(0)->str();
        return Value::text(std::string(strip_text(s.as_text(), true, true, chars ? &*chars : nullptr)), s.is_safe());
    };
    f["replace"] = [](const Value& v, const CallArgs& args, const FilterContext& ctx) -> Result<Value> {
        TK_ARGS(a, "old", "new", "count");
        if (!a.get(0) || !a.get(1)) return fail("memerlukan argumen \"old\" dan \"new\"");
        TK_ASSIGN(int64_t count, int_arg(a.get(2), -1, "count"));
        if (a.get(2) && a.get(2)->is_none()) count = -1;
        Value old = soft_text(*a.get(0));
        Value with = soft_text(*a.get(1));
        Value s = soft_text(v);
        // Escaping below may make the texts longer; five times is its most.
        if (!ctx.room(replace_size(s.as_text(), old.as_text(), with.as_text(), count) * (ctx.autoescape ? 5 : 1)))
            return fail("teks hasil terlalu besar");
        if (!ctx.autoescape) return Value::text(replace_text(s.as_text(), old.as_text(), with.as_text(), count));
        // A trusted argument makes the result markup, so a plain subject has to be escaped first.
        // With the subject "a<b", old "<" and a trusted new "<br>", the subject becomes "a&lt;b",
        // old is escaped to "&lt;" below, and the result is "a<br>b".
        if ((old.is_safe() || with.is_safe()) && !s.is_safe()) s = Value::text(escape_html(s.as_text()), true);
        // Here all three texts are plain, so they are used unescaped and the result stays plain,
        // to be escaped as a whole later.
        if (!s.is_safe()) return Value::text(replace_text(s.as_text(), old.as_text(), with.as_text(), count));
        // The subject is markup by now, so a plain old must be searched for in its escaped form,
        // and a plain new must be escaped before it is mixed in.
        std::string o = old.is_safe() ? std::string(old.as_text()) : escape_html(old.as_text());
        std::string w = with.is_safe() ? std::string(with.as_text()) : escape_html(with.as_text());
        return Value::text(replace_text(s.as_text(), o, w, count), true);
    };
    f["truncate"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a, "length", "killwords", "end", "leeway");
        TK_ASSIGN(int64_t length, int_arg(a.get(0), 255, "length"));
        bool killwords = truthy_arg(a.get(1), false);
        Value end = a.get(2) ? soft_text(*a.get(2)) : Value::text("...");
        int64_t leeway = 5;
        if (a.get(3) && !a.get(3)->is_none()) { TK_ASSIGN(leeway, int_arg(a.get(3), 5, "leeway")); }
        auto end_len = static_cast<int64_t>(utf8_length(end.as_text()));
        // length includes the end mark. This check keeps length - end_len from going negative, as
        // it is used as an index further down.
        if (length < end_len) return fail(fmt::format("panjang harus paling sedikit {}, diberikan {}", end_len, length));
        if (leeway < 0) return fail("leeway tidak boleh negatif");
        // Undefined input is passed on only after the arguments were checked, so a wrong length is
        // reported even for a missing value.
        if (v.is_undefined()) return v;
        if (!v.is_text()) return fail(fmt::format("nilai bertipe {} tidak punya panjang", v.type_name()));
        auto offsets = code_point_offsets(v.as_text());
        auto n = static_cast<int64_t>(offsets.size()) - 1;
        // The leeway spares texts that are just slightly too long. With length 9 and leeway 5, a
        // text of 14 characters stays whole and one of 15 is cut.
        if (n <= length + leeway) return v;
        // The cut is made at a code point's offset, so it cannot split a character. For "foo bar
        // baz qux" with length 9, head is "foo ba"; the word cut then leaves "foo" and the result
        // is "foo...".
        std::string head(v.as_text().substr(0, offsets[static_cast<size_t>(length - end_len)]));
        if (!killwords) {
            size_t space = head.rfind(' ');
            // Without a space in head there is no word to fall back to, and the hard cut stays.
            if (space != std::string::npos) head.resize(space);
        }
        // Trusted text takes a plain end mark in escaped form, since the result is marked as
        // trusted again.
        if (v.is_safe() && !end.is_safe()) append_escaped(head, end.as_text());
        else head += end.as_text();
        return Value::text(std::move(head), v.is_safe());
    };
    f["wordcount"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        Value s = soft_text(v);
        int64_t n = 0;
        bool in_word = false;
        for (unsigned char c : s.as_text()) {
            // Bytes from 0x80 up belong to letters outside ASCII and count as part of a word, so
            // "café au" has two words. Other punctuation splits: "don't" counts as two.
            bool word = std::isalnum(c) || c == '_' || c >= 0x80;
            if (word && !in_word) ++n;
            in_word = word;
        }
        return Value::integer(n);
    };
}

// Lengths, ends, joins, orders, groups and attributes of lists and maps.
void add_sequence_filters(FunctionTables& t) {
    auto& f = t.filters;
    auto length = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        // Texts are counted in characters, not bytes, and undefined has length 0. Numbers,
        // booleans and none fail, as they do with Python's len().
        switch (v.kind()) {
        case Value::Kind::undefined: return Value::integer(0);
        case Value::Kind::text: return Value::integer(static_cast<int64_t>(utf8_length(v.as_text())));
        case Value::Kind::list:
        case Value::Kind::map:
        case Value::Kind::ns: return Value::integer(static_cast<int64_t>(v.size()));
        default: return fail(fmt::format("nilai bertipe {} tidak punya panjang", v.type_name()));
        }
    };
    f["length"] = length;
    f["count"] = length;
    f["first"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        // A list is read directly, without copying its items for the sake of one. An empty input
        // gives undefined.
        if (v.kind() == Value::Kind::list) return v.size() ? v.at(0) : Value::undefined();
        TK_ASSIGN(ValueList items, items_of(v));
        return items.empty() ? Value::undefined() : items.front();
    };
    f["last"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        if (v.kind() == Value::Kind::list) return v.size() ? v.at(v.size() - 1) : Value::undefined();
        TK_ASSIGN(ValueList items, items_of(v));
        return items.empty() ? Value::undefined() : items.back();
    };
    f["join"] = [](const Value& v, const CallArgs& args, const FilterContext& ctx) -> Result<Value> {
        TK_ARGS(a, "d", "attribute");
        Value sep = a.get(0) ? soft_text(*a.get(0)) : Value::text("");
        TK_ASSIGN(ValueList items, items_of(v));
        if (const Value* attr = a.get(1)) {
            std::string path = attr->str();
            // The attributes have to replace the items before the scan below, as their trust
            // decides how the result is escaped, not that of the items they come from.
            for (auto& item : items) item = attribute_of(item, path);
        }
        bool any_safe = sep.is_safe();
        // The whole list is scanned before the first piece is written, because one trusted item at
        // the end changes how the earlier ones are added. A trusted "<b>" and a plain "<" joined
        // by ", " give "<b>, &lt;"; two plain items are joined unescaped and the result stays
        // plain.
        for (const auto& item : items) any_safe = any_safe || item.is_safe();
        bool markup = ctx.autoescape && any_safe;
        std::string out;
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) {
                if (markup && !sep.is_safe()) append_escaped(out, sep.as_text());
                else out += sep.as_text();
            }
            Value s = soft_text(items[i]);
            if (markup && !s.is_safe()) append_escaped(out, s.as_text());
            else out += s.as_text();
            // Reports the size after each item, so that a runaway join is noticed while it grows
            // and not at its end.
            meter_text(out.size());
        }
        return Value::text(std::move(out), markup);
    };
    f["list"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        TK_ASSIGN(ValueList items, items_of(v));
        return Value::list(std::move(items));
    };
    f["reverse"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        if (v.is_text()) {
            auto offsets = code_point_offsets(v.as_text());
            std::string out;
            // Copies whole code points from the last to the first; reversing bytes would break
            // characters of more than one byte. The final entry of offsets is the end of the text,
            // so the loop starts from it.
            for (size_t i = offsets.size() - 1; i > 0; --i) out += v.as_text().substr(offsets[i - 1], offsets[i] - offsets[i - 1]);
            return Value::text(std::move(out), v.is_safe());
        }
        TK_ASSIGN(ValueList items, items_of(v));
        std::reverse(items.begin(), items.end());
        return Value::list(std::move(items));
    };
    f["sort"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a, "reverse", "case_sensitive", "attribute");
        bool reverse = truthy_arg(a.get(0), false);
        bool cs = truthy_arg(a.get(1), false);
        std::string attr = a.get(2) ? a.get(2)->str() : std::string();
        TK_ASSIGN(ValueList items, items_of(v));
        // The comparison function can only answer yes or no, so the first error is kept here.
        // After it the function answers false to let the sort run out, and the half-sorted list is
        // thrown away.
        std::optional<Error> problem;
        std::stable_sort(items.begin(), items.end(), [&](const Value& x, const Value& y) {
            if (problem) return false;
            auto c = sort_compare(attr.empty() ? x : attribute_of(x, attr), attr.empty() ? y : attribute_of(y, attr), cs);
            if (!c) {
                problem = c.error();
                return false;
            }
            // Reversing the comparison, not the finished list, keeps equal items in their original
            // order in both directions.
            return reverse ? *c > 0 : *c < 0;
        });
        if (problem) return fail(*problem);
        return Value::list(std::move(items));
    };
    f["unique"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a, "case_sensitive", "attribute");
        bool cs = truthy_arg(a.get(0), false);
        std::string attr = a.get(1) ? a.get(1)->str() : std::string();
        TK_ASSIGN(ValueList items, items_of(v));
        ValueList out;
        // Texts, the usual keys, are found by hash; other keys compare
        // with those seen, by Python's equality (1 == 1.0 == True).
        ValueList seen;
        std::unordered_set<std::string_view> seen_texts;
        for (auto& item : items) {
            Value key = attr.empty() ? item : attribute_of(item, attr);
            // Only the key is lowered; the item goes out as it came in. Of "a", "A" and "b", the
            // first and the last remain.
            if (!cs && key.is_text()) key = Value::text(utf8_lower(key.as_text()));
            if (key.is_text()) {
                // The cost charged grows with the length of the text, as hashing has to read it.
                meter_work(1 + key.as_text().size() / 64);
                if (!seen_texts.insert(key.as_text()).second) continue;
            } else {
                // This branch walks the list of seen keys, so it is charged by that list's size:
                // many keys that are not texts make the filter quadratic.
                meter_work(1 + seen.size());
                bool dup = false;
                for (const auto& s : seen) dup = dup || (!s.is_text() && s.equals(key));
                if (dup) continue;
            }
            seen.push_back(key);
            out.push_back(std::move(item));
        }
        return Value::list(std::move(out));
    };
    f["items"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        // A missing map is treated as an empty one; another kind of value is an error.
        if (v.is_undefined()) return Value::list({});
        if (v.kind() != Value::Kind::map) return fail(fmt::format("memerlukan peta, bukan {}", v.type_name()));
        return Value::list(v.map_items());
    };
    f["attr"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a, "name");
        if (!a.get(0)) return fail("memerlukan nama atribut");
        // Attributes only: a map's entries are not attributes, a group's
        // grouper and a namespace's names are.
        Value out;
        if (!a.get(0)->is_text()) return Value::undefined();
        if (v.kind() == Value::Kind::loop) return loop_attr(*v.as_loop(), a.get(0)->as_text());
        if (v.kind() != Value::Kind::map && v.find(a.get(0)->as_text(), out)) return out;
        return Value::undefined();
    };
    f["batch"] = [](const Value& v, const CallArgs& args, const FilterContext& ctx) -> Result<Value> {
        TK_ARGS(a, "linecount", "fill_with");
        TK_ASSIGN(int64_t n, int_arg(a.get(0), 0, "linecount"));
        // A row is closed when its size equals n, which would never happen for zero or less.
        if (n <= 0) return fail("linecount harus lebih dari nol");
        TK_ASSIGN(ValueList items, items_of(v));
        ValueList out, row;
        for (auto& item : items) {
            row.push_back(std::move(item));
            // The exchange hands over the full row and leaves an empty one for the next items.
            // Five items with n = 2 give two full rows, and the fifth is left for the code below.
            if (static_cast<int64_t>(row.size()) == n) out.push_back(Value::list(std::exchange(row, {})));
        }
        if (!row.empty()) {
            if (a.get(1) && !a.get(1)->is_none()) {
                // n comes from the template and may be huge for a handful of items, so the room
                // for the missing cells is checked before the row is filled.
                if (!ctx.room(static_cast<uint64_t>(n - static_cast<int64_t>(row.size())) * sizeof(Value)))
                    return fail("daftar hasil terlalu besar");
                while (static_cast<int64_t>(row.size()) < n) row.push_back(*a.get(1));
            }
            out.push_back(Value::list(std::move(row)));
        }
        return Value::list(std::move(out));
    };
}

// Conversions to numbers, rounding, sums and extremes.
void add_number_filters(FunctionTables& t) {
    // Being static, the text can be used in the lambdas below without a capture, and it outlives
    // this function.
    static constexpr const char* kTooBig = "bilangan melebihi 64 bit, batas bilangan bulat template ini";
    auto& f = t.filters;
    f["int"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a, "default", "base");
        TK_ASSIGN(int64_t dflt, int_arg(a.get(0), 0, "default"));
        TK_ASSIGN(int64_t base, int_arg(a.get(1), 10, "base"));
        switch (v.kind()) {
        case Value::Kind::undefined: return fail(fmt::format("\"{}\" tidak terdefinisi", v.as_text()));
        case Value::Kind::integer:
        case Value::Kind::boolean: return Value::integer(v.as_int());
        // Python's integers have no bound; ours are 64 bits, and a number
        // beyond them is refused rather than turned into the default.
        case Value::Kind::floating: {
            double d = v.as_double();
            // Infinity and NaN have no whole value, so they give the default and not the error for
            // large numbers.
            if (!std::isfinite(d)) return Value::integer(dflt);
            // The limit lies slightly below 2^63, about 9.223e18, so the cast that follows stays
            // within the range of int64_t; a cast beyond it is undefined in C++.
            if (std::fabs(d) >= 9.2e18) return fail(kTooBig);
            return Value::integer(static_cast<int64_t>(std::trunc(d)));
        }
        case Value::Kind::text: {
            bool too_big;
            // A whole number is tried first, since going through a double would lose digits beyond
            // 2^53. Text such as "42.9" fails here, is read as a double below and is cut to 42.
            if (auto i = parse_int_text(v.as_text(), base, too_big)) return Value::integer(*i);
            // This must come before the attempt as a double. With base 16, a long run of "f" is no
            // valid double, and the filter would quietly return the default.
            if (too_big) return fail(kTooBig);
            bool ok;
            TK_ASSIGN(double d, parse_float_text(v.as_text(), ok));
            if (!ok || !std::isfinite(d)) return Value::integer(dflt);
            if (std::fabs(d) >= 9.2e18) return fail(kTooBig);
            return Value::integer(static_cast<int64_t>(std::trunc(d)));
        }
        default: return Value::integer(dflt);
        }
    };
    f["float"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a, "default");
        // The default may be a value of whatever kind and is returned as given, without
        // conversion.
        Value dflt = a.get(0) ? *a.get(0) : Value::floating(0.0);
        switch (v.kind()) {
        case Value::Kind::undefined: return fail(fmt::format("\"{}\" tidak terdefinisi", v.as_text()));
        case Value::Kind::integer:
        case Value::Kind::boolean:
        case Value::Kind::floating: return Value::floating(v.as_double());
        case Value::Kind::text: {
            bool ok;
            TK_ASSIGN(double d, parse_float_text(v.as_text(), ok));
            // "inf" and "nan" are accepted as numbers here, unlike in int, where they lead to the
            // default.
            return ok ? Value::floating(d) : dflt;
        }
        default: return dflt;
        }
    };
    f["abs"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a);
        if (v.kind() == Value::Kind::floating) return Value::floating(std::fabs(v.as_double()));
        if (v.is_number()) {
            // The smallest 64-bit integer has no positive counterpart, and negating it would
            // overflow.
            if (v.as_int() == INT64_MIN) return fail("bilangan terlalu besar");
            return Value::integer(v.as_int() < 0 ? -v.as_int() : v.as_int());
        }
        return fail(fmt::format("abs() tidak berlaku untuk {}", v.type_name()));
    };
    f["round"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a, "precision", "method");
        TK_ASSIGN(int64_t precision, int_arg(a.get(0), 0, "precision"));
        std::string method = a.get(1) ? a.get(1)->str() : "common";
        if (method != "common" && method != "ceil" && method != "floor") return fail("method harus common, ceil atau floor");
        if (!v.is_number()) return fail(fmt::format("round() tidak berlaku untuk {}", v.type_name()));
        double d = v.as_double();
        if (method == "common") {
            // A whole number rounded to zero or more places is itself, and it stays an integer
            // instead of passing through a double.
            if (v.kind() != Value::Kind::floating && precision >= 0) return Value::integer(v.as_int());
            if (!std::isfinite(d)) return Value::floating(d);
            // Formatting rounds the double's exact value, which avoids the error of multiplying by
            // a power of ten first: 2.675 to two places gives 2.67, as the stored number is
            // slightly below 2.675. The clamp keeps the precision handed to fmt between 0 and 300.
            std::string s = fmt::format("{:.{}f}", d, std::clamp<int64_t>(precision, 0, 300));
            double r = std::strtod(s.c_str(), nullptr);
            if (precision < 0) {
                double scale = std::pow(10.0, static_cast<double>(-precision));
                // A negative precision rounds to tens, hundreds and so on, and replaces the result
                // above: 1234 with -2 is 12.34, then 12, then 1200. Integers come out as floating
                // here.
                r = std::nearbyint(d / scale) * scale;
            }
            return Value::floating(r);
        }
        // Scales up, rounds and scales back: 2.341 with ceil and precision 2 goes from 234.1 to
        // 235 and returns 2.35. The result is floating for integers too.
        double scale = std::pow(10.0, static_cast<double>(precision));
        double r = method == "ceil" ? std::ceil(d * scale) : std::floor(d * scale);
        return Value::floating(r / scale);
    };
    f["sum"] = [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        TK_ARGS(a, "attribute", "start");
        // The sum begins with start, so an empty input returns start itself, or the integer 0
        // without one. Items that cannot be added end the filter with the error of binary_op.
        Value total = a.get(1) ? *a.get(1) : Value::integer(0);
        TK_ASSIGN(ValueList items, items_of(v));
        for (const auto& item : items) {
            Value x = a.get(0) ? attribute_of(item, a.get(0)->str()) : item;
            TK_ASSIGN(total, binary_op(BinOp::add, total, x, false));
        }
        return total;
    };
    f["min"] = [](const Value& v, const CallArgs& args, const FilterContext&) { return min_max(v, args, false); };
    f["max"] = [](const Value& v, const CallArgs& args, const FilterContext&) { return min_max(v, args, true); };
}

// Filters that run a test or an attribute over each item; the tests are
// looked up in the finished tables when they run.
void add_selection_filters(FunctionTables& t) {
    auto& f = t.filters;
    const FunctionTables* tables = &t;
    f["map"] = [tables](const Value& v, const CallArgs& args, const FilterContext& ctx) -> Result<Value> {
        TK_ASSIGN(ValueList items, items_of(v));
        // Without a positional argument this is the attribute form: each item is replaced by its
        // attribute, and default fills in only where that is undefined, not where it is falsy.
        if (args.positional.empty()) {
            const Value* attr = nullptr;
            const Value* dflt = nullptr;
            for (const auto& [k, val] : args.named) {
                if (k == "attribute") attr = &val;
                else if (k == "default") dflt = &val;
                else return fail(fmt::format("argumen bernama \"{}\" tidak dikenal", k));
            }
            if (!attr) return fail("memerlukan nama filter atau attribute=");
            std::string path = attr->str();
            for (auto& item : items) {
                item = attribute_of(item, path);
                if (item.is_undefined() && dflt) item = *dflt;
            }
            return Value::list(std::move(items));
        }
        if (!args.positional[0].is_text()) return fail("nama filter harus teks");
        auto it = tables->filters.find(args.positional[0].as_text());
        if (it == tables->filters.end()) return fail(fmt::format("filter \"{}\" tidak dikenal", args.positional[0].as_text()));
        CallArgs rest;
        // The first argument names the filter, and the rest goes to it on every call:
        // map("replace", "a", "b") runs replace with "a" and "b" on each item. The first item that
        // fails ends the whole map.
        rest.positional.assign(args.positional.begin() + 1, args.positional.end());
        rest.named = args.named;
        for (auto& item : items) { TK_ASSIGN(item, it->second(item, rest, ctx)); }
        return Value::list(std::move(items));
    };
    f["select"] = [tables](const Value& v, const CallArgs& args, const FilterContext&) {
        return select_items(tables, v, args, false, true);
    };
    f["reject"] = [tables](const Value& v, const CallArgs& args, const FilterContext&) {
        return select_items(tables, v, args, false, false);
    };
    f["selectattr"] = [tables](const Value& v, const CallArgs& args, const FilterContext&) {
        return select_items(tables, v, args, true, true);
    };
    f["rejectattr"] = [tables](const Value& v, const CallArgs& args, const FilterContext&) {
        return select_items(tables, v, args, true, false);
    };
}

// What kind of value a value is.
void add_kind_tests(FunctionTables& t) {
    auto& ts = t.tests;
    // Turns a plain predicate into a test that refuses arguments. The predicate is captured by
    // value, as the stored test outlives this function.
    auto simple = [](auto pred) {
        return [pred](const Value& v, const CallArgs& args) -> Result<bool> {
            TK_ARGS(a);
            return pred(v);
        };
    };
    ts["defined"] = simple([](const Value& v) { return !v.is_undefined(); });
    ts["undefined"] = simple([](const Value& v) { return v.is_undefined(); });
    ts["none"] = simple([](const Value& v) { return v.is_none(); });
    ts["boolean"] = simple([](const Value& v) { return v.kind() == Value::Kind::boolean; });
    // The kind is checked first, so the number 1 is not "true", and as_bool is asked only of a
    // boolean.
    ts["true"] = simple([](const Value& v) { return v.kind() == Value::Kind::boolean && v.as_bool(); });
    ts["false"] = simple([](const Value& v) { return v.kind() == Value::Kind::boolean && !v.as_bool(); });
    ts["integer"] = simple([](const Value& v) { return v.kind() == Value::Kind::integer; });
    ts["float"] = simple([](const Value& v) { return v.kind() == Value::Kind::floating; });
    ts["number"] = simple([](const Value& v) { return v.is_number(); });
    ts["string"] = simple([](const Value& v) { return v.is_text(); });
    ts["mapping"] = simple([](const Value& v) { return v.kind() == Value::Kind::map; });
    // Undefined counts as iterable because items_of walks it as an empty list.
    ts["iterable"] = simple([](const Value& v) {
        return v.is_undefined() || v.is_text() || v.kind() == Value::Kind::list || v.kind() == Value::Kind::map;
    });
    ts["sequence"] = simple([](const Value& v) {
        return v.is_undefined() || v.is_text() || v.kind() == Value::Kind::list || v.kind() == Value::Kind::map;
    });
    ts["callable"] = simple([](const Value& v) {
        // A loop and a joiner can be called too, not just macros and functions. The state has to
        // be tested for null before its type is read.
        const ObjectState* o = v.object_state();
        return v.kind() == Value::Kind::macro || v.kind() == Value::Kind::function || v.kind() == Value::Kind::loop ||
               (o && o->type == ObjectState::Type::joiner);
    });
    ts["escaped"] = simple([](const Value& v) { return v.is_safe(); });
    ts["lower"] = simple([](const Value& v) {
        std::string s = v.str();
        // The second comparison demands at least one letter that has a case: "abc1" is lower,
        // while "123" is neither lower nor upper.
        return utf8_lower(s) == s && utf8_upper(s) != s;
    });
    ts["upper"] = simple([](const Value& v) {
        std::string s = v.str();
        return utf8_upper(s) == s && utf8_lower(s) != s;
    });
}

// Parity, divisibility and the comparisons.
void add_number_tests(FunctionTables& t) {
    auto& ts = t.tests;
    auto parity = [](bool even) {
        return [even](const Value& v, const CallArgs& args) -> Result<bool> {
            TK_ARGS(a);
            TK_ASSIGN(Value m, binary_op(BinOp::mod, v, Value::integer(2), false));
            // One expression serves both tests. For 3 the remainder is 1, so even gives true !=
            // true, which is false, and odd gives true != false, which is true.
            return m.truthy() != even;
        };
    };
    ts["even"] = parity(true);
    ts["odd"] = parity(false);
    ts["divisibleby"] = [](const Value& v, const CallArgs& args) -> Result<bool> {
        TK_ARGS(a, "num");
        if (!a.get(0)) return fail("memerlukan pembagi");
        TK_ASSIGN(Value m, binary_op(BinOp::mod, v, *a.get(0), false));
        // True when nothing remains: 9 is divisible by 3, as 9 % 3 is 0. An error from binary_op
        // is passed on instead of being read as false.
        return !m.truthy();
    };
    auto cmp_test = [](CmpOp op) {
        return [op](const Value& v, const CallArgs& args) -> Result<bool> {
            TK_ARGS(a, "other");
            if (!a.get(0)) return fail("memerlukan nilai pembanding");
            return compare_op(op, v, *a.get(0));
        };
    };
    // The words and the symbols are separate keys for the same operation, so the names can also be
    // passed as text, as in selectattr("price", ">=", 10).
    static constexpr std::pair<const char*, CmpOp> kComparisons[] = {
        {"eq", CmpOp::eq}, {"equalto", CmpOp::eq}, {"==", CmpOp::eq}, {"ne", CmpOp::ne}, {"!=", CmpOp::ne},
        {"lt", CmpOp::lt}, {"lessthan", CmpOp::lt}, {"<", CmpOp::lt}, {"le", CmpOp::le}, {"<=", CmpOp::le},
        {"gt", CmpOp::gt}, {"greaterthan", CmpOp::gt}, {">", CmpOp::gt}, {"ge", CmpOp::ge}, {">=", CmpOp::ge},
    };
    for (auto [name, op] : kComparisons) ts[name] = cmp_test(op);
}

// Membership and sameness, and whether a name is a filter or a test.
void add_identity_tests(FunctionTables& t) {
    auto& ts = t.tests;
    const FunctionTables* tables = &t;
    ts["in"] = [](const Value& v, const CallArgs& args) -> Result<bool> {
        TK_ARGS(a, "seq");
        if (!a.get(0)) return fail("memerlukan wadah");
        // The tested value is the member and the argument is the container, so "x is in seq" asks
        // the same as "x in seq".
        return compare_op(CmpOp::in, v, *a.get(0));
    };
    ts["sameas"] = [](const Value& v, const CallArgs& args) -> Result<bool> {
        TK_ARGS(a, "other");
        if (!a.get(0)) return fail("memerlukan nilai pembanding");
        const Value& o = *a.get(0);
        // none is the same as none alone, and comparing it here spares the later steps a mixed
        // pair.
        if (v.is_none() || o.is_none()) return v.is_none() && o.is_none();
        // Booleans must match in kind, so 1 is not the same as true, although the two are equal in
        // Python.
        if (v.kind() == Value::Kind::boolean || o.kind() == Value::Kind::boolean)
            return v.kind() == o.kind() && v.as_bool() == o.as_bool();
        // The kinds must agree as well, which makes 1 and 1.0 different. Texts are not treated as
        // the same object, even when their characters match.
        return v.kind() == o.kind() && v.equals(o) && !v.is_text();
    };
    ts["filter"] = [tables](const Value& v, const CallArgs& args) -> Result<bool> {
        TK_ARGS(a);
        // A value that is not text gives false instead of an error. The lookup runs at the time of
        // the test, so filters registered after this one are found too.
        return v.is_text() && tables->filters.contains(v.as_text());
    };
    ts["test"] = [tables](const Value& v, const CallArgs& args) -> Result<bool> {
        TK_ARGS(a);
        return v.is_text() && tables->tests.contains(v.as_text());
    };
}

}  // namespace

// One registration per family, so a new filter or test joins the family
// it belongs to.
void add_standard_functions(FunctionTables& t) {
    // The families in this file assign by name, so registering a name again replaces the earlier
    // function. The pointers to t that some functions keep do not depend on the order of these
    // calls.
    add_markup_filters(t);
    add_text_filters(t);
    add_sequence_filters(t);
    add_number_filters(t);
    add_selection_filters(t);
    add_layout_filters(t);
    add_kind_tests(t);
    add_number_tests(t);
    add_identity_tests(t);
}

}  // namespace tk::tpl
