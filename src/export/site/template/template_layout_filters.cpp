// Filters that lay text and lists out for a page: indenting, centring and
// wrapping text, cutting lists into columns and groups, sorting a map,
// writing attributes and links, formatting numbers and sizes, printing a
// value for a reader, and picking an item. Each gives what the reference
// engine gives for the same arguments, so a pack written against Jinja's
// documentation prints the same page here.

#include <array>
#include <cmath>
#include <cstring>

#include "export/site/template/template_filter_support.h"
#include "export/site/template/template_format.h"
#include "export/site/template/template_methods.h"
#include "export/site/template/template_ops.h"
#include "lib/regex.h"
#include "lib/unicode.h"

namespace tk::tpl {

namespace {

// A fixed starting point for random_filter. Changing it changes the picks on pages already
// exported.
constexpr uint64_t kRandomSeed = 0x9E3779B97F4A7C15ull;

// The result is trusted exactly when the input was; indent and center use it, as they keep the
// input's own characters unchanged.
Value text_like(const Value& input, std::string s) { return Value::text(std::move(s), input.is_safe()); }

// Python's len() of a text: code points.
size_t py_len(std::string_view s) { return utf8_length(s); }

// --- indent ---------------------------------------------------------------

Result<Value> indent_filter(const Value& v, const CallArgs& args, const FilterContext& ctx) {
    // The first argument is either a number of spaces or a text used as the indentation itself. A
    // negative number counts as 0.
    TK_ARGS(a, "width", "first", "blank");
    std::string indention;
    if (a.get(0) && a.get(0)->is_text()) {
        indention = a.get(0)->as_text();
    } else {
        TK_ASSIGN(int64_t width, int_arg(a.get(0), 4, "width"));
        if (width > 4096) return fail("width terlalu besar");
        indention.assign(static_cast<size_t>(std::max<int64_t>(width, 0)), ' ');
    }
    const bool first = truthy_arg(a.get(1), false);
    const bool blank = truthy_arg(a.get(2), false);
    Value s = soft_text(v);
    // The reference engine adds a line break first so that a text ending
    // in one keeps its last, empty line.
    std::string with_end(s.as_text());
    with_end += '\n';
    auto lines = text_lines(with_end);
    // An upper bound worked out before anything is built: every line indented, plus once more for
    // `first`.
    if (!ctx.room(with_end.size() + (lines.size() + 1) * indention.size())) return fail("teks hasil terlalu besar");
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        // The first line is skipped here because only `first` decides about it, after the loop.
        // With a width of 2, "a", an empty line and "b" give "a", an empty line and "  b"; `blank`
        // would indent the empty line too.
        if (i > 0 && (blank || !lines[i].empty())) out += indention;
        out += lines[i];
    }
    if (first) out.insert(0, indention);
    return text_like(s, std::move(out));
}

// --- wordwrap -------------------------------------------------------------

// The chunks Python's textwrap breaks a line into: runs of white space,
// words, and the parts of hyphenated words.
const Regex& wrap_chunk_regex() {
    // Compiled once, on first use. A hyphen is a break point only between letters: "well-known"
    // gives "well-" and "known", while "2024-05" stays in one piece. A double dash between words
    // is a piece of its own.
    static const Regex re = Regex::fixed(
        "([\\t\\n\\x0b\\x0c\\r ]+"
        "|(?<=[\\w!\"'&.,?])-{2,}(?=\\w)"
        "|[^\\t\\n\\x0b\\x0c\\r ]+?(?:-(?:(?<=[^\\d\\W]{2}-)|(?<=[^\\d\\W]-[^\\d\\W]-))(?=[^\\d\\W]-?[^\\d\\W])"
        "|(?=[\\t\\n\\x0b\\x0c\\r ]|\\z)"
        "|(?<=[\\w!\"'&.,?])(?=-{2,}\\w)))");
    return re;
}

// Used when words must not be split at hyphens. The two alternatives cover every character, so the
// pieces joined together give the line back.
const Regex& wrap_space_regex() {
    static const Regex re = Regex::fixed("[\\t\\n\\x0b\\x0c\\r ]+|[^\\t\\n\\x0b\\x0c\\r ]+");
    return re;
}

bool blank_chunk(std::string_view c) { return strip_text(c, true, true).empty(); }

// A prefix of `s` of `n` code points, walking only those.
std::string_view cp_prefix(std::string_view s, size_t n) {
    size_t at = 0;
    for (; at < s.size() && n > 0; --n) {
        // Bytes of the form 10xxxxxx continue a character, so they are taken along with its first
        // byte and the cut never falls inside one. If `n` is past the end, the whole text comes
        // back.
        ++at;
        while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    }
    return s.substr(0, at);
}

// A piece of a line and its length in code points, known once: a long word
// broken many times over is then walked once, not once a line.
struct WrapChunk {
    // A view into the line given to wrap_line; the characters are copied only when a finished line
    // is joined.
    std::string_view text;
    int64_t length;
};

// Fills lines greedily with whole pieces and breaks a piece only when it is longer than a full
// line. `width` must be at least 1, which wordwrap_filter checks. A line of nothing but white
// space gives an empty list.
Result<std::vector<std::string>> wrap_line(std::string_view line, int64_t width, bool break_long, bool break_hyphens) {
    TK_ASSIGN(auto matches, (break_hyphens ? wrap_chunk_regex() : wrap_space_regex()).find_all(line));
    meter_work(matches.size());
    // The next piece sits at the back, so taking it is a cheap pop_back.
    std::vector<WrapChunk> chunks;  // reversed, as textwrap keeps them
    for (auto it = matches.rbegin(); it != matches.rend(); ++it)
        if (it->end > it->begin) {
            std::string_view c = line.substr(it->begin, it->end - it->begin);
            chunks.push_back({c, static_cast<int64_t>(py_len(c))});
        }
    std::vector<std::string> lines;
    while (!chunks.empty()) {
        std::vector<std::string_view> cur;
        int64_t cur_len = 0;
        // White space at a wrap point is dropped, but at the start of the very first line it is
        // kept as the text's own indentation.
        if (blank_chunk(chunks.back().text) && !lines.empty()) chunks.pop_back();
        while (!chunks.empty()) {
            const int64_t l = chunks.back().length;
            if (cur_len + l > width) break;
            cur.push_back(chunks.back().text);
            chunks.pop_back();
            cur_len += l;
        }
        // Being longer than the room left is not enough: a piece that fits on a line by itself
        // simply moves to the next one.
        if (!chunks.empty() && chunks.back().length > width) {
            // This can be 0 when the line is already full. The part cut off is then empty and is
            // dropped below as blank, and the pieces already in `cur` make sure the loop still
            // moves forward.
            const int64_t space_left = width < 1 ? 1 : width - cur_len;
            if (break_long) {
                WrapChunk& chunk = chunks.back();
                auto end = static_cast<size_t>(space_left);
                // Prefers to cut after the last hyphen that fits. "ab12-3456789" at width 8 has
                // the head "ab12-345" with its hyphen at 4, so `end` is 5 and the lines are
                // "ab12-" and "3456789". Hyphens with nothing but hyphens before them do not
                // count.
                if (break_hyphens && chunk.length > space_left) {
                    std::string_view head = cp_prefix(chunk.text, static_cast<size_t>(space_left));
                    size_t hyphen = head.rfind('-');
                    if (hyphen != std::string_view::npos && hyphen > 0 &&
                        head.substr(0, hyphen).find_first_not_of('-') != std::string_view::npos)
                        end = py_len(head.substr(0, hyphen)) + 1;
                }
                std::string_view part = cp_prefix(chunk.text, end);
                cur.push_back(part);
                // The rest stays at the back as the next piece, with its length reduced rather
                // than counted again.
                chunk.text.remove_prefix(part.size());
                chunk.length -= static_cast<int64_t>(py_len(part));
            } else if (cur.empty()) {
                cur.push_back(chunks.back().text);
                chunks.pop_back();
            }
        }
        if (!cur.empty() && blank_chunk(cur.back())) cur.pop_back();
        if (!cur.empty()) {
            std::string joined;
            for (const auto& c : cur) joined += c;
            meter_work(cur.size() + joined.size() / 64);
            lines.push_back(std::move(joined));
        }
    }
    return lines;
}

// Wraps each line of the input separately, so existing breaks are kept and never joined over.
// `wrapstring` stands for the old breaks as well as the new ones.
Result<Value> wordwrap_filter(const Value& v, const CallArgs& args, const FilterContext&) {
    TK_ARGS(a, "width", "break_long_words", "wrapstring", "break_on_hyphens");
    TK_ASSIGN(int64_t width, int_arg(a.get(0), 79, "width"));
    if (width <= 0) return fail(fmt::format("lebar tidak sah {} (harus lebih dari 0)", width));
    const bool break_long = truthy_arg(a.get(1), true);
    std::string wrapstring = a.get(2) && !a.get(2)->is_none() ? soft_text(*a.get(2)).str() : "\n";
    const bool break_hyphens = truthy_arg(a.get(3), true);
    Value s = soft_text(v);
    std::string out;
    bool first_line = true;
    for (std::string_view line : text_lines(s.as_text())) {
        if (!first_line) out += wrapstring;
        first_line = false;
        TK_ASSIGN(auto wrapped, wrap_line(line, width, break_long, break_hyphens));
        // A blank input line gives no pieces, yet its separator has been written above, so empty
        // lines survive.
        for (size_t i = 0; i < wrapped.size(); ++i) {
            if (i) out += wrapstring;
            out += wrapped[i];
            meter_text(out.size());
        }
    }
    return Value::text(std::move(out));
}

// --- lists: slice, groupby, dictsort --------------------------------------

Result<Value> slice_filter(const Value& v, const CallArgs& args, const FilterContext& ctx) {
    // Deals the list into `slices` runs whose sizes differ by at most one, the longer ones first.
    // Seven items in 3 slices give per = 2 and extra = 1, so the runs are items 0 to 2, 3 to 4 and
    // 5 to 6.
    TK_ARGS(a, "slices", "fill_with");
    if (!a.get(0)) return fail("memerlukan jumlah potongan");
    TK_ASSIGN(int64_t slices, int_arg(a.get(0), 1, "slices"));
    if (slices == 0) return fail("jumlah potongan tidak boleh nol");
    TK_ASSIGN(ValueList seq, items_of(v));
    const auto length = static_cast<int64_t>(seq.size());
    // The count comes from the template and not from the data, so a short list could otherwise ask
    // for a huge number of empty slices.
    if (slices > length + 1 && !ctx.room(static_cast<uint64_t>(slices) * sizeof(Value))) return fail("daftar hasil terlalu besar");
    // Python's floor division, for a negative count too.
    auto floordiv = [](int64_t x, int64_t y) { return x / y - ((x % y != 0) && ((x < 0) != (y < 0)) ? 1 : 0); };
    const int64_t per = floordiv(length, slices);
    const int64_t extra = length - per * slices;
    const Value* fill = a.get(1) && !a.get(1)->is_none() ? a.get(1) : nullptr;
    ValueList out;
    int64_t offset = 0;
    for (int64_t n = 0; n < slices; ++n) {
        int64_t start = offset + n * per;
        // `offset` grows between computing start and end, which makes this slice one item longer
        // and shifts all later ones by one.
        if (n < extra) ++offset;
        int64_t end = offset + (n + 1) * per;
        ValueList part;
        for (int64_t i = std::clamp<int64_t>(start, 0, length); i < std::clamp<int64_t>(end, 0, length); ++i)
            part.push_back(seq[static_cast<size_t>(i)]);
        // Evens out the shorter slices: in the example above the last two get one filler each.
        // When the division leaves nothing over, extra is 0 and every slice gets one.
        if (fill && n >= extra) part.push_back(*fill);
        out.push_back(Value::list(std::move(part)));
    }
    return Value::list(std::move(out));
}

// Python's sorted() by a key, failing as it does on keys that do not compare.
Result<void> sort_by_key(ValueMap& keyed, bool reverse) {
    // A comparison function cannot return an error, so the first one is kept here and all later
    // comparisons answer false to let the sort run out. After a failure the order of `keyed` means
    // nothing, but its entries are all still there.
    std::optional<Error> problem;
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
        if (problem) return false;
        // Swapping the operands, rather than turning the finished list around, keeps entries with
        // equal keys in their input order when sorting in reverse too.
        auto c = reverse ? sort_compare(y.first, x.first, true) : sort_compare(x.first, y.first, true);
        if (!c) {
            problem = c.error();
            return false;
        }
        return *c < 0;
    });
    if (problem) return fail(*problem);
    return {};
}

// Makes the sort key for groupby and dictsort. Only the key is folded; the items themselves keep
// their spelling.
Value lower_if_text(const Value& v, bool case_sensitive) {
    if (case_sensitive || !v.is_text()) return v;
    return Value::text(utf8_lower(v.as_text()));
}

// Sorts the items by key and then gathers neighbours with equal keys, so groups come out in key
// order and items inside a group in input order. Cities "Oslo", "bergen", "oslo" give the group
// "bergen" and then "Oslo" with two members.
Result<Value> groupby_filter(const Value& v, const CallArgs& args, const FilterContext&) {
    TK_ARGS(a, "attribute", "default", "case_sensitive");
    if (!a.get(0)) return fail("memerlukan atribut pengelompokan");
    const Value attr = *a.get(0);
    const Value* dflt = a.get(1) && !a.get(1)->is_none() ? a.get(1) : nullptr;
    const bool cs = truthy_arg(a.get(2), false);
    auto key_of = [&](const Value& item) {
        // A text goes through attribute_of, while something else, such as a number, is used
        // directly as an index. The default stands in only for an undefined result.
        Value k = attr.is_text() ? attribute_of(item, attr.as_text()) : get_item(item, attr);
        if (k.is_undefined() && dflt) k = *dflt;
        return k;
    };
    TK_ASSIGN(ValueList items, items_of(v));
    ValueMap keyed;
    keyed.reserve(items.size());
    // std::move only casts here; the item is moved inside emplace_back, after key_of has read it.
    for (auto& item : items) keyed.emplace_back(lower_if_text(key_of(item), cs), std::move(item));
    TK_TRY(sort_by_key(keyed, false));
    ValueList out;
    for (size_t i = 0; i < keyed.size();) {
        size_t j = i;
        ValueList members;
        while (j < keyed.size() && keyed[j].first.equals(keyed[i].first)) members.push_back(keyed[j++].second);
        // The group is named as its first item writes it, not folded.
        Value grouper = cs ? keyed[i].first : key_of(members.front());
        out.push_back(Value::group(std::move(grouper), Value::list(std::move(members))));
        i = j;
    }
    return Value::list(std::move(out));
}

// Sorts a map's pairs by key or value and returns them as a list. The folded sort key is kept
// beside each pair and thrown away afterwards, so the pairs come back as they were written.
Result<Value> dictsort_filter(const Value& v, const CallArgs& args, const FilterContext&) {
    TK_ARGS(a, "case_sensitive", "by", "reverse");
    const bool cs = truthy_arg(a.get(0), false);
    const std::string by = a.get(1) ? a.get(1)->str() : "key";
    if (by != "key" && by != "value") return fail("hanya bisa diurutkan menurut \"key\" atau \"value\"");
    const bool reverse = truthy_arg(a.get(2), false);
    if (v.kind() != Value::Kind::map) return fail(fmt::format("memerlukan peta, bukan {}", v.type_name()));
    ValueMap keyed;
    for (Value& pair : v.map_items()) keyed.emplace_back(lower_if_text(pair.at(by == "key" ? 0 : 1), cs), pair);
    TK_TRY(sort_by_key(keyed, reverse));
    ValueList out;
    for (auto& [k, pair] : keyed) out.push_back(std::move(pair));
    return Value::list(std::move(out));
}

// --- markup: xmlattr, urlize, forceescape ---------------------------------

Value markup_if(const FilterContext& ctx, std::string s) { return Value::text(std::move(s), ctx.autoescape); }

// Trusted text passes unchanged, which avoids escaping it twice; anything else is turned into text
// and escaped.
std::string escaped_str(const Value& v) {
    if (v.is_safe()) return std::string(v.as_text());
    return escape_html(v.is_text() ? v.as_text() : v.str());
}

Result<Value> xmlattr_filter(const Value& v, const CallArgs& args, const FilterContext& ctx) {
    TK_ARGS(a, "autospace");
    const bool autospace = truthy_arg(a.get(0), true);
    if (v.kind() != Value::Kind::map) return fail(fmt::format("memerlukan peta, bukan {}", v.type_name()));
    std::string out;
    for (const Value& pair : v.map_items()) {
        const Value& val = pair.at(1);
        // None and undefined leave the attribute out altogether, so a template can switch one off
        // by its value. An empty text, 0 or false is still written.
        if (val.is_none() || val.is_undefined()) continue;
        const std::string key = pair.at(0).str();
        // A name with these would end the attribute and start another.
        if (key.find_first_of(" \t\n\r\f\v/>=") != std::string::npos)
            return fail(fmt::format("karakter tidak sah dalam nama atribut: '{}'", key));
        if (!out.empty()) out += ' ';
        out += escaped_str(pair.at(0));
        out += "=\"";
        out += escaped_str(val);
        out += '"';
    }
    // The leading space lets a template put the result straight after a tag name. With no
    // attributes left nothing is added, not even the space.
    if (autospace && !out.empty()) out.insert(0, " ");
    return markup_if(ctx, std::move(out));
}

const Regex& http_regex() {
    static const Regex re = Regex::fixed(
        "^(?:(?:https?://|www\\.)(?:(?:[\\w%-]+\\.)+)?(?:[a-z]{2,63}|xn--[\\w%]{2,59})"
        "|(?:[\\w%-]{2,63}\\.)+(?:com|net|int|edu|gov|org|info|mil)"
        "|(?:https?://)(?:(?:\\d{1,3})(?:\\.\\d{1,3}){3}|\\[(?:[\\da-f]{0,4}:){2}(?:[\\da-f]{0,4}:?){1,6}\\]))"
        "(?::\\d{1,5})?(?:[/?#]\\S*)?\\z",
        RegexOptions{.caseless = true});
    return re;
}

// A search that fails counts as no match, so the word is left as plain text.
bool matches(const Regex& re, std::string_view s) {
    auto r = re.search(s);
    return r && *r;
}

// Counts without overlap. `what` must not be empty, or the search would never advance.
size_t count_of(std::string_view s, std::string_view what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + what.size())) ++n;
    return n;
}

// One word of urlize: leading and trailing punctuation kept outside the link.
std::string urlize_word(std::string word, std::optional<int64_t> trim, const std::string& attrs,
                        const std::vector<std::string>& schemes) {
    // The word arrives already escaped, unless the whole text was trusted, so brackets are looked
    // for both as characters and as entities.
    static const Regex lead = Regex::fixed("^(?:[(<]|&lt;)+");
    static const Regex trail = Regex::fixed("(?:[)>.,\\n]|&gt;)+\\z");
    static const Regex email = Regex::fixed("^\\S+@\\w[\\w.-]*\\.\\w+\\z");
    std::string head, middle = std::move(word), tail;
    if (auto m = lead.find(middle); m && *m) {
        head = middle.substr(0, (*m)->end);
        middle.erase(0, (*m)->end);
    }
    if (middle.ends_with(")") || middle.ends_with(">") || middle.ends_with(".") || middle.ends_with(",") ||
        middle.ends_with("\n") || middle.ends_with("&gt;")) {
        if (auto m = trail.find(middle); m && *m) {
            tail = middle.substr((*m)->begin);
            middle.resize((*m)->begin);
        }
    }
    // Gives closing brackets back when the link itself opened them. For "x_(y)" the trailing ")"
    // was cut off, leaving one open and no closed bracket, so it moves back from the tail. For
    // "(x)" the opening one is in `head`, and nothing moves.
    for (auto [open, close] : {std::pair<std::string_view, std::string_view>{"(", ")"}, {"<", ">"}, {"&lt;", "&gt;"}}) {
        size_t opens = count_of(middle, open);
        if (opens <= count_of(middle, close)) continue;
        // `n` is fixed before the loop because each round takes a bracket out of `tail`.
        // Punctuation standing before that bracket moves with it.
        for (size_t k = 0, n = std::min(opens, count_of(tail, close)); k < n; ++k) {
            size_t end = tail.find(close) + close.size();
            middle += tail.substr(0, end);
            tail.erase(0, end);
        }
    }
    // Shortens only what the reader sees; the link target stays complete. The dots come on top of
    // the limit, so a limit of 10 shows up to 13 characters.
    auto shown = [&](const std::string& url) {
        if (trim && static_cast<int64_t>(py_len(url)) > *trim)
            return std::string(cp_prefix(url, static_cast<size_t>(std::max<int64_t>(*trim, 0)))) + "...";
        return url;
    };
    if (matches(http_regex(), middle)) {
        const bool has_scheme = middle.starts_with("https://") || middle.starts_with("http://");
        middle = fmt::format("<a href=\"{}{}\"{}>{}</a>", has_scheme ? "" : "https://", middle, attrs, shown(middle));
    } else if (middle.starts_with("mailto:") && matches(email, std::string_view(middle).substr(7))) {
        middle = fmt::format("<a href=\"{}\">{}</a>", middle, middle.substr(7));
    } else if (middle.find('@') != std::string::npos && !middle.starts_with("www.") && middle.find(':') == std::string::npos &&
               matches(email, middle)) {
        middle = fmt::format("<a href=\"mailto:{}\">{}</a>", middle, middle);
    } else {
        // At most one scheme applies, because a linked word starts with "<", which no scheme
        // accepted by urlize_filter can match. A bare scheme with nothing after it stays text.
        for (const auto& scheme : schemes)
            if (middle != scheme && middle.starts_with(scheme)) middle = fmt::format("<a href=\"{}\"{}>{}</a>", middle, attrs, middle);
    }
    return head + middle + tail;
}

// Prepares the attributes and schemes once, then passes each word through urlize_word and copies
// the white space between words unchanged.
Result<Value> urlize_filter(const Value& v, const CallArgs& args, const FilterContext& ctx) {
    TK_ARGS(a, "trim_url_limit", "nofollow", "target", "rel", "extra_schemes");
    std::optional<int64_t> trim;
    if (a.get(0) && !a.get(0)->is_none()) { TK_ASSIGN(trim, int_arg(a.get(0), 0, "trim_url_limit")); }
    // rel: the given words, nofollow, and the reference engine's default
    // "noopener", sorted and without repeats.
    std::vector<std::string> rel_parts = {"noopener"};
    if (truthy_arg(a.get(1), false)) rel_parts.emplace_back("nofollow");
    if (a.get(3) && a.get(3)->truthy()) {
        TK_ASSIGN(auto words, call_method(soft_text(*a.get(3)), "split", CallArgs{}));
        for (size_t i = 0; words && i < words->size(); ++i) rel_parts.emplace_back(words->at(i).as_text());
    }
    // unique removes only neighbouring repeats, so the sort has to come first. "nofollow me"
    // together with the nofollow switch ends as "me nofollow noopener".
    std::sort(rel_parts.begin(), rel_parts.end());
    rel_parts.erase(std::unique(rel_parts.begin(), rel_parts.end()), rel_parts.end());
    std::string rel;
    for (const auto& p : rel_parts) rel += (rel.empty() ? "" : " ") + p;
    std::string attrs = fmt::format(" rel=\"{}\"", escape_html(rel));
    if (a.get(2) && a.get(2)->truthy()) attrs += fmt::format(" target=\"{}\"", escaped_str(*a.get(2)));
    std::vector<std::string> schemes;
    if (a.get(4) && !a.get(4)->is_none()) {
        // At least two characters, a colon and up to two slashes. It also keeps quotes and angle
        // brackets out of the prefixes.
        static const Regex scheme_re = Regex::fixed("^[\\w.+-]{2,}:/{0,2}\\z");
        TK_ASSIGN(ValueList list, a.get(4)->iterate());
        for (const auto& s : list) {
            std::string text = s.str();
            if (!matches(scheme_re, text)) return fail(fmt::format("'{}' bukan awalan skema URI yang sah", text));
            schemes.push_back(std::move(text));
        }
    }
    // Escaping comes before linking, so the tags added below are the only markup that untrusted
    // text gains. Undefined counts as an empty text.
    const std::string text = escaped_str(v.is_undefined() ? Value::text("") : v);
    // Words and the white space between them, both kept.
    static const Regex space = Regex::fixed("\\s+");
    TK_ASSIGN(auto gaps, space.find_all(text));
    std::string out;
    size_t last = 0;
    for (const auto& g : gaps) {
        out += urlize_word(text.substr(last, g.begin - last), trim, attrs, schemes);
        out.append(text, g.begin, g.end - g.begin);
        last = g.end;
    }
    // The piece after the last gap, or the whole text when there is none. It may be empty, and an
    // empty word comes back empty.
    out += urlize_word(text.substr(last), trim, attrs, schemes);
    return markup_if(ctx, std::move(out));
}

// Escapes trusted text too, so an ampersand already written as an entity is escaped again. The
// result is marked trusted whatever the autoescape setting is.
Result<Value> forceescape_filter(const Value& v, const CallArgs& args, const FilterContext&) {
    TK_ARGS(a);
    return Value::text(escape_html(v.is_text() ? v.as_text() : v.str()), true);
}

// --- numbers and values: format, filesizeformat, pprint, center, random ----

Result<Value> format_filter(const Value& v, const CallArgs& args, const FilterContext&) {
    if (!args.positional.empty() && !args.named.empty())
        return fail("argumen berposisi dan bernama tidak bisa dipakai bersamaan");
    Value s = soft_text(v);
    if (!args.named.empty()) {
        ValueMap entries;
        for (const auto& [k, val] : args.named) entries.emplace_back(Value::text(std::string(k)), val);
        return percent_format(s, Value::map(std::move(entries)));
    }
    // The second argument marks the list as a tuple. Without it percent_format would take all the
    // arguments as one single value.
    return percent_format(s, Value::list(args.positional, true));
}

Result<Value> filesizeformat_filter(const Value& v, const CallArgs& args, const FilterContext&) {
    TK_ARGS(a, "binary");
    const bool binary = truthy_arg(a.get(0), false);
    double bytes;
    if (v.is_number()) {
        bytes = v.as_double();
    } else if (v.is_text()) {
        char* end = nullptr;
        std::string t(strip_text(v.as_text(), true, true));
        bytes = std::strtod(t.c_str(), &end);
        // strtod also reads hexadecimal, which Python's float() does not.
        if (t.empty() || *end || t.find_first_of("xXpP") != std::string::npos)
            return fail(fmt::format("tidak bisa diubah menjadi bilangan: '{}'", v.as_text()));
    } else {
        return fail(fmt::format("memerlukan bilangan atau teks, bukan {}", v.type_name()));
    }
    const double base = binary ? 1024 : 1000;
    static constexpr std::array<const char*, 8> kDecimal = {"kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    static constexpr std::array<const char*, 8> kBinary = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
    if (bytes == 1) return Value::text("1 Byte");
    // Every negative number ends here as well, and only those can reach the range check before the
    // cast. Fractions are cut, so 999.9 gives "999 Bytes".
    if (bytes < base) {
        if (std::fabs(bytes) >= 9.2e18) return fail("bilangan terlalu besar");
        return Value::text(fmt::format("{} Bytes", static_cast<int64_t>(bytes)));
    }
    // `unit` runs one step ahead of the unit printed, which the extra factor `base` makes up for.
    // 1500000 stops at i = 1 with unit 1e9, and 1000 * 1500000 / 1e9 gives "1.5 MB".
    double unit = base;
    size_t i = 0;
    for (; i < kDecimal.size(); ++i) {
        unit *= base;
        if (bytes < unit) break;
    }
    // Numbers beyond the table leave the loop with i = 8 and stay in the last unit: 5e27 gives
    // "5000.0 YB".
    i = std::min(i, kDecimal.size() - 1);
    return Value::text(fmt::format("{:.1f} {}", base * bytes / unit, binary ? kBinary[i] : kDecimal[i]));
}

Result<Value> center_filter(const Value& v, const CallArgs& args, const FilterContext& ctx) {
    TK_ARGS(a, "width");
    TK_ASSIGN(int64_t width, int_arg(a.get(0), 80, "width"));
    // A fixed ceiling of 64 Mi characters is tested before the render's remaining room. Zero and
    // negative widths pass.
    if (width > (int64_t{64} << 20) || (width > 0 && !ctx.room(static_cast<uint64_t>(width))))
        return fail("teks hasil terlalu besar");
    Value s = soft_text(v);
    return text_like(s, text_center(s.as_text(), width, " "));
}

// --- pprint: Python's pprint.pformat at its default width of 80 ------------

constexpr int64_t kPprintWidth = 80;

// repr() as pprint writes it: a map's entries in key order.
void safe_repr(std::string& out, const Value& v) {
    if (v.kind() == Value::Kind::map) {
        ValueMap keyed;
        for (const Value& pair : v.map_items()) keyed.emplace_back(pair.at(0), pair.at(1));
        // Keys that do not compare must not stop the printing, so the entries are ordered by the
        // name of the key's type instead.
        if (!sort_by_key(keyed, false)) {
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& x, const auto& y) { return x.first.type_name() < y.first.type_name(); });
        }
        out += '{';
        for (size_t i = 0; i < keyed.size(); ++i) {
            if (i) out += ", ";
            safe_repr(out, keyed[i].first);
            out += ": ";
            safe_repr(out, keyed[i].second);
        }
        out += '}';
        return;
    }
    if (v.kind() == Value::Kind::list) {
        out += v.is_tuple() ? '(' : '[';
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) out += ", ";
            safe_repr(out, v.at(i));
        }
        // A tuple of one item needs the comma, or Python would read it as a value in brackets.
        if (v.is_tuple() && v.size() == 1) out += ',';
        out += v.is_tuple() ? ')' : ']';
        return;
    }
    v.append_repr(out);
}

std::string repr_of(const Value& v) {
    std::string s;
    safe_repr(s, v);
    return s;
}

void pformat(std::string& out, const Value& v, int64_t indent, int64_t allowance, int level);

// Writes one item per line, lined up one column inside the opening bracket. The last item must
// leave room for whatever closes after it, which is `allowance`; the others only need one column
// for their comma.
void pformat_items(std::string& out, const ValueList& items, int64_t indent, int64_t allowance, int level) {
    indent += 1;
    for (size_t i = 0; i < items.size(); ++i) {
        const bool last = i + 1 == items.size();
        if (i) {
            out += ",\n";
            out.append(static_cast<size_t>(indent), ' ');
        }
        pformat(out, items[i], indent, last ? allowance : 1, level);
    }
}

// Breaks a long text into several quoted literals, one per line, which Python joins again when it
// reads them. It splits at line ends first and between words only where a line is still too wide.
void pformat_text(std::string& out, const Value& v, int64_t indent, int64_t allowance, int level) {
    std::string_view s = v.as_text();
    std::vector<std::string> chunks;
    // Lines with their ends, as splitlines(True) gives them.
    auto lines = text_lines(s, true);
    // pformat raises the level before calling, so level 1 is a text that is the whole value. Only
    // that one gets round brackets, which cost a column on each side.
    if (level == 1) {
        indent += 1;
        allowance += 1;
    }
    int64_t max_width1 = kPprintWidth - indent, max_width = max_width1;
    // Each part is a word with the white space after it, so the parts joined together give back
    // the line exactly.
    static const Regex parts_re = Regex::fixed("\\S*\\s*");
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string rep = repr_of(Value::text(std::string(lines[i])));
        if (i + 1 == lines.size()) max_width1 -= allowance;
        if (static_cast<int64_t>(py_len(rep)) <= max_width1) {
            chunks.push_back(std::move(rep));
            continue;
        }
        auto found = parts_re.find_all(lines[i]);
        std::vector<std::string_view> parts;
        if (found)
            for (const auto& m : *found)
                if (m.end > m.begin) parts.push_back(lines[i].substr(m.begin, m.end - m.begin));
        int64_t max_width2 = max_width;
        std::string current;
        for (size_t j = 0; j < parts.size(); ++j) {
            std::string candidate = current + std::string(parts[j]);
            // Only the very last part has closing brackets or a comma behind it, so only there the
            // room for them is taken off.
            if (j + 1 == parts.size() && i + 1 == lines.size()) max_width2 -= allowance;
            // The quoted form is measured, since quotes and escapes take columns too. A single
            // word that is too wide becomes a literal of its own and goes over the width.
            if (static_cast<int64_t>(py_len(repr_of(Value::text(candidate)))) > max_width2) {
                if (!current.empty()) chunks.push_back(repr_of(Value::text(current)));
                current = parts[j];
            } else {
                current = std::move(candidate);
            }
        }
        if (!current.empty()) chunks.push_back(repr_of(Value::text(current)));
    }
    // One literal needs no brackets or line breaks, even when it is too wide.
    if (chunks.size() <= 1) {
        out += repr_of(v);
        return;
    }
    if (level == 1) out += '(';
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (i) {
            out += '\n';
            out.append(static_cast<size_t>(indent), ' ');
        }
        out += chunks[i];
    }
    if (level == 1) out += ')';
}

// Tries the value on one line first and opens it up only if that does not fit. `indent` is the
// column where the value starts, `allowance` the columns that must stay free after it, and `level`
// the depth of nesting.
void pformat(std::string& out, const Value& v, int64_t indent, int64_t allowance, int level) {
    std::string rep = repr_of(v);
    if (static_cast<int64_t>(py_len(rep)) <= kPprintWidth - indent - allowance) {
        out += rep;
        return;
    }
    level += 1;
    if (v.kind() == Value::Kind::map) {
        ValueMap keyed;
        for (const Value& pair : v.map_items()) keyed.emplace_back(pair.at(0), pair.at(1));
        (void)sort_by_key(keyed, false);
        out += '{';
        const int64_t inner = indent + 1;
        for (size_t i = 0; i < keyed.size(); ++i) {
            const bool last = i + 1 == keyed.size();
            std::string key = repr_of(keyed[i].first);
            out += key;
            out += ": ";
            // The value starts after the key, a colon and a space. At indent 0 the key 'name'
            // takes 6 columns with its quotes, so its value starts at 1 + 6 + 2 = 9. The last
            // value also leaves a column for the closing brace.
            pformat(out, keyed[i].second, inner + static_cast<int64_t>(py_len(key)) + 2, last ? allowance + 1 : 1, level);
            if (!last) {
                out += ",\n";
                out.append(static_cast<size_t>(inner), ' ');
            }
        }
        out += '}';
        return;
    }
    if (v.kind() == Value::Kind::list) {
        ValueList items;
        for (size_t i = 0; i < v.size(); ++i) items.push_back(v.at(i));
        if (v.is_tuple()) {
            // The closing text is one column longer for a tuple of one, and the allowance is
            // measured from it.
            const char* end = items.size() == 1 ? ",)" : ")";
            out += '(';
            pformat_items(out, items, indent, allowance + static_cast<int64_t>(std::strlen(end)), level);
            out += end;
        } else {
            out += '[';
            pformat_items(out, items, indent, allowance + 1, level);
            out += ']';
        }
        return;
    }
    // Numbers, trusted text and empty text cannot be broken up and are written whole below,
    // however wide they are.
    if (v.is_text() && !v.is_safe() && !v.as_text().empty()) {
        pformat_text(out, v, indent, allowance, level);
        return;
    }
    out += rep;
}

Result<Value> pprint_filter(const Value& v, const CallArgs& args, const FilterContext&) {
    TK_ARGS(a);
    // safe_repr and pformat call themselves for each level of nesting, and pformat writes the repr
    // anew at each one, so the depth is limited before either starts.
    if (v.depth() > 50) return fail("nilai terlalu dalam untuk dicetak");
    std::string out;
    pformat(out, v, 0, 0, 0);
    return Value::text(std::move(out));
}

// Spreads neighbouring inputs over the whole 64-bit range, so that draws 0, 1, 2 do not simply
// step through a list. The unsigned products wrap around by definition, the same on every
// platform.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A draw that depends only on how many the render made before it, so an
// export writes the same page each time it runs.
Result<Value> random_filter(const Value& v, const CallArgs& args, const FilterContext& ctx) {
    TK_ARGS(a);
    TK_ASSIGN(ValueList items, items_of(v));
    if (items.empty()) return Value::undefined("random");
    // The counter is shared through the context and goes up with each draw, so adding a draw early
    // in a page shifts all later ones. Without a counter the draw is 0 each time, and a list of
    // the same length gives the same position.
    const uint64_t draw = ctx.draws ? (*ctx.draws)++ : 0;
    return items[mix(kRandomSeed ^ draw) % items.size()];
}

}  // namespace

// Enters the filters under the names templates use. The names are part of what template packs rely
// on, so renaming one breaks the templates that call it.
void add_layout_filters(FunctionTables& t) {
    auto& f = t.filters;
    f["indent"] = indent_filter;
    f["wordwrap"] = wordwrap_filter;
    f["center"] = center_filter;
    f["slice"] = slice_filter;
    f["groupby"] = groupby_filter;
    f["dictsort"] = dictsort_filter;
    f["xmlattr"] = xmlattr_filter;
    f["urlize"] = urlize_filter;
    f["forceescape"] = forceescape_filter;
    f["format"] = format_filter;
    f["filesizeformat"] = filesizeformat_filter;
    f["pprint"] = pprint_filter;
    f["random"] = random_filter;
}

}  // namespace tk::tpl
