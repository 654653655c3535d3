/*
 * Runs the built-in functions and methods a template can call, following Python's names for them.
 * call_method() picks a handler by the kind of the receiver, and the handler compares the name
 * branch by branch, checking the arguments through Args before it reads them. Each call has three
 * outcomes: an error, a value, or an empty optional, which means that this receiver has no such
 * method. Cyclers and joiners keep their position in an ObjectState made by call_global(), and
 * later calls advance it.
 */
#include "export/site/template/template_methods.h"

#include <array>

#include "export/site/template/template_env.h"
#include "export/site/template/template_format.h"
#include "export/site/template/template_ops.h"
#include "lib/regex.h"
#include "lib/unicode.h"

namespace tk::tpl {

namespace {

using R = std::optional<Value>;

// Counts the values range() may produce, not their size, because the whole list is built at once.
constexpr int64_t kMaxRange = 100000;

// Keep this in step with the branches of call_global(): a name listed here without a branch there
// is reported as known, yet calling it gives an empty result.
constexpr std::array kGlobals = {std::string_view("range"), std::string_view("dict"), std::string_view("namespace"),
                                 std::string_view("cycler"), std::string_view("joiner")};

// These tables only answer method_known(). The handlers compare names on their own, so a new
// method needs an entry here and a branch in its handler.
constexpr std::array kTextMethods = {
    "capitalize", "casefold", "center", "count", "endswith", "find", "format", "index", "isalnum", "isalpha",
    "isdecimal", "isdigit", "islower", "isnumeric", "isspace", "istitle", "isupper", "join", "ljust", "lower",
    "lstrip", "partition", "removeprefix", "removesuffix", "replace", "rfind", "rindex", "rjust", "rpartition",
    "rsplit", "rstrip", "split", "splitlines", "startswith", "strip", "swapcase", "title", "upper", "zfill"};
constexpr std::array kMapMethods = {"get", "items", "keys", "values", "copy"};
constexpr std::array kListMethods = {"count", "index", "copy"};
constexpr std::array kObjectMethods = {"next", "reset"};

// Python's, on texts, lists and maps, that we do not build.
constexpr std::array kUnbuiltMethods = {"append", "clear", "encode", "expandtabs", "extend", "format_map",
                                        "fromkeys", "insert", "isascii", "isidentifier", "isprintable", "maketrans",
                                        "pop", "popitem", "remove", "reverse", "setdefault", "sort", "translate",
                                        "update"};

template <typename List>
bool listed(const List& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Booleans pass as integers, as they do in Python.
bool is_int_like(const Value& v) { return v.kind() == Value::Kind::integer || v.kind() == Value::Kind::boolean; }

// The result is marked safe exactly when the input text was, whatever the method did to it.
Value keep_safety(const Value& input, std::string s) { return Value::text(std::move(s), input.is_safe()); }

// Python's character classes for the is...() methods, by Unicode category.
bool all_match(std::string_view s, const Regex& re) {
    // Python's is...() methods are false for an empty text. Below, a search that fails counts as
    // no match.
    if (s.empty()) return false;
    auto hit = re.search(s);
    return hit && *hit;
}

// The patterns are built once, on first use, and shared by later calls. They end in \z because $
// could also match before a final newline and let "12\n" through. Names without a test of their
// own, isdigit and isdecimal, get the decimal digits.
const Regex& class_regex(std::string_view method) {
    static const Regex digits = Regex::fixed("^\\p{Nd}+\\z");
    static const Regex numeric = Regex::fixed("^\\p{N}+\\z");
    static const Regex alpha = Regex::fixed("^\\p{L}+\\z");
    static const Regex alnum = Regex::fixed("^[\\p{L}\\p{N}]+\\z");
    if (method == "isnumeric") return numeric;
    if (method == "isalpha") return alpha;
    if (method == "isalnum") return alnum;
    return digits;
}

// A character has case when its two case forms differ, so digits, spaces and punctuation have
// none.
bool cased(std::string_view ch) { return utf8_lower(ch) != utf8_upper(ch); }

// Gives access to a text by code point instead of by byte. Character i runs from at[i] to at[i +
// 1], so the offsets must include the end of the text: "aé" needs 0, 1 and 3, which makes two
// characters. It only views the text, which must outlive it.
struct Chars {
    std::string_view text;
    MeteredVector<size_t> at;
    explicit Chars(std::string_view s) : text(s), at(code_point_offsets(s)) {}
    size_t size() const { return at.size() - 1; }
    std::string_view operator[](size_t i) const { return text.substr(at[i], at[i + 1] - at[i]); }
};

// A cased character is raised after an uncased one and lowered after a cased one, so any uncased
// character starts a new word: "it's 3rd" becomes "It'S 3Rd".
std::string title_case(std::string_view s) {
    Chars c(s);
    std::string out;
    bool prev_cased = false;
    for (size_t i = 0; i < c.size(); ++i) {
        bool is_cased = cased(c[i]);
        out += is_cased ? (prev_cased ? utf8_lower(c[i]) : utf8_upper(c[i])) : std::string(c[i]);
        prev_cased = is_cased;
    }
    return out;
}

bool is_title(std::string_view s) {
    Chars c(s);
    bool prev_cased = false, any = false;
    for (size_t i = 0; i < c.size(); ++i) {
        std::string_view ch = c[i];
        if (!cased(ch)) {
            prev_cased = false;
            continue;
        }
        bool upper = utf8_upper(ch) == ch;
        // An upper case letter may only follow an uncased character, and a lower case one only a
        // cased character. In "AB" the B is upper with prev_cased set, so the text is refused.
        if (upper == prev_cased) return false;
        prev_cased = any = true;
    }
    // Without any, a text with no letters, such as "12", would pass as a title.
    return any;
}

}  // namespace

// The padding Python's str.center() puts on each side.
std::string text_center(std::string_view s, int64_t width, std::string_view fill) {
    // Widths count code points, not bytes. A width that is negative or no longer than the text
    // adds nothing.
    const auto len = static_cast<int64_t>(utf8_length(s));
    if (width <= len) return std::string(s);
    const int64_t marg = width - len;
    // An odd margin cannot be halved evenly; the spare fill goes left only when the width is odd
    // too. "ab" in 5 has a margin of 3 and gets 2 left and 1 right, while "abc" in 6 gets 1 left
    // and 2 right.
    const int64_t left = marg / 2 + (marg & width & 1);
    std::string out;
    for (int64_t i = 0; i < left; ++i) out += fill;
    out += s;
    for (int64_t i = 0; i < marg - left; ++i) out += fill;
    return out;
}

namespace {

// Line breaks as Python's str.splitlines() knows them.
size_t line_break_at(std::string_view s, size_t i) {
    // The result is the length of the break in bytes, or 0 when there is none at i. "\r\n" is
    // taken as one break of 2, since two breaks would add a blank line between its halves.
    size_t len;
    uint32_t cp = decode_at(s, i, len);
    if (cp == '\r' && i + 1 < s.size() && s[i + 1] == '\n') return 2;
    if (cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || (cp >= 0x1C && cp <= 0x1E) || cp == 0x85 || cp == 0x2028 ||
        cp == 0x2029)
        return len;
    return 0;
}

}  // namespace

// The lines are views into s and must not outlive it. With keepends each line carries its own
// break.
MeteredVector<std::string_view> text_lines(std::string_view s, bool keepends) {
    MeteredVector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < s.size();) {
        size_t br = line_break_at(s, i);
        if (!br) {
            size_t len;
            decode_at(s, i, len);
            // i moves by whole code points because line_break_at() decodes from it.
            i += len;
            continue;
        }
        lines.push_back(s.substr(start, (keepends ? i + br : i) - start));
        i += br;
        start = i;
    }
    // Only a remainder with something in it becomes a line, so "a\n" gives one line and an empty
    // text gives none, while "a\n\nb" keeps the blank line in the middle.
    if (start < s.size()) lines.push_back(s.substr(start));
    return lines;
}

namespace {

ValueList split_lines(const Value& obj, bool keepends) {
    ValueList lines;
    for (std::string_view line : text_lines(obj.as_text(), keepends)) lines.push_back(keep_safety(obj, std::string(line)));
    return lines;
}

// Python's str.split() and rsplit() without a separator: runs of white space.
ValueList split_space(const Value& obj, int64_t maxsplit, bool from_right) {
    std::string_view s = obj.as_text();
    // Words are found first, as byte offsets, because rsplit() counts its splits from the end.
    // White space at the edges makes no parts, so a text of spaces alone has no words.
    MeteredVector<std::pair<size_t, size_t>> words;  // begin, end
    for (size_t i = 0; i < s.size();) {
        size_t len;
        if (is_py_space(decode_at(s, i, len))) {
            i += len;
            continue;
        }
        size_t b = i;
        while (i < s.size() && !is_py_space(decode_at(s, i, len))) i += len;
        words.emplace_back(b, i);
    }
    ValueList parts;
    const auto n = static_cast<int64_t>(words.size());
    if (maxsplit < 0 || maxsplit + 1 >= n) {
        for (auto [b, e] : words) parts.push_back(keep_safety(obj, std::string(s.substr(b, e - b))));
        return parts;
    }
    const auto keep = static_cast<size_t>(maxsplit);
    if (!from_right) {
        for (size_t k = 0; k < keep; ++k) parts.push_back(keep_safety(obj, std::string(s.substr(words[k].first, words[k].second - words[k].first))));
        parts.push_back(keep_safety(obj, std::string(strip_text(s.substr(words[keep].first), false, true))));
    } else {
        // The last keep words stand alone and everything before them stays one part with its inner
        // spacing: "a  b  c" with one split gives "a  b" and "c".
        const size_t first_kept = words.size() - keep;
        parts.push_back(keep_safety(obj, std::string(strip_text(s.substr(0, words[first_kept - 1].second), true, false))));
        for (size_t k = first_kept; k < words.size(); ++k)
            parts.push_back(keep_safety(obj, std::string(s.substr(words[k].first, words[k].second - words[k].first))));
    }
    return parts;
}

// sep must not be empty: the search moves on by its length and would find the same place for ever.
// text_method() refuses an empty one before calling.
ValueList split_on(const Value& obj, std::string_view sep, int64_t maxsplit, bool from_right) {
    std::string_view s = obj.as_text();
    MeteredVector<size_t> cuts;
    for (size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep, at + sep.size())) cuts.push_back(at);
    if (maxsplit >= 0 && static_cast<size_t>(maxsplit) < cuts.size()) {
        // The cuts stand in text order, so rsplit() keeps the last ones and split() the first.
        // "a,b,c" has cuts at 1 and 3; with one split, 3 remains from the right and gives "a,b"
        // and "c", while 1 remains from the left and gives "a" and "b,c".
        if (from_right) cuts.erase(cuts.begin(), cuts.end() - maxsplit);
        else cuts.resize(static_cast<size_t>(maxsplit));
    }
    ValueList parts;
    size_t last = 0;
    for (size_t at : cuts) {
        parts.push_back(keep_safety(obj, std::string(s.substr(last, at - last))));
        last = at + sep.size();
    }
    // There is one part more than there are cuts, so an empty text still gives one part here,
    // unlike in split_space().
    parts.push_back(keep_safety(obj, std::string(s.substr(last))));
    return parts;
}

// Reads the arguments of one call and words the errors with the method's name. It holds a view and
// a reference, so it must not outlive the call. operator[] and text() index without a bounds
// check; call arity() first, or given() for an optional argument.
class Args {
public:
    Args(std::string_view method, const CallArgs& args) : method_(method), args_(args) {}

    Status arity(size_t min, size_t max) const {
        if (!args_.named.empty()) return fail(fmt::format("metode {}() tidak menerima argumen bernama", method_));
        if (args_.positional.size() < min)
            return fail(fmt::format("metode {}() memerlukan paling sedikit {} argumen", method_, min));
        if (args_.positional.size() > max)
            return fail(fmt::format("metode {}() menerima paling banyak {} argumen, diberikan {}", method_, max, args_.positional.size()));
        return {};
    }
    size_t size() const { return args_.positional.size(); }
    const Value& operator[](size_t i) const { return args_.positional[i]; }
    // An explicit none counts as left out, so split(none, 1) still splits on white space.
    bool given(size_t i) const { return i < size() && !args_.positional[i].is_none(); }

    Result<std::string> text(size_t i) const {
        const Value& v = args_.positional[i];
        if (!v.is_text()) return fail(fmt::format("metode {}() memerlukan teks, bukan {}", method_, v.type_name()));
        return std::string(v.as_text());
    }
    Result<int64_t> integer(size_t i, int64_t dflt) const {
        if (!given(i)) return dflt;
        const Value& v = args_.positional[i];
        if (!is_int_like(v)) return fail(fmt::format("metode {}() memerlukan bilangan bulat, bukan {}", method_, v.type_name()));
        return v.as_int();
    }
    // The cap bounds how often the padding loops run. Negative widths pass, and the callers then
    // pad nothing.
    Result<int64_t> width(size_t i) const {
        TK_ASSIGN(int64_t w, integer(i, 0));
        if (w > static_cast<int64_t>(kMaxTextBuilt))
            return fail(fmt::format("lebar metode {}() terlalu besar", method_));
        return w;
    }
    // The one-character fill of center(), ljust() and rjust().
    Result<std::string> fill(size_t i) const {
        if (!given(i)) return std::string(" ");
        TK_ASSIGN(std::string f, text(i));
        // The length is in code points, so a fill of several bytes such as "é" is accepted.
        if (utf8_length(f) != 1) return fail(fmt::format("karakter pengisi metode {}() harus tepat satu karakter", method_));
        return f;
    }

private:
    std::string_view method_;
    const CallArgs& args_;
};

// Runs one method of a text. An empty result at the end means the name is no text method.
Result<R> text_method(const Value& obj, std::string_view name, const CallArgs& call) {
    std::string_view s = obj.as_text();
    Args a(name, call);
    if (name == "upper" || name == "lower" || name == "casefold" || name == "swapcase" || name == "title" ||
        name == "capitalize") {
        TK_TRY(a.arity(0, 0));
        if (name == "upper") return R(keep_safety(obj, utf8_upper(s)));
        if (name == "lower") return R(keep_safety(obj, utf8_lower(s)));
        if (name == "casefold") return R(keep_safety(obj, utf8_fold(s)));
        if (name == "title") return R(keep_safety(obj, title_case(s)));
        // The whole text is lowered first, so "hELLO" becomes "Hello" and not "HELLO".
        if (name == "capitalize") return R(keep_safety(obj, utf8_capitalize_first(utf8_lower(s))));
        // Only swapcase is left here. A character equal to its upper form is lowered and any other
        // is raised; uncased ones come out unchanged either way.
        Chars c(s);
        std::string out;
        for (size_t i = 0; i < c.size(); ++i) out += utf8_upper(c[i]) == c[i] ? utf8_lower(c[i]) : utf8_upper(c[i]);
        return R(keep_safety(obj, std::move(out)));
    }
    if (name.starts_with("is")) {
        // The arguments are checked before the name, so an unlisted name starting with "is"
        // reports an argument it was given instead of returning an empty result.
        TK_TRY(a.arity(0, 0));
        // islower and isupper compare the text with both its case forms. "a1" equals its lower
        // form and differs from its upper one, so it is lower; "12" equals both and is neither.
        bool r = false;
        if (name == "isdigit" || name == "isdecimal" || name == "isnumeric" || name == "isalpha" || name == "isalnum")
            r = all_match(s, class_regex(name));
        else if (name == "isspace") {
            r = !s.empty();
            for (size_t i = 0, len; i < s.size() && r; i += len) r = is_py_space(decode_at(s, i, len));
        } else if (name == "islower") r = utf8_lower(s) == s && utf8_upper(s) != s;
        else if (name == "isupper") r = utf8_upper(s) == s && utf8_lower(s) != s;
        else if (name == "istitle") r = is_title(s);
        else return R();
        return R(Value::boolean(r));
    }
    if (name == "strip" || name == "lstrip" || name == "rstrip") {
        TK_TRY(a.arity(0, 1));
        std::optional<std::string> chars;
        if (a.given(0)) { TK_ASSIGN(chars, a.text(0)); }
        // The two flags say which ends to trim: the left unless the method is rstrip, the right
        // unless it is lstrip.
        return R(keep_safety(obj, std::string(strip_text(s, name != "rstrip", name != "lstrip", chars ? &*chars : nullptr))));
    }
    if (name == "startswith" || name == "endswith") {
        TK_TRY(a.arity(1, 1));
        const Value& p = a[0];
        // One text or a tuple of texts is accepted, as in Python; a plain list is refused.
        std::vector<Value> options;
        if (p.is_text()) options.push_back(p);
        else if (p.kind() == Value::Kind::list && p.is_tuple())
            for (size_t i = 0; i < p.size(); ++i) options.push_back(p.at(i));
        else return fail(fmt::format("metode {}() memerlukan teks atau tuple teks, bukan {}", name, p.type_name()));
        bool hit = false;
        for (const auto& o : options) {
            // The loop does not stop at a hit, so a tuple item that is not text fails the call
            // even when an earlier one matched. An empty tuple gives false.
            if (!o.is_text()) return fail(fmt::format("metode {}() memerlukan teks, bukan {}", name, o.type_name()));
            hit = hit || (name == "startswith" ? s.starts_with(o.as_text()) : s.ends_with(o.as_text()));
        }
        return R(Value::boolean(hit));
    }
    if (name == "removeprefix" || name == "removesuffix") {
        TK_TRY(a.arity(1, 1));
        TK_ASSIGN(std::string part, a.text(0));
        std::string_view r = s;
        // The part is taken off once at most: "aab" without the prefix "a" is "ab".
        if (name == "removeprefix" && r.starts_with(part)) r.remove_prefix(part.size());
        if (name == "removesuffix" && r.ends_with(part)) r.remove_suffix(part.size());
        return R(keep_safety(obj, std::string(r)));
    }
    if (name == "replace") {
        TK_TRY(a.arity(2, 3));
        TK_ASSIGN(std::string old, a.text(0));
        TK_ASSIGN(std::string with, a.text(1));
        TK_ASSIGN(int64_t count, a.integer(2, -1));
        // The size is worked out before anything is built, so a result over the limit is never
        // allocated.
        if (replace_size(s, old, with, count) > kMaxTextBuilt) return fail("teks hasil replace() terlalu besar");
        return R(keep_safety(obj, replace_text(s, old, with, count)));
    }
    if (name == "split" || name == "rsplit") {
        TK_TRY(a.arity(0, 2));
        TK_ASSIGN(int64_t maxsplit, a.integer(1, -1));
        // A separator that is missing or none selects splitting on runs of white space, which has
        // its own rules for blank parts.
        if (!a.given(0)) return R(Value::list(split_space(obj, maxsplit, name == "rsplit")));
        TK_ASSIGN(std::string sep, a.text(0));
        if (sep.empty()) return fail(fmt::format("pemisah {}() tidak boleh kosong", name));
        return R(Value::list(split_on(obj, sep, maxsplit, name == "rsplit")));
    }
    if (name == "splitlines") {
        TK_TRY(a.arity(0, 1));
        return R(Value::list(split_lines(obj, a.size() > 0 && a[0].truthy())));
    }
    if (name == "partition" || name == "rpartition") {
        TK_TRY(a.arity(1, 1));
        TK_ASSIGN(std::string sep, a.text(0));
        if (sep.empty()) return fail(fmt::format("pemisah {}() tidak boleh kosong", name));
        // With "=" as separator, "a=b=c" gives "a", "=", "b=c" from partition and "a=b", "=", "c"
        // from rpartition.
        size_t at = name == "partition" ? s.find(sep) : s.rfind(sep);
        if (at == std::string_view::npos) {
            // The result has three items even without a match; the whole text comes first for
            // partition and last for rpartition.
            Value whole = keep_safety(obj, std::string(s)), empty = keep_safety(obj, "");
            return R(Value::list(name == "partition" ? ValueList{whole, empty, empty} : ValueList{empty, empty, whole}, true));
        }
        return R(Value::list({keep_safety(obj, std::string(s.substr(0, at))), keep_safety(obj, sep),
                              keep_safety(obj, std::string(s.substr(at + sep.size())))},
                             true));
    }
    if (name == "find" || name == "rfind" || name == "index" || name == "rindex" || name == "count") {
        TK_TRY(a.arity(1, 1));
        TK_ASSIGN(std::string needle, a.text(0));
        if (name == "count") {
            // An empty needle matches before each character and at the end, so "abc" gives 4. It
            // needs this case of its own because the loop below would never move past it.
            if (needle.empty()) return R(Value::integer(static_cast<int64_t>(utf8_length(s)) + 1));
            int64_t n = 0;
            // Matches do not overlap: "aa" is found once in "aaa".
            for (size_t at = s.find(needle); at != std::string_view::npos; at = s.find(needle, at + needle.size())) ++n;
            return R(Value::integer(n));
        }
        size_t at = name == "find" || name == "index" ? s.find(needle) : s.rfind(needle);
        if (at == std::string_view::npos) {
            if (name == "index" || name == "rindex") return fail(fmt::format("metode {}(): teks yang dicari tidak ada", name));
            return R(Value::integer(-1));
        }
        // The match is a byte offset, but templates count characters: "a" in "éa" lies at byte 2
        // and the answer is 1.
        return R(Value::integer(static_cast<int64_t>(utf8_length(s.substr(0, at)))));
    }
    if (name == "center" || name == "ljust" || name == "rjust") {
        TK_TRY(a.arity(1, 2));
        TK_ASSIGN(int64_t width, a.width(0));
        TK_ASSIGN(std::string fill, a.fill(1));
        if (name == "center") return R(keep_safety(obj, text_center(s, width, fill)));
        std::string out;
        // The gap is counted in characters and never goes below zero, so a text already wide
        // enough comes back unchanged.
        auto gap = std::max<int64_t>(0, width - static_cast<int64_t>(utf8_length(s)));
        if (name == "ljust") out = s;
        for (int64_t i = 0; i < gap; ++i) out += fill;
        if (name == "rjust") out += s;
        return R(keep_safety(obj, std::move(out)));
    }
    if (name == "zfill") {
        TK_TRY(a.arity(1, 1));
        TK_ASSIGN(int64_t width, a.width(0));
        std::string_view body = s;
        std::string out;
        // A sign moves ahead of the zeros but still counts towards the width, because the gap is
        // taken from s and not from body: "-7" in 4 becomes "-007".
        if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
            out += body[0];
            body.remove_prefix(1);
        }
        auto gap = std::max<int64_t>(0, width - static_cast<int64_t>(utf8_length(s)));
        out.append(static_cast<size_t>(gap), '0');
        out += body;
        return R(keep_safety(obj, std::move(out)));
    }
    if (name == "join") {
        TK_TRY(a.arity(1, 1));
        TK_ASSIGN(ValueList items, a[0].iterate());
        std::string out;
        for (size_t i = 0; i < items.size(); ++i) {
            if (!items[i].is_text())
                return fail(fmt::format("metode join(): butir ke-{} harus teks, bukan {}", i, items[i].type_name()));
            if (i) out += s;
            // A separator marked safe makes the joined text safe, so items without that mark are
            // escaped on the way in. With an unmarked separator the items go in as they are and
            // the result is unmarked too.
            if (obj.is_safe() && !items[i].is_safe()) append_escaped(out, items[i].as_text());
            else out += items[i].as_text();
            // Tested after each item, so the text passes the limit by no more than one separator
            // and one item before the call fails.
            if (out.size() > kMaxTextBuilt) return fail("teks hasil join() terlalu besar");
        }
        return R(keep_safety(obj, std::move(out)));
    }
    if (name == "format") {
        // The call is handed over whole, without arity(), which would refuse named arguments.
        TK_ASSIGN(Value v, str_format(obj, call));
        return R(std::move(v));
    }
    return R();
}

Result<R> map_method(const Value& obj, std::string_view name, const CallArgs& call) {
    Args a(name, call);
    if (name == "get") {
        TK_TRY(a.arity(1, 2));
        Value out;
        // A key that is present with the value none returns none; the default is only for a
        // missing key.
        if (obj.find_key(a[0], out)) return R(out);
        return R(a.size() > 1 ? a[1] : Value::none());
    }
    if (name == "items" || name == "keys" || name == "values") {
        TK_TRY(a.arity(0, 0));
        // Keys and values are both cut from the same list of pairs, so the two lists line up by
        // position.
        ValueList items = obj.map_items();
        if (name != "items")
            for (auto& pair : items) pair = pair.at(name == "keys" ? 0 : 1);
        return R(Value::list(std::move(items)));
    }
    if (name == "copy") {
        TK_TRY(a.arity(0, 0));
        // No entries are duplicated: the methods that would change a map in place, such as pop and
        // update, are in kUnbuiltMethods.
        return R(obj);
    }
    return R();
}

Result<R> list_method(const Value& obj, std::string_view name, const CallArgs& call) {
    Args a(name, call);
    if (name == "count" || name == "index") {
        TK_TRY(a.arity(1, 1));
        int64_t n = 0;
        for (size_t i = 0; i < obj.size(); ++i) {
            // index returns at the first equal item, while count goes on through the whole list.
            if (!obj.at(i).equals(a[0])) continue;
            if (name == "index") return R(Value::integer(static_cast<int64_t>(i)));
            ++n;
        }
        if (name == "index") return fail("metode index(): nilai yang dicari tidak ada di daftar");
        return R(Value::integer(n));
    }
    // A tuple has no copy(), so for one the result is empty.
    if (name == "copy" && !obj.is_tuple()) {
        TK_TRY(a.arity(0, 0));
        return R(obj);
    }
    return R();
}

// Only a cycler has methods; a joiner is used by calling it, through call_object().
Result<R> object_method(const Value& obj, std::string_view name, const CallArgs& call) {
    ObjectState& st = *obj.object_state();
    if (st.type != ObjectState::Type::cycler) return R();
    Args a(name, call);
    if (name == "next") {
        TK_TRY(a.arity(0, 0));
        // Reads the current item and then advances, wrapping at the end: a cycler of two gives
        // first, second, first. The list must not be empty, or the remainder would divide by zero;
        // call_global() sees to that.
        Value v = st.items[st.pos % st.items.size()];
        st.pos = (st.pos + 1) % st.items.size();
        return R(v);
    }
    if (name == "reset") {
        TK_TRY(a.arity(0, 0));
        st.pos = 0;
        return R(Value::none());
    }
    return R();
}

}  // namespace

bool global_known(std::string_view name) { return listed(kGlobals, name); }

// Told apart from an unknown name, so that a caller can answer differently for it.
bool global_unbuilt(std::string_view name) { return name == "lipsum"; }

// Looks through the methods of all kinds together. A true answer does not mean that a given value
// has the method: items is known here, yet on a text call_method() returns an empty result.
bool method_known(std::string_view name) {
    return listed(kTextMethods, name) || listed(kMapMethods, name) || listed(kListMethods, name) ||
           listed(kObjectMethods, name);
}

bool method_unbuilt(std::string_view name) { return listed(kUnbuiltMethods, name); }

Result<std::optional<Value>> call_global(std::string_view name, const CallArgs& args) {
    if (name == "range") {
        if (!args.named.empty() || args.positional.empty() || args.positional.size() > 3)
            return fail("range() menerima satu sampai tiga bilangan bulat");
        for (const auto& a : args.positional)
            if (!is_int_like(a)) return fail(fmt::format("range() memerlukan bilangan bulat, bukan {}", a.type_name()));
        int64_t start = 0, stop, step = 1;
        if (args.positional.size() == 1) {
            stop = args.positional[0].as_int();
        } else {
            start = args.positional[0].as_int();
            stop = args.positional[1].as_int();
            if (args.positional.size() == 3) step = args.positional[2].as_int();
        }
        // A zero step would never reach the stop.
        if (step == 0) return fail("langkah range() tidak boleh nol");
        ValueList items;
        // The sign of the step picks the comparison: 5, 0, -2 gives 5, 3, 1. A start already at or
        // past the stop gives an empty list.
        for (int64_t i = start; step > 0 ? i < stop : i > stop;) {
            // Tested before adding, so exactly kMaxRange values pass and one more fails.
            if (static_cast<int64_t>(items.size()) >= kMaxRange)
                return fail(fmt::format("range() terlalu besar: paling banyak {} nilai", kMaxRange));
            items.push_back(Value::integer(i));
            // If the next value does not fit in 64 bits it would lie past any possible stop, so
            // the list is complete.
            if (__builtin_add_overflow(i, step, &i)) break;
        }
        return R(Value::list(std::move(items)));
    }
    if (name == "dict" || name == "namespace") {
        ValueMap entries;
        if (!args.positional.empty()) {
            if (args.positional.size() > 1 || args.positional[0].kind() != Value::Kind::map)
                return fail(fmt::format("{}() hanya menerima satu peta dan argumen bernama", name));
            for (const Value& pair : args.positional[0].map_items()) entries.emplace_back(pair.at(0), pair.at(1));
        }
        for (const auto& [k, v] : args.named) {
            // A named argument replaces the value of an equal text key and keeps its place;
            // otherwise it goes to the end. Keys that are not text never match. A map with a = 1,
            // called with a = 2 and b = 3, gives a = 2, b = 3.
            auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first.is_text() && e.first.as_text() == k; });
            if (it != entries.end()) it->second = v;
            else entries.emplace_back(Value::text(std::string(k)), v);
        }
        return R(name == "dict" ? Value::map(std::move(entries)) : Value::ns(std::move(entries)));
    }
    if (name == "cycler") {
        if (!args.named.empty()) return fail("cycler() tidak menerima argumen bernama");
        // next() divides by the number of items, so a cycler without any must not be made.
        if (args.positional.empty()) return fail("cycler() memerlukan paling sedikit satu nilai");
        auto st = std::make_shared<ObjectState>(ObjectState{ObjectState::Type::cycler, args.positional, 0});
        return R(Value::object(std::move(st)));
    }
    if (name == "joiner") {
        ArgReader reader(args, {"sep"});
        if (auto e = reader.check()) return fail(fmt::format("joiner(): {}", e->text()));
        // The separator may be any value, not only text; without one a comma and a space are used.
        Value sep = reader.get(0) ? *reader.get(0) : Value::text(", ");
        auto st = std::make_shared<ObjectState>(ObjectState{ObjectState::Type::joiner, {sep}, 0});
        return R(Value::object(std::move(st)));
    }
    return R();
}

Result<std::optional<Value>> call_object(const Value& obj, const CallArgs& args) {
    ObjectState* st = obj.object_state();
    // Only a joiner can be called. Values without object state, and cyclers, give an empty result.
    if (!st || st->type != ObjectState::Type::joiner) return R();
    if (!args.positional.empty() || !args.named.empty()) return fail("joiner tidak menerima argumen");
    // pos counts the calls and is 0 only before the first one. Each later call returns the
    // separator, so a loop that calls the joiner ahead of every item gets it between items only.
    if (st->pos++ == 0) return R(Value::text(""));
    return R(st->items[0]);
}

Result<std::optional<Value>> call_method(const Value& obj, std::string_view name, const CallArgs& args) {
    // Kinds without a case here, such as integers and booleans, have no methods.
    switch (obj.kind()) {
    case Value::Kind::text: return text_method(obj, name, args);
    case Value::Kind::map: return map_method(obj, name, args);
    case Value::Kind::list: return list_method(obj, name, args);
    case Value::Kind::object: return object_method(obj, name, args);
    default: return R();
    }
}

}  // namespace tk::tpl
