/*
 * Works out template expressions at render time: arithmetic, comparison, membership, subscripts
 * and slices over Value, with the UTF-8 helpers they share. An operator deals with undefined
 * operands, picks a path by the kinds of both sides, and hands a failure back through Result,
 * while get_item() answers a miss with an undefined value. Operands are only read, and no state is
 * kept between calls. Subscripts and slices count text in code points through
 * code_point_offsets(), whose last entry is the end of the text, so n characters give n + 1
 * offsets.
 */
#include "export/site/template/template_ops.h"

#include <cmath>

#include "export/site/template/template_env.h"
#include "export/site/template/template_format.h"
#include "lib/unicode.h"

namespace tk::tpl {

namespace {

std::unexpected<Error> type_error(std::string_view op, const Value& a, const Value& b) {
    return fail(fmt::format("operasi \"{}\" tidak berlaku untuk {} dan {}", op, a.type_name(), b.type_name()));
}

// The text of an undefined value is used as the name it was looked up by. One made without a name,
// such as a missed subscript from get_item(), gets the general message instead.
std::unexpected<Error> undefined_error(const Value& v) {
    if (v.as_text().empty()) return fail("nilai tak terdefinisi tidak bisa dipakai dalam hitungan");
    return fail(fmt::format("\"{}\" tidak terdefinisi", v.as_text()));
}

// Booleans count as integers, as in Python, so -true is -1 and "ab" * true is "ab".
bool is_int_like(const Value& v) { return v.kind() == Value::Kind::integer || v.kind() == Value::Kind::boolean; }

// Joins two texts so that markup and plain text never mix unescaped. When just one side is safe,
// the other is escaped on the way in and the result is safe. When both sides agree, the bytes are
// joined as they are and the left side's mark speaks for both.
Value text_join(const Value& a, const Value& b) {
    std::string s;
    if (a.is_safe() && !b.is_safe()) {
        s = a.as_text();
        append_escaped(s, b.as_text());
        return Value::text(std::move(s), true);
    }
    if (b.is_safe() && !a.is_safe()) {
        append_escaped(s, a.as_text());
        s += b.as_text();
        return Value::text(std::move(s), true);
    }
    s.reserve(a.as_text().size() + b.as_text().size());
    s += a.as_text();
    s += b.as_text();
    return Value::text(std::move(s), a.is_safe());
}

// Builds seq repeated count times for the "*" operator, keeping the safe mark of a text and the
// tuple mark of a list. The early return is more than a shortcut: a negative count would turn into
// a huge size_t below, and an empty seq has a total of 0, which passes any size limit and would
// leave the loop to spin count times.
Result<Value> repeat(const Value& seq, int64_t count) {
    // Nothing repeated any number of times is nothing, made at once.
    if (count <= 0 || (seq.is_text() ? seq.as_text().empty() : seq.size() == 0))
        return seq.is_text() ? Value::text("", seq.is_safe()) : Value::list({}, seq.is_tuple());
    if (seq.is_text()) {
        size_t total;
        if (__builtin_mul_overflow(seq.as_text().size(), static_cast<size_t>(count), &total) || total > kMaxTextBuilt)
            return fail("teks hasil perkalian terlalu besar");
        std::string s;
        for (int64_t i = 0; i < count; ++i) s += seq.as_text();
        return Value::text(std::move(s), seq.is_safe());
    }
    // A list gets a limit 64 times lower than a text, because each entry is a whole Value and not
    // one byte.
    if (size_t total;
        __builtin_mul_overflow(seq.size(), static_cast<size_t>(count), &total) || total > kMaxTextBuilt / 64)
        return fail("daftar hasil perkalian terlalu besar");
    ValueList items;
    for (int64_t i = 0; i < count; ++i)
        for (size_t k = 0; k < seq.size(); ++k) items.push_back(seq.at(k));
    return Value::list(std::move(items), seq.is_tuple());
}

// Rounds toward minus infinity where C++ rounds toward zero. For -7 // 2, q is -3 with a remainder
// of -1, and as the signs differ q drops to -4. The caller must rule out b == 0 and INT64_MIN //
// -1 first, as binary_op() does.
int64_t py_floordiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Gives the remainder the sign of the divisor, to match py_floordiv(). -7 % 3 starts as -1 and
// becomes 2; 7 % -3 starts as 1 and becomes -2. The caller rules out b == 0 and b == -1.
int64_t py_mod(int64_t a, int64_t b) {
    int64_t m = a % b;
    if (m != 0 && ((m < 0) != (b < 0))) m += b;
    return m;
}

// The same correction for doubles: -7.5 % 2 gives -1.5 from fmod and then 0.5.
double py_fmod(double a, double b) {
    double m = std::fmod(a, b);
    if (m != 0 && ((m < 0) != (b < 0))) m += b;
    return m;
}

}  // namespace

// Needs i < s.size() and i on the first byte of a character. The loop stops at the end of the
// text, so a character cut short gives a smaller len and is not read past the end. A byte that
// cannot start a character is taken alone, with len 1, so callers that step by len always move on.
uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        len = 1;
        return c;
    }
    int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The mask drops the length bits of the first byte: 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes. For C3 A9 it leaves 3, and 3 << 6 | 0x29 is 0xE9.
    uint32_t cp = c & (0x3F >> n);
    len = 1;
    for (int k = 0; k < n && i + len < s.size(); ++k, ++len) cp = (cp << 6) | (static_cast<unsigned char>(s[i + len]) & 0x3F);
    return cp;
}

bool is_py_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}


// Copies s with the matches swapped, scanning left to right. Matches do not overlap and inserted
// text is not searched again: "aaa" with "aa" to "b" gives "ba".
std::string replace_text(std::string_view s, std::string_view old, std::string_view with, int64_t count) {
    std::string out;
    if (old.empty()) {
        auto offsets = code_point_offsets(s);
        int64_t done = 0;
        // An empty pattern matches before each character and once at the end, so i runs over all
        // offsets, the end offset included. "ab" with "-" gives "-a-b-", and with a count of 2 it
        // gives "-a-b".
        for (size_t i = 0; i + 1 < offsets.size() + 1; ++i) {
            if (count < 0 || done < count) {
                out += with;
                ++done;
            }
            if (i + 1 < offsets.size()) out += s.substr(offsets[i], offsets[i + 1] - offsets[i]);
        }
        return out;
    }
    size_t last = 0;
    int64_t done = 0;
    for (size_t at = s.find(old); at != std::string_view::npos && (count < 0 || done < count); at = s.find(old, last)) {
        out += s.substr(last, at - last);
        out += with;
        last = at + old.size();
        ++done;
    }
    out += s.substr(last);
    return out;
}

// Counts matches by the same rules as replace_text(), so a change to one must be made in the
// other. For "aaa" with "aa" to "b", n is 1 and the size is 3 - 2 + 1 = 2. Matches do not overlap,
// so n * old.size() cannot exceed s.size().
uint64_t replace_size(std::string_view s, std::string_view old, std::string_view with, int64_t count) {
    uint64_t n = 0;
    if (old.empty()) {
        n = code_point_offsets(s).size();
    } else {
        for (size_t at = s.find(old); at != std::string_view::npos; at = s.find(old, at + old.size())) ++n;
    }
    // The sign is tested before the cast, since a negative count means no limit.
    if (count >= 0) n = std::min(n, static_cast<uint64_t>(count));
    return s.size() - n * old.size() + n * with.size();
}

// Returns a view into s, so the text behind s must outlive the result. Whole code points are
// removed, which keeps the bytes of a multi-byte character together. An empty chars set strips
// nothing, while a null one means whitespace.
std::string_view strip_text(std::string_view s, bool left, bool right, const std::string* chars) {
    auto strip_here = [&](uint32_t cp, std::string_view piece) {
        if (!chars) return is_py_space(cp);
        return chars->find(piece) != std::string::npos;
    };
    if (left) {
        while (!s.empty()) {
            size_t len;
            uint32_t cp = decode_at(s, 0, len);
            if (!strip_here(cp, s.substr(0, len))) break;
            s.remove_prefix(len);
        }
    }
    if (right) {
        while (!s.empty()) {
            // Steps back over bytes of the form 10xxxxxx to the first byte of the last character,
            // since decode_at() must start there.
            size_t start = s.size() - 1;
            while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
            size_t len;
            uint32_t cp = decode_at(s, start, len);
            if (!strip_here(cp, s.substr(start))) break;
            s.remove_suffix(s.size() - start);
        }
    }
    return s;
}

// Derives every answer from index0 and the item count. On the second of three items index0 is 1,
// so index is 2, revindex is 2 and revindex0 is 1. An unknown name gives an undefined value that
// carries the name, so a later error can quote it.
Result<Value> loop_attr(const LoopState& loop, std::string_view name) {
    auto n = static_cast<int64_t>(loop.items->size());
    int64_t i = loop.index0;
    if (name == "index") return Value::integer(i + 1);
    if (name == "index0") return Value::integer(i);
    if (name == "revindex") return Value::integer(n - i);
    if (name == "revindex0") return Value::integer(n - i - 1);
    if (name == "first") return Value::boolean(i == 0);
    if (name == "last") return Value::boolean(i == n - 1);
    if (name == "length") return Value::integer(n);
    if (name == "depth") return Value::integer(loop.depth + 1);
    if (name == "depth0") return Value::integer(loop.depth);
    if (name == "previtem") return i > 0 ? (*loop.items)[static_cast<size_t>(i - 1)] : Value::undefined("previtem");
    if (name == "nextitem") return i + 1 < n ? (*loop.items)[static_cast<size_t>(i + 1)] : Value::undefined("nextitem");
    return Value::undefined(name);
}

Result<Value> unary_op(bool negate, const Value& v) {
    if (v.is_undefined()) return undefined_error(v);
    if (v.kind() == Value::Kind::floating) return Value::floating(negate ? -v.as_double() : v.as_double());
    if (is_int_like(v)) {
        // -INT64_MIN is one more than an int64_t can hold, so it is refused before the negation.
        if (negate && v.as_int() == INT64_MIN) return fail("bilangan terlalu besar");
        return Value::integer(negate ? -v.as_int() : v.as_int());
    }
    return fail(fmt::format("operasi \"{}\" tidak berlaku untuk {}", negate ? "-" : "+", v.type_name()));
}

Result<Value> binary_op(BinOp op, const Value& a, const Value& b, bool autoescape) {
    // "~" turns both sides into text and is settled before the undefined checks, so an undefined
    // operand goes through str() and is not refused. Only with autoescape on does a safe side make
    // text_join() escape the other; otherwise the result is plain text.
    if (op == BinOp::concat) {
        std::string sa = a.is_text() ? std::string(a.as_text()) : a.str();
        std::string sb = b.is_text() ? std::string(b.as_text()) : b.str();
        if (autoescape && (a.is_safe() || b.is_safe()))
            return text_join(Value::text(std::move(sa), a.is_safe()), Value::text(std::move(sb), b.is_safe()));
        return Value::text(sa + sb);
    }
    if (a.is_undefined()) return undefined_error(a);
    if (b.is_undefined()) return undefined_error(b);
    // Indexed by the value of the operator, so the names must stay in the order of BinOp.
    static constexpr std::string_view kNames[] = {"and", "or", "+", "-", "*", "/", "//", "%", "**", "~"};
    std::string_view name = kNames[static_cast<int>(op)];
    bool nums = a.is_number() && b.is_number();
    // One floating operand is enough to make the whole operation floating: 1 + 2.0 is 3.0.
    bool floats = nums && (a.kind() == Value::Kind::floating || b.kind() == Value::Kind::floating);
    switch (op) {
    case BinOp::add:
        if (floats) return Value::floating(a.as_double() + b.as_double());
        if (nums) {
            int64_t r;
            // Python's integers grow without end; here a result beyond 64 bits is an error, since
            // signed overflow is undefined in C++.
            if (__builtin_add_overflow(a.as_int(), b.as_int(), &r)) return fail("bilangan terlalu besar");
            return Value::integer(r);
        }
        if (a.is_text() && b.is_text()) {
            if (a.as_text().size() + b.as_text().size() > kMaxTextBuilt) return fail("teks terlalu besar");
            return text_join(a, b);
        }
        if (a.kind() == Value::Kind::list && b.kind() == Value::Kind::list) {
            ValueList items;
            for (size_t i = 0; i < a.size(); ++i) items.push_back(a.at(i));
            for (size_t i = 0; i < b.size(); ++i) items.push_back(b.at(i));
            return Value::list(std::move(items), a.is_tuple());
        }
        return type_error(name, a, b);
    case BinOp::sub:
        if (floats) return Value::floating(a.as_double() - b.as_double());
        if (nums) {
            int64_t r;
            if (__builtin_sub_overflow(a.as_int(), b.as_int(), &r)) return fail("bilangan terlalu besar");
            return Value::integer(r);
        }
        return type_error(name, a, b);
    case BinOp::mul:
        if (floats) return Value::floating(a.as_double() * b.as_double());
        if (nums) {
            int64_t r;
            if (__builtin_mul_overflow(a.as_int(), b.as_int(), &r)) return fail("bilangan terlalu besar");
            return Value::integer(r);
        }
        // Repetition works from either side, so "ab" * 3 and 3 * "ab" both give "ababab".
        if ((a.is_text() || a.kind() == Value::Kind::list) && is_int_like(b)) return repeat(a, b.as_int());
        if ((b.is_text() || b.kind() == Value::Kind::list) && is_int_like(a)) return repeat(b, a.as_int());
        return type_error(name, a, b);
    case BinOp::div:
        if (!nums) return type_error(name, a, b);
        if (b.as_double() == 0) return fail("pembagian dengan nol");
        // "/" gives a floating result even for two integers: 6 / 2 is 3.0.
        return Value::floating(a.as_double() / b.as_double());
    case BinOp::floordiv:
        if (!nums) return type_error(name, a, b);
        if (b.as_double() == 0) return fail("pembagian dengan nol");
        if (floats) return Value::floating(std::floor(a.as_double() / b.as_double()));
        // The one integer quotient that does not fit, 2 to the power 63. It must be caught before
        // py_floordiv() divides.
        if (a.as_int() == INT64_MIN && b.as_int() == -1) return fail("bilangan terlalu besar");
        return Value::integer(py_floordiv(a.as_int(), b.as_int()));
    case BinOp::mod:
        // With a text on the left "%" is formatting, so this comes before the number check; the
        // right side may then be of another kind.
        if (a.is_text()) return percent_format(a, b);
        if (!nums) return type_error(name, a, b);
        if (b.as_double() == 0) return fail("pembagian dengan nol");
        if (floats) return Value::floating(py_fmod(a.as_double(), b.as_double()));
        // Any integer modulo -1 is 0. Answering here keeps INT64_MIN % -1, undefined in C++, away
        // from py_mod().
        if (b.as_int() == -1) return Value::integer(0);
        return Value::integer(py_mod(a.as_int(), b.as_int()));
    case BinOp::pow:
        if (!nums) return type_error(name, a, b);
        if (!floats && b.as_int() >= 0) {
            int64_t r = 1, base = a.as_int();
            for (int64_t e = b.as_int(); e > 0; --e) {
                if (__builtin_mul_overflow(r, base, &r)) return fail("bilangan terlalu besar");
                if (r == 0 || r == 1) break;
            }
            return Value::integer(r);
        }
        // Zero to a negative power is a division by zero, which std::pow would answer with
        // infinity.
        if (a.as_double() == 0 && b.as_double() < 0) return fail("pembagian dengan nol");
        return Value::floating(std::pow(a.as_double(), b.as_double()));
    default: return type_error(name, a, b);
    }
}

// Equality and membership are answered first and accept undefined values; the orderings after them
// refuse those. An ordering is reduced to c, which is negative, zero or positive, and op is
// applied to it at the end.
Result<bool> compare_op(CmpOp op, const Value& a, const Value& b) {
    // Texts compare and search byte by byte: a step for each 64 bytes.
    if (a.is_text() && b.is_text()) meter_work(std::min(a.as_text().size(), b.as_text().size()) / 64);
    if ((op == CmpOp::in || op == CmpOp::not_in) && b.is_text()) meter_work(b.as_text().size() / 64);
    switch (op) {
    case CmpOp::eq: return a.equals(b);
    case CmpOp::ne: return !a.equals(b);
    case CmpOp::in:
    case CmpOp::not_in: {
        bool found = false;
        if (b.is_text()) {
            if (!a.is_text()) return fail(fmt::format("\"in\" pada teks memerlukan teks di kiri, bukan {}", a.type_name()));
            // An empty text is found in every text, as in Python.
            found = b.as_text().find(a.as_text()) != std::string_view::npos;
        } else if (b.kind() == Value::Kind::list) {
            meter_work(b.size());
            for (size_t i = 0; i < b.size() && !found; ++i) found = b.at(i).equals(a);
        } else if (b.kind() == Value::Kind::map || b.kind() == Value::Kind::ns) {
            Value ignored;
            // Membership in a map looks at its keys, not its values; find_key() needs somewhere to
            // put the value, which is dropped.
            found = b.find_key(a, ignored);
        } else if (!b.is_undefined()) {
            return fail(fmt::format("nilai bertipe {} tidak bisa diperiksa dengan \"in\"", b.type_name()));
        }
        return op == CmpOp::in ? found : !found;
    }
    default: break;
    }
    if (a.is_undefined()) return undefined_error(a);
    if (b.is_undefined()) return undefined_error(b);
    int c;
    if (a.is_number() && b.is_number()) {
        if (a.kind() == Value::Kind::floating || b.kind() == Value::Kind::floating) {
            double x = a.as_double(), y = b.as_double();
            // NaN has no order. Without this return c would be 0, and "<=" and ">=" would be true.
            if (std::isnan(x) || std::isnan(y)) return false;
            c = x < y ? -1 : x > y ? 1 : 0;
        } else {
            // Two integers are compared as integers, because doubles cannot tell 2^53 from 2^53 +
            // 1.
            c = a.as_int() < b.as_int() ? -1 : a.as_int() > b.as_int() ? 1 : 0;
        }
    } else if (a.is_text() && b.is_text()) {
        // Bytes compare as unsigned, and for UTF-8 that gives the same order as comparing code
        // points.
        c = a.as_text().compare(b.as_text());
    } else {
        static constexpr std::string_view kNames[] = {"==", "!=", "<", "<=", ">", ">="};
        return fail(fmt::format("perbandingan \"{}\" tidak berlaku untuk {} dan {}", kNames[static_cast<int>(op)], a.type_name(),
                                b.type_name()));
    }
    switch (op) {
    case CmpOp::lt: return c < 0;
    case CmpOp::le: return c <= 0;
    case CmpOp::gt: return c > 0;
    case CmpOp::ge: return c >= 0;
    default: return false;
    }
}

// A key of the wrong kind or out of range gives an undefined value, not an error. Negative indexes
// count from the end: with 3 items, -1 becomes 2, while -4 becomes -1 and is a miss.
Value get_item(const Value& obj, const Value& key) {
    switch (obj.kind()) {
    case Value::Kind::list:
        if (Value out; key.is_text() && obj.find(key.as_text(), out)) return out;
        if (is_int_like(key)) {
            int64_t i = key.as_int();
            auto n = static_cast<int64_t>(obj.size());
            if (i < 0) i += n;
            if (i < 0 || i >= n) return Value::undefined();
            return obj.at(static_cast<size_t>(i));
        }
        return Value::undefined();
    case Value::Kind::text:
        if (is_int_like(key)) {
            auto offsets = code_point_offsets(obj.as_text());
            int64_t i = key.as_int();
            auto n = static_cast<int64_t>(offsets.size()) - 1;
            if (i < 0) i += n;
            if (i < 0 || i >= n) return Value::undefined();
            auto k = static_cast<size_t>(i);
            // The entry after k is there even for the last character, since offsets ends with the
            // end of the text. A character of a safe text stays safe.
            return Value::text(std::string(obj.as_text().substr(offsets[k], offsets[k + 1] - offsets[k])), obj.is_safe());
        }
        return Value::undefined();
    case Value::Kind::map:
    case Value::Kind::ns: {
        Value out;
        if (obj.find_key(key, out)) return out;
        return Value::undefined();
    }
    case Value::Kind::loop:
        if (key.is_text()) {
            auto r = loop_attr(*obj.as_loop(), key.as_text());
            // A failed or undefined answer becomes an undefined value without a name.
            if (r && !r->is_undefined()) return *r;
        }
        return Value::undefined();
    default: return Value::undefined();
    }
}

// Follows Python's s[start:stop:step], where an omitted part is none. The bounds are first
// clamped, then the chosen positions are gathered, then copied; a safe text stays safe and a tuple
// stays a tuple.
Result<Value> slice_value(const Value& obj, std::optional<int64_t> start, std::optional<int64_t> stop,
                          std::optional<int64_t> step) {
    if (!obj.is_text() && obj.kind() != Value::Kind::list)
        return fail(fmt::format("nilai bertipe {} tidak bisa diiris", obj.type_name()));
    int64_t st = step.value_or(1);
    if (st == 0) return fail("langkah irisan tidak boleh nol");
    MeteredVector<size_t> offsets;
    int64_t n;
    if (obj.is_text()) {
        offsets = code_point_offsets(obj.as_text());
        n = static_cast<int64_t>(offsets.size()) - 1;
    } else {
        n = static_cast<int64_t>(obj.size());
    }
    // Counts a negative bound from the end, then clamps it. Going backwards the range is -1 to n -
    // 1, with -1 standing for "before the first". For "abcde"[::-1] that gives from 4 and to -1,
    // so all five are taken. A default is returned untouched, or a stop of -1 would turn into n -
    // 1 and the slice would be empty.
    auto adjust = [&](std::optional<int64_t> v, int64_t dflt) {
        if (!v) return dflt;
        int64_t x = *v;
        if (x < 0) x += n;
        if (st > 0) return std::clamp<int64_t>(x, 0, n);
        return std::clamp<int64_t>(x, -1, n - 1);
    };
    int64_t from = adjust(start, st > 0 ? 0 : n - 1);
    int64_t to = adjust(stop, st > 0 ? n : -1);
    std::vector<int64_t> picks;
    for (int64_t i = from; st > 0 ? i < to : i > to; i += st) picks.push_back(i);
    if (obj.is_text()) {
        std::string s;
        std::string_view t = obj.as_text();
        // With step 1 the picks are neighbours, so one copy covers them. The empty test is needed
        // because front() and back() are undefined on an empty vector.
        if (st == 1 && !picks.empty()) {
            s = t.substr(offsets[static_cast<size_t>(picks.front())],
                         offsets[static_cast<size_t>(picks.back()) + 1] - offsets[static_cast<size_t>(picks.front())]);
        } else {
            for (int64_t i : picks) {
                auto k = static_cast<size_t>(i);
                s += t.substr(offsets[k], offsets[k + 1] - offsets[k]);
            }
        }
        return Value::text(std::move(s), obj.is_safe());
    }
    ValueList items;
    items.reserve(picks.size());
    for (int64_t i : picks) items.push_back(obj.at(static_cast<size_t>(i)));
    return Value::list(std::move(items), obj.is_tuple());
}

}  // namespace tk::tpl
