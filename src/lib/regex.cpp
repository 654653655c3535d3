/*
 * Wraps PCRE2 so that callers see byte offsets and results instead of library handles and error
 * codes. A pattern is compiled once into a shared, read-only block holding the code and its match
 * limits; matching then borrows scratch memory that belongs to the calling thread. All searching
 * goes through one primitive that runs the engine and copies the offsets out. Finding all matches
 * repeats that primitive, and counting and replacing work on the finished list. Template expansion
 * happens last, on one match at a time.
 */
#include "lib/regex.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <pcre2.h>

namespace tk {

namespace {

// Match data belongs to the thread: a compiled pattern is shared read-only,
// and every match copies its offsets out before returning, so one block per
// thread serves every pattern with up to kPooledPairs groups.
constexpr uint32_t kPooledPairs = 64;

// Lends the thread's block or makes a larger one for this match. `owned` stays null for a lent
// block, so the destructor frees nothing then and the pool survives for the next match.
struct MatchData {
    explicit MatchData(uint32_t pairs) {
        if (pairs <= kPooledPairs) {
            thread_local struct Pool {
                pcre2_match_data* md = pcre2_match_data_create(kPooledPairs, nullptr);
                ~Pool() { pcre2_match_data_free(md); }
            } pool;
            md = pool.md;
        } else {
            md = owned = pcre2_match_data_create(pairs, nullptr);
        }
    }
    ~MatchData() { pcre2_match_data_free(owned); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data* md = nullptr;
    pcre2_match_data* owned = nullptr;
};

// Returns the offset after the character at i. For the bytes C3 A9 the lead byte gives n = 2 and
// the result is i + 2; for E2 followed by "a" it is i + 1. At the end of the text it returns size
// + 1, which is what lets find_all stop after an empty match there.
size_t utf8_step(std::string_view s, size_t i) {
    if (i >= s.size()) return i + 1;
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    size_t j = i + 1;
    // Only continuation bytes belong to the character; a broken sequence
    // advances by what is really there.
    while (j < s.size() && j < i + n && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
    return j;
}

// Each thread gets one JIT stack, grown up to 8 MiB, instead of the 32 KiB
// default that long repetitions of groups exhaust.
pcre2_jit_stack* thread_jit_stack(void*) {
    struct Holder {
        pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
        ~Holder() { pcre2_jit_stack_free(stack); }
    };
    thread_local Holder holder;
    return holder.stack;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Owns both PCRE2 handles and frees them when the last shared pointer goes. It is const once
// compile hands it over, so matches on several threads can read it together.
struct Regex::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* mctx = nullptr;
    uint32_t groups = 0;  // capturing groups, not counting the whole match
    ~Impl() {
        pcre2_match_context_free(mctx);
        pcre2_code_free(code);
    }
};

std::string_view RegexMatch::group(std::string_view subject, size_t index) const {
    // An index beyond the pattern's groups and a group that took no part both give empty text, so
    // callers need not check the range first.
    if (index >= groups.size() || !groups[index]) return {};
    auto [b, e] = *groups[index];
    return subject.substr(b, e - b);
}

Regex::Regex(std::shared_ptr<const Impl> impl, std::string pattern)
    : impl_(std::move(impl)), pattern_(std::move(pattern)) {}
// A moved-from Regex has a null impl_, so it may only be assigned to or destroyed; its matching
// methods would dereference null.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

Result<Regex> Regex::compile(std::string_view pattern, RegexOptions options) {
    // MATCH_INVALID_UTF: text with broken UTF-8 (an old import, a pasted
    // file) is searched rather than refused; broken bytes simply never match.
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options.caseless) flags |= PCRE2_CASELESS;
    if (options.dotall) flags |= PCRE2_DOTALL;
    if (options.multiline) flags |= PCRE2_MULTILINE;
    if (options.literal) flags |= PCRE2_LITERAL;
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &code,
                                   &offset, nullptr);
    // No Impl exists yet at this point, and a failed compile returns no code, so there is nothing
    // to free. The reported position is a byte offset into the pattern.
    if (!re) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(code, buf, sizeof buf);
        return fail(fmt::format("{} (posisi {})", reinterpret_cast<const char*>(buf), offset));
    }
    // The JIT is several times faster on the long texts of imports; a
    // platform without it falls back to the interpreter silently.
    pcre2_jit_compile(re, PCRE2_JIT_COMPLETE);
    auto impl = std::make_shared<Impl>();
    impl->code = re;
    impl->mctx = pcre2_match_context_create(nullptr);
    // match_at sizes its offset block from this count, so it must be filled in before the Regex is
    // used.
    pcre2_pattern_info(re, PCRE2_INFO_CAPTURECOUNT, &impl->groups);
    pcre2_set_match_limit(impl->mctx, kRegexMatchLimit);
    // Heap for the interpreter's backtracking, in KiB.
    pcre2_set_heap_limit(impl->mctx, 256 * 1024);
    // Registers a function rather than a stack: PCRE2 calls it on the thread doing the match, so
    // one shared context still gives every thread its own stack.
    pcre2_jit_stack_assign(impl->mctx, thread_jit_stack, nullptr);
    return Regex(std::move(impl), std::string(pattern));
}

Regex Regex::fixed(std::string_view pattern, RegexOptions options) {
    auto r = compile(pattern, options);
    if (!r) {
        std::fprintf(stderr, "pola bawaan tidak valid: %.*s: %s\n", static_cast<int>(pattern.size()), pattern.data(),
                     r.error().text().c_str());
        std::abort();
    }
    return std::move(*r);
}

size_t Regex::group_count() const { return impl_->groups; }

std::optional<size_t> Regex::group_index(std::string_view name) const {
    // PCRE2 expects a zero-terminated name, which a string_view does not promise.
    std::string z(name);
    int n = pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(z.c_str()));
    if (n < 0) return std::nullopt;
    return static_cast<size_t>(n);
}

// Runs one match from `offset` and writes `out` only on success. Offsets stay relative to the
// whole subject, not to `offset`, and text before it remains visible to lookbehind and "\b".
Result<bool> Regex::match_at(std::string_view subject, size_t offset, uint32_t flags, RegexMatch& out) const {
    // One pair more than the groups, for the whole match; with that room rc cannot be 0, PCRE2's
    // sign of too few pairs.
    MatchData data(impl_->groups + 1);
    int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, flags,
                         data.md, impl_->mctx);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // The JIT's small machine stack runs out on long repetitions that
        // the interpreter, working on the heap, handles within its limits.
        rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset,
                         flags | PCRE2_NO_JIT, data.md, impl_->mctx);
    }
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
        return fail(kRegexTooComplex);
    // Other engine errors carry the same user message, with PCRE2's own wording attached as the
    // cause.
    if (rc < 0) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(rc, buf, sizeof buf);
        return fail(Error(kRegexTooComplex).caused_by(reinterpret_cast<const char*>(buf)));
    }
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.md);
    size_t groups = group_count() + 1;
    out.groups.assign(groups, std::nullopt);
    // rc is the highest group that matched plus one. For "(a)|(b)" on "a" rc is 2, so group 2
    // keeps its nullopt from the assign; on "b" rc is 3 and group 1 is found unset inside the
    // loop.
    for (size_t g = 0; g < groups && g < static_cast<size_t>(rc); ++g) {
        if (ov[2 * g] == PCRE2_UNSET) continue;
        out.groups[g] = std::pair<size_t, size_t>(ov[2 * g], ov[2 * g + 1]);
    }
    out.begin = ov[0];
    out.end = ov[1];
    return true;
}

Result<std::optional<RegexMatch>> Regex::find(std::string_view subject, size_t offset) const {
    // PCRE2 treats an offset past the end as an error; here it simply means no match. An offset
    // equal to the size is still tried, since an empty match can sit there.
    if (offset > subject.size()) return std::optional<RegexMatch>{};
    RegexMatch m;
    TK_ASSIGN(bool found, match_at(subject, offset, 0, m));
    if (!found) return std::optional<RegexMatch>{};
    return std::optional<RegexMatch>(std::move(m));
}

Result<bool> Regex::search(std::string_view subject) const {
    RegexMatch m;
    return match_at(subject, 0, 0, m);
}

// Over "ab", "x*" matches empty at 0; the retry there fails, so pos steps to 1, then likewise to
// 2, and finally to 3, which ends the loop with three matches. With "|a" over "a" the retry
// succeeds instead: empty at 0, then 0 to 1, then empty at 1.
Result<std::vector<RegexMatch>> Regex::find_all(std::string_view subject) const {
    std::vector<RegexMatch> out;
    size_t pos = 0;
    bool last_empty = false;
    while (pos <= subject.size()) {
        RegexMatch m;
        if (last_empty) {
            // After an empty match, first try a non-empty one at the same
            // place, then move on by one whole character.
            TK_ASSIGN(bool again, match_at(subject, pos, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED, m));
            if (!again) {
                pos = utf8_step(subject, pos);
                last_empty = false;
                if (pos > subject.size()) break;
                TK_ASSIGN(bool next, match_at(subject, pos, 0, m));
                if (!next) break;
            }
        } else {
            TK_ASSIGN(bool found, match_at(subject, pos, 0, m));
            if (!found) break;
        }
        last_empty = m.begin == m.end;
        pos = m.end;
        out.push_back(std::move(m));
    }
    return out;
}

Result<size_t> Regex::count(std::string_view subject) const {
    TK_ASSIGN(auto all, find_all(subject));
    return all.size();
}

Result<std::string> Regex::replace_all(std::string_view subject,
                                       const std::function<std::string(const RegexMatch&)>& fn) const {
    // Every match is found before fn first runs, so offsets refer to the original subject,
    // inserted text is never searched, and fn may itself run other patterns without disturbing
    // this search.
    TK_ASSIGN(auto all, find_all(subject));
    if (all.empty()) return std::string(subject);
    std::string out;
    out.reserve(subject.size());
    size_t last = 0;
    for (const auto& m : all) {
        // Copies the untouched text between matches. Replacing "\d+" by "#" in "a1b22" appends
        // "a", "#", "b", "#" and then an empty tail.
        out.append(subject.substr(last, m.begin - last));
        out += fn(m);
        last = m.end;
    }
    out.append(subject.substr(last));
    return out;
}

Result<std::string> Regex::replace_all(std::string_view subject, std::string_view replacement) const {
    return replace_all(subject, [&](const RegexMatch&) { return std::string(replacement); });
}

Result<std::string> Regex::replace_all_template(std::string_view subject, std::string_view templ) const {
    return replace_all(subject, [&](const RegexMatch& m) { return regex_template_expand(*this, subject, m, templ); });
}

// Works byte by byte, which suits UTF-8 because the bytes of a multi-byte character never equal an
// ASCII one. "a.b" becomes "a\.b". The result is meant for a normal compile; under the literal
// option the added backslashes would be matched too.
std::string regex_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}/-#&~ \t\n\r\f\v").find(c) != std::string_view::npos) {
            // Escaping white space too keeps the result literal should it
            // ever be compiled with the extended flag.
            if (c == '\n') { out += "\\n"; continue; }
            if (c == '\r') { out += "\\r"; continue; }
            if (c == '\t') { out += "\\t"; continue; }
            if (c == '\f') { out += "\\f"; continue; }
            if (c == '\v') { out += "\\x0b"; continue; }
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Scans the template once, and group text is appended without being expanded again. Names take the
// longest run, so "$1a" asks for a group called "1a"; write "${1}a" to put a letter after group 1.
std::string regex_template_expand(const Regex& re, std::string_view subject, const RegexMatch& m,
                                  std::string_view templ) {
    std::string out;
    for (size_t i = 0; i < templ.size();) {
        char c = templ[i];
        if (c != '$' || i + 1 >= templ.size()) {
            out += c;
            ++i;
            continue;
        }
        if (templ[i + 1] == '$') {
            out += '$';
            i += 2;
            continue;
        }
        std::string_view name;
        size_t next = i;
        if (templ[i + 1] == '{') {
            size_t close = templ.find('}', i + 2);
            // Braces must close and hold at least one name character and nothing else. Otherwise
            // name stays empty, so "${}" and "${a-b}" come out unchanged.
            bool ok = close != std::string_view::npos && close > i + 2;
            for (size_t k = i + 2; ok && k < close; ++k) ok = is_name_char(templ[k]);
            if (ok) {
                name = templ.substr(i + 2, close - i - 2);
                next = close + 1;
            }
        } else {
            size_t k = i + 1;
            while (k < templ.size() && is_name_char(templ[k])) ++k;
            if (k > i + 1) {
                name = templ.substr(i + 1, k - i - 1);
                next = k;
            }
        }
        // Must come before the digit test: all_of is true for an empty name, and stoul would then
        // throw.
        if (name.empty()) {
            out += c;
            ++i;
            continue;
        }
        std::optional<size_t> index;
        bool digits = std::all_of(name.begin(), name.end(), [](char d) { return d >= '0' && d <= '9'; });
        if (digits) {
            // A number too long to be any group is simply no such group.
            if (name.size() <= 6) index = static_cast<size_t>(std::stoul(std::string(name)));
        } else {
            index = re.group_index(name);
        }
        // A reference to an unknown group adds nothing, yet i still moves past it, so it
        // disappears from the output.
        if (index) out.append(m.group(subject, *index));
        i = next;
    }
    return out;
}

}  // namespace tk
