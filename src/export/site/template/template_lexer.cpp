/*
 * Turns template source into a flat list of tokens that ends with an eof token, or into a syntax
 * error carrying a line number. Text outside tags becomes data tokens, comments vanish, and the
 * inside of "{{ }}" and "{% %}" is split into names, numbers, strings and operators. The main loop
 * alternates between text and tag, and both sides advance one shared position and line counter. A
 * "-" mark at a tag's edge trims the neighbouring text, and the trim after a tag is carried in a
 * flag to the next piece of data. Raw blocks leave no tag tokens of their own, only their body as
 * data.
 */
#include "export/site/template/template_lexer.h"

#include <fmt/format.h>

#include "export/site/template/template_value.h"
#include "lib/unicode.h"

namespace tk::tpl {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Bytes from 0x80 up count as letters, so a UTF-8 name stays in one piece without being decoded.
// The parameter must be unsigned, since a signed char never reaches 0x80.
bool is_name_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool is_name_char(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Makes "\r\n" and a lone "\r" into one "\n" each, so "a\r\nb\rc" becomes "a\nb\nc".
std::string normalize_newlines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Counts line breaks by the same rule as normalize_newlines, so raw source and normalized text
// give the same number. In "\r\n" only the "\n" is counted.
int count_lines(std::string_view s) {
    int n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n') ++n;
        else if (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n')) ++n;
    }
    return n;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Backslash escapes of a string literal, Python style; an unknown escape
// keeps its backslash.
std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash with nothing after it is kept as it is.
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        // A backslash before a line break joins the two lines and adds nothing.
        case '\n': break;
        case 'x':
        case 'u':
        case 'U': {
            size_t len = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            uint32_t cp = 0;
            // Here i stands on the letter, so the digits occupy i + 1 to i + len and the last of
            // them must still lie inside s.
            bool ok = i + len < s.size();
            for (size_t k = 1; ok && k <= len; ++k) {
                int h = i + k < s.size() ? hex_value(s[i + k]) : -1;
                if (h < 0) ok = false;
                else cp = cp * 16 + static_cast<uint32_t>(h);
            }
            if (ok && cp <= 0x10FFFF) {
                utf8_append(out, cp);
                i += len;
            } else {
                // With too few hex digits, or a value above 0x10FFFF, only the backslash and
                // letter are written. i has not moved past the digits, so they follow as plain
                // text: "\x4g" stays "\x4g".
                out += '\\';
                out += c;
            }
            break;
        }
        default:
            // Octal escape of one to three digits, the first already in c. "\101" gives 1, then 8,
            // then 65, which is "A". The result is written as a code point, so values from 128 up
            // take two bytes.
            if (c >= '0' && c <= '7') {
                uint32_t cp = static_cast<uint32_t>(c - '0');
                for (int k = 0; k < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++k)
                    cp = cp * 8 + static_cast<uint32_t>(s[++i] - '0');
                utf8_append(out, cp);
            } else {
                out += '\\';
                out += c;
            }
        }
    }
    return out;
}

// Single-use scanner: run moves the token list out at the end. It holds only views of the name and
// source, so both must stay valid until run returns.
class Lexer {
public:
    // "\r\n" is tested first so that the pair goes as a whole. Just one line break is dropped:
    // "a\n\n" keeps "a\n".
    Lexer(std::string_view name, std::string_view source) : name_(name), src_(source) {
        // One trailing newline is not part of the page.
        if (src_.ends_with("\r\n")) src_.remove_suffix(2);
        else if (src_.ends_with('\n') || src_.ends_with('\r')) src_.remove_suffix(1);
    }

    Result<std::vector<Token>> run() {
        // Set when the previous tag closed with "-". Each kind of tag assigns it anew, so it
        // affects only the text directly after that tag.
        bool lstrip_next = false;
        while (true) {
            size_t at = find_tag(pos_);
            // With no further tag, the rest of the source is data, and the loop ends once it is
            // pushed.
            std::string_view data = src_.substr(pos_, (at == std::string_view::npos ? src_.size() : at) - pos_);
            int data_line = line_;
            // Counted before any trimming, since trimmed line breaks still move the following tag
            // down.
            line_ += count_lines(data);
            if (lstrip_next) {
                size_t b = 0;
                while (b < data.size() && is_space(data[b])) ++b;
                data_line += count_lines(data.substr(0, b));
                data.remove_prefix(b);
            }
            if (at != std::string_view::npos && at + 2 < src_.size() && src_[at + 2] == '-') {
                while (!data.empty() && is_space(data.back())) data.remove_suffix(1);
            }
            if (!data.empty()) tokens_.push_back({Tok::data, normalize_newlines(data), data_line});
            if (at == std::string_view::npos) break;

            char kind = src_[at + 1];
            pos_ = at + 2;
            // A sign right after the opener is always a trim mark and not an operator, so "{{-1}}"
            // yields the number 1.
            if (pos_ < src_.size() && (src_[pos_] == '-' || src_[pos_] == '+')) ++pos_;
            int tag_line = line_;
            if (kind == '#') {
                size_t end = src_.find("#}", pos_);
                if (end == std::string_view::npos) return error(tag_line, "komentar tidak ditutup dengan \"#}\"");
                // The test end > pos_ keeps the opener's own mark from counting twice: in "{#-#}"
                // the "-" trims only the text before.
                lstrip_next = end > pos_ && src_[end - 1] == '-';
                line_ += count_lines(src_.substr(pos_, end - pos_));
                pos_ = end + 2;
                continue;
            }
            bool block = kind == '%';
            tokens_.push_back({block ? Tok::block_begin : Tok::var_begin, {}, tag_line});
            // Index of the first token inside the tag, just after its begin token.
            size_t first = tokens_.size();
            auto r = tag_tokens(block, tag_line, lstrip_next);
            if (!r) return std::unexpected(r.error());
            // Only a tag holding the lone name "raw" counts, that is, a name plus block_end. Its
            // three tokens, begin included, are removed before the body is read as text.
            if (block && tokens_.size() == first + 2 && tokens_[first].type == Tok::name && tokens_[first].value == "raw") {
                tokens_.resize(first - 1);
                TK_TRY(raw_body(tag_line, lstrip_next));
            }
        }
        tokens_.push_back({Tok::eof, {}, line_});
        return std::move(tokens_);
    }

private:
    std::string_view name_;
    std::string_view src_;
    // Offset of the next unread byte in src_.
    size_t pos_ = 0;
    // Line of pos_, counted from 1; code that moves pos_ over line breaks has to advance it as
    // well.
    int line_ = 1;
    std::vector<Token> tokens_;

    std::unexpected<Error> error(int line, std::string_view what) const { return template_syntax_error(name_, line, what); }

    size_t find_tag(size_t from) const {
        // A "{" not followed by "{", "%" or "#" is ordinary text, so the search goes on behind it.
        for (size_t i = src_.find('{', from); i != std::string_view::npos; i = src_.find('{', i + 1)) {
            if (i + 1 < src_.size() && (src_[i + 1] == '{' || src_[i + 1] == '%' || src_[i + 1] == '#')) return i;
        }
        return std::string_view::npos;
    }

    // Tokens up to the closing "}}" or "%}" (brackets balanced).
    Status tag_tokens(bool block, int tag_line, bool& lstrip_next) {
        // Open brackets, counted without regard to their kind. The closer is recognized only at
        // zero, so in "{{ {'a': {'b': 1}} }}" the first "}}" gives two operators and the second
        // ends the tag.
        int depth = 0;
        while (true) {
            while (pos_ < src_.size() && is_space(src_[pos_])) {
                if (src_[pos_] == '\n') ++line_;
                ++pos_;
            }
            if (pos_ >= src_.size())
                return error(tag_line, block ? "tag \"{%\" tidak ditutup dengan \"%}\"" : "\"{{\" tidak ditutup dengan \"}}\"");
            std::string_view rest = src_.substr(pos_);
            if (depth == 0) {
                std::string_view close = block ? "%}" : "}}";
                bool strip = false;
                size_t skip = 0;
                // Must come before the operator scan, which would take "-" or "+" as arithmetic.
                // "+" is accepted but trims nothing.
                if ((rest.starts_with('-') || rest.starts_with('+')) && rest.substr(1).starts_with(close)) {
                    strip = rest[0] == '-';
                    skip = 3;
                } else if (rest.starts_with(close)) {
                    skip = 2;
                }
                if (skip) {
                    pos_ += skip;
                    lstrip_next = strip;
                    tokens_.push_back({block ? Tok::block_end : Tok::var_end, {}, line_});
                    return {};
                }
            }
            unsigned char c = static_cast<unsigned char>(rest[0]);
            if (is_name_start(c)) {
                size_t n = 1;
                while (n < rest.size() && is_name_char(static_cast<unsigned char>(rest[n]))) ++n;
                tokens_.push_back({Tok::name, std::string(rest.substr(0, n)), line_});
                pos_ += n;
                continue;
            }
            if (is_digit(static_cast<char>(c))) {
                TK_TRY(number(rest));
                continue;
            }
            if (c == '\'' || c == '"') {
                size_t i = 1;
                // The character after a backslash is skipped, so an escaped quote does not end the
                // string. A backslash at the very end can carry i past the size, hence the >= test
                // below.
                while (i < rest.size() && rest[i] != static_cast<char>(c)) {
                    if (rest[i] == '\\') ++i;
                    ++i;
                }
                if (i >= rest.size()) return error(line_, "teks dalam tanda kutip tidak ditutup");
                std::string_view body = rest.substr(1, i - 1);
                // Newlines are normalized first, so that unescape sees a single "\n" after a
                // backslash even in "\r\n" sources. The token gets the line of the opening quote,
                // because line_ advances only afterwards.
                tokens_.push_back({Tok::string, unescape(normalize_newlines(body)), line_});
                line_ += count_lines(body);
                pos_ += i + 1;
                continue;
            }
            // Tried before the single characters, otherwise "//" would split into two "/". A "!"
            // is valid only as part of "!=".
            static constexpr std::string_view kTwo[] = {"//", "**", "==", "!=", "<=", ">="};
            std::string op;
            for (auto two : kTwo)
                if (rest.starts_with(two)) op = two;
            if (op.empty()) {
                static constexpr std::string_view kOne = "+-/*%~[](){}<>=.:|,;";
                if (kOne.find(static_cast<char>(c)) == std::string_view::npos) {
                    std::string shown(rest.substr(0, c >= 0x80 ? code_point_offsets(rest.substr(0, 4))[1] : 1));
                    return error(line_, fmt::format("karakter \"{}\" tidak dikenal di dalam tag", shown));
                }
                op = std::string(1, static_cast<char>(c));
                if (c == '(' || c == '[' || c == '{') ++depth;
                // A stray closing bracket leaves depth at zero; a negative depth would keep the
                // tag's closer from being seen.
                if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
            }
            tokens_.push_back({Tok::op, op, line_});
            pos_ += op.size();
        }
    }

    // 0x1F, 0o17, 0b101 (with "_" between digits), as a decimal integer token.
    Result<bool> prefixed_integer(std::string_view rest) {
        // Returning false consumes nothing and hands the text back to number, which reads it as
        // decimal.
        if (rest.size() < 3 || rest[0] != '0') return false;
        // Setting bit 0x20 lowercases the letter, so "0X1F" works like "0x1F".
        const char kind = static_cast<char>(rest[1] | 0x20);
        const int base = kind == 'x' ? 16 : kind == 'o' ? 8 : kind == 'b' ? 2 : 0;
        if (base == 0) return false;
        auto digit = [&](char c) {
            const int v = hex_value(c);
            return v >= 0 && v < base ? v : -1;
        };
        // At least one digit of the base must follow, optionally after one "_". "0xg" is therefore
        // the integer 0 followed by the name "xg".
        if (digit(rest[2]) < 0 && !(rest[2] == '_' && rest.size() > 3 && digit(rest[3]) >= 0)) return false;
        uint64_t value = 0;
        size_t n = 2;
        while (n < rest.size() && (digit(rest[n]) >= 0 || (rest[n] == '_' && n + 1 < rest.size() && digit(rest[n + 1]) >= 0))) {
            if (rest[n] != '_') {
                // The wrap checks guard the 64-bit arithmetic, and the last test limits the result
                // to the signed range.
                if (__builtin_mul_overflow(value, static_cast<uint64_t>(base), &value) ||
                    __builtin_add_overflow(value, static_cast<uint64_t>(digit(rest[n])), &value) ||
                    value > static_cast<uint64_t>(INT64_MAX))
                    return error(line_, "bilangan terlalu besar");
            }
            ++n;
        }
        tokens_.push_back({Tok::integer, std::to_string(value), line_});
        pos_ += n;
        return true;
    }

    // Reads an unsigned literal; a sign before it is a separate operator token. Decimal text is
    // passed on without "_" and without a range check, so "1_000" becomes "1000".
    Status number(std::string_view rest) {
        TK_ASSIGN(bool prefixed, prefixed_integer(rest));
        if (prefixed) return {};
        // Returns the index after a run of digits starting at i. A "_" is taken only when a digit
        // follows, so "1__2" stops after the "1".
        auto digits = [&](size_t i) {
            while (i < rest.size() && (is_digit(rest[i]) || (rest[i] == '_' && i + 1 < rest.size() && is_digit(rest[i + 1]))))
                ++i;
            return i;
        };
        size_t n = digits(0);
        // After a "." the number is an index, not a fraction: "a.1.2" must give 1 and 2 and not
        // the float 1.2.
        bool after_dot = !tokens_.empty() && tokens_.back().type == Tok::op && tokens_.back().value == ".";
        bool is_float = false;
        if (!after_dot) {
            // A digit is required after the dot, so in "1.x" the dot stays an operator.
            if (n + 1 < rest.size() && rest[n] == '.' && is_digit(rest[n + 1])) {
                n = digits(n + 1);
                is_float = true;
            }
            if (n < rest.size() && (rest[n] == 'e' || rest[n] == 'E')) {
                // A separate index, so that an "e" without digits is not consumed: "2e" gives the
                // integer 2 and the name "e".
                size_t e = n + 1;
                if (e < rest.size() && (rest[e] == '+' || rest[e] == '-')) ++e;
                if (e < rest.size() && is_digit(rest[e])) {
                    n = digits(e);
                    is_float = true;
                }
            }
        }
        std::string text;
        for (char ch : rest.substr(0, n))
            if (ch != '_') text += ch;
        tokens_.push_back({is_float ? Tok::floating : Tok::integer, text, line_});
        pos_ += n;
        return {};
    }

    // The text of a raw block, up to its "endraw" tag.
    Status raw_body(int tag_line, bool& lstrip_next) {
        // Moves past each "{%" that is no endraw tag, while pos_ stays at the start of the body.
        // Other tags in between thus remain plain text.
        size_t search = pos_;
        while (true) {
            size_t at = src_.find("{%", search);
            if (at == std::string_view::npos) return error(tag_line, "tag \"raw\" tidak ditutup dengan \"endraw\"");
            size_t i = at + 2;
            bool strip_before = i < src_.size() && src_[i] == '-';
            if (i < src_.size() && (src_[i] == '-' || src_[i] == '+')) ++i;
            while (i < src_.size() && is_space(src_[i])) ++i;
            if (src_.substr(i).starts_with("endraw")) {
                size_t j = i + 6;
                while (j < src_.size() && is_space(src_[j])) ++j;
                bool strip_after = false;
                if (j < src_.size() && (src_[j] == '-' || src_[j] == '+')) {
                    strip_after = src_[j] == '-';
                    ++j;
                }
                // Anything else after "endraw", as in "{% endrawx %}", makes the tag part of the
                // body and the search continues.
                if (src_.substr(j).starts_with("%}")) {
                    std::string_view data = src_.substr(pos_, at - pos_);
                    int data_line = line_;
                    if (lstrip_next) {
                        size_t b = 0;
                        while (b < data.size() && is_space(data[b])) ++b;
                        data.remove_prefix(b);
                    }
                    // The "-" in "{%- endraw" trims the end of the body, while the one in "endraw
                    // -%}" is passed on for the text after the block.
                    if (strip_before)
                        while (!data.empty() && is_space(data.back())) data.remove_suffix(1);
                    if (!data.empty()) tokens_.push_back({Tok::data, normalize_newlines(data), data_line});
                    // Covers the body as well as the endraw tag, which may itself span lines.
                    line_ += count_lines(src_.substr(pos_, j + 2 - pos_));
                    pos_ = j + 2;
                    lstrip_next = strip_after;
                    return {};
                }
            }
            search = at + 2;
        }
    }
};

}  // namespace

// Builds the message with its line number, and puts the template name in front unless it is empty.
std::unexpected<Error> template_syntax_error(std::string_view name, int line, std::string_view what) {
    if (name.empty()) return fail(fmt::format("baris {}: {}", line, what));
    return fail(fmt::format("{}, baris {}: {}", name, line, what));
}

Result<std::vector<Token>> template_lex(std::string_view name, std::string_view source) {
    Lexer lexer(name, source);
    return lexer.run();
}

}  // namespace tk::tpl
