/*
 * Builds text from a format string and values in two dialects, percent conversions and brace
 * fields. Each entry point walks its format once from left to right, copies the literal characters
 * and turns every field into one finished piece or a failure. The number helpers give digits
 * without a sign, and pad joins sign, digits and fill as the last step, which lets zeros go
 * between them. A piece is escaped only after padding, so widths count the characters of the value
 * and not those of its escapes. The result is trusted HTML exactly when the format text is.
 */
#include "export/site/template/template_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "lib/unicode.h"

namespace tk::tpl {

namespace {

// Booleans count as integers here, so "%d" and "%c" read them through as_int() like any other
// whole number.
bool is_int_like(const Value& v) { return v.kind() == Value::Kind::integer || v.kind() == Value::Kind::boolean; }

// A float as C's printf writes it, which is what Python's own formatting
// gives for finite numbers and for inf and nan.
std::string c_float(double d, char conv, int precision, bool alt) {
    // The sign is left out on purpose: fabs drops it and the callers give it to pad separately, so
    // that zeros can stand between sign and digits. With conv 'f' and alt set the format built
    // here is "%#.*f", six bytes with its terminator.
    char spec[16];
    std::snprintf(spec, sizeof spec, "%%%s.*%c", alt ? "#" : "", conv);
    char buf[512];
    // A parsed precision can be as high as 100000, but no more than 300 digits are asked of
    // snprintf.
    int n = std::snprintf(buf, sizeof buf, spec, std::clamp(precision, 0, 300), std::fabs(d));
    // snprintf returns the length it needed without the terminator, so a result equal to the
    // buffer size has already been cut. 1e308 as 'f' with 300 decimals needs 309 + 1 + 300 = 610
    // characters and takes this second, exactly sized pass. A negative result ends as an empty
    // string.
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf) {
        std::string big(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
        std::snprintf(big.data(), big.size(), spec, std::clamp(precision, 0, 300), std::fabs(d));
        big.pop_back();
        return big;
    }
    return std::string(buf, static_cast<size_t>(n));
}

// Collects digits from the lowest upwards and returns them reversed. Zero would never enter the
// loop and would come out empty, hence the early return. The base must lie between 2 and 16, as
// the digit table has 16 entries.
std::string int_digits(uint64_t magnitude, int base, bool upper) {
    if (magnitude == 0) return "0";
    std::string s;
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    while (magnitude) {
        s += digits[magnitude % static_cast<uint64_t>(base)];
        magnitude /= static_cast<uint64_t>(base);
    }
    return {s.rbegin(), s.rend()};
}

// Negates in unsigned arithmetic, since -i overflows for the smallest int64_t. That value comes
// out as 2^63, which int64_t cannot hold.
uint64_t magnitude_of(int64_t i) { return i < 0 ? uint64_t(0) - static_cast<uint64_t>(i) : static_cast<uint64_t>(i); }

// Puts `sep` between groups of `every` digits counted from the right; a zero `sep` means no
// grouping. "1234567" by 3 has a lead of 7 % 3 = 1 digit and becomes "1,234,567". The input must
// be bare digits, since a sign or a point would be counted as one.
std::string grouped(std::string digits, char sep, size_t every) {
    if (!sep) return digits;
    std::string out;
    size_t lead = digits.size() % every;
    for (size_t i = 0; i < digits.size(); ++i) {
        // The `i >= lead` test matters because i - lead is unsigned. For "12345" the lead is 2,
        // and at i = 1 the difference wraps to the largest size_t, which is divisible by 3 and
        // would put a separator after the first digit.
        if (i && (i - lead) % every == 0 && i >= lead) out += sep;
        out += digits[i];
    }
    return out;
}

// Pads `body` (after `sign`, which '=' keeps in front) to `width` code points.
std::string pad(std::string_view sign, std::string_view body, std::string_view fill, char align, int64_t width) {
    // `fill` has to be a single code point, of however many bytes, for the result to come out at
    // `width`. Text that is already as wide or wider is returned whole, never cut.
    const auto len = static_cast<int64_t>(utf8_length(sign) + utf8_length(body));
    std::string out;
    if (width <= len) {
        out += sign;
        out += body;
        return out;
    }
    const auto gap = static_cast<size_t>(width - len);
    auto fills = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) out += fill;
    };
    switch (align) {
    case '<': out += sign; out += body; fills(gap); break;
    // An odd gap puts the extra fill on the right: a gap of 5 gives 2 before and 3 after.
    case '^': fills(gap / 2); out += sign; out += body; fills(gap - gap / 2); break;
    case '=': out += sign; fills(gap); out += body; break;
    default: fills(gap); out += sign; out += body; break;
    }
    return out;
}

// Trust follows the format text alone, which is why append_field has to escape untrusted values
// before they reach `text`.
Value escaped_into(const Value& fmt, std::string text) {
    return Value::text(std::move(text), fmt.is_safe());
}

// The text a value gives for `%s` or `{}` inside trusted HTML: escaped
// unless it is trusted itself.
void append_field(std::string& out, const Value& fmt, const Value& v, const std::string& text) {
    if (fmt.is_safe() && !v.is_safe()) append_escaped(out, text);
    else out += text;
}

// What stood between the '%' and the conversion letter. Precision -1 means none was written, which
// differs from an explicit 0: "%.0s" gives an empty text and "%s" the whole one.
struct PercentSpec {
    bool left = false, zero = false, plus = false, space = false, alt = false;
    int64_t width = 0;
    int precision = -1;
};

// Formats one value for one conversion letter and returns it padded but not escaped. The text
// cases and inf or nan return early with space padding; integers and finite floats only fill
// `sign` and `body` and share the padding at the end.
Result<std::string> percent_one(const Value& a, char conv, const PercentSpec& s) {
    std::string sign, body;
    switch (conv) {
    case 's':
    case 'r':
    case 'a': {
        std::string t;
        if (conv == 's') a.append_str(t);
        else a.append_repr(t);
        if (s.precision >= 0) t = utf8_prefix(t, static_cast<size_t>(s.precision));
        return pad("", t, " ", s.left ? '<' : '>', s.width);
    }
    case 'c':
        if (is_int_like(a)) {
            // The range is checked on the 64-bit value before the cast to char32_t, which would
            // otherwise cut a large number down to some other character.
            int64_t cp = a.as_int();
            if (cp < 0 || cp > 0x10FFFF) return fail("%c memerlukan kode karakter yang sah");
            utf8_append(body, static_cast<char32_t>(cp));
        } else if (a.is_text() && utf8_length(a.as_text()) == 1) {
            body = a.as_text();
        } else {
            return fail(fmt::format("%c memerlukan bilangan bulat atau satu karakter, bukan {}", a.type_name()));
        }
        return pad("", body, " ", s.left ? '<' : '>', s.width);
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
        int64_t i;
        if (is_int_like(a)) i = a.as_int();
        else if (a.kind() == Value::Kind::floating && (conv == 'd' || conv == 'i' || conv == 'u')) {
            double d = a.as_double();
            // The limit lies just under 2^63, about 9.22e18, so the cast below stays in range;
            // converting a larger double, inf or nan to int64_t is undefined. Truncation goes
            // towards zero, so -3.9 prints as -3.
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return fail("bilangan terlalu besar untuk format teks dengan \"%\"");
            i = static_cast<int64_t>(std::trunc(d));
        } else {
            return fail(fmt::format("%{} memerlukan bilangan, bukan {}", conv, a.type_name()));
        }
        int base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
        body = int_digits(magnitude_of(i), base, conv == 'X');
        // For integers the precision is a minimum number of digits: "%.5d" with 42 gives 00042. It
        // is applied before the sign and base prefix are added, so neither counts as a digit.
        if (s.precision > 0 && body.size() < static_cast<size_t>(s.precision))
            body.insert(0, static_cast<size_t>(s.precision) - body.size(), '0');
        sign = i < 0 ? "-" : s.plus ? "+" : s.space ? " " : "";
        // The base prefix travels in `sign` so that zero padding lands behind it: "%#06x" with 255
        // has sign "0x", body "ff" and a gap of 2, giving 0x00ff.
        if (s.alt && base != 10) sign += conv == 'o' ? "0o" : conv == 'x' ? "0x" : "0X";
        break;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': {
        if (!a.is_number()) return fail(fmt::format("%{} memerlukan bilangan, bukan {}", conv, a.type_name()));
        double d = a.as_double();
        body = c_float(d, conv, s.precision < 0 ? 6 : s.precision, s.alt);
        // signbit is used instead of d < 0 so that -0.0 keeps its minus. A nan never shows one,
        // whatever its sign bit says.
        sign = std::signbit(d) && !std::isnan(d) ? "-" : s.plus ? "+" : s.space ? " " : "";
        // inf and nan leave here so that the zero flag cannot put zeros in front of a word.
        if (!std::isfinite(d)) return pad(sign, body, " ", s.left ? '<' : '>', s.width);
        break;
    }
    default: return fail(fmt::format("format \"%{}\" tidak didukung", conv));
    }
    // '-' is tested first, so it wins over '0' when both flags are given: "%-05d" with 42 pads
    // with spaces on the right.
    if (s.left) return pad(sign, body, " ", '<', s.width);
    if (s.zero) return pad(sign, body, "0", '=', s.width);
    return pad(sign, body, " ", '>', s.width);
}

// One replacement field's value: "0", "name", then ".attr" or "[key]" parts.
Result<Value> field_value(std::string_view name, const CallArgs& args, size_t& auto_index, int& numbering) {
    // `auto_index` and `numbering` belong to the caller and live for one whole format string,
    // nested fields included. `numbering` is 0 until the first unnamed or numbered field, then 1
    // for "{}" or 2 for "{0}", and it must not change afterwards. Named fields leave both alone.
    size_t end = name.find_first_of(".[");
    std::string_view head = name.substr(0, end);
    Value v;
    bool digits = !head.empty() && std::all_of(head.begin(), head.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (head.empty() || digits) {
        int mode = head.empty() ? 1 : 2;
        if (numbering && numbering != mode) return fail("format() tidak bisa mencampur penomoran otomatis dan manual");
        numbering = mode;
        size_t index = auto_index;
        // A number too long for size_t makes from_chars fail; it becomes SIZE_MAX, and the next
        // check reports it with the digits as they were written.
        if (head.empty()) ++auto_index;
        else if (std::from_chars(head.data(), head.data() + head.size(), index).ec != std::errc())
            index = SIZE_MAX;  // past any argument
        if (index == SIZE_MAX) return fail(fmt::format("format() tidak punya argumen ke-{}", head));
        if (index >= args.positional.size()) return fail(fmt::format("format() tidak punya argumen ke-{}", index));
        v = args.positional[index];
    } else {
        bool found = false;
        for (const auto& [k, val] : args.named)
            if (k == head) {
                v = val;
                found = true;
            }
        if (!found) return fail(fmt::format("format() tidak punya argumen \"{}\"", head));
    }
    std::string_view rest = end == std::string_view::npos ? std::string_view() : name.substr(end);
    while (!rest.empty()) {
        if (rest[0] == '.') {
            size_t stop = rest.find_first_of(".[", 1);
            std::string_view attr = rest.substr(1, stop == std::string_view::npos ? std::string_view::npos : stop - 1);
            Value next;
            // A map has no attributes here, even when it holds an entry of that name; its entries
            // are reached with "[key]".
            if (v.kind() == Value::Kind::map || !v.find(attr, next))
                return fail(fmt::format("{} tidak punya atribut \"{}\"", v.type_name(), attr));
            v = next;
            rest = stop == std::string_view::npos ? std::string_view() : rest.substr(stop);
        } else {
            size_t close = rest.find(']');
            if (close == std::string_view::npos) return fail("format(): \"[\" tanpa \"]\"");
            std::string_view key = rest.substr(1, close - 1);
            bool num = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
            int64_t at = -1;
            // An index that does not fit int64_t becomes -1. Cast to size_t below, that is larger
            // than any list, so it cannot pick an item by position.
            if (num && std::from_chars(key.data(), key.data() + key.size(), at).ec != std::errc()) at = -1;
            // A key counts as a number only when it is all digits. "[-1]" is therefore the text
            // "-1" and does not count from the end of a list.
            Value k = num ? Value::integer(at) : Value::text(std::string(key));
            Value next;
            if (v.kind() == Value::Kind::list && num && static_cast<size_t>(k.as_int()) < v.size()) next = v.at(static_cast<size_t>(k.as_int()));
            else if (!v.find_key(k, next)) return fail(fmt::format("format(): kunci {} tidak ada", num ? std::string(key) : "'" + std::string(key) + "'"));
            v = next;
            rest = rest.substr(close + 1);
        }
    }
    return v;
}

}  // namespace

// Parses each conversion in a fixed order: name, flags, width, precision, length letters,
// conversion letter. `i` stands on the conversion letter when a round ends, and the loop's own
// step moves past it.
Result<Value> percent_format(const Value& fmt_value, const Value& arg) {
    ValueList args;
    const bool mapping = arg.kind() == Value::Kind::map;
    if (arg.kind() == Value::Kind::list && arg.is_tuple()) {
        for (size_t i = 0; i < arg.size(); ++i) args.push_back(arg.at(i));
    } else {
        // A map is pushed as well, so a plain "%s" with a map prints the whole map.
        args.push_back(arg);
    }
    std::string_view f = fmt_value.as_text();
    std::string out;
    size_t next = 0;
    bool named_used = false;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            out += f[i];
            continue;
        }
        auto incomplete = [] { return fail("format teks dengan \"%\" tidak lengkap"); };
        if (++i >= f.size()) return incomplete();
        Value named;
        bool has_name = false;
        if (f[i] == '(') {
            size_t close = f.find(')', i);
            if (close == std::string_view::npos) return incomplete();
            if (!mapping) return fail("format \"%(nama)\" memerlukan peta");
            std::string_view key = f.substr(i + 1, close - i - 1);
            if (!arg.find(key, named)) return fail(fmt::format("kunci \"{}\" tidak ada untuk format teks dengan \"%\"", key));
            has_name = named_used = true;
            i = close + 1;
        }
        PercentSpec s;
        // Flags may come in any order and may repeat. A '0' is taken here as a flag, so the width
        // read afterwards starts with a digit from 1 to 9.
        for (; i < f.size() && std::string_view("-0+ #").find(f[i]) != std::string_view::npos; ++i) {
            s.left |= f[i] == '-';
            s.zero |= f[i] == '0';
            s.plus |= f[i] == '+';
            s.space |= f[i] == ' ';
            s.alt |= f[i] == '#';
        }
        if (i < f.size() && f[i] == '*') return fail("lebar \"*\" dalam format teks dengan \"%\" tidak didukung");
        // The cap is applied at each digit, so neither a long run of digits nor the pad it asks
        // for can grow without bound. The precision below is an int and relies on the same cap to
        // avoid overflow.
        for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) s.width = std::min<int64_t>(s.width * 10 + (f[i] - '0'), 100000);
        if (i < f.size() && f[i] == '.') {
            s.precision = 0;
            for (++i; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) s.precision = std::min(s.precision * 10 + (f[i] - '0'), 100000);
        }
        while (i < f.size() && (f[i] == 'h' || f[i] == 'l' || f[i] == 'L')) ++i;
        if (i >= f.size()) return incomplete();
        // The test comes after flags and width, so "%5%" also gives a bare percent sign. It uses
        // up no argument.
        if (f[i] == '%') {
            out += '%';
            continue;
        }
        const Value* a = &named;
        if (!has_name) {
            if (next >= args.size()) return fail("argumen untuk format teks dengan \"%\" kurang");
            a = &args[next++];
        }
        TK_ASSIGN(std::string piece, percent_one(*a, f[i], s));
        append_field(out, fmt_value, *a, piece);
    }
    // Left-over values are an error for a tuple or a single value, but not for a map, whose
    // entries need not all be named.
    if (!mapping && !named_used && next < args.size())
        return fail("tidak semua argumen dipakai dalam format teks dengan \"%\"");
    return escaped_into(fmt_value, std::move(out));
}

// Reads the specification strictly from left to right, with each part optional, then formats by
// kind of value: text, integer, or float. An empty specification bypasses all of this and gives
// v.str().
Result<std::string> format_spec_apply(const Value& v, std::string_view spec) {
    if (spec.empty()) return v.str();
    // [[fill]align][sign][#][0][width][grouping][.precision][type]
    std::string fill = " ";
    char align = 0, sign = '-', grouping = 0, type = 0;
    bool alt = false;
    int64_t width = 0;
    int precision = -1;
    size_t i = 0;
    auto offsets = code_point_offsets(spec);
    // The fill is looked for before a lone alignment sign because it may itself be one: in "<<5"
    // the first '<' is the fill and the second the alignment. Offsets are used instead of bytes so
    // that a fill outside ASCII is taken whole.
    if (offsets.size() > 2) {
        std::string_view second = spec.substr(offsets[1], offsets[2] - offsets[1]);
        if (second.size() == 1 && std::string_view("<>^=").find(second[0]) != std::string_view::npos) {
            fill = spec.substr(0, offsets[1]);
            align = second[0];
            i = offsets[2];
        }
    }
    if (!align && i < spec.size() && std::string_view("<>^=").find(spec[i]) != std::string_view::npos) align = spec[i++];
    if (i < spec.size() && (spec[i] == '+' || spec[i] == '-' || spec[i] == ' ')) sign = spec[i++];
    if (i < spec.size() && spec[i] == '#') alt = (++i, true);
    if (i < spec.size() && spec[i] == '0') {
        // A leading zero means zero fill between sign and digits: "05d" with -42 gives -0042.
        if (!align) {
            fill = "0";
            align = '=';
        }
        ++i;
    }
    for (; i < spec.size() && spec[i] >= '0' && spec[i] <= '9'; ++i) width = std::min<int64_t>(width * 10 + (spec[i] - '0'), 100000);
    if (i < spec.size() && (spec[i] == ',' || spec[i] == '_')) grouping = spec[i++];
    if (i < spec.size() && spec[i] == '.') {
        precision = 0;
        bool any = false;
        for (++i; i < spec.size() && spec[i] >= '0' && spec[i] <= '9'; ++i, any = true)
            precision = std::min(precision * 10 + (spec[i] - '0'), 100000);
        // Unlike in a percent format, where "%.f" means precision 0, a point without digits is
        // refused here.
        if (!any) return fail("format tidak sah: presisi tanpa angka");
    }
    if (i < spec.size()) type = spec[i++];
    if (i != spec.size()) return fail(fmt::format("format \"{}\" tidak sah", spec));

    auto sign_of = [&](bool negative) -> std::string {
        if (negative) return "-";
        return sign == '+' ? "+" : sign == ' ' ? " " : "";
    };
    if (v.is_text()) {
        if (type && type != 's') return fail(fmt::format("format \"{}\" tidak berlaku untuk teks", type));
        if (align == '=') return fail("perataan \"=\" tidak berlaku untuk teks");
        std::string body(v.as_text());
        if (precision >= 0) body = utf8_prefix(body, static_cast<size_t>(precision));
        // Text goes to the left unless told otherwise, numbers to the right.
        return pad("", body, fill, align ? align : '<', width);
    }
    if (!v.is_number()) return fail(fmt::format("format \"{}\" tidak berlaku untuk {}", spec, v.type_name()));
    const char dflt_align = align ? align : '>';
    // The type letter can turn an integer into a float: 3 with ".1f" takes the float branch and
    // gives 3.0. Without such a letter an integer stays one and refuses a precision.
    const bool to_float = v.kind() == Value::Kind::floating || (type && std::string_view("eEfFgG%").find(type) != std::string_view::npos);
    if (!to_float) {
        if (precision >= 0) return fail("presisi tidak berlaku untuk bilangan bulat");
        int64_t n = v.as_int();
        std::string prefix = sign_of(n < 0);
        std::string body;
        switch (type) {
        case 0:
        case 'd':
        case 'n': body = grouped(int_digits(magnitude_of(n), 10, false), grouping, 3); break;
        case 'b':
        case 'o':
        case 'x':
        case 'X': {
            int base = type == 'b' ? 2 : type == 'o' ? 8 : 16;
            // Digits in these bases are grouped by four, not three: 65536 with "_x" is 10000 in
            // hexadecimal and prints as 1_0000.
            body = grouped(int_digits(magnitude_of(n), base, type == 'X'), grouping == '_' ? '_' : 0, 4);
            if (alt) prefix += type == 'b' ? "0b" : type == 'o' ? "0o" : type == 'x' ? "0x" : "0X";
            break;
        }
        case 'c':
            if (n < 0 || n > 0x10FFFF) return fail("format \"c\" memerlukan kode karakter yang sah");
            utf8_append(body, static_cast<char32_t>(n));
            // A character has no sign, so one asked for with '+' is dropped.
            prefix.clear();
            break;
        default: return fail(fmt::format("format \"{}\" tidak berlaku untuk bilangan bulat", type));
        }
        return pad(prefix, body, fill, dflt_align, width);
    }
    double d = v.as_double();
    std::string prefix = sign_of(std::signbit(d) && !std::isnan(d));
    std::string body;
    int p = precision < 0 ? 6 : precision;
    switch (type) {
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': body = c_float(d, type, p, alt); break;
    case '%': body = c_float(d * 100, 'f', p, alt) + "%"; break;
    case 0:
    case 'n':
        if (precision < 0) {
            body = float_repr(std::fabs(d));
        } else {
            // Like "g", but a fixed-point result keeps one digit after the point.
            body = c_float(d, 'g', std::max(precision, 1), alt);
            // 3.0 with ".3" comes from "g" as "3" and becomes "3.0". A result with an exponent, or
            // inf and nan, must not get the suffix.
            if (std::isfinite(d) && body.find_first_of(".e") == std::string::npos) body += ".0";
        }
        break;
    default: return fail(fmt::format("format \"{}\" tidak berlaku untuk bilangan pecahan", type));
    }
    if (grouping && std::isfinite(d)) {
        // Only the digits before the point or exponent are grouped: 1234567.5 is split into
        // "1234567" and ".5" and gives 1,234,567.5.
        size_t int_end = body.find_first_not_of("0123456789");
        body = grouped(body.substr(0, int_end), grouping, 3) + (int_end == std::string::npos ? "" : body.substr(int_end));
    }
    return pad(prefix, body, fill, dflt_align, width);
}

// Copies literal text, undoes doubled braces, and for each field splits name, conversion and
// specification before formatting. `auto_index` and `numbering` are shared by all fields of this
// call.
Result<Value> str_format(const Value& fmt_value, const CallArgs& args) {
    std::string_view f = fmt_value.as_text();
    std::string out;
    size_t auto_index = 0;
    int numbering = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (c == '}') {
            if (i + 1 < f.size() && f[i + 1] == '}') {
                out += '}';
                ++i;
                continue;
            }
            return fail("format(): \"}\" tunggal dalam teks format");
        }
        if (c != '{') {
            out += c;
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        // The field up to its matching brace; a spec may hold one nested field.
        size_t depth = 1, j = i + 1;
        for (; j < f.size() && depth; ++j) {
            if (f[j] == '{') ++depth;
            else if (f[j] == '}') --depth;
        }
        if (depth) return fail("format(): \"{\" tanpa \"}\"");
        // `j` stands one past the closing brace. For "{0:>{1}}" i is 0 and j is 8, so the field is
        // the 6 characters "0:>{1}", and setting i to 7 lets the loop go on after the brace.
        std::string_view field = f.substr(i + 1, j - i - 2);
        i = j - 1;
        size_t colon = std::string_view::npos;
        size_t bracket = 0;
        // Colons and exclamation marks inside square brackets belong to a key, so "{a[x:y]}" has
        // the key "x:y" and no specification.
        for (size_t k = 0; k < field.size(); ++k) {
            if (field[k] == '[') ++bracket;
            else if (field[k] == ']' && bracket) --bracket;
            else if (!bracket && (field[k] == ':' || field[k] == '!')) {
                colon = k;
                break;
            }
        }
        std::string_view name = field.substr(0, colon);
        char conversion = 0;
        std::string spec;
        if (colon != std::string_view::npos) {
            std::string_view rest = field.substr(colon);
            if (rest[0] == '!') {
                if (rest.size() < 2 || std::string_view("rsa").find(rest[1]) == std::string_view::npos)
                    return fail("format(): konversi harus !r, !s atau !a");
                conversion = rest[1];
                rest.remove_prefix(2);
                if (!rest.empty() && rest[0] != ':') return fail("format(): \":\" diharapkan setelah konversi");
            }
            if (!rest.empty()) {
                // One level of nested fields inside the spec, as Python allows.
                std::string_view raw = rest.substr(1);
                for (size_t k = 0; k < raw.size(); ++k) {
                    if (raw[k] != '{') {
                        spec += raw[k];
                        continue;
                    }
                    size_t close = raw.find('}', k);
                    if (close == std::string_view::npos) return fail("format(): \"{\" tanpa \"}\"");
                    TK_ASSIGN(Value inner, field_value(raw.substr(k + 1, close - k - 1), args, auto_index, numbering));
                    spec += inner.str();
                    k = close;
                }
            }
        }
        TK_ASSIGN(Value v, field_value(name, args, auto_index, numbering));
        // The converted text takes the place of `v`, so the trust tests below look at the new text
        // and not at the original value.
        if (conversion) {
            std::string t;
            if (conversion == 's') v.append_str(t);
            else v.append_repr(t);
            v = Value::text(std::move(t));
        }
        // A specification could cut trusted HTML in the middle of a tag or count its markup as
        // width.
        if (v.is_safe() && !spec.empty()) return fail("format(): teks HTML tepercaya tidak menerima spesifikasi format");
        TK_ASSIGN(std::string piece, format_spec_apply(v, spec));
        append_field(out, fmt_value, v, piece);
    }
    return escaped_into(fmt_value, std::move(out));
}

}  // namespace tk::tpl
